// The roads between the menu's screens in Chromium phones against the real room service: the back
// key in a room and in a match, leaving and hosting again, the code a room screen shows, and a
// pasted room code.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DEADLINE, LOGGED_IN, byName, metric, newPhone, openGame, quickPlay, seedStorage, serverAndBrowser, until } from './harness.mjs';

let server;
let browser;

serverAndBrowser((s, b) => {
  server = s;
  browser = b;
});

const visible = { state: 'visible', timeout: DEADLINE };
const hidden = { state: 'hidden', timeout: DEADLINE };
const text = async (page, name) => (await byName(page, name).first().textContent()).trim();
const ownReady = (page) => page.locator('[data-name="ReadyButton"]:not([disabled]):not(.is-disabled)').first();
const rows = (page) => byName(page, 'PlayerList').locator('[data-name="PlayerRow"]');
const CODE = /^\d{8}$/;

// Closes the ad network stand-in's interstitials as a player does.
async function closeAds(page) {
  const shown = page.locator('[data-name="SampleAd"]:visible');
  for (let n = await shown.count(); n > 0; n = await shown.count()) {
    await shown.first().locator('[data-name="SampleAdClose"]').tap();
    await page.waitForFunction((k) => [...document.querySelectorAll('[data-name="SampleAd"]')].filter((e) => e.checkVisibility()).length < k,
      n, { timeout: DEADLINE });
  }
}

// A phone logged in on an earlier visit, on the main screen; nothing is owed, so no gift is offered.
async function phone(name, timescale = 20) {
  const p = await newPhone(browser);
  await seedStorage(p.context, { ...LOGGED_IN, Username: name, coins: '5000' });
  await openGame(p.page, server.url, { timescale });
  await p.page.addLocatorHandler(byName(p.page, 'SampleAd').first(), () => closeAds(p.page));
  await byName(p.page, 'Main_Screen').waitFor(visible);
  assert.equal(await byName(p.page, 'GiftPanel').isVisible(), false);
  p.name = name;
  return p;
}

async function host(page) {
  await byName(page, 'PartyButton').click();
  await byName(page, 'PartyScreen').waitFor(visible);
  await byName(page, 'HostButton').click();
  await page.waitForFunction((re) => new RegExp(re).test(document.querySelector('[data-name="RoomCode"]')?.textContent.trim() || ''),
    CODE.source, { timeout: DEADLINE });
  await rows(page).first().waitFor(visible);
  return text(page, 'RoomCode');
}

async function joinByCode(page, typed) {
  await byName(page, 'PartyButton').click();
  await byName(page, 'PartyScreen').waitFor(visible);
  await byName(page, 'JoinButton').click();
  await byName(page, 'RoomCodeInput').locator('input').fill(typed);
  await byName(page, 'JoinScreen').locator('[data-name="JoinRoomButton"]').click();
  await byName(page, 'JoinScreen').waitFor(hidden);
}

const textIs = (page, name, want) =>
  page.waitForFunction(([n, w]) => document.querySelector(`[data-name="${n}"]`)?.textContent.trim() === w, [name, String(want)],
    { timeout: DEADLINE });

test('the back key in a party room leaves it; the host\'s later start neither pulls that player in nor charges them', async () => {
  const [hema, gita, ravi] = [await phone('Hema', 40), await phone('Gita', 40), await phone('Ravi', 40)];
  const code = await host(hema.page);
  for (const g of [gita, ravi]) await joinByCode(g.page, code);
  await rows(hema.page).nth(2).waitFor(visible);
  const before = await text(gita.page, 'CoinsTop');
  await textIs(gita.page, 'TicketNote', 'You play with 1 ticket: 100 coins, taken when the game starts.');

  await gita.page.keyboard.press('Escape');
  await byName(gita.page, 'Main_Screen').waitFor(visible);
  await byName(gita.page, 'CommonUI').waitFor(hidden);
  // The service has her out of the room: the others' lists lose her row.
  await until(async () => (await rows(hema.page).count()) === 2, 'the host\'s list without Gita');
  await until(async () => (await rows(ravi.page).count()) === 2, 'the guest\'s list without Gita');

  await byName(hema.page, 'EarlyFive').locator('[data-name="Toggle"]').click();
  await byName(hema.page, 'EarlyFive').locator('[data-name="Amount"] input').fill('2000');
  await textIs(hema.page, 'RemainingAmount', 0);
  for (const { page } of [hema, ravi]) await ownReady(page).click();
  await byName(hema.page, 'StartGameButton').waitFor(visible);
  await byName(hema.page, 'StartGameButton').click();
  for (const { page } of [hema, ravi]) await byName(page, 'Game').first().waitFor({ state: 'attached', timeout: DEADLINE });

  // Gita stayed on the menu with her coins; from there every button works, hosting too.
  assert.equal(await byName(gita.page, 'Game').count(), 0);
  assert.ok(await byName(gita.page, 'Main_Screen').isVisible());
  assert.equal(await text(gita.page, 'CoinsTop'), before);
  const own = await host(gita.page);
  assert.notEqual(own, code);
  for (const p of [hema, gita, ravi]) assert.deepEqual(p.errors, []);
  for (const p of [hema, gita, ravi]) await p.context.close();
});

