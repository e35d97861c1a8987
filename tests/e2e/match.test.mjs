// A match in the browser: two phones meet through quick play; one marks called numbers by tapping
// its cells and claims early five; both see the winner. Screenshots of the match screen, the board
// of 90, a claim panel and the winner panel are saved as artifacts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  DEADLINE,
  LOGGED_IN,
  byName,
  newPhone,
  openGame,
  screenshot,
  seedStorage,
  called,
  markCalled,
  quickPlay,
  serverAndBrowser,
  until,
} from './harness.mjs';

let server;
let browser;

serverAndBrowser((s, b) => {
  server = s;
  browser = b;
});

const visible = { state: 'visible', timeout: DEADLINE };
// Slow enough that a tap lands between two calls and the winner panel stays up for 0.7 s.
const TIMESCALE = 5;

// A logged-in phone on the main menu. The phones go into quick play together (`quickPlay`): one
// that confirms on its own after the first room has closed would make a match of its own.
async function player(name) {
  const p = await newPhone(browser);
  await seedStorage(p.context, { ...LOGGED_IN, Username: name });
  await openGame(p.page, server.url, { timescale: TIMESCALE });
  return p;
}

test('one player marks by tapping and claims early five; both see the winner', async () => {
  const asha = await player('Asha');
  const bilal = await player('Bilal');
  await quickPlay(server, [[asha, 3], [bilal, 1]]);
  for (const { page } of [asha, bilal])
    await page.waitForFunction(() => document.querySelector('[data-name="PlayerCount"]')?.textContent.trim() === '2Players',
      null, { timeout: DEADLINE });
  const ashaTickets = asha.page.locator('[data-name="TicketArea"] > [data-name="Ticket"]');
  assert.equal(await ashaTickets.count(), 3);
  // The details page opens with the match and closes by itself 5.25 s of game time later (about a
  // second here): a slow machine may be past that already, or see it close between two checks.
  // The player opens it with its button whenever it is closed, until the page is seen open with
  // the prize list. The room's total counts the announcements that arrived 1 s of game time after
  // the start; at a raised time scale on a slow machine one may come later, so only the label's
  // form is checked here (the exact sums are checked on the virtual clock in the multi-device tests).
  await until(async () => {
    if (await byName(asha.page, 'DetailsPage').isHidden()) await byName(asha.page, 'DetailButton').tap();
    return asha.page.evaluate(() => {
      const shown = (el) => !!el && el.getClientRects().length > 0;
      const details = document.querySelector('[data-name="DetailsPage"]');
      return (
        shown(details) &&
        shown(details.querySelector('[data-name="Prizes"] [data-name="TOP LINE"]')) &&
        /^[1-4] Tickets$/.test(document.querySelector('[data-name="TicketCount"]')?.textContent.trim() ?? '')
      );
    });
  }, 'the details page open with the prize list and the room\'s tickets');
  await screenshot(asha.page, 'match-details');
  // Closed with its button, unless it has just closed by itself.
  await byName(asha.page, 'CloseDetails').tap({ timeout: 2000 }).catch(() => {});
  await byName(asha.page, 'DetailsPage').waitFor({ state: 'hidden', timeout: DEADLINE });

  // Mark as numbers come, until one ticket holds five marked numbers that were called.
  let ticket = -1;
  for (const until = Date.now() + 120_000; ticket < 0 && Date.now() < until; ) {
    const counts = await markCalled(asha.page);
    ticket = counts.findIndex((c) => c >= 5);
    if (ticket < 0) {
      // Wait for the next call to light on the board.
      const lit = (await called(asha.page)).length;
      await asha.page.waitForFunction(
        (n) => document.querySelectorAll('[data-name="Board"] > .has-color').length > n, lit, { timeout: DEADLINE });
    }
  }
  assert.ok(ticket >= 0, 'five numbers of a ticket were called');
  await screenshot(asha.page, 'match-screen');

  // The panel is up for 0.7 s of wall time; a loaded machine may not poll within it, so the wait
  // is for its message, which stays after the panel hides.
  const winner = [asha, bilal].map(({ page }) =>
    page.waitForFunction(
      () => {
        const text = document.querySelector('[data-name="WinnerPanel"] [data-name="Message"]')?.textContent ?? '';
        return text.includes('Asha') && text.includes('Early Five');
      },
      null,
      { timeout: DEADLINE, polling: 'raf' }
    )
  );
  const card = ashaTickets.nth(ticket);
  await card.locator('[data-name="ClaimOpener"]').tap();
  await card.locator('[data-name="ClaimPanel"]').waitFor(visible);
  await screenshot(asha.page, 'match-claim-panel');
  await card.locator('[data-name="Early5"]').tap();
  await Promise.all(winner);
  await screenshot(bilal.page, 'match-winner');
  const message = await byName(bilal.page, 'WinnerPanel').locator('[data-name="Message"]').textContent();
  assert.equal(message, 'Asha\nWins by\nEarly Five');

  // The prize is closed on both phones; the board of 90 slides in on the numbers switch.
  for (const { page } of [asha, bilal]) {
    await page.waitForFunction(() => document.querySelector('[data-name="ClaimCount"]')?.textContent.trim() === '5 prizes left');
    assert.equal(await page.locator('[data-name="Early5"]:visible').count(), 0);
  }
  await byName(bilal.page, 'ShowNumbers').tap();
  await bilal.page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'), null,
    { timeout: DEADLINE });
  await screenshot(bilal.page, 'match-board');
  assert.deepEqual(asha.errors, []);
  assert.deepEqual(bilal.errors, []);
  await asha.context.close();
  await bilal.context.close();
});

// At a raised time scale a phone's own timers run ahead of the players' ticket counts; the
// amounts of the match are still the host's, the same on every phone, before the first number.
test('three phones at a raised time scale show the same prize amounts', async () => {
  const phones = [];
  for (const name of ['Chitra', 'Dev', 'Esha']) {
    const p = await newPhone(browser);
    await seedStorage(p.context, { ...LOGGED_IN, Username: name });
    await openGame(p.page, server.url, { timescale: 10 });
    phones.push(p);
  }
  await quickPlay(server, [[phones[0], 3], [phones[1], 2], [phones[2], 2]]);
  const rows = (page) =>
    page.$$eval('[data-name="Prizes"] > *', (list) =>
      list.map((row) => [...row.children].slice(1, 3).map((c) => c.textContent.trim()).join(' ')));
  const lists = [];
  for (const { page } of phones) {
    await page.waitForFunction(() => document.querySelectorAll('[data-name="Prizes"] > *').length === 6, null,
      { timeout: DEADLINE });
    lists.push(await rows(page));
  }
  assert.deepEqual(lists[1], lists[0]);
  assert.deepEqual(lists[2], lists[0]);
  assert.deepEqual(lists[0], ['TOP LINE 1050', 'MIDDLE LINE 1050', 'BOTTOM LINE 1050', 'FULLHOUSE 2450',
    'EARLY FIVE 700', 'FOUR CORNERS 700']);
  for (const p of phones) {
    assert.deepEqual(p.errors, []);
    await p.context.close();
  }
});
