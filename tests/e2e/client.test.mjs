// The browser client end to end: the real room service serves the built client to Chromium
// phones (390 × 844, touch), each in a browser context of its own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  DEADLINE,
  LOGGED_IN,
  byName,
  frames,
  newPhone,
  openGame,
  screenshot,
  seedStorage,
  waitForFrames,
  serverAndBrowser,
} from './harness.mjs';

let server;
let browser;

serverAndBrowser((s, b) => {
  server = s;
  browser = b;
});

const visible = { state: 'visible', timeout: DEADLINE };
// A logged-in player starts on the wheel when a spin is ready, otherwise on the main screen.
const firstScreen = (page) => page.locator('[data-name="Spin Wheel"]:visible, [data-name="Main_Screen"]:visible').first();
const hidden = { state: 'hidden', timeout: DEADLINE };

// What a phone keeps in localStorage, as the page itself sees it.
function storedValues(page) {
  return page.evaluate(() => Object.fromEntries(Object.keys(localStorage).map((k) => [k, localStorage.getItem(k)])));
}

test('the page starts, the frame loop runs and a first run lands on the login screen', async () => {
  const { context, page, errors } = await newPhone(browser);
  await openGame(page, server.url);
  await byName(page, 'LoginScreen').waitFor(visible);
  await page.locator('#boot').waitFor(hidden);
  assert.equal(await page.getAttribute('body', 'data-timescale'), '20');
  // The first frame draws only the screen shown; the hidden ones follow, a little a frame.
  await page.waitForFunction(() => !('drawingAhead' in document.body.dataset), null, { timeout: DEADLINE });
  // The loop keeps going, and frames in which nothing changed leave the DOM alone: every write is
  // a real change. (The daily wheel's countdown changes its labels once a second of the wall
  // clock, so on a slow machine a tick falls within the 30 frames.)
  const idle = page.evaluate(async (deadline) => {
    const changes = [];
    const until = performance.now() + deadline;
    const text = (nodes) => [...nodes].map((n) => n.textContent).join('');
    const unchanged = (r) =>
      r.type === 'attributes' ? r.oldValue === r.target.getAttribute(r.attributeName)
        : r.type === 'characterData' ? r.oldValue === r.target.data
          : text(r.removedNodes) === text(r.addedNodes);
    const owner = (r) => (r.target.closest ? r.target : r.target.parentElement)?.closest('[data-name]')?.dataset.name;
    const observer = new MutationObserver((records) =>
      changes.push(...records.filter(unchanged).map((r) => `${r.type} ${r.attributeName ?? ''} in ${owner(r)}`)));
    observer.observe(document.getElementById('stage'), {
      subtree: true, childList: true, attributes: true, characterData: true, attributeOldValue: true, characterDataOldValue: true,
    });
    const start = Number(document.body.dataset.frames);
    while (Number(document.body.dataset.frames) < start + 30 && performance.now() < until)
      await new Promise(requestAnimationFrame);
    observer.disconnect();
    return { advanced: Number(document.body.dataset.frames) >= start + 30, changes };
  }, DEADLINE);
  assert.deepEqual(await idle, { advanced: true, changes: [] });

  // One DOM node per element, found by name; hidden screens are not shown.
  assert.equal(await byName(page, 'LoginScreen').count(), 1);
  assert.equal(await byName(page, 'Main_Screen').isVisible(), false);
  await screenshot(page, 'login');

  // A guest login: the name typed goes to the game and back without the field being made again.
  await byName(page, 'GuestLoginButton').tap();
  await byName(page, 'LoginPopup').waitFor(visible);
  const field = byName(page, 'GuestName').locator('input');
  await field.evaluate((input) => (input.dataset.mark = 'same node'));
  await field.tap();
  await field.fill('Asha');
  const now = await frames(page);
  await waitForFrames(page, now + 5);
  await screenshot(page, 'login-name');
  // Enter ends the edit and submits, as the Start button would. The game has the name: with
  // none it would ask for one instead of opening the wheel.
  await field.press('Enter');
  await byName(page, 'Spin Wheel').waitFor(visible);
  assert.equal(await field.inputValue(), 'Asha');
  assert.equal(await field.getAttribute('data-mark'), 'same node');
  await byName(page, 'LoginScreen').waitFor(hidden);
  await screenshot(page, 'wheel');

  assert.deepEqual(errors, []);
  await context.close();
});

