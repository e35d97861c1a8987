// The room service out of reach: a page that starts without it says so and retries; a connection
// lost in the menu or in a match shows that screen's own notice. The page comes from one
// `quorlani`; the room service it uses (?service=) is another, started and stopped by the test.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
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

let pages;
let browser;

before(async () => {
  checkPrerequisites();
  pages = await startServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await pages?.stop();
});

const visible = { state: 'visible', timeout: DEADLINE };
const hidden = { state: 'hidden', timeout: DEADLINE };
const serviceAt = (port) => `ws://127.0.0.1:${port}/ws`;
const serviceState = (page, state) =>
  page.waitForFunction((s) => document.body.dataset.service === s, state, { timeout: DEADLINE });

async function phone(values, service) {
  const p = await newPhone(browser);
  if (values) await seedStorage(p.context, values);
  await openGame(p.page, pages.url, { service });
  return p;
}

test('a page that starts without its server says so; Retry reaches the first screen once it is up', async () => {
  const port = await freePort();
  const player = await phone(LOGGED_IN, serviceAt(port)); // connects at once
  const first = await phone(null, serviceAt(port)); // a first run: the login screen, not connecting yet
  for (const { page } of [player, first]) {
    await page.locator('#service-down').waitFor(visible);
    await serviceState(page, 'unreachable');
    assert.match(await page.locator('#service-address').innerText(), new RegExp(`127\\.0\\.0\\.1:${port}`));
  }
  await screenshot(player.page, 'page-service-down');

  // Still down: Retry says it is trying, then the same state again.
  await player.page.locator('#service-retry').tap();
  await serviceState(player.page, 'unreachable');
  await player.page.locator('#service-retry:not([disabled])').waitFor(visible);

  const service = await startServer({ port });
  try {
    await player.page.locator('#service-retry').tap();
    await serviceState(player.page, 'connected');
    await player.page.locator('#service-down').waitFor(hidden);
    await byName(player.page, 'Main_Screen').waitFor(visible);
    // The menu's own notice of the failed start went when the connection came.
    await byName(player.page, 'DisconnectPanel').waitFor(hidden);

    await first.page.locator('#service-retry').tap();
    await serviceState(first.page, 'reachable');
    await first.page.locator('#service-down').waitFor(hidden);
    await byName(first.page, 'LoginScreen').waitFor(visible);
    assert.deepEqual([...player.errors, ...first.errors], []);
  } finally {
    await service.stop();
    for (const p of [player, first]) await p.context.close();
  }
});

test("a connection lost in the menu shows the menu's notice, and Reconnect brings it back", async () => {
  const port = await freePort();
  let service = await startServer({ port });
  const { context, page, errors } = await phone(LOGGED_IN, serviceAt(port));
  try {
    await serviceState(page, 'connected');
    await byName(page, 'Main_Screen').waitFor(visible);
    await service.stop();
    await byName(page, 'DisconnectPanel').waitFor(visible);
    await serviceState(page, 'lost');
    assert.equal(await page.locator('#service-down').isVisible(), false); // the menu's notice, not the page's
    await screenshot(page, 'page-menu-connection-lost');

    service = await startServer({ port });
    await byName(page, 'DisconnectPanel').locator('[data-name="ReconnectButton"]').tap();
    await serviceState(page, 'connected');
    await byName(page, 'DisconnectPanel').waitFor(hidden);
    assert.deepEqual(errors, []);
  } finally {
    await service.stop();
    await context.close();
  }
});

test("a service that drops during a match shows the match's disconnect notice on every phone", async () => {
  const port = await freePort();
  const service = await startServer({ port });
  const phones = [];
  try {
    for (const name of ['Asha', 'Bilal']) {
      const p = await phone({ ...LOGGED_IN, Username: name }, serviceAt(port));
      phones.push(p);
      await byName(p.page, 'Main_Screen').waitFor(visible);
      await byName(p.page, 'QuickPlayButton').first().tap();
      await byName(p.page, 'Ticket1').first().tap();
      await byName(p.page, 'ConfirmButton').first().tap();
    }
    for (const { page } of phones) await byName(page, 'Game').waitFor(visible);
    await service.stop();
    for (const { page } of phones) {
      await byName(page, 'Game').locator('[data-name="DisconnectPanel"]').waitFor(visible);
      assert.equal(await page.locator('#service-down').isVisible(), false);
    }
    await screenshot(phones[0].page, 'match-disconnected');
    assert.deepEqual(phones.flatMap((p) => p.errors), []);
  } finally {
    await service.stop();
    for (const p of phones) await p.context.close();
  }
});
