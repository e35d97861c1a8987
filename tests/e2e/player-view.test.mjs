// What a player meets on two phone sizes (390 × 844 and 360 × 740): every text readable from its
// computed colours, the number keyboard and the Enter key on the fields, the store's coin amounts
// and the end of a purchase, the invitation, How to play with its pictures, the quick-play wait,
// the back key, and in a match: the call told to screen readers, effects off silencing the
// caller, the sound switch kept across a reload, and large numbers that move nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DEADLINE, LOGGED_IN, byName, newPhone, openGame, seedStorage, serverAndBrowser, until } from './harness.mjs';
import { describe, faintTexts } from './readable.mjs';

let server;
let browser;

serverAndBrowser((s, b) => {
  server = s;
  browser = b;
});

const visible = { state: 'visible', timeout: DEADLINE };
const hidden = { state: 'hidden', timeout: DEADLINE };
const SIZES = [
  { width: 390, height: 844 },
  { width: 360, height: 740 },
];

async function phone(viewport, values = LOGGED_IN, timescale = 20) {
  const p = await newPhone(browser, { viewport });
  if (values) await seedStorage(p.context, values);
  await openGame(p.page, server.url, { timescale });
  return p;
}

// A logged-in player on the main screen, today's gift taken.
async function mainScreen(viewport, values = {}, timescale = 20) {
  const p = await phone(viewport, { ...LOGGED_IN, ...values }, timescale);
  await byName(p.page, 'Main_Screen').waitFor(visible);
  const gift = byName(p.page, 'GiftPanel');
  if (await gift.isVisible()) {
    await byName(p.page, 'ClaimButton').click();
    await gift.waitFor(hidden);
  }
  return p;
}

async function readable(page, where) {
  const faint = await faintTexts(page);
  assert.deepEqual(faint, [], `${where}: texts too faint to read:\n${describe(faint)}`);
}

const tap = (page, name) => byName(page, name).first().click();

