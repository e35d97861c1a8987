// A player alone presses quick play on a service with bots: two bots fill the table, shown as
// bots, and the match is played through to the scoreboard, the bots claiming their prizes;
// they leave with the player.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  DEADLINE,
  LOGGED_IN,
  byName,
  checkPrerequisites,
  launchBrowser,
  metric,
  newPhone,
  openGame,
  seedStorage,
  startServer,
  until,
} from './harness.mjs';

const TIMESCALE = 20;

// Closes the ad network stand-in's interstitials as a player does (one comes at game over).
async function closeAds(page) {
  const shown = page.locator('[data-name="SampleAd"]:visible');
  for (let n = await shown.count(); n > 0; n = await shown.count()) {
    await shown.first().locator('[data-name="SampleAdClose"]').tap();
    await page.waitForFunction((k) => [...document.querySelectorAll('[data-name="SampleAd"]')].filter((e) => e.checkVisibility()).length < k,
      n, { timeout: DEADLINE });
  }
}
let server;
let browser;

before(async () => {
  checkPrerequisites();
  // A seat left behind is held 2 s (not 30): the bots stay while a person may still come back.
  server = await startServer({ args: ['--bots', '2', '--bots-timescale', String(TIMESCALE), '--player-ttl-ms', '2000'] });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

test('alone in quick play: two bots join, shown as bots, and the whole match is played with them', async () => {
  const p = await newPhone(browser);
  await seedStorage(p.context, LOGGED_IN);
  await p.page.addLocatorHandler(byName(p.page, 'SampleAd').first(), () => closeAds(p.page));
  await openGame(p.page, server.url, { timescale: TIMESCALE });
  const visible = { state: 'visible', timeout: DEADLINE };
  await byName(p.page, 'Main_Screen').waitFor(visible);
  assert.equal(await byName(p.page, 'GiftPanel').isVisible(), false); // nothing owed
  await byName(p.page, 'QuickPlayButton').first().tap();
  await byName(p.page, 'Ticket1').first().tap();
  await byName(p.page, 'ConfirmButton').first().tap();
  await byName(p.page, 'Game').waitFor(visible);
  assert.equal(await metric(server, 'quorlani_players_in_rooms'), 3, 'the player and two bots');

  // The bots claim what their tickets hold (the player never marks), up to the scoreboard.
  await byName(p.page, 'ScoreBoard').waitFor({ state: 'visible', timeout: 120_000 });
  const winners = await p.page.$$eval('[data-name="Winner"]', (els) => els.map((e) => e.textContent.trim()));
  assert.ok(winners.length >= 1, 'the bots won prizes');
  for (const w of winners) assert.match(w, /^Won by \S+ \(bot\)$/, 'a bot, marked as one');

  // The player goes back to the menu: once their seat is no longer held, the bots leave and the
  // room is gone.
  assert.equal(await metric(server, 'quorlani_bots'), 2);
  await byName(p.page, 'ScoreBoard').locator('[data-name="Leave"]').tap();
  await byName(p.page, 'Main_Screen').waitFor(visible);
  await until(async () => (await metric(server, 'quorlani_rooms')) === 0, 'the room to go');
  await until(async () => (await metric(server, 'quorlani_bots')) === 0, 'the bots to go');
  assert.deepEqual(p.errors, []);
});
