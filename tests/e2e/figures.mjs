// Prints the client's figures: download size (raw and gzip), time from navigation to the first
// interactive screen on loopback (cold: nothing cached; warm: from the service worker), and the
// main thread's CPU per frame from Chromium's performance metrics while the menu runs.
//   node tests/e2e/figures.mjs
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { gzipSync } from 'node:zlib';
import { LOGGED_IN, byName, checkPrerequisites, config, launchBrowser, newPhone, seedStorage, startServer } from './harness.mjs';

const visible = { state: 'visible', timeout: 20_000 };
const kb = (n) => (n / 1024).toFixed(1) + ' KB';
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

checkPrerequisites();
for (const f of ['quorlani.wasm', 'quorlani.js', 'style.css']) {
  const bytes = readFileSync(path.join(config.client, f));
  console.log(`${f.padEnd(14)} ${kb(bytes.length).padStart(9)} raw  ${kb(gzipSync(bytes, { level: 9 }).length).padStart(9)} gzip`);
}

const server = await startServer();
const browser = await launchBrowser();
try {
  const firstFrame = (page) =>
    page.evaluate(() => performance.getEntriesByName('quorlani-first-frame')[0]?.startTime ?? NaN);

  const cold = [];
  const warm = [];
  for (let i = 0; i < 5; i++) {
    const { context, page } = await newPhone(browser);
    await page.goto(server.url);
    await byName(page, 'LoginButton').waitFor(visible);
    cold.push(await firstFrame(page));
    await page.evaluate(async () => {
      await navigator.serviceWorker.ready;
      if (!navigator.serviceWorker.controller)
        await new Promise((r) => navigator.serviceWorker.addEventListener('controllerchange', r, { once: true }));
    });
    await page.reload();
    await byName(page, 'LoginButton').waitFor(visible);
    warm.push(await firstFrame(page));
    await context.close();
  }
  console.log(`navigation to the login screen: ${median(cold).toFixed(0)} ms cold, ${median(warm).toFixed(0)} ms warm (median of 5)`);

  const { context, page } = await newPhone(browser);
  await seedStorage(context, LOGGED_IN);
  await page.goto(server.url);
  await byName(page, 'Main_Screen').waitFor(visible);
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const sample = async () => {
    const { metrics } = await cdp.send('Performance.getMetrics');
    const m = Object.fromEntries(metrics.map((x) => [x.name, x.value]));
    return { task: m.TaskDuration, script: m.ScriptDuration, frames: Number(await page.getAttribute('body', 'data-frames')) };
  };
  const a = await sample();
  await page.waitForFunction((n) => Number(document.body.dataset.frames) >= n, a.frames + 300, { timeout: 30_000 });
  const b = await sample();
  const n = b.frames - a.frames;
  console.log(
    `main screen, ${n} frames: ${(((b.task - a.task) * 1000) / n).toFixed(3)} ms of main-thread tasks per frame, ` +
      `${(((b.script - a.script) * 1000) / n).toFixed(3)} ms of it script`
  );
  await context.close();
} finally {
  await browser.close();
  await server.stop();
}