for (const size of SIZES) {
  const at = `${size.width}×${size.height}`;

  test(`${at}: every menu screen reads at 4.5:1 (3:1 for large text)`, async () => {
    const first = await phone(size, null);
    await byName(first.page, 'LoginScreen').waitFor(visible);
    await readable(first.page, 'login');
    await tap(first.page, 'GuestLoginButton');
    await byName(first.page, 'LoginPopup').waitFor(visible);
    await readable(first.page, 'the name pop-up');
    await first.context.close();

    const { context, page, errors } = await mainScreen(size, { coins: '5000' });
    await readable(page, 'main screen');
    const screens = [
      ['SettingsButton', 'SettingPanel', 'Close'],
      ['QuickPlayButton', 'TicketMenu', 'Back'],
      ['StoreButton', 'StorePanel', 'Close'],
      ['HowToPlayButton', 'TutorialScreen', 'CloseTop'],
    ];
    for (const [button, panel, close] of screens) {
      await tap(page, button);
      await byName(page, panel).waitFor(visible);
      await byName(page, panel).locator('.q-text').first().waitFor(visible);
      await readable(page, panel);
      await byName(page, panel).locator(`[data-name="${close}"]`).click();
      // Closed: hidden, or (a sliding menu panel) played out by its hide animation.
      await page.waitForFunction((n) => {
        const el = document.querySelector(`[data-name="${n}"]`);
        return !el || el.hidden || !el.getClientRects().length || el.classList.contains('anim-Hide');
      }, panel, { timeout: DEADLINE });
    }
    await page.keyboard.press('Escape');
    await byName(page, 'ExitGamePopup').waitFor(visible);
    await readable(page, 'the exit pop-up');
    await page.keyboard.press('Escape');
    await byName(page, 'ExitGamePopup').waitFor(hidden);
    await tap(page, 'PartyButton');
    await byName(page, 'PartyScreen').waitFor(visible);
    await readable(page, 'party screen');
    await tap(page, 'HostButton');
    await page.waitForFunction(() => /^\d{8}$/.test(document.querySelector('[data-name="RoomCode"]')?.textContent.trim() || ''),
      null, { timeout: DEADLINE });
    await readable(page, 'the host room');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test(`${at}: the fields bring up the number keyboard, the name field is ready and Enter submits`, async () => {
    const first = await phone(size, null);
    await tap(first.page, 'GuestLoginButton');
    const name = byName(first.page, 'GuestName').locator('input');
    await first.page.waitForFunction(() => document.activeElement?.closest('[data-name="GuestName"]'), null, {
      timeout: DEADLINE,
    });
    await first.page.keyboard.type('Meera');
    await first.page.keyboard.press('Enter');
    await byName(first.page, 'Spin Wheel').waitFor(visible);
    assert.equal(await name.inputValue(), 'Meera');
    await first.context.close();

    const { context, page } = await mainScreen(size, { coins: '5000' });
    await tap(page, 'PartyButton');
    await tap(page, 'JoinButton');
    await byName(page, 'JoinScreen').waitFor(visible);
    const code = byName(page, 'RoomCodeInput').locator('input');
    assert.equal(await code.getAttribute('inputmode'), 'numeric');
    // The hint fits inside the field, as its font draws it.
    const fits = await code.evaluate((input) => {
      const ph = getComputedStyle(input, '::placeholder');
      const ctx = document.createElement('canvas').getContext('2d');
      ctx.font = `${ph.fontWeight} ${ph.fontSize} ${ph.fontFamily}`;
      const spacing = parseFloat(ph.letterSpacing) || 0;
      const width = ctx.measureText(input.placeholder).width + spacing * input.placeholder.length;
      return { width, room: input.clientWidth };
    });
    assert.ok(fits.width <= fits.room, `the code's hint is ${fits.width} px in a ${fits.room} px field`);
    await page.waitForFunction(() => document.activeElement?.closest('[data-name="RoomCodeInput"]'), null, {
      timeout: DEADLINE,
    });
    await page.keyboard.type('1234');
    await page.keyboard.press('Enter');
    await byName(page, 'JoinMessage').waitFor(visible); // the join was tried, and the code refused
    await context.close();

    const host = await mainScreen(size, { coins: '5000' });
    const page2 = host.page;
    await tap(page2, 'PartyButton');
    await tap(page2, 'HostButton');
    await byName(page2, 'HostScreen').waitFor(visible);
    const amounts = byName(page2, 'RulesEditor').locator('[data-name="Amount"] input');
    assert.equal(await amounts.count(), 13);
    for (let i = 0; i < 13; i++) assert.equal(await amounts.nth(i).getAttribute('inputmode'), 'numeric');
    await host.context.close();
  });
}

test('the store shows what each pack pays and a purchase ends with a message', async () => {
  const { context, page, errors } = await mainScreen(SIZES[1]);
  await tap(page, 'StoreButton');
  const rows = byName(page, 'StoreItem');
  await rows.first().waitFor(visible);
  const coins = await rows.locator('[data-name="Coins"]').allTextContents();
  assert.deepEqual(coins.map((t) => t.trim()), ['2,500 coins', '5,000 coins', '25,000 coins']);
  for (const price of await rows.locator('[data-name="Price"]').allTextContents()) assert.match(price, /^₹\d+$/);
  await readable(page, 'the store');
  await rows.nth(1).locator('[data-name="BuyButton"]').click();
  await byName(page, 'SampleStore').waitFor(visible);
  await readable(page, "the purchase service's card");
  await tap(page, 'SampleStoreBuy');
  await byName(page, 'PopUpResponse').waitFor(visible);
  assert.equal((await byName(page, 'PopUpResponse').locator('[data-name="Title"]').textContent()).trim(), 'Purchase complete');
  assert.equal((await byName(page, 'PopUpResponse').locator('[data-name="Message"]').textContent()).trim(),
    '5,000 coins added. You have 17,345 coins now.');
  await readable(page, 'the purchase message');
  // The ticket prices are coins.
  await byName(page, 'PopUpResponse').locator('[data-name="Close"]').click();
  await byName(page, 'StorePanel').locator('[data-name="Close"]').click();
  await tap(page, 'QuickPlayButton');
  assert.equal((await byName(page, 'Ticket2').locator('[data-name="Price"]').textContent()).trim(), '200 coins');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the copied invitation names the game page, no empty platform, and its notice reads', async () => {
  const { context, page } = await newPhone(browser, { viewport: SIZES[1] });
  await context.addInitScript(() => {
    window.copiedByGame = [];
    Object.defineProperty(navigator, 'share', { configurable: true, value: undefined });
    Object.defineProperty(navigator, 'clipboard', {
      configurable: true,
      value: { writeText: (t) => (window.copiedByGame.push(t), Promise.resolve()) },
    });
  });
  await seedStorage(context, { ...LOGGED_IN, coins: '5000' });
  await openGame(page, server.url);
  await byName(page, 'Main_Screen').waitFor(visible);
  if (await byName(page, 'GiftPanel').isVisible()) await tap(page, 'ClaimButton');
  await tap(page, 'PartyButton');
  await tap(page, 'HostButton');
  await page.waitForFunction(() => /^\d{8}$/.test(document.querySelector('[data-name="RoomCode"]')?.textContent.trim() || ''),
    null, { timeout: DEADLINE });
  await tap(page, 'ShareButton');
  await page.locator('#share-notice').waitFor(visible);
  const [text] = await page.evaluate(() => window.copiedByGame);
  assert.match(text, /^I want to play Quorlani with you! Please install from Android: https:\/\/play\.google\.com\/\S+ Start game/);
  assert.ok(!/iOS/.test(text), text);
  assert.ok(text.endsWith(` Play in your browser: ${server.url}`), text);
  await readable(page, 'the share notice');
  await page.locator('#share-notice .q-button').click();
  await page.locator('#share-notice').waitFor(hidden);
  await context.close();
});

test('How to play draws the 13 patterns, opens from the menu and the room, and closes at its top', async () => {
  const { context, page } = await mainScreen(SIZES[1], { coins: '5000' });
  await tap(page, 'HowToPlayButton');
  const tutorial = byName(page, 'TutorialScreen');
  await tutorial.waitFor(visible);
  const samples = tutorial.locator('.sample-ticket');
  assert.equal(await samples.count(), 13);
  for (let i = 0; i < 13; i++) {
    assert.equal(await samples.nth(i).locator('.sample-cell').count(), 27);
    assert.ok((await samples.nth(i).locator('.sample-cell.lit').count()) >= 2);
  }
  assert.equal(await byName(page, 'Sample Four corners').locator('.lit').count(), 4);
  assert.equal(await byName(page, 'Sample Full house').locator('.lit').count(), 15);
  // The close button is at the top, and stays there while the page scrolls.
  await byName(page, 'Sample Dinner').scrollIntoViewIfNeeded();
  const close = await byName(page, 'CloseTop').boundingBox();
  const box = await tutorial.boundingBox();
  assert.ok(close.y - box.y < 60 && close.width >= 44 && close.height >= 44, JSON.stringify({ close, box }));
  await tap(page, 'CloseTop');
  await tutorial.waitFor(hidden);

  await tap(page, 'PartyButton');
  await tap(page, 'HostButton');
  await byName(page, 'HostScreen').waitFor(visible);
  await tap(page, 'RoomHowToPlay');
  await tutorial.waitFor(visible);
  await page.keyboard.press('Escape'); // the back key closes it, the room stays
  await tutorial.waitFor(hidden);
  await byName(page, 'HostScreen').waitFor(visible);
  await context.close();
});

test('the back key closes the pop-up on top; the exit pop-up shows on top and closes on back', async () => {
  const { context, page } = await mainScreen(SIZES[0]);
  await tap(page, 'SettingsButton');
  await byName(page, 'SettingPanel').waitFor(visible);
  await tap(page, 'TutorialButton');
  await byName(page, 'TutorialScreen').waitFor(visible);
  await page.keyboard.press('Escape');
  await byName(page, 'TutorialScreen').waitFor(hidden);
  assert.ok(await byName(page, 'SettingPanel').isVisible(), 'the settings under it stay');
  assert.ok(await byName(page, 'ExitGamePopup').isHidden());
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => document.querySelector('[data-name="SettingPanel"]')?.classList.contains('anim-Hide'),
    null, { timeout: DEADLINE });
  assert.ok(await byName(page, 'ExitGamePopup').isHidden());
  await tap(page, 'StoreButton');
  await byName(page, 'StorePanel').waitFor(visible);
  await page.keyboard.press('Escape');
  await byName(page, 'StorePanel').waitFor(hidden);
  await page.keyboard.press('Escape');
  const exit = byName(page, 'ExitGamePopup');
  await exit.waitFor(visible);
  // On top: what the player sees at the middle of its box is the pop-up itself.
  const top = await exit.evaluate((el) => {
    const r = el.getBoundingClientRect();
    return el.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
  });
  assert.ok(top, 'the exit pop-up is drawn on top');
  await page.keyboard.press('Escape');
  await exit.waitFor(hidden);
  await context.close();
});

test('the quick-play wait shows the players in the room and the time left', async () => {
  const { context, page } = await mainScreen(SIZES[1], { Username: 'Noor' }, 1);
  await tap(page, 'QuickPlayButton');
  await tap(page, 'Ticket1');
  await tap(page, 'ConfirmButton');
  await byName(page, 'Loading').waitFor(visible);
  await byName(page, 'WaitingPlayer').first().waitFor(visible);
  assert.deepEqual((await byName(page, 'WaitingPlayer').allTextContents()).map((t) => t.trim()), ['Noor']);
  const message = byName(page, 'Loading').locator('[data-name="Message"]');
  await page.waitForFunction(() => /^The game starts in \d+ seconds?$/.test(
    document.querySelector('[data-name="Loading"] [data-name="Message"]')?.textContent.trim() || ''), null, { timeout: DEADLINE });
  const seconds = () => message.textContent().then((t) => Number(/\d+/.exec(t)?.[0] ?? NaN));
  const first = await seconds();
  assert.ok(first >= 1 && first <= 10, String(first));
  await until(async () => (await seconds()) < first, 'the time left counting down');
  await context.close();
});

test('in a match: the call is told to screen readers, effects off silence the caller and stay off, large numbers move nothing', async () => {
  const p = await newPhone(browser, { viewport: SIZES[0] });
  // Records the sources the game plays its clips on.
  await p.context.addInitScript(() => {
    window.playedOn = {};
    let web;
    Object.defineProperty(window, 'quorlaniWeb', {
      configurable: true,
      get: () => web,
      set: (v) => {
        web = v;
        const play = v.audio.play;
        v.audio.play = (id, clip, ...rest) => {
          if (clip) window.playedOn[clip.split('/')[0]] = id;
          return play(id, clip, ...rest);
        };
      },
    });
  });
  await seedStorage(p.context, { ...LOGGED_IN, Username: 'Ravi' });
  await openGame(p.page, server.url, { timescale: 5 });
  const { page } = p;
  await byName(page, 'Main_Screen').waitFor(visible);
  if (await byName(page, 'GiftPanel').isVisible()) await tap(page, 'ClaimButton');
  await tap(page, 'QuickPlayButton');
  await tap(page, 'Ticket1');
  await tap(page, 'ConfirmButton');
  await byName(page, 'Game').waitFor({ state: 'visible', timeout: 60_000 });
  await page.mouse.click(5, 5); // a gesture: the page may sound

  // The live region holds the latest call.
  const live = byName(page, 'CallAnnouncer');
  assert.equal(await live.getAttribute('aria-live'), 'polite');
  await page.waitForFunction(() => /^Number \d+$/.test(document.querySelector('[data-name="CallAnnouncer"]')?.textContent.trim() || ''),
    null, { timeout: DEADLINE });
  const latest = async () => Number((await byName(page, 'RecentNumbers').locator(':scope > *').first().textContent()).trim());
  await until(async () => (await live.textContent()).trim() === `Number ${await latest()}`, 'the live region to match the newest call');

  // The sound switch of the details page: the caller's voice at gain 0.
  // The details page opens with the match and closes by itself a few seconds later; after that
  // the player opens it with its button, and it stays until closed.
  await byName(page, 'DetailsPage').waitFor(hidden);
  await tap(page, 'DetailButton');
  await byName(page, 'MatchSound').waitFor(visible);
  assert.equal(await byName(page, 'MatchSound').getAttribute('aria-checked'), 'true');
  await page.waitForFunction(() => window.playedOn.numbers, null, { timeout: DEADLINE });
  await byName(page, 'MatchSound').click();
  await page.waitForFunction(() => window.quorlaniWeb.audio.gainOf(window.playedOn.numbers) === 0, null, { timeout: DEADLINE });
  const called = await latest();
  await until(async () => (await latest()) !== called, 'the next call');
  assert.equal(await page.evaluate(() => window.quorlaniWeb.audio.gainOf(window.playedOn.numbers)), 0);

  // Large numbers: bigger digits, the same boxes.
  const cell = page.locator('[data-name="TicketArea"] [data-name^="Cell "]').first();
  const before = { box: await cell.boundingBox(), font: await cell.evaluate((c) => parseFloat(getComputedStyle(c).fontSize)) };
  await byName(page, 'MatchLargeNumbers').click();
  await page.waitForFunction(() => document.querySelector('[data-name="Game"]').classList.contains('large-numbers'), null, {
    timeout: DEADLINE,
  });
  const after = { box: await cell.boundingBox(), font: await cell.evaluate((c) => parseFloat(getComputedStyle(c).fontSize)) };
  assert.ok(after.font > before.font, JSON.stringify({ before, after }));
  assert.deepEqual(after.box, before.box);

  // The match's screens read too: its details, the tickets, and the board of 90.
  await readable(page, 'the match details');
  await byName(page, 'CloseDetails').click();
  await byName(page, 'DetailsPage').waitFor(hidden);
  await readable(page, 'the tickets');
  await byName(page, 'ShowNumbers').tap();
  await byName(page, 'Board').waitFor(visible);
  await readable(page, 'the board of 90');

  // Kept across a reload: the menu opens with effects off. (A page reloaded mid-match goes back
  // into its match: leave it first.)
  await page.keyboard.press('Escape');
  await byName(page, 'ExitGamePopup').waitFor(visible);
  await byName(page, 'ExitGamePopup').locator('[data-name="Leave"]').tap();
  await byName(page, 'Main_Screen').waitFor(visible);
  await page.reload();
  await byName(page, 'Main_Screen').waitFor(visible);
  if (await byName(page, 'GiftPanel').isVisible()) await tap(page, 'ClaimButton');
  await tap(page, 'SettingsButton');
  await byName(page, 'SettingPanel').waitFor(visible);
  assert.ok(/sprite-sfx-off/.test(await byName(page, 'SfxButton').getAttribute('class')));
  assert.ok(await byName(page, 'MainMenu').evaluate((m) => m.classList.contains('large-numbers')));
  await p.context.close();
});