test('a reload keeps the stored profile and wallet, with their kinds, and phones keep their own', async () => {
  const fresh = await newPhone(browser);
  await openGame(fresh.page, server.url);
  await byName(fresh.page, 'GuestLoginButton').tap();
  await byName(fresh.page, 'GuestName').locator('input').fill('Ravi');
  await byName(fresh.page, 'LoginButton').tap();
  await byName(fresh.page, 'Spin Wheel').waitFor(visible);
  await fresh.page.reload(); // the page being hidden saves the profile
  await waitForFrames(fresh.page, 1);
  await firstScreen(fresh.page).waitFor(visible);
  assert.equal(await byName(fresh.page, 'LoginScreen').isVisible(), false);
  const stored = await storedValues(fresh.page);
  assert.equal(stored.isAppInstalled, 'true');
  assert.equal(stored.Username, 'Ravi');
  assert.equal(stored.isLoggedIn, '1');
  assert.equal(stored.isGuestUser, '1');
  assert.equal(stored.coins, '5000');
  assert.deepEqual(JSON.parse(stored['quorlani.kinds']).sort(), ['isGuestUser', 'isLoggedIn']);

  // A second phone that logged in on an earlier visit.
  const player = await newPhone(browser);
  await seedStorage(player.context, LOGGED_IN);
  await openGame(player.page, server.url);
  await firstScreen(player.page).waitFor(visible);
  await player.page.reload();
  await byName(player.page, 'Main_Screen').waitFor(visible);
  await byName(player.page, 'Coins').filter({ hasText: '12345' }).waitFor(visible);
  const kept = await storedValues(player.page);
  assert.equal(kept.coins, '12345');
  assert.equal(kept.Username, 'Asha');
  assert.equal(kept.isLoggedIn, '1');
  await screenshot(player.page, 'main-screen');

  // The first phone saw none of it.
  assert.equal((await storedValues(fresh.page)).Username, 'Ravi');

  // An integer key without its kind is a string: read as an integer it is the default (0).
  const stray = await newPhone(browser);
  await seedStorage(stray.context, { ...LOGGED_IN, 'quorlani.kinds': '[]' });
  await openGame(stray.page, server.url);
  await byName(stray.page, 'LoginScreen').waitFor(visible);

  assert.deepEqual([...fresh.errors, ...player.errors, ...stray.errors], []);
  for (const phone of [fresh, player, stray]) await phone.context.close();
});

test('Escape and the back button are the back key, the page stays; leaving closes the game', async () => {
  const { context, page, errors } = await newPhone(browser);
  await seedStorage(context, LOGGED_IN);
  await openGame(page, server.url);
  await byName(page, 'Main_Screen').waitFor(visible);
  const address = page.url();

  // On the main screen the back key asks whether to leave.
  await page.keyboard.press('Escape');
  await byName(page, 'ExitGamePopup').waitFor(visible);
  await screenshot(page, 'exit-popup');
  await byName(page, 'ExitGamePopup').locator('[data-name="Close"]').tap();
  await byName(page, 'ExitGamePopup').waitFor(hidden);

  await page.goBack({ timeout: DEADLINE });
  await byName(page, 'ExitGamePopup').waitFor(visible);
  await byName(page, 'ExitGamePopup').locator('[data-name="Close"]').tap();
  await byName(page, 'ExitGamePopup').waitFor(hidden);
  await page.goBack({ timeout: DEADLINE }); // every back finds a fresh entry in front of the page
  await byName(page, 'ExitGamePopup').waitFor(visible);
  assert.equal(page.url(), address);

  // Leaving: the game closes and the closing page takes its place, profile saved.
  await byName(page, 'QuitButton').tap();
  await page.locator('#closed').waitFor(visible);
  assert.equal(await page.locator('#stage').evaluate((stage) => stage.childElementCount), 0);
  assert.equal(await page.evaluate(() => localStorage.getItem('coins')), '12345');
  await screenshot(page, 'closed');
  // Its logo is the no-connection screen's size.
  const logo = (sel) => page.locator(sel).evaluate((e) => [e.offsetWidth, e.offsetHeight]);
  await page.evaluate(() => (document.getElementById('service-down').hidden = false));
  assert.deepEqual(await logo('#closed .boot-logo'), await logo('#service-down .boot-logo'));
  assert.deepEqual(await logo('#closed .boot-logo'), [96, 96]);
  assert.deepEqual(errors, []);
  await context.close();
});

