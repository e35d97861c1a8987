// Prints how fast the game opens on a phone network, as a new player and a returning one would
// see it: Chromium at 390 × 844 with the network (and, for slow 4G, the CPU) slowed through the
// DevTools protocol, the page opened through a proxy that counts the bytes and requests on the
// wire. For each profile and visit: bytes and requests before the first screen (the login screen)
// and in all; the time the first screen is shown (on a return visit the page's kept copy of it,
// painted before the program runs, or the program's own), the time the program's own first frame
// is up, and the time the first tap is carried out (the guest login opens; a tap made on the kept
// copy waits for the program).
//   node tests/e2e/loading.mjs [--runs 3] [--profile slow-4g] [--trace /tmp/quorlani-trace] [--no-copy]
// It also prints where a return visit's time goes, phase by phase, and with --trace a summary of
// a Chromium trace of one more return visit (wasm compiled on first call, scripts, frames).
// (QUORLANI_SERVER and QUORLANI_CLIENT name other builds than build/native-debug and build/web.)
import { readFileSync, writeFileSync } from 'node:fs';
import { parseArgs } from 'node:util';
import { checkPrerequisites, launchBrowser, newPhone, startServer } from './harness.mjs';
import { startWireProxy } from './wire.mjs';

const PROFILES = {
  loopback: null,
  'good-4g': { latency: 40, mbit: 9, cpu: 1 },
  'slow-4g': { latency: 150, mbit: 1.6, cpu: 4 },
};

const { values: opts } = parseArgs({
  options: {
    runs: { type: 'string', default: '3' },
    profile: { type: 'string', multiple: true },
    trace: { type: 'string' }, // also one traced return visit a profile, into <trace>-<profile>.json
    'no-copy': { type: 'boolean' }, // return visits without the page's kept start screen, to compare
  },
});
const RUNS = Number(opts.runs);
const chosen = opts.profile?.length ? opts.profile : Object.keys(PROFILES);
const LIMIT = 120_000; // a run slower than this is a failure, not a figure

