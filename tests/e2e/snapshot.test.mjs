// A return visit paints the start screen as the program last drew it before the program has run;
// a tap on it is carried out once the program is up; a copy that no longer fits what is stored,
// another build's or one that has run out is not used; what storage holds is parsed inert. The
// program's script is held back (page.route, so no service worker) to look at the page before it runs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import {
  DEADLINE,
  LOGGED_IN,
  PHONE,
  byName,
  frames,
  newPhone,
  openGame,
  screenshot,
  seedStorage,
  serverAndBrowser,
  until,
  waitForFrames,
} from './harness.mjs';

let server;
let browser;

serverAndBrowser((s, b) => {
  server = s;
  browser = b;
});

const visible = { state: 'visible', timeout: DEADLINE };
const KEY = 'quorlani.snapshot';

const GAME = () => server.url + '?timescale=20';

// Runs `fn(arg)` in a page of the game's origin that is not the game: storage as another tab, or
// a later visit before the game's page, sees it.
async function besideTheGame(context, fn, arg) {
  const page = await context.newPage();
  await page.goto(server.url + 'healthz');
  const out = await page.evaluate(fn, arg);
  await page.close();
  return out;
}

// Closes the tab as a player does (the page hears it go) and waits until it has gone: a close
// that runs the page's unload handlers returns before they have run, and the page's last write
// to storage could come after what a test writes next.
async function closeAsAPlayer(page) {
  const closed = page.waitForEvent('close', { timeout: DEADLINE });
  await page.close({ runBeforeUnload: true });
  await closed;
}

// A phone that has started the game once (with `seed` stored before) and closed it.
// `meanwhile` runs in another tab before the game's page is closed.
async function returningPhone(seed, meanwhile) {
  const context = await browser.newContext({ ...PHONE, serviceWorkers: 'block' });
  if (seed) await besideTheGame(context, (values) => Object.entries(values).forEach(([k, v]) => localStorage.setItem(k, v)), seed);
  const page = await context.newPage();
  await openGame(page, server.url);
  await until(() => page.evaluate((k) => !!localStorage.getItem(k), KEY), 'the kept start screen');
  if (meanwhile) {
    // The game's page hears of the other tab's change before it closes: closed sooner, it saves
    // what it holds over that change (the last tab to write wins), and its copy goes with that.
    await page.evaluate(() => {
      window.heardOtherTab = false;
      addEventListener('storage', () => (window.heardOtherTab = true));
    });
    await besideTheGame(context, meanwhile);
    await until(() => page.evaluate(() => window.heardOtherTab), "the other tab's change heard");
  }
  await closeAsAPlayer(page);
  return context;
}

// Holds the program's script back until the returned function is called.
async function holdProgram(page) {
  let release;
  const held = new Promise((resolve) => (release = resolve));
  await page.route(/\/quorlani\.[0-9a-f]{16}\.js$/, async (route) => {
    await held;
    await route.continue().catch(() => {});
  });
  return release;
}

// The next visit, with the program held back: { page, errors, release }.
async function nextVisit(context) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const release = await holdProgram(page);
  await page.goto(GAME(), { waitUntil: 'domcontentloaded' });
  return { page, errors, release };
}

// Changes the kept copy's record as `change` (a function's source) says.
function editRecord(context, change) {
  return besideTheGame(
    context,
    ([k, body]) => {
      const record = JSON.parse(localStorage.getItem(k));
      new Function('record', body)(record);
      localStorage.setItem(k, JSON.stringify(record));
    },
    [KEY, change]
  );
}

// What shows of the game once finite animations are over: each shown named element's box and
// own text, in page order.
function layout(page) {
  return page.evaluate(async () => {
    await Promise.all(
      document.getAnimations().filter((a) => a.effect?.getTiming().iterations !== Infinity).map((a) => a.finished.catch(() => {}))
    );
    return [...document.querySelectorAll('#stage [data-name]')]
      .filter((e) => e.getClientRects().length)
      .map((e) => {
        const r = e.getBoundingClientRect();
        const text = e.querySelector(':scope > .q-text')?.textContent ?? '';
        return `${e.dataset.name} ${Math.round(r.x)},${Math.round(r.y)} ${Math.round(r.width)}x${Math.round(r.height)} ${text}`;
      });
  });
}

const copyShown = (page) => page.locator('[data-snapshot]').count();

const STARTS = [
  { label: 'a new player', seed: null, screen: 'LoginScreen', button: 'GuestLoginButton', opens: 'LoginPopup' },
  { label: 'a logged-in player', seed: LOGGED_IN, screen: 'Main_Screen', button: 'SettingsButton', opens: 'SettingPanel' },
];