// A short tone as a WAV file: what the build ships is Opus and MP3, but the browser decodes any.
function tone(seconds = 0.3, rate = 8000) {
  const n = Math.round(seconds * rate);
  const wav = Buffer.alloc(44 + 2 * n);
  wav.write('RIFF', 0);
  wav.writeUInt32LE(36 + 2 * n, 4);
  wav.write('WAVEfmt ', 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20); // PCM
  wav.writeUInt16LE(1, 22); // mono
  wav.writeUInt32LE(rate, 24);
  wav.writeUInt32LE(2 * rate, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write('data', 36);
  wav.writeUInt32LE(2 * n, 40);
  for (let i = 0; i < n; i++) wav.writeInt16LE(Math.round(8000 * Math.sin((2 * Math.PI * 440 * i) / rate)), 44 + 2 * i);
  return wav;
}

// This build ships one clip, "test/tone", in both formats (the bytes are a WAV either way: the
// browser decodes what it gets); `asked` collects the clip files the page asks for.
// (No service worker: it would answer from its copy of the real list.)
const NO_WORKER = { serviceWorkers: 'block' };

async function shipTone(context, asked) {
  await context.route('**/sounds/index.*.json', (route) =>
    route.fulfill({ json: { 'test/tone': { opus: 'test/tone.1111111111111111.opus', mp3: 'test/tone.2222222222222222.mp3' } } })
  );
  await context.route(/\/sounds\/test\/tone\.\w+\.(opus|mp3)$/, (route) => {
    asked.push(new URL(route.request().url()).pathname);
    return route.fulfill({ body: tone(), contentType: 'audio/wav' });
  });
}

test('sounds: a shipped clip plays once the page was touched; one not shipped is silent, never asked for', async () => {
  const { context, page, errors } = await newPhone(browser, NO_WORKER);
  const asked = [];
  await shipTone(context, asked);
  await openGame(page, server.url);
  await byName(page, 'LoginScreen').waitFor(visible);
  const audio = (f, ...args) => page.evaluate(([f, args]) => quorlaniWeb.audio[f](...args), [f, args]);

  // Before any gesture a browser keeps audio off: a short sound then is missed.
  await audio('play', 9001, 'test/tone', 1, false);
  assert.equal(await audio('stateOf', 9001), 'none');

  await byName(page, 'LoginScreen').locator('[data-name="Title"]').first().tap();
  await audio('play', 9001, 'test/tone', 1, true);
  await audio('play', 9002, 'sfx/never-made', 1, false);
  await page.waitForFunction(() => quorlaniWeb.audio.stateOf(9001) === 'playing', null, { timeout: DEADLINE });
  assert.equal(await audio('stateOf', 9002), 'none');
  await audio('stop', 9001);
  assert.equal(await audio('isPlaying', 9001), false);
  assert.deepEqual(asked, ['/sounds/test/tone.1111111111111111.opus']);
  assert.deepEqual(errors, []);
  await context.close();
});

test('sounds: a browser that cannot play Opus plays the MP3 copy', async () => {
  const { context, page, errors } = await newPhone(browser, NO_WORKER);
  await context.addInitScript(() => {
    const canPlay = HTMLMediaElement.prototype.canPlayType;
    HTMLMediaElement.prototype.canPlayType = function (type) {
      return /opus/i.test(type) ? '' : canPlay.call(this, type);
    };
  });
  const asked = [];
  await shipTone(context, asked);
  await openGame(page, server.url);
  await byName(page, 'LoginScreen').waitFor(visible);
  await byName(page, 'LoginScreen').locator('[data-name="Title"]').first().tap();
  await page.evaluate(() => quorlaniWeb.audio.play(9001, 'test/tone', 1, true));
  await page.waitForFunction(() => quorlaniWeb.audio.stateOf(9001) === 'playing', null, { timeout: DEADLINE });
  assert.deepEqual(asked, ['/sounds/test/tone.2222222222222222.mp3']);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a second visit starts from the service worker without the network', async () => {
  const { context, page, errors } = await newPhone(browser);
  await openGame(page, server.url);
  await byName(page, 'LoginScreen').waitFor(visible);
  await page.evaluate(async () => {
    const reg = await navigator.serviceWorker.ready;
    if (!navigator.serviceWorker.controller)
      await new Promise((resolve) => navigator.serviceWorker.addEventListener('controllerchange', resolve, { once: true }));
    return reg.active.state;
  });

  await context.setOffline(true);
  const fromWorker = [];
  page.on('response', (r) => {
    if (/\/quorlani\.[0-9a-f]{16}\.(wasm|js)$/.test(r.url())) fromWorker.push(r.fromServiceWorker());
  });
  await page.reload();
  await waitForFrames(page, 1);
  await byName(page, 'LoginScreen').waitFor(visible);
  assert.deepEqual(fromWorker, [true, true]);
  await context.setOffline(false);
  assert.deepEqual(errors, []);
  await context.close();
});

test('storage that refuses: the game still plays and says progress will not be kept', async () => {
  const { context, page, errors } = await newPhone(browser);
  await context.addInitScript(() => {
    Object.defineProperty(window, 'localStorage', {
      get() {
        throw new DOMException('The operation is insecure.', 'SecurityError');
      },
    });
  });
  await openGame(page, server.url);
  await byName(page, 'LoginScreen').waitFor(visible);
  await page.locator('#storage-notice').waitFor(visible);
  await screenshot(page, 'storage-notice');
  await page.locator('#storage-notice-ok').tap();
  await page.locator('#storage-notice').waitFor(hidden);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a client that cannot be downloaded says so and offers a retry', async () => {
  const { context, page } = await newPhone(browser);
  await context.route('**/quorlani.*.wasm', (route) => route.fulfill({ status: 404, body: 'not here' }));
  await page.goto(server.url);
  await page.locator('#boot-error').waitFor(visible);
  assert.match(await page.locator('#boot-reason').innerText(), /could not be downloaded/);
  await page.locator('#boot-retry').waitFor(visible);
  await screenshot(page, 'load-error');
  await context.close();
});
