// Regenerates the screenshots of the page's own states and of the design sheet at 390 × 844 in
// tests/e2e/artifacts/; with --all also every menu screen (menu-screens.mjs) and every match
// screen (match-screens.mjs, about two minutes):
//   node tests/e2e/screenshots.mjs [--all]
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  DEADLINE,
  LOGGED_IN,
  byName,
  checkPrerequisites,
  freePort,
  launchBrowser,
  newPhone,
  openGame,
  screenshot,
  seedStorage,
  startServer,
} from './harness.mjs';
import { describe, faintTexts } from './readable.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const visible = { state: 'visible', timeout: DEADLINE };

checkPrerequisites();
const server = await startServer();
const browser = await launchBrowser();
const written = [];
const faint = [];
// Lists the texts of the page's own states that are too faint to read.
const audit = async (page, name) => {
  const found = await faintTexts(page);
  if (found.length) faint.push(`${name}:\n${describe(found)}`);
};
try {
  {
    // The first screen, as the page draws it on a first run.
    const { context, page } = await newPhone(browser);
    await openGame(page, server.url);
    await byName(page, 'LoginScreen').waitFor(visible);
    written.push(await screenshot(page, 'page-first-screen'));
    await audit(page, 'page-first-screen');
    await context.close();
  }
  {
    // Storage refused: the notice over the game.
    const { context, page } = await newPhone(browser);
    await context.addInitScript(() =>
      Object.defineProperty(window, 'localStorage', {
        get() {
          throw new DOMException('The operation is insecure.', 'SecurityError');
        },
      })
    );
    await openGame(page, server.url);
    await page.locator('#storage-notice').waitFor(visible);
    written.push(await screenshot(page, 'page-storage-notice'));
    await audit(page, 'page-storage-notice');
    await context.close();
  }
  {
    // The game server cannot be reached (nothing listens where the page says it is).
    const { context, page } = await newPhone(browser);
    await seedStorage(context, LOGGED_IN);
    await openGame(page, server.url, { service: `ws://127.0.0.1:${await freePort()}/ws` });
    await page.locator('#service-down').waitFor(visible);
    written.push(await screenshot(page, 'page-service-down'));
    await audit(page, 'page-service-down');
    await context.close();
  }
  {
    // The program could not be downloaded.
    const { context, page } = await newPhone(browser);
    await context.route('**/quorlani.*.wasm', (route) => route.fulfill({ status: 404, body: 'not here' }));
    await page.goto(server.url);
    await page.locator('#boot-error').waitFor(visible);
    written.push(await screenshot(page, 'page-load-error'));
    await audit(page, 'page-load-error');
    await context.close();
  }
  {
    // The pieces the scenes build from.
    const { context, page } = await newPhone(browser);
    const sheet = readFileSync(path.join(here, 'design-sheet.html'), 'utf8').replace('%BASE%', server.url);
    await page.setContent(sheet, { waitUntil: 'load' });
    written.push(await screenshot(page, 'design-top'));
    await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
    written.push(await screenshot(page, 'design-bottom'));
    await context.close();
  }
} finally {
  await browser.close();
  await server.stop();
}
for (const f of written) console.log(f);
if (faint.length) console.log('\nToo faint to read:\n' + faint.join('\n'));
if (process.argv.includes('--all'))
  for (const script of ['menu-screens.mjs', 'match-screens.mjs'])
    execFileSync(process.execPath, [path.join(here, script)], { stdio: 'inherit' });