// Before the page's scripts: note when the first screen shows (and where its guest login button
// is) and when the first tap on it took. The script waits on these promises through the DevTools
// protocol alone: Playwright's own helpers (its selector engine, some hundred kilobytes of
// script) would be parsed and run in the page while it loads, on a CPU slowed four times.
function watchScreens() {
  const shown = (name) => {
    const el = document.querySelector(`[data-name="${name}"]`);
    return !!el && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
  };
  const loading = (window.__loading = {});
  let screenShown, tapTaken;
  loading.shown = new Promise((resolve) => (screenShown = resolve));
  loading.tapped = new Promise((resolve) => (tapTaken = resolve));
  const look = () => {
    const now = performance.now();
    const boot = document.getElementById('boot');
    if (!loading.firstScreen && shown('LoginScreen') && (!boot || boot.hidden || !boot.getClientRects().length)) {
      loading.firstScreen = now;
      loading.fromCopy = !!document.querySelector('[data-snapshot]');
      const box = document.querySelector('[data-name="GuestLoginButton"]')?.getBoundingClientRect();
      screenShown(box ? { x: box.x + box.width / 2, y: box.y + box.height / 2 } : null);
    }
    if (!loading.programUp && document.body?.classList.contains('is-running')) loading.programUp = now;
    if (!loading.firstTap && shown('LoginPopup')) {
      loading.firstTap = now;
      tapTaken();
    }
    if (!loading.firstTap) requestAnimationFrame(look);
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

// `expression` in the page (a promise is awaited), through the DevTools protocol; until the new
// document's watcher exists, asks again.
async function inPage(cdp, expression, deadline) {
  for (;;) {
    const { result, exceptionDetails } = await cdp.send('Runtime.evaluate', {
      expression,
      awaitPromise: true,
      returnByValue: true,
    });
    if (!exceptionDetails) return result.value;
    if (Date.now() > deadline) throw new Error(`${expression}: ${exceptionDetails.text}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// Where the start's time went, from the marks the client sets (boot.js, browser.js) and the
// navigation's own timing: each phase ends where the next begins.
const PHASES = [
  ['page', (n) => n.responseEnd],
  ['head', (n, m) => m['quorlani-boot']],
  ['copy', (n, m) => m['quorlani-snapshot']],
  ['script', (n, m) => m['quorlani-program']],
  ['wasm', (n, m) => m['quorlani-wasm-ready']],
  ['main', (n, m) => m['quorlani-main-done']],
  ['wait', (n, m) => m['quorlani-frame-start']],
  ['frame 1', (n, m) => m['quorlani-first-frame']],
  ['shown', (n, m, l) => l.programUp],
];

function phasesOf(timing) {
  const out = {};
  let at = 0;
  for (const [name, end] of PHASES) {
    const t = end(timing.nav, timing.marks, timing);
    if (t === undefined && name === 'copy') {
      out[name] = 0; // no kept copy on this visit
      continue;
    }
    out[name] = t === undefined ? NaN : t - at;
    if (t !== undefined) at = t;
  }
  return out;
}

// One visit on `page`: navigation to the first screen, then one tap on the guest login.
async function visit(page, cdp, wire, url) {
  wire.reset();
  const end = Date.now() + LIMIT;
  await page.goto(url, { waitUntil: 'commit', timeout: LIMIT });
  const tapAt = await inPage(cdp, 'window.__loading.shown', end);
  const before = { bytes: wire.bytesDown, requests: wire.requests.length };
  // A player taps as soon as the button shows: taps at its centre until one is taken (no waiting
  // for the screen to settle first).
  while (!(await inPage(cdp, 'Promise.race([window.__loading.tapped.then(() => true), new Promise((r) => setTimeout(() => r(false), 100))])', end))) {
    if (Date.now() > end) throw new Error('no tap was taken');
    await page.touchscreen.tap(tapAt.x, tapAt.y);
  }
  const t = await inPage(
    cdp,
    `({ firstScreen: __loading.firstScreen, fromCopy: __loading.fromCopy, programUp: __loading.programUp, firstTap: __loading.firstTap,
        nav: performance.getEntriesByType('navigation')[0].toJSON(),
        marks: Object.fromEntries(performance.getEntriesByType('mark').map((m) => [m.name, m.startTime])) })`,
    end
  );
  return { ...t, phases: phasesOf(t), before, after: null };
}

// Chromium's record of one return visit (main thread and V8), for `--trace`.
const TRACE_CATEGORIES = [
  'devtools.timeline',
  'disabled-by-default-devtools.timeline',
  'v8',
  'v8.wasm',
  'disabled-by-default-v8.wasm.detailed',
  'blink.user_timing',
  'loading',
];

async function run(browser, server, profile, traceFile) {
  const wire = await startWireProxy(server.port);
  const { context, page } = await newPhone(browser);
  try {
    await context.addInitScript(watchScreens);
    const first = await visit(page, await emulate(page, context, profile), wire, wire.url);
    // The worker takes its copies after the first screen; a return visit starts once it has them.
    await page.evaluate(async () => {
      await navigator.serviceWorker.ready;
      if (!navigator.serviceWorker.controller)
        await new Promise((resolve) => navigator.serviceWorker.addEventListener('controllerchange', resolve, { once: true }));
    });
    first.after = { bytes: wire.bytesDown, requests: wire.requests.length };
    if (opts['no-copy']) await context.addInitScript(() => localStorage.removeItem('quorlani.snapshot'));
    await page.close({ runBeforeUnload: true }); // as a player closes the tab: the page hears it go
    const again = await context.newPage();
    const cdp = await emulate(again, context, profile);
    if (traceFile) await browser.startTracing(again, { categories: TRACE_CATEGORIES });
    const second = await visit(again, cdp, wire, wire.url);
    if (traceFile) writeFileSync(traceFile, await browser.stopTracing());
    second.after = { bytes: wire.bytesDown, requests: wire.requests.length };
    return { first, second };
  } finally {
    await context.close();
    await wire.stop();
  }
}

// What a trace of a return visit shows on the page's main thread up to the first screen: the
// program's functions compiled on their first call, and the main kinds of work.
function summariseTrace(file, visited) {
  const trace = JSON.parse(readFileSync(file, 'utf8'));
  const events = trace.traceEvents || trace;
  const main = new Set(
    events.filter((e) => e.ph === 'M' && e.name === 'thread_name' && e.args.name === 'CrRendererMain').map((e) => e.tid)
  );
  const origin = events.find((e) => e.name === 'quorlani-boot' && main.has(e.tid));
  const sum = {};
  for (const e of events) {
    if (!main.has(e.tid) || e.ph !== 'X' || !e.dur) continue;
    if (origin && e.ts > origin.ts + (visited.firstScreen - visited.marks['quorlani-boot']) * 1000) continue;
    const s = (sum[e.name] ??= { n: 0, ms: 0 });
    s.n++;
    s.ms += e.dur / 1000;
  }
  const show = (name, label) =>
    sum[name] && console.log(`    ${label.padEnd(44)} ${String(sum[name].n).padStart(5)}: ${sum[name].ms.toFixed(0).padStart(5)} ms`);
  console.log(`  trace ${file} (times in the trace are longer: tracing itself costs):`);
  show('wasm.CompileLazy', 'wasm functions compiled on first call');
  show('v8.wasm.compileConsume', 'wasm module from the code cache');
  show('wasm.FinishAsyncCompile', 'wasm compile finished');
  show('wasm.SyncInstantiate', 'wasm instantiate');
  show('EvaluateScript', 'scripts evaluated');
  show('FireAnimationFrame', 'animation frames');
  show('ParseHTML', 'HTML parsed');
  show('ParseAuthorStyleSheet', 'style sheets parsed');
  show('UpdateLayoutTree', 'styles recalculated');
  show('Layout', 'layout');
  show('Paint', 'paint');
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const range = (xs) => `${ms(Math.min(...xs)).trim()}–${ms(Math.max(...xs)).trim()}`;
const kb = (n) => (n / 1024).toFixed(1).padStart(7) + ' KB';
const ms = (n) => (n / 1000).toFixed(2).padStart(6) + ' s';

checkPrerequisites();
const server = await startServer();
const browser = await launchBrowser();
try {
  console.log(`${RUNS} run(s) a profile; medians, [fastest–slowest]. Bytes: on the wire to the phone, headers included.`);
  console.log('1st screen: shown (the kept copy or the program\'s own: "copy" when every run showed the copy);');
  console.log('program: its own first frame up; 1st tap: the first tap carried out.');
  console.log(
    'profile   visit   | before 1st screen: bytes   reqs | in all: bytes   reqs |  1st screen [range]        |  program [range]     |  1st tap'
  );
  await run(browser, server, null); // the browser's own first start is no visit's figure
  const breakdowns = [];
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
          ms(median(v.map((x) => x.firstScreen))),
          `[${range(v.map((x) => x.firstScreen))}]`.padEnd(13),
          (v.every((x) => x.fromCopy) ? 'copy' : v.some((x) => x.fromCopy) ? 'some' : '').padEnd(5),
          '|',
          ms(median(v.map((x) => x.programUp))),
          `[${range(v.map((x) => x.programUp))}]`.padEnd(13),
          '|',
          ms(median(v.map((x) => x.firstTap))),
        ].join(' ')
      );
    }
    breakdowns.push([name, runs.map((r) => r.second.phases)]);
    if (opts.trace) {
      const file = `${opts.trace}-${name}.json`;
      const traced = await run(browser, server, PROFILES[name], file);
      breakdowns.push([`${name} (traced)`, null, () => summariseTrace(file, traced.second)]);
    }
  }
  console.log('\nWhere a return visit\'s time goes (medians): page = navigation to the page read (from the');
  console.log('offline copy), head = to its first script running (boot.js, in the head), copy = to the kept start');
  console.log('screen put in the page (0 without one), script = to the program\'s');
  console.log('script running (quorlani.js read), wasm = to the wasm compiled and instantiated, main = the game set');
  console.log('up, wait = to the first animation frame, frame 1 = the first frame (the menu built, its open screen');
  console.log('drawn), shown = to the program\'s own screen seen in the page.');
  console.log('profile   ' + PHASES.map(([p]) => p.padStart(9)).join(''));
  for (const [name, phases, more] of breakdowns) {
    if (phases)
      console.log(name.padEnd(10) + PHASES.map(([p]) => ms(median(phases.map((x) => x[p]))).padStart(9)).join(''));
    if (more) more();
  }
} finally {
  await browser.close();
  await server.stop();
}