test('a first visit shows the loading screen until the program runs; a return visit its start screen, which the program takes over unchanged', async () => {
  for (const c of STARTS) {
    const { context, page, errors } = await newPhone(browser, { serviceWorkers: 'block' });
    if (c.seed) await seedStorage(context, c.seed);
    let release = await holdProgram(page);
    await page.goto(server.url + '?timescale=20', { waitUntil: 'domcontentloaded' });
    assert.equal(await copyShown(page), 0, c.label);
    await page.locator('#boot').waitFor(visible);
    release();
    await waitForFrames(page, 1);
    await until(() => page.evaluate((k) => !!localStorage.getItem(k), KEY), 'the kept start screen');

    release = await holdProgram(page);
    await page.reload({ waitUntil: 'domcontentloaded' });
    assert.ok((await copyShown(page)) > 0, c.label);
    await page.locator(`[data-snapshot] [data-name="${c.screen}"]`).waitFor(visible);
    assert.equal(await page.locator('#boot').isVisible(), false, c.label);
    assert.equal(await frames(page), 0, 'the program has not run');
    const before = await layout(page);
    const kept = readFileSync(await screenshot(page, `snapshot-${c.screen}-kept`));
    release();
    await waitForFrames(page, 1);
    assert.equal(await copyShown(page), 0, c.label);
    await byName(page, c.screen).waitFor(visible);
    assert.deepEqual(await layout(page), before, c.label);
    // Not a pixel moves when the program takes over.
    assert.ok(readFileSync(await screenshot(page, `snapshot-${c.screen}-program`)).equals(kept), c.label);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('a tap on the kept start screen before the program runs is carried out once, on the same button', async () => {
  for (const c of STARTS) {
    const context = await returningPhone(c.seed);
    const { page, errors, release } = await nextVisit(context);
    const button = page.locator(`[data-snapshot] [data-name="${c.button}"]`);
    await button.waitFor(visible);
    await button.tap();
    await button.tap(); // an impatient second tap is not a second press
    assert.equal(await frames(page), 0, 'the program has not run');
    assert.equal(await byName(page, c.opens).isVisible(), false, c.label);
    release();
    await byName(page, c.opens).waitFor(visible);
    // Settings open and close on each press: still open well after a second press would have landed.
    await waitForFrames(page, (await frames(page)) + 40);
    assert.equal(await byName(page, c.opens).isVisible(), true, c.label);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('leaving with a pop-up open over the start screen keeps that screen without it, with what was stored meanwhile', async () => {
  const cases = [
    { label: 'a new player at the guest login', seed: null, screen: 'LoginScreen', taps: ['GuestLoginButton'], popup: 'LoginPopup' },
    // The switch is stored at once: the copy goes with the new value.
    { label: 'a player who changed a setting', seed: LOGGED_IN, screen: 'Main_Screen', taps: ['SettingsButton', 'LargeNumbers'], popup: 'SettingPanel' },
  ];
  for (const c of cases) {
    const context = await browser.newContext({ ...PHONE, serviceWorkers: 'block' });
    if (c.seed) await besideTheGame(context, (values) => Object.entries(values).forEach(([k, v]) => localStorage.setItem(k, v)), c.seed);
    const page = await context.newPage();
    await openGame(page, server.url);
    const stored = () => page.evaluate(() => JSON.stringify(Object.entries(localStorage).filter(([k]) => k !== 'quorlani.snapshot').sort()));
    const before = await stored();
    for (const name of c.taps) {
      await byName(page, name).first().waitFor(visible);
      await byName(page, name).first().tap();
    }
    await byName(page, c.popup).waitFor(visible);
    if (c.seed) await until(async () => (await stored()) !== before, 'the setting stored');
    await closeAsAPlayer(page);

    const next = await nextVisit(context);
    assert.ok((await copyShown(next.page)) > 0, c.label);
    await next.page.locator(`[data-snapshot] [data-name="${c.screen}"]`).waitFor(visible);
    assert.equal(await next.page.locator(`[data-snapshot] [data-name="${c.popup}"]`).count(), 0, c.label);
    const kept = await layout(next.page);
    next.release();
    await waitForFrames(next.page, 1);
    assert.deepEqual(await layout(next.page), kept, c.label);
    assert.deepEqual(next.errors, []);
    await context.close();
  }
});

test('the kept start screen is not used once what it shows has changed, for another build, or once it has run out', async () => {
  const cases = [
    { label: 'coins changed', change: () => localStorage.setItem('coins', '777'), shows: ['CoinsTop', '777'] },
    { label: 'name changed', change: () => localStorage.setItem('Username', 'Ravi'), shows: ['PlayerName', 'Ravi'] },
    // The game's page, closed after, shows its own coins to the end: it keeps no copy over them.
    { label: 'coins changed in another tab', meanwhile: () => localStorage.setItem('coins', '555'), shows: ['CoinsTop', '555'] },
    { label: 'another build', record: 'record.version = "0000000000000000";' },
    { label: 'the daily countdown ran out', record: 'record.until = Date.now() - 1;' },
    { label: 'an unreadable copy', raw: '{"version":' },
  ];
  for (const c of cases) {
    const context = await returningPhone(LOGGED_IN, c.meanwhile);
    if (c.change) await besideTheGame(context, c.change);
    if (c.record) await editRecord(context, c.record);
    if (c.raw) await besideTheGame(context, ([k, v]) => localStorage.setItem(k, v), [KEY, c.raw]);
    const { page, errors, release } = await nextVisit(context);
    assert.equal(await copyShown(page), 0, c.label);
    await page.locator('#boot').waitFor(visible);
    release();
    await waitForFrames(page, 1);
    await byName(page, 'Main_Screen').waitFor(visible);
    if (c.shows) assert.equal(await byName(page, c.shows[0]).innerText(), c.shows[1], c.label);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('what storage holds as the kept screen is parsed inert: no script, handler, other element or outside picture', async () => {
  const context = await returningPhone(null);
  await editRecord(
    context,
    `record.markup = record.markup.replace('</button>', '</button>' +
      '<script>window.injected = "script"</script>' +
      '<img src="x" onerror="window.injected = \\'img\\'">' +
      '<a href="javascript:window.injected=1" data-name="Link">link</a>' +
      '<iframe srcdoc="<script>parent.injected=2</script>"></iframe>' +
      '<button type="button" data-name="Handler" onclick="window.injected = \\'click\\'" formaction="javascript:1">x</button>' +
      '<div data-name="Remote" style="background-image: url(https://example.invalid/p.png)"></div>' +
      '<div data-name="Script" style="background-image: url(javascript:alert(1))"></div>' +
      '<div data-name="NoScheme" style="background-image: url(//example.invalid/p.png)"></div>' +
      '<div data-name="Escaped" style="background-image: url(&quot;\\\\2f \\\\2f example.invalid/p.png&quot;)"></div>' +
      '<div data-name="Own" style="--q-sprite: url(&quot;icons/logo.svg&quot;)"></div>' +
      '<div data-name="Tinted" style="--q-color: rgba(255,0,0,1)"></div><!-- a note -->');`
  );
  const { page, errors, release } = await nextVisit(context);
  await page.locator('[data-snapshot] [data-name="LoginScreen"]').waitFor(visible);
  const seen = await page.evaluate(() => {
    const stage = document.getElementById('stage');
    return {
      injected: window.injected ?? null,
      foreign: [...stage.querySelectorAll('*')].filter((e) => !['DIV', 'SPAN', 'BUTTON', 'LABEL', 'INPUT'].includes(e.tagName)).length,
      handlers: [...stage.querySelectorAll('*')].flatMap((e) => [...e.attributes].map((a) => a.name)).filter((n) => /^(on|formaction|href|src)/.test(n)),
      remote: stage.querySelector('[data-name="Remote"]').getAttribute('style'),
      script: stage.querySelector('[data-name="Script"]').getAttribute('style'),
      noScheme: stage.querySelector('[data-name="NoScheme"]').getAttribute('style'),
      escaped: stage.querySelector('[data-name="Escaped"]').getAttribute('style'),
      own: stage.querySelector('[data-name="Own"]').getAttribute('style'),
      tinted: stage.querySelector('[data-name="Tinted"]').getAttribute('style'),
      comments: document.createNodeIterator(stage, NodeFilter.SHOW_COMMENT).nextNode(),
    };
  });
  assert.deepEqual(seen, {
    injected: null,
    foreign: 0,
    handlers: [],
    remote: null,
    script: null,
    noScheme: null,
    escaped: null,
    own: '--q-sprite: url("icons/logo.svg")',
    tinted: '--q-color: rgba(255,0,0,1)',
    comments: null,
  });
  await page.locator('[data-snapshot] [data-name="Handler"]').tap();
  assert.equal(await page.evaluate(() => window.injected ?? null), null);
  release();
  await waitForFrames(page, 1);
  await byName(page, 'LoginScreen').waitFor(visible);
  assert.equal(await page.locator('[data-name="Handler"]').count(), 0);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a program that is long in coming shows the loading screen over the kept one, then takes over', async () => {
  const context = await returningPhone(LOGGED_IN);
  const { page, errors, release } = await nextVisit(context);
  assert.ok((await copyShown(page)) > 0);
  await page.locator('#boot').waitFor(visible);
  assert.equal(await page.locator('#boot-message').innerText(), 'Loading the game…');
  release();
  await waitForFrames(page, 1);
  await page.locator('#boot').waitFor({ state: 'hidden', timeout: DEADLINE });
  await byName(page, 'Main_Screen').waitFor(visible);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a start that fails over the kept screen says so', async () => {
  const context = await returningPhone(LOGGED_IN);
  const page = await context.newPage();
  await page.route(/\/quorlani\.[0-9a-f]{16}\.js$/, (route) => route.fulfill({ status: 404, body: '' }));
  await page.goto(GAME(), { waitUntil: 'domcontentloaded' });
  assert.ok((await copyShown(page)) > 0);
  await page.locator('#boot-error').waitFor(visible);
  assert.equal(await page.locator('.boot-error-title').first().innerText(), 'The game could not start');
  await screenshot(page, 'snapshot-failed-start');
  await context.close();
});
