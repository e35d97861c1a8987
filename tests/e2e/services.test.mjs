// The outside services in Chromium phones against the real room service: a rewarded video on the
// main menu (the stand-in's sample ad) paying 500 coins through the gift panel, the room code
// handed to the share sheet (stubbed in the page) or copied when there is none, and the settings
// switches setting the music and effects volumes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  DEADLINE,
  LOGGED_IN,
  byName,
  newPhone,
  openGame,
  screenshot,
  seedStorage,
  serverAndBrowser,
} from './harness.mjs';

let server;
let browser;

serverAndBrowser((s, b) => {
  server = s;
  browser = b;
});

const visible = { state: 'visible', timeout: DEADLINE };
const hidden = { state: 'hidden', timeout: DEADLINE };
const text = async (page, name) => (await byName(page, name).first().textContent()).trim();
const textIs = (page, name, want) =>
  page.waitForFunction(([n, w]) => document.querySelector(`[data-name="${n}"]`)?.textContent.trim() === w, [name, want], {
    timeout: DEADLINE,
  });

// The page's debug lines as they come; `line(text)` resolves once that line has been written.
function consoleLines(page) {
  const seen = [];
  const waiting = [];
  page.on('console', (m) => {
    seen.push(m.text());
    for (const w of waiting.slice()) if (m.text() === w.text) w.done();
  });
  return {
    seen,
    line: (wanted) =>
      new Promise((resolve, reject) => {
        if (seen.includes(wanted)) return resolve();
        const timer = setTimeout(() => reject(new Error(`no line "${wanted}" within ${DEADLINE} ms`)), DEADLINE);
        waiting.push({
          text: wanted,
          done: () => {
            clearTimeout(timer);
            resolve();
          },
        });
      }),
  };
}

// A logged-in player on the main screen, today's gift (nothing pending) put away.
async function mainScreen(phone, values = {}) {
  await seedStorage(phone.context, { ...LOGGED_IN, ...values });
  await openGame(phone.page, server.url);
  await byName(phone.page, 'Main_Screen').waitFor(visible);
  const gift = byName(phone.page, 'GiftPanel');
  if (await gift.isVisible()) {
    await byName(phone.page, 'ClaimButton').click();
    await gift.waitFor(hidden);
  }
}

test('a rewarded video on the main menu pays 500 coins through the gift panel', async () => {
  const phone = await newPhone(browser);
  const log = consoleLines(phone.page);
  await mainScreen(phone);
  await textIs(phone.page, 'CoinsTop', '12345');
  await log.line('HandleRewardedAdLoaded event received');

  await byName(phone.page, 'CoinVideoButton').click();
  const card = byName(phone.page, 'SampleAd');
  await card.waitFor(visible);
  assert.equal(await card.locator('[data-name="Badge"]').textContent(), 'Stand-in');
  assert.equal(await card.locator('[data-name="Title"]').textContent(), 'Sample ad');
  assert.match(await card.locator('[data-name="Note"]').textContent(), /stand-in for the ad network/);
  await screenshot(phone.page, 'services-sample-ad');
  await phone.page.waitForFunction(
    () => /^Reward earned/.test(document.querySelector('[data-name="SampleAdTimer"]')?.textContent || ''),
    null,
    { timeout: DEADLINE },
  );
  await byName(phone.page, 'SampleAdClose').click();
  await card.waitFor({ state: 'detached', timeout: DEADLINE });

  await byName(phone.page, 'GiftPanel').waitFor(visible);
  assert.equal(await text(phone.page, 'GiftAmount'), '500');
  await byName(phone.page, 'ClaimButton').click();
  await textIs(phone.page, 'CoinsTop', '12845');
  await log.line('HandleRewardedAdClosed event received');
  assert.deepEqual(phone.errors, []);
  await phone.context.close();
});

// Hosts a party room and presses its share control; resolves with the room code.
async function shareRoomCode(page) {
  await byName(page, 'PartyButton').click();
  await byName(page, 'PartyScreen').waitFor(visible);
  await byName(page, 'HostButton').click();
  await page.waitForFunction(() => /^\d{8}$/.test(document.querySelector('[data-name="RoomCode"]')?.textContent.trim() || ''),
    null, { timeout: DEADLINE });
  const code = await text(page, 'RoomCode');
  await byName(page, 'ShareButton').click();
  return code;
}

// No iOS store page is configured, so no empty "iOS:"; the game's own page ends the text.
const invitation = (code) =>
  'I want to play Quorlani with you! Please install from Android: ' +
  'https://play.google.com/store/apps/details?id=com.quorlani.tambola Start game and go to Private Online ' +
  `Multiplayer mode and enter Room code ${code}. Believe me you gonna love this game!! Play in your browser: ${server.url}`;

