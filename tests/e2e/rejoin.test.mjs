// A page reloaded in the middle of a match comes back into it by itself: the same tickets, the
// same marks and every number called, read off the page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  DEADLINE,
  LOGGED_IN,
  byName,
  newPhone,
  openGame,
  seedStorage,
  called,
  markCalled,
  serverAndBrowser,
  until,
  quickPlay,
} from './harness.mjs';

let server;
let browser;

serverAndBrowser((s, b) => {
  server = s;
  browser = b;
});

const visible = { state: 'visible', timeout: DEADLINE };
const TIMESCALE = 5;

async function player(name) {
  const p = await newPhone(browser);
  await seedStorage(p.context, { ...LOGGED_IN, Username: name });
  await openGame(p.page, server.url, { timescale: TIMESCALE });
  return p;
}

// Each ticket's cells and which of them are marked.
function tickets(page) {
  return page.$$eval('[data-name="TicketArea"] > [data-name="Ticket"]', (ts) =>
    ts.map((t) =>
      [...t.querySelectorAll('[data-name^="Cell "]')].map((c) => {
        const mark = c.querySelector('[data-name="Mark"]');
        const shown = !!mark && mark.getClientRects().length > 0;
        return `${c.textContent.trim()}${shown ? '*' : ''}`;
      })));
}

test('a reload in the middle of a match returns to it within 5 s with the same tickets and marks', async () => {
  const asha = await player('Asha');
  const bilal = await player('Bilal');
  await quickPlay(server, [[asha, 1], [bilal, 2]]);
  // Some numbers called and marked.
  await until(async () => (await markCalled(bilal.page)).some((n) => n > 0), 'a called number on a ticket, marked',
    { deadline: 120_000, every: 200 });
  const before = await tickets(bilal.page);
  assert.ok(before.flat().some((c) => c.endsWith('*')), 'something is marked');

  const t0 = Date.now();
  await bilal.page.reload();
  await byName(bilal.page, 'Game').waitFor({ state: 'visible', timeout: 5000 });
  await until(async () => (await called(bilal.page)).length > 0, 'the board rebuilt', { deadline: Math.max(500, 5000 - (Date.now() - t0)) });
  const back = Date.now() - t0;
  console.log(`back in the match ${back} ms after the reload`);
  assert.ok(back <= 5000, `back within 5 s (${back} ms)`);
  assert.deepEqual(await tickets(bilal.page), before, 'the same tickets and marks');
  // Every number called: the two boards agree (a call may land between the two reads).
  await until(async () => {
    const [a, b] = [await called(asha.page), await called(bilal.page)];
    return a.length === b.length && a.every((n) => b.includes(n));
  }, 'the boards agree');
  assert.deepEqual(bilal.errors, []);
  for (const p of [asha, bilal]) await p.context.close();
});
