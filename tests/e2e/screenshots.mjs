// Regenerates the screenshots of the client at 390 × 844 in tests/e2e/artifacts/:
//   node tests/e2e/screenshots.mjs
// The screens the game shows so far, reached as a player reaches them, and the design sheet of
// the pieces the scenes build from (ticket, board of 90, controls, lists, pop-ups).
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  LOGGED_IN,
  byName,
  checkPrerequisites,
  launchBrowser,
  newPhone,
  openGame,
  screenshot,
  seedStorage,
  startServer,
} from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const visible = { state: 'visible', timeout: 20_000 };

checkPrerequisites();
const server = await startServer();
const browser = await launchBrowser();
const written = [];
try {
  {
    const { context, page } = await newPhone(browser);
    await openGame(page, server.url);
    await byName(page, 'LoginScreen').waitFor(visible);
    written.push(await screenshot(page, 'screen-login'));
    await context.close();
  }
  {
    const { context, page } = await newPhone(browser);
    await seedStorage(context, LOGGED_IN);
    await openGame(page, server.url);
    await byName(page, 'Main_Screen').waitFor(visible);
    written.push(await screenshot(page, 'screen-main'));
    await context.close();
  }
  {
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