test('the share control hands the exact invitation to the share sheet', async () => {
  const phone = await newPhone(browser);
  await phone.context.addInitScript(() => {
    window.sharedByGame = [];
    Object.defineProperty(navigator, 'share', {
      configurable: true,
      value: (data) => {
        window.sharedByGame.push({ title: data.title, text: data.text, url: data.url });
        return Promise.resolve();
      },
    });
  });
  await mainScreen(phone, { coins: '5000' });
  const code = await shareRoomCode(phone.page);
  await phone.page.waitForFunction(() => window.sharedByGame.length === 1, null, { timeout: DEADLINE });
  const [shared] = await phone.page.evaluate(() => window.sharedByGame);
  assert.deepEqual(shared, { title: 'Quorlani', text: invitation(code), url: undefined });
  assert.deepEqual(phone.errors, []);
  await phone.context.close();
});

test('without a share sheet the invitation is copied, with a notice', async () => {
  const phone = await newPhone(browser);
  await phone.context.addInitScript(() => {
    window.copiedByGame = [];
    Object.defineProperty(navigator, 'share', { configurable: true, value: undefined });
    Object.defineProperty(navigator, 'clipboard', {
      configurable: true,
      value: { writeText: (t) => (window.copiedByGame.push(t), Promise.resolve()) },
    });
  });
  await mainScreen(phone, { coins: '5000' });
  const code = await shareRoomCode(phone.page);
  await phone.page.locator('#share-notice').waitFor(visible);
  assert.equal(await phone.page.locator('.share-notice-message').textContent(), 'Invitation copied: paste it to your friends.');
  assert.deepEqual(await phone.page.evaluate(() => window.copiedByGame), [invitation(code)]);
  assert.deepEqual(phone.errors, []);
  await phone.context.close();
});

test('the settings switches set the music and effects volumes', async () => {
  const phone = await newPhone(browser);
  // Records what the game asks of the page's audio, by source.
  await phone.context.addInitScript(() => {
    window.audioCalls = [];
    let web;
    Object.defineProperty(window, 'quorlaniWeb', {
      configurable: true,
      get: () => web,
      set: (v) => {
        web = v;
        for (const op of ['play', 'setVolume']) {
          const f = v.audio[op];
          v.audio[op] = (...args) => {
            window.audioCalls.push([op, ...args]);
            return f(...args);
          };
        }
      },
    });
  });
  await mainScreen(phone);
  const calls = () => phone.page.evaluate(() => window.audioCalls);
  const sourceOf = async (clip) => (await calls()).find((c) => c[0] === 'play' && c[2] === clip)?.[1];
  const waitVolume = (source, want) =>
    phone.page.waitForFunction(
      ([s, w]) => {
        const set = window.audioCalls.filter((c) => (c[0] === 'setVolume' || c[0] === 'play') && c[1] === s);
        const last = set[set.length - 1];
        return last && (last[0] === 'play' ? last[3] : last[2]) === w;
      },
      [source, want],
      { timeout: DEADLINE },
    );

  const music = await sourceOf('music/menu');
  assert.ok(music, 'the menu music was started');
  await byName(phone.page, 'SettingsButton').click();
  await byName(phone.page, 'SettingPanel').waitFor(visible);
  await screenshot(phone.page, 'services-settings');
  // The build ships the tune: once the page was touched, it sounds (decoded, looping) through its gain.
  const sounding = (gain) =>
    phone.page.waitForFunction(
      ([s, g]) => quorlaniWeb.audio.stateOf(s) === 'playing' && Math.abs(quorlaniWeb.audio.gainOf(s) - g) < 1e-6,
      [music, gain],
      { timeout: DEADLINE },
    );
  await sounding(0.4);

  await byName(phone.page, 'MusicButton').click();
  await waitVolume(music, 0);
  await sounding(0);
  assert.match(await byName(phone.page, 'MusicButton').getAttribute('class'), /sprite-music-off/);
  await byName(phone.page, 'MusicButton').click();
  await waitVolume(music, 0.5);
  await sounding(0.5);
  assert.match(await byName(phone.page, 'MusicButton').getAttribute('class'), /sprite-music-on/);

  await byName(phone.page, 'SfxButton').click();
  await phone.page.waitForFunction(() => window.audioCalls.filter((c) => c[0] === 'setVolume' && c[2] === 0).length >= 3, null, {
    timeout: DEADLINE,
  });
  const button = await sourceOf('sfx/button');
  assert.ok(button, 'the settings controls click');
  const muted = new Set((await calls()).filter((c) => c[0] === 'setVolume' && c[2] === 0).map((c) => c[1]));
  muted.delete(music);  // muted once by the music switch above
  assert.equal(muted.size, 2, 'the effects and the button players');
  assert.ok(muted.has(button));
  await waitVolume(music, 0.5);  // the music plays on
  assert.match(await byName(phone.page, 'SfxButton').getAttribute('class'), /sprite-sfx-off/);
  assert.deepEqual(phone.errors, []);
  await phone.context.close();
});
