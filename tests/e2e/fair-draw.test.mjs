// Two phones in a quick-play match in the browser: a reaction one sends rises over its name on
// both, and at the end both phones have checked the draw and say so.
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

test('a reaction shows over its sender on every phone, and every phone verifies the draw at the end', async () => {
  const asha = await phone('Asha');
  const bilal = await phone('Bilal');
  await quickPlay(server, [[asha, 1], [bilal, 1]]);
  const visible = { state: 'visible', timeout: DEADLINE };
  for (const p of [asha, bilal]) await byName(p.page, 'Seats').locator('[data-name^="Seat "]').nth(1).waitFor(visible);

  await byName(bilal.page, 'ReactButton').tap();
  await byName(bilal.page, 'React 0').tap();
  for (const p of [asha, bilal]) {
    const bubble = bubbleOver(p.page, 'Bilal');
    await bubble.waitFor(visible);
    assert.equal((await bubble.textContent()).trim(), '\u{1F44F}');
  }

  for (const p of [asha, bilal])
    await p.page.getByText('Fair draw verified', { exact: true }).first().waitFor({ state: 'visible', timeout: WHOLE_MATCH });
  for (const p of [asha, bilal]) {
    assert.equal(await p.page.getByText('Draw check failed', { exact: false }).count(), 0);
    assert.deepEqual(p.errors, []);
    await p.context.close();
  }
});