test('join with a code, leave the room, host a room: it hosts; a room entered from the list shows no old code', async () => {
  const [asha, bala] = [await phone('Asha'), await phone('Bala')];
  await byName(asha.page, 'PartyButton').click();
  await byName(asha.page, 'JoinButton').click();
  await byName(asha.page, 'JoinScreen').waitFor(visible);
  await byName(asha.page, 'LeaveButton').click();
  await byName(asha.page, 'Main_Screen').waitFor(visible);
  const rooms = await metric(server, 'quorlani_rooms');
  const old = await host(asha.page);
  assert.ok(await byName(asha.page, 'ShareButton').isVisible());
  await until(async () => (await metric(server, 'quorlani_rooms')) === rooms + 1, 'the hosted room on the service');

  // Asha leaves her room and enters Bala's from the list of open rooms.
  await byName(asha.page, 'LeaveButton').click();
  await byName(asha.page, 'Main_Screen').waitFor(visible);
  const code = await host(bala.page);
  assert.notEqual(code, old);
  await byName(asha.page, 'PartyButton').click();
  await byName(asha.page, 'RoomListButton').click();
  const row = byName(asha.page, 'RoomListContent').locator('[data-name="RoomRow"]', { hasText: code });
  await row.locator('[data-name="RoomJoinButton"]').click();
  await rows(asha.page).nth(1).waitFor(visible);
  await byName(asha.page, 'CommonUI').waitFor(visible);
  assert.equal(await byName(asha.page, 'HostScreen').isVisible(), false);
  assert.equal(await byName(asha.page, 'ShareButton').isVisible(), false);
  assert.equal(await text(asha.page, 'RoomCode'), '');
  for (const p of [asha, bala]) assert.deepEqual(p.errors, []);
  for (const p of [asha, bala]) await p.context.close();
});

test('a pasted room code with spaces or the invitation\'s punctuation joins', async () => {
  const [asha, bala] = [await phone('Asha'), await phone('Bala')];
  const code = await host(asha.page);
  await joinByCode(bala.page, ` ${code.slice(0, 4)} ${code.slice(4)}. `);
  await rows(bala.page).nth(1).waitFor(visible);
  await rows(asha.page).nth(1).waitFor(visible);
  assert.equal(await byName(bala.page, 'JoinMessage').isVisible(), false);
  for (const p of [asha, bala]) assert.deepEqual(p.errors, []);
  for (const p of [asha, bala]) await p.context.close();
});

test('the back key in a match opens its exit pop-up; Stay keeps the match, Leave goes to the menu', async () => {
  const p = await phone('Asha');
  await quickPlay(server, [[p, 1]]);
  await byName(p.page, 'Game').waitFor(visible);
  const exit = byName(p.page, 'ExitGamePopup');
  await p.page.keyboard.press('Escape');
  await exit.waitFor(visible);
  assert.equal((await exit.locator('[data-name="Title"]').textContent()).trim(), 'Leave the match?');
  await exit.locator('[data-name="Stay"]').tap();
  await exit.waitFor(hidden);
  assert.ok(await byName(p.page, 'Game').isVisible());
  await p.page.keyboard.press('Escape');
  await exit.waitFor(visible);
  await exit.locator('[data-name="Leave"]').tap();
  await byName(p.page, 'Main_Screen').waitFor(visible);
  assert.equal(await byName(p.page, 'GiftPanel').isVisible(), false);  // back from a match, nothing owed
  assert.equal(await text(p.page, 'PlayerName'), 'Asha');
  assert.deepEqual(p.errors, []);
  await p.context.close();
});
