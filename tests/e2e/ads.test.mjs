// Advertisements in their place, at 390 × 844 and 360 × 740: the banner sits in the bottom strip
// kept for it on every screen, covers no control on the menu's join screen, the match's tickets
// or its board, and moves nothing when it loads; leaving a match (which asks for an interstitial
// twice) brings one interstitial, even to a player who closes it at once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DEADLINE, LOGGED_IN, byName, frames, newPhone, openGame, quickPlay, seedStorage, serverAndBrowser, waitForFrames } from './harness.mjs';

let server;
let browser;

serverAndBrowser((s, b) => {
  server = s;
  browser = b;
});

const visible = { state: 'visible', timeout: DEADLINE };
const hidden = { state: 'hidden', timeout: DEADLINE };
const TIMESCALE = 5;
const SIZES = [
  { width: 390, height: 844 },
  { width: 360, height: 740 },
];
const BANNER = '[data-name="SampleBanner"]:visible';

async function player(name, viewport) {
  // Reduced motion: no screen or pop-up animation is running when boxes are compared.
  const p = await newPhone(browser, { viewport, reducedMotion: 'reduce' });
  await seedStorage(p.context, { ...LOGGED_IN, Username: name });
  await openGame(p.page, server.url, { timescale: TIMESCALE });
  await byName(p.page, 'Main_Screen').waitFor(visible);
  return p;
}

// Every control the player can tap, shown, with the part of its box that is not clipped away by
// a scrolling or clipping parent; keyed by a path of names, in document order.
function controlBoxes(page) {
  return page.evaluate(() => {
    const out = {};
    const controls = [...document.querySelectorAll('#stage button, #stage input, #stage textarea, #stage [data-press]')];
    for (const c of controls) {
      if (!c.checkVisibility()) continue;
      let r = c.getBoundingClientRect();
      let box = { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
      for (let a = c.parentElement; a; a = a.parentElement) {
        const s = getComputedStyle(a);
        if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
        const q = a.getBoundingClientRect();
        box = {
          left: Math.max(box.left, q.left),
          top: Math.max(box.top, q.top),
          right: Math.min(box.right, q.right),
          bottom: Math.min(box.bottom, q.bottom),
        };
      }
      if (box.right - box.left < 1 || box.bottom - box.top < 1) continue;  // scrolled out of sight
      const path = [];
      for (let e = c; e && e.id !== 'stage'; e = e.parentElement) if (e.dataset.name) path.unshift(e.dataset.name);
      let key = path.join('/');
      for (let n = 2; key in out; n++) key = `${path.join('/')}#${n}`;
      out[key] = box;
    }
    return out;
  });
}

async function bannerBox(page) {
  await page.locator(BANNER).waitFor(visible);
  return page.locator(BANNER).evaluate((b) => {
    const r = b.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
  });
}

const stageBox = (page) =>
  page.evaluate(() => {
    const r = document.getElementById('stage').getBoundingClientRect();
    return { top: r.top, bottom: r.bottom, height: r.height };
  });

const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

function assertClear(banner, boxes, where) {
  const covered = Object.entries(boxes).filter(([, box]) => overlaps(box, banner)).map(([k]) => k);
  assert.deepEqual(covered, [], `${where}: controls under the banner`);
  assert.ok(Object.keys(boxes).length > 0, `${where}: controls found`);
}

// Counts the interstitials the phone shows and closes each the moment it appears, as the quickest
// player would.
function closeInterstitialsAtOnce(page) {
  return page.evaluate(() => {
    window.interstitials = 0;
    const seen = new WeakSet();
    const look = () => {
      for (const card of document.querySelectorAll('[data-name="SampleAd"]')) {
        if (seen.has(card)) continue;
        seen.add(card);
        window.interstitials++;
        card.querySelector('[data-name="SampleAdClose"]').click();
      }
    };
    new MutationObserver(look).observe(document.body, { childList: true, subtree: true });
    look();
  });
}

for (const viewport of SIZES) {
  const size = `${viewport.width}×${viewport.height}`;

  test(`${size}: the banner keeps to its own strip, covers no control and moves nothing; leaving brings one interstitial`, async () => {
    const p = await player('Asha', viewport);
    const { page } = p;
    // The strip is kept from the first screen, with no banner anywhere yet.
    const stage = await stageBox(page);
    assert.equal(await page.locator(BANNER).count(), 0);
    assert.ok(viewport.height - stage.bottom >= 50, `strip of ${viewport.height - stage.bottom} px`);
    for (const [k, box] of Object.entries(await controlBoxes(page))) assert.ok(box.bottom <= stage.bottom + 0.5, k);

    // The menu's join screen asks for the banner.
    await byName(page, 'PartyButton').tap();
    await byName(page, 'PartyScreen').waitFor(visible);
    await byName(page, 'JoinButton').tap();
    await byName(page, 'JoinScreen').waitFor(visible);
    const banner = await bannerBox(page);
    assert.ok(banner.top >= stage.bottom - 0.5, 'the banner is below the stage');
    assert.ok(banner.bottom <= viewport.height + 0.5);
    assert.deepEqual(await stageBox(page), stage, 'the stage is the same with the banner');
    assertClear(banner, await controlBoxes(page), 'join screen');
    await page.keyboard.press('Escape');
    await byName(page, 'Main_Screen').waitFor(visible);
    assert.equal(await page.locator(BANNER).count(), 0);  // put away with the room

    // A match: its banner comes back when the prizes page closes; nothing moves when it loads.
    await quickPlay(server, [[p, 3]]);
    const details = byName(page, 'DetailsPage');
    await details.waitFor(hidden);  // the page shown at the start closes by itself
    assert.equal(await page.locator(BANNER).count(), 0);
    const before = await controlBoxes(page);
    assert.deepEqual(await stageBox(page), stage);
    await byName(page, 'DetailButton').tap();
    await details.waitFor(visible);
    await byName(page, 'CloseDetails').tap();
    await details.waitFor(hidden);
    const inMatch = await bannerBox(page);
    const after = await controlBoxes(page);
    assert.deepEqual(after, before, 'every control where it was before the banner');
    assertClear(inMatch, after, 'tickets');
    for (const name of ['UpButton', 'ShowNumbers', 'DownButton', 'DetailButton', 'LeaveButton'])
      assert.ok(Object.keys(after).some((k) => k.endsWith(`/${name}`)), `${name} among ${Object.keys(after).length} controls`);

    // The board of 90 in its place.
    await byName(page, 'ShowNumbers').tap();
    await page.locator('[data-name="ShowNumbers"]:not([disabled])').waitFor(visible);  // the slide is over
    assertClear(await bannerBox(page), await controlBoxes(page), 'board');

    // Leaving asks twice (the button, then the room left): one interstitial, closed at once.
    await closeInterstitialsAtOnce(page);
    await byName(page, 'LeaveButton').tap();
    const exit = byName(page, 'ExitGamePopup');
    await exit.waitFor(visible);
    await exit.locator('[data-name="Leave"]').tap();
    await byName(page, 'Main_Screen').waitFor(visible);
    await page.waitForFunction(() => window.interstitials >= 1, null, { timeout: DEADLINE });
    // Long enough for a second one to load and show (a load takes half a second of game time).
    await waitForFrames(page, (await frames(page)) + 120);
    assert.equal(await page.evaluate(() => window.interstitials), 1);
    assert.equal(await page.locator('[data-name="SampleAd"]').count(), 0);
    assert.deepEqual(p.errors, []);
    await p.context.close();
  });
}
