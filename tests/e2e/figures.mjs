// Prints the client's figures: download size (raw and gzip), time from navigation to the first
// interactive screen on loopback (cold: nothing cached; warm: from the service worker), and the
// main thread's CPU per frame from Chromium's performance metrics on the main screen and during a
// quick-play match of three phones, and the longest frame while a screen opens for the first time.
//   node tests/e2e/figures.mjs [--timescale 5] [--frames 300]
// (QUORLANI_SERVER and QUORLANI_CLIENT name other builds than build/native-debug and build/web.)
import { readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { gzipSync } from 'node:zlib';
import {
  DEADLINE,
  LOGGED_IN,
  byName,
  checkPrerequisites,
  config,
  launchBrowser,
  newPhone,
  openGame,
  quickPlay,
  seedStorage,
  startServer,
} from './harness.mjs';

const { values: opts } = parseArgs({
  options: { timescale: { type: 'string', default: '5' }, frames: { type: 'string', default: '300' } },
});
const TIMESCALE = Number(opts.timescale);
const FRAMES = Number(opts.frames);
const visible = { state: 'visible', timeout: DEADLINE };
const kb = (n) => (n / 1024).toFixed(1) + ' KB';
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const sizes = (file) => {
  const bytes = readFileSync(path.join(config.client, file));
  return { raw: bytes.length, gzip: gzipSync(bytes, { level: 9 }).length };
};
const row = (label, s) => console.log(`${label.padEnd(26)} ${kb(s.raw).padStart(10)} raw ${kb(s.gzip).padStart(10)} gzip`);

// Main-thread time per frame over the next `count` frames: Chromium's TaskDuration (all work on
// the page's main thread) and ScriptDuration (JavaScript and WebAssembly).
async function cpuPerFrame(phone, count) {
  const cdp = await phone.context.newCDPSession(phone.page);
  await cdp.send('Performance.enable');
  const sample = async () => {
    const { metrics } = await cdp.send('Performance.getMetrics');
    const m = Object.fromEntries(metrics.map((x) => [x.name, x.value]));
    return { task: m.TaskDuration, script: m.ScriptDuration, frames: Number(await phone.page.getAttribute('body', 'data-frames')), at: Date.now() };
  };
  const a = await sample();
  await phone.page.waitForFunction((n) => Number(document.body.dataset.frames) >= n, a.frames + count, { timeout: 60_000 });
  const b = await sample();
  await cdp.detach();
  const n = b.frames - a.frames;
  return {
    frames: n,
    fps: (n * 1000) / (b.at - a.at),
    task: ((b.task - a.task) * 1000) / n,
    script: ((b.script - a.script) * 1000) / n,
  };
}
const cpuLine = (label, c) =>
  `${label}: ${c.task.toFixed(3)} ms of main-thread tasks per frame, ${c.script.toFixed(3)} ms of it script ` +
  `(${c.frames} frames, ${c.fps.toFixed(0)} fps)`;

checkPrerequisites();
const server = await startServer();
const browser = await launchBrowser();
try {
  // What a first visit downloads before the first screen, as the page asked for it.
  {
    const { context, page } = await newPhone(browser);
    const files = new Set();
    page.on('response', (r) => {
      const p = new URL(r.url()).pathname.replace(/^\//, '') || 'index.html';
      try {
        if (r.ok() && statSync(path.join(config.client, p)).isFile()) files.add(p);
      } catch {}
    });
    await page.goto(server.url);
    await byName(page, 'LoginScreen').waitFor(visible);
    await context.close();
    const all = [...files].sort();
    const programFiles = ['wasm', 'js'].map((ext) => all.find((f) => new RegExp(`^quorlani\\.[0-9a-f]{16}\\.${ext}$`).test(f)));
    for (const f of programFiles) row(f, sizes(f));
    const program = programFiles.map(sizes);
    row('wasm + js', { raw: program[0].raw + program[1].raw, gzip: program[0].gzip + program[1].gzip });
    const total = all.map(sizes).reduce((s, x) => ({ raw: s.raw + x.raw, gzip: s.gzip + x.gzip }), { raw: 0, gzip: 0 });
    row(`first screen, ${all.length} files`, total);
    console.log(`  (${all.join(', ')})`);
  }

  const firstFrame = (page) =>
    page.evaluate(() => performance.getEntriesByName('quorlani-first-frame')[0]?.startTime ?? NaN);
  const cold = [];
  const warm = [];
  for (let i = 0; i < 5; i++) {
    const { context, page } = await newPhone(browser);
    await page.goto(server.url);
    await byName(page, 'LoginScreen').waitFor(visible);
    cold.push(await firstFrame(page));
    await page.evaluate(async () => {
      await navigator.serviceWorker.ready;
      if (!navigator.serviceWorker.controller)
        await new Promise((r) => navigator.serviceWorker.addEventListener('controllerchange', r, { once: true }));
    });
    await page.reload();
    await byName(page, 'LoginScreen').waitFor(visible);
    warm.push(await firstFrame(page));
    await context.close();
  }
  console.log(`navigation to the login screen: ${median(cold).toFixed(0)} ms cold, ${median(warm).toFixed(0)} ms warm (median of 5)`);

  {
    const phone = await newPhone(browser);
    await seedStorage(phone.context, LOGGED_IN);
    await phone.page.goto(server.url);
    await byName(phone.page, 'Main_Screen').waitFor(visible);
    console.log(cpuLine('main screen', await cpuPerFrame(phone, FRAMES)));
    await phone.context.close();
  }

  // The frame in which a screen opens for the first time: hidden screens are drawn after the
  // first frame, a little a frame; one opened before its turn is drawn as it opens. The longest
  // frame (between two animation frames) from the tap to the screen shown, at once after the
  // first screen and once the drawing ahead is done, with the CPU as it is and 4× slower.
  {
    const SCREENS = [
      ['HowToPlayButton', 'TutorialScreen'],
      ['SettingsButton', 'SettingPanel'],
      ['StoreButton', 'StorePanel'],
    ];
    const opening = (page, [button, screen]) =>
      page.evaluate(
        async ([button, screen, deadline]) => {
          const el = (name) => document.querySelector(`[data-name="${name}"]`);
          const shown = () => !!el(screen) && el(screen).getClientRects().length > 0;
          const frame = () => new Promise(requestAnimationFrame);
          let last = await frame();
          let longest = 0;
          const until = performance.now() + deadline;
          el(button).click();
          for (let after = 0; after < 3 && performance.now() < until; ) {
            const t = await frame();
            longest = Math.max(longest, t - last);
            last = t;
            if (shown()) after++;
          }
          return shown() ? longest : NaN;
        },
        [button, screen, DEADLINE]
      );
    const rows = [];
    for (const cpu of [1, 4]) {
      for (const ahead of [false, true]) {
        const times = [];
        for (const target of SCREENS) {
          const phone = await newPhone(browser);
          await seedStorage(phone.context, LOGGED_IN);
          const cdp = await phone.context.newCDPSession(phone.page);
          await cdp.send('Emulation.setCPUThrottlingRate', { rate: cpu });
          await phone.page.goto(server.url);
          await byName(phone.page, 'Main_Screen').waitFor(visible);
          if (ahead)
            await phone.page.waitForFunction(() => !('drawingAhead' in document.body.dataset), null, { timeout: DEADLINE });
          times.push(await opening(phone.page, target));
          await phone.context.close();
        }
        rows.push(`  CPU ${cpu}×, ${ahead ? 'drawn ahead  ' : 'at once      '}` + times.map((t, i) => `${SCREENS[i][1]} ${t.toFixed(0)} ms`).join(', '));
      }
    }
    console.log('longest frame while a screen opens for the first time (a frame is 17 ms at 60 fps):');
    for (const r of rows) console.log(r);
  }

  // A match: three phones by quick play, the numbers called TIMESCALE times faster than in play.
  {
    const phones = [];
    for (const name of ['Asha', 'Bilal', 'Chitra']) {
      const p = await newPhone(browser);
      await seedStorage(p.context, { ...LOGGED_IN, Username: name });
      await openGame(p.page, server.url, { timescale: TIMESCALE });
      phones.push(p);
    }
    await quickPlay(server, phones.map((p, i) => [p, i + 1]));
    for (const { page } of phones) await byName(page, 'DetailsPage').waitFor({ state: 'hidden', timeout: DEADLINE });
    const called = (page) => page.$$eval('[data-name="Board"] > .has-color', (cells) => cells.length);
    const before = await called(phones[0].page);
    const results = await Promise.all(phones.map((p) => cpuPerFrame(p, FRAMES)));
    const calls = (await called(phones[0].page)) - before;
    const players = (await byName(phones[0].page, 'Game').locator('[data-name="PlayerCount"]').first().textContent().catch(() => '?')).trim();
    console.log(`match (quick play, 3 phones with 1, 2 and 3 tickets, ${players}, ?timescale=${TIMESCALE}: a call every ${(5 / TIMESCALE).toFixed(2)} s; ${calls} calls while measured):`);
    results.forEach((r, i) => console.log('  ' + cpuLine(`phone ${i + 1} (${i + 1} ticket${i ? 's' : ''})`, r)));
    for (const p of phones) await p.context.close();
  }
} finally {
  await browser.close();
  await server.stop();
}
