// Prints how fast the game opens on a phone network, as a new player and a returning one would
// see it: Chromium at 390 × 844 with the network (and, for slow 4G, the CPU) slowed through the
// DevTools protocol, the page opened through a proxy that counts the bytes and requests on the
// wire. For each profile and visit: bytes and requests before the first screen (the login screen)
// and in all, time to the first screen and to the first accepted tap (the guest login opens).
//   node tests/e2e/loading.mjs [--runs 3] [--profile slow-4g]
// (QUORLANI_SERVER and QUORLANI_CLIENT name other builds than build/native-debug and build/web.)
import { parseArgs } from 'node:util';
import { checkPrerequisites, launchBrowser, newPhone, startServer } from './harness.mjs';
import { startWireProxy } from './wire.mjs';

const PROFILES = {
  loopback: null,
  'good-4g': { latency: 40, mbit: 9, cpu: 1 },
  'slow-4g': { latency: 150, mbit: 1.6, cpu: 4 },
};

const { values: opts } = parseArgs({
  options: { runs: { type: 'string', default: '3' }, profile: { type: 'string', multiple: true } },
});
const RUNS = Number(opts.runs);
const chosen = opts.profile?.length ? opts.profile : Object.keys(PROFILES);
const LIMIT = 120_000; // a run slower than this is a failure, not a figure

// Before the page's scripts: note when the first screen shows and when the first tap on it took.
function watchScreens() {
  const shown = (name) => {
    const el = document.querySelector(`[data-name="${name}"]`);
    return !!el && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
  };
  window.__loading = {};
  const look = () => {
    const now = performance.now();
    if (!window.__loading.firstScreen && shown('LoginScreen') && document.getElementById('boot')?.hidden)
      window.__loading.firstScreen = now;
    if (!window.__loading.firstTap && shown('LoginPopup')) window.__loading.firstTap = now;
    if (!window.__loading.firstTap) requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
}

async function emulate(page, context, profile) {
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  if (profile) {
    const bytesPerSecond = (profile.mbit * 1e6) / 8;
    await cdp.send('Network.emulateNetworkConditions', {
      offline: false,
      latency: profile.latency,
      downloadThroughput: bytesPerSecond,
      uploadThroughput: bytesPerSecond,
    });
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: profile.cpu });
  }
  return cdp;
}

// One visit on `page`: navigation to the first screen, then one tap on the guest login.
async function visit(page, wire, url) {
  wire.reset();
  await page.goto(url, { waitUntil: 'commit', timeout: LIMIT });
  await page.waitForFunction(() => window.__loading && window.__loading.firstScreen, null, { timeout: LIMIT, polling: 20 });
  const before = { bytes: wire.bytesDown, requests: wire.requests.length };
  // A player taps as soon as the button shows: taps at its centre until one is taken (no waiting
  // for the screen to settle first).
  const box = await page.locator('[data-name="GuestLoginButton"]').boundingBox({ timeout: LIMIT });
  const end = Date.now() + LIMIT;
  while (!(await page.evaluate(() => !!window.__loading.firstTap))) {
    if (Date.now() > end) throw new Error('no tap was taken');
    await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
    await page
      .waitForFunction(() => window.__loading.firstTap, null, { timeout: 100, polling: 'raf' })
      .catch(() => {});
  }
  const t = await page.evaluate(() => window.__loading);
  return { firstScreen: t.firstScreen, firstTap: t.firstTap, before, after: null };
}

async function run(browser, server, profile) {
  const wire = await startWireProxy(server.port);
  const { context, page } = await newPhone(browser);
  try {
    await context.addInitScript(watchScreens);
    await emulate(page, context, profile);
    const first = await visit(page, wire, wire.url);
    // The worker takes its copies after the first screen; a return visit starts once it has them.
    await page.evaluate(async () => {
      await navigator.serviceWorker.ready;
      if (!navigator.serviceWorker.controller)
        await new Promise((resolve) => navigator.serviceWorker.addEventListener('controllerchange', resolve, { once: true }));
    });
    first.after = { bytes: wire.bytesDown, requests: wire.requests.length };
    await page.close();
    const again = await context.newPage();
    await emulate(again, context, profile);
    const second = await visit(again, wire, wire.url);
    second.after = { bytes: wire.bytesDown, requests: wire.requests.length };
    return { first, second };
  } finally {
    await context.close();
    await wire.stop();
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const kb = (n) => (n / 1024).toFixed(1).padStart(7) + ' KB';
const ms = (n) => (n / 1000).toFixed(2).padStart(6) + ' s';

checkPrerequisites();
const server = await startServer();
const browser = await launchBrowser();
try {
  console.log(`${RUNS} run(s) a profile; medians. Bytes: on the wire to the phone, headers included.`);
  console.log(
    'profile   visit   | before 1st screen: bytes   reqs | in all: bytes   reqs | 1st screen | 1st tap'
  );
  await run(browser, server, null); // the browser's own first start is no visit's figure
  for (const name of chosen) {
    if (!(name in PROFILES)) throw new Error(`no profile ${name}: ${Object.keys(PROFILES).join(', ')}`);
    const runs = [];
    for (let i = 0; i < RUNS; i++) runs.push(await run(browser, server, PROFILES[name]));
    for (const which of ['first', 'second']) {
      const v = runs.map((r) => r[which]);
      console.log(
        [
          name.padEnd(9),
          (which === 'first' ? 'first' : 'return').padEnd(7),
          '|',
          kb(median(v.map((x) => x.before.bytes))).padStart(22),
          String(median(v.map((x) => x.before.requests))).padStart(6),
          '|',
          kb(median(v.map((x) => x.after.bytes))).padStart(13),
          String(median(v.map((x) => x.after.requests))).padStart(6),
          '|',
          ms(median(v.map((x) => x.firstScreen))).padStart(10),
          '|',
          ms(median(v.map((x) => x.firstTap))),
        ].join(' ')
      );
    }
  }
} finally {
  await browser.close();
  await server.stop();
}
