// The daily gift and the first-run wheel, at 390 × 844 and 360 × 740: the back key leaves the wheel
// where it is until its spin is made and announced; the gift panel shows only with coins to claim
// (never "Your gift 0" after a reload, or after the day's gift was claimed); the player's name stays
// on the main screen.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DEADLINE, LOGGED_IN, byName, frames, newPhone, openGame, seedStorage, serverAndBrowser, waitForFrames } from './harness.mjs';

let server;
let browser;

serverAndBrowser((s, b) => {
  server = s;
  browser = b;
});

const visible = { state: 'visible', timeout: DEADLINE };
const hidden = { state: 'hidden', timeout: DEADLINE };
const SIZES = [
  { width: 390, height: 844 },
  { width: 360, height: 740 },
];
const text = async (page, name) => (await byName(page, name).first().textContent()).trim();

// The back key as a phone gives it (the browser's back, kept in front of the page by the game) and
// as a keyboard does; the game has seen it once a few frames have run.
async function back(page, how) {
  if (how === 'history') await page.goBack({ timeout: DEADLINE });
  else await page.keyboard.press('Escape');
  await waitForFrames(page, (await frames(page)) + 5);
}

for (const viewport of SIZES) {
  const size = `${viewport.width}×${viewport.height}`;

  test(`${size}: the back key cannot skip the first-run wheel; the gift is offered once, never as 0 after a reload`, async () => {
    const { context, page, errors } = await newPhone(browser, { viewport });
    // Slow enough that the prize's announcement (3.5 s of game time) outlasts a back key's frames.
    await openGame(page, server.url, { timescale: 2 });
    await byName(page, 'GuestLoginButton').tap();
    await byName(page, 'GuestName').locator('input').fill('Meera');
    await byName(page, 'LoginButton').tap();
    const wheel = byName(page, 'Spin Wheel');
    await wheel.waitFor(visible);
    for (const how of ['key', 'history']) {
      await back(page, how);
      assert.ok(await wheel.isVisible(), `${how}: still on the wheel`);
      assert.equal(await byName(page, 'ExitGamePopup').isVisible(), false);
      assert.equal(await byName(page, 'Main_Screen').isVisible(), false);
    }
    await byName(page, 'TurnButton').tap();
    await byName(page, 'CoinsAwarded').waitFor(visible);
    await back(page, 'key');  // during the announcement
    assert.ok(await wheel.isVisible());
    const prize = Number(/You Got (\d+) Coins/.exec(await text(page, 'CoinsAwarded'))[1]);
    await byName(page, 'GiftPanel').waitFor(visible);
    assert.equal(await text(page, 'GiftAmount'), String(prize));
    await byName(page, 'ClaimButton').tap();
    await byName(page, 'GiftPanel').waitFor(hidden);

    await page.reload();
    await byName(page, 'Main_Screen').waitFor(visible);
    assert.equal(await byName(page, 'GiftPanel').isVisible(), false);
    assert.equal(await text(page, 'PlayerName'), 'Meera');
    assert.deepEqual(errors, []);
    await context.close();
  });

  // (A returning player with nothing owed meets no gift panel: the reload above, and every other
  // browser test that starts logged in.)
  test(`${size}: a returning player with a gift owed from the last visit is offered it`, async () => {
    const { context, page, errors } = await newPhone(browser, { viewport });
    await seedStorage(context, {
      ...LOGGED_IN,
      pendingGift: '300',
      'quorlani.kinds': JSON.stringify(['isGuestUser', 'isLoggedIn', 'pendingGift']),
    });
    await openGame(page, server.url);
    await byName(page, 'Main_Screen').waitFor(visible);
    assert.ok(await byName(page, 'GiftPanel').isVisible());
    assert.equal(await text(page, 'GiftAmount'), '300');
    assert.equal(await text(page, 'PlayerName'), 'Asha');
    assert.deepEqual(errors, []);
    await context.close();
  });
}
