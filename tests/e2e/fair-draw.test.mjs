// A quick-play match in the browser: the player's reaction rises over its name, and at the end the
// phone has checked the draw and says so. (One phone: at this time scale a second one could miss
// the first one's quick-play room on a busy machine; the multi-device tests cover several phones.)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DEADLINE, LOGGED_IN, byName, newPhone, openGame, quickPlay, seedStorage, serverAndBrowser } from './harness.mjs';

let server;
let browser;

serverAndBrowser((s, b) => {
  server = s;
  browser = b;
});

const TIMESCALE = 20;
// Every number at 5 s of game time, then the results; with room for a slow machine.
const WHOLE_MATCH = ((10 + 90 * 5 + 20) / TIMESCALE) * 1000 * 3 + DEADLINE;

async function phone(name) {
  const p = await newPhone(browser);
  await seedStorage(p.context, { ...LOGGED_IN, Username: name });
  await openGame(p.page, server.url, { timescale: TIMESCALE });
  return p;
}

// The bubble over the seat whose name is `name`.
function bubbleOver(page, name) {
  return page.locator('[data-name="Seats"] > [data-name^="Seat "]').filter({ hasText: name }).locator('[data-name="Bubble"]');
}

test('a reaction shows over its sender, and the phone verifies the draw at the end', async () => {
  const asha = await phone('Asha');
  await quickPlay(server, [[asha, 1]]);
  const { page } = asha;
  const visible = { state: 'visible', timeout: DEADLINE };
  await byName(page, 'Seats').locator('[data-name^="Seat "]').first().waitFor(visible);

  await byName(page, 'ReactButton').tap();
  await byName(page, 'React 0').tap();
  await byName(page, 'ReactionBar').waitFor({ state: 'hidden', timeout: DEADLINE });
  const bubble = bubbleOver(page, 'Asha');
  await bubble.waitFor(visible);
  assert.equal((await bubble.textContent()).trim(), '\u{1F44F}');
  // Gone after a moment, on the wall clock.
  await bubble.waitFor({ state: 'hidden', timeout: DEADLINE });

  await page.getByText('Fair draw verified', { exact: true }).first().waitFor({ state: 'visible', timeout: WHOLE_MATCH });
  assert.equal(await page.getByText('Draw check failed', { exact: false }).count(), 0);
  assert.deepEqual(asha.errors, []);
  await asha.context.close();
});
