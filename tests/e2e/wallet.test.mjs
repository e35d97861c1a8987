// Coins are kept when a phone ends the page without warning: no `pagehide`, no hidden page, the
// tab simply gone. A first run wins on the wheel; the page dies before the claim and again after
// it; each new page of the same phone shows what the last one showed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DEADLINE, byName, frames, newPhone, openGame, serverAndBrowser, waitForFrames } from './harness.mjs';

let server;
let browser;

serverAndBrowser((s, b) => {
  server = s;
  browser = b;
});

const visible = { state: 'visible', timeout: DEADLINE };
const hidden = { state: 'hidden', timeout: DEADLINE };
const text = async (page, name) => (await byName(page, name).first().textContent()).trim();
const textIs = (page, name, want) =>
  page.waitForFunction(([n, w]) => document.querySelector(`[data-name="${n}"]`)?.textContent.trim() === w, [name, String(want)],
    { timeout: DEADLINE });

// Every page of this phone is killed, not closed: the game never hears that it goes.
async function unwarned(context) {
  await context.addInitScript(() => {
    for (const type of ['pagehide', 'visibilitychange', 'beforeunload', 'unload', 'freeze'])
      window.addEventListener(type, (e) => e.stopImmediatePropagation(), true);
  });
}

// The page dies at once; the next one opens on the same phone (same storage).
async function killAndReopen(context, page) {
  await page.close({ runBeforeUnload: false });
  const next = await context.newPage();
  const errors = [];
  next.on('pageerror', (e) => errors.push(String(e)));
  await openGame(next, server.url);
  return { page: next, errors };
}

const stored = (page) => page.evaluate(() => Object.fromEntries(Object.keys(localStorage).map((k) => [k, localStorage.getItem(k)])));

test('a page killed without warning right after a win, and right after the claim, keeps the coins', async () => {
  const phone = await newPhone(browser);
  await unwarned(phone.context);
  let { page } = phone;
  const errors = [phone.errors];
  await openGame(page, server.url);
  await byName(page, 'GuestLoginButton').tap();
  await byName(page, 'GuestName').locator('input').fill('Kiran');
  await byName(page, 'LoginButton').tap();
  await byName(page, 'Spin Wheel').waitFor(visible);
  await byName(page, 'TurnButton').tap();
  await byName(page, 'CoinsAwarded').waitFor(visible);
  const prize = Number(/You Got (\d+) Coins/.exec(await text(page, 'CoinsAwarded'))[1]);
  assert.ok(prize > 0);

  // Killed while the prize is announced: the next page offers the same gift.
  let next = await killAndReopen(phone.context, page);
  page = next.page;
  errors.push(next.errors);
  await byName(page, 'Main_Screen').waitFor(visible);
  await byName(page, 'GiftPanel').waitFor(visible);
  assert.equal(await text(page, 'GiftAmount'), String(prize));
  await textIs(page, 'CoinsTop', 5000);
  assert.equal(await text(page, 'PlayerName'), 'Kiran');

  // Claimed, and killed a couple of frames after the wallet shows it (a kill during the count-up
  // is the gift's own test).
  await byName(page, 'ClaimButton').tap();
  await byName(page, 'GiftPanel').waitFor(hidden);
  await textIs(page, 'CoinsTop', 5000 + prize);
  await waitForFrames(page, (await frames(page)) + 2);
  next = await killAndReopen(phone.context, page);
  page = next.page;
  errors.push(next.errors);
  await byName(page, 'Main_Screen').waitFor(visible);
  await textIs(page, 'CoinsTop', 5000 + prize);
  // Nothing is owed any more: no gift panel, not one of 0 coins.
  assert.equal(await byName(page, 'GiftPanel').isVisible(), false);
  const kept = await stored(page);
  assert.equal(kept.coins, String(5000 + prize));
  assert.equal(kept.pendingGift, undefined);
  assert.equal(kept['quorlani.journal'], undefined);  // every save finished

  assert.deepEqual(errors.flat(), []);
  await phone.context.close();
});
