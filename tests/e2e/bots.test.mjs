// A player alone presses quick play on a service with bots: two bots fill the table, shown as
// bots, and the match is played through to the scoreboard, the bots claiming their prizes; a
// while after it they leave.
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
let server;
let browser;

before(async () => {
  checkPrerequisites();
  server = await startServer({ args: ['--bots', '2', '--bots-timescale', String(TIMESCALE)] });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

test('alone in quick play: two bots join, shown as bots, and the whole match is played with them', async () => {
  const p = await newPhone(browser);
  await seedStorage(p.context, LOGGED_IN);
  await openGame(p.page, server.url, { timescale: TIMESCALE });
  const visible = { state: 'visible', timeout: DEADLINE };
  await byName(p.page, 'Main_Screen').waitFor(visible);
  await byName(p.page, 'ClaimButton').first().click(); // the daily gift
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

  // A while after the match the bots leave the table.
  await until(async () => (await metric(server, 'quorlani_players_in_rooms')) === 1, 'the bots to leave');
  assert.deepEqual(p.errors, []);
});
