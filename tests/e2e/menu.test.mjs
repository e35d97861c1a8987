// The main menu end to end in Chromium phones against the real room service: a first run through
// login, the wheel and the gift; three players meeting in a party room and starting it together.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  DEADLINE,
  LOGGED_IN,
  byName,
  checkPrerequisites,
  launchBrowser,
  newPhone,
  openGame,
  seedStorage,
  startServer,
} from './harness.mjs';

let server;
let browser;

before(async () => {
  checkPrerequisites();
  server = await startServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const visible = { state: 'visible', timeout: DEADLINE };
const hidden = { state: 'hidden', timeout: DEADLINE };
const text = async (page, name) => (await byName(page, name).first().textContent()).trim();
const ownReady = (page) => page.locator('[data-name="ReadyButton"]:not([disabled]):not(.is-disabled)').first();

test('a first run logs in as a guest, turns the wheel and claims the prize', async () => {
  const { context, page, errors } = await newPhone(browser);
  await openGame(page, server.url);
  await byName(page, 'LoginScreen').waitFor(visible);
  await byName(page, 'GuestLoginButton').click();
  await byName(page, 'LoginButton').click();
  await byName(page, 'LoginMessage').waitFor(visible);
  assert.equal(await text(page, 'LoginMessage'), 'Please type a name to play as a guest.');
  assert.ok(await byName(page, 'LoginScreen').isVisible());

  await byName(page, 'GuestName').locator('input').fill('Meera');
  await byName(page, 'LoginButton').click();
  await byName(page, 'Spin Wheel').waitFor(visible);
  await byName(page, 'TurnButton').click();
  await byName(page, 'CoinsAwarded').waitFor(visible);
  const prize = Number(/You Got (\d+) Coins/.exec(await text(page, 'CoinsAwarded'))[1]);
  assert.ok([100, 200, 300, 500, 700, 900, 1000].includes(prize), String(prize));
  await byName(page, 'GiftPanel').waitFor(visible);
  assert.equal(await text(page, 'GiftAmount'), String(prize));
  assert.equal(await text(page, 'CoinsTop'), '5000');
  await byName(page, 'ClaimButton').click();
  await byName(page, 'GiftPanel').waitFor(hidden);
  await page.waitForFunction((want) => document.querySelector('[data-name="CoinsTop"]')?.textContent.trim() === want,
    String(5000 + prize), { timeout: DEADLINE });

  // The wallet and the login survive a reload; the day's spin is used.
  await page.waitForTimeout(200);
  await page.reload();
  await byName(page, 'Main_Screen').waitFor(visible);
  await page.waitForFunction((want) => document.querySelector('[data-name="CoinsTop"]')?.textContent.trim() === want,
    String(5000 + prize), { timeout: DEADLINE });
  assert.equal(await text(page, 'PlayerName'), 'Meera');
  assert.deepEqual(errors, []);
  await context.close();
});

test('three players meet in a party room by its code, mark ready and the host starts for all', async () => {
  const names = ['Hema', 'Gita', 'Ravi'];
  const phones = [];
  for (const name of names) {
    const p = await newPhone(browser);
    await seedStorage(p.context, { ...LOGGED_IN, Username: name, coins: '5000' });
    await openGame(p.page, server.url);
    await byName(p.page, 'Main_Screen').waitFor(visible);
    await byName(p.page, 'ClaimButton').click();
    await byName(p.page, 'PartyButton').click();
    await byName(p.page, 'PartyScreen').waitFor(visible);
    phones.push(p);
  }
  const [host, ...guests] = phones;
  await byName(host.page, 'HostButton').click();
  await host.page.waitForFunction(() => /^\d{8}$/.test(document.querySelector('[data-name="RoomCode"]')?.textContent.trim() || ''),
    null, { timeout: DEADLINE });
  const code = await text(host.page, 'RoomCode');

  for (const g of guests) {
    await byName(g.page, 'JoinButton').click();
    await byName(g.page, 'RoomCodeInput').locator('input').fill(code.slice(0, 5));
    await byName(g.page, 'JoinScreen').locator('[data-name="JoinRoomButton"]').click();
    await byName(g.page, 'JoinMessage').waitFor(visible);
    await byName(g.page, 'RoomCodeInput').locator('input').fill(code);
    await byName(g.page, 'JoinScreen').locator('[data-name="JoinRoomButton"]').click();
    await byName(g.page, 'JoinScreen').waitFor(hidden);
  }
  for (const { page } of phones) await page.locator('[data-name="PlayerRow"]').nth(2).waitFor(visible);
  assert.equal(await text(host.page, 'TotalAmount'), '3000');

  // The host chooses two prizes; the split is the host's own.
  await byName(host.page, 'TopLine').locator('[data-name="Toggle"]').click();
  await byName(host.page, 'FullHouse').locator('[data-name="Toggle"]').click();
  await byName(host.page, 'TopLine').locator('[data-name="Amount"] input').fill('1000');
  await byName(host.page, 'FullHouse').locator('[data-name="Amount"] input').fill('2000');
  await host.page.waitForFunction(() => document.querySelector('[data-name="RemainingAmount"]')?.textContent.trim() === '0',
    null, { timeout: DEADLINE });
  for (const { page } of phones) await ownReady(page).click();
  await byName(host.page, 'StartGameButton').waitFor(visible);
  for (const g of guests) assert.equal(await byName(g.page, 'StartGameButton').isVisible(), false);

  await byName(host.page, 'StartGameButton').click();
  for (const { page } of phones) await page.locator('[data-name="Game"]').first().waitFor({ state: 'attached', timeout: DEADLINE });
  for (const { page, errors } of phones) {
    assert.equal(await byName(page, 'MainMenu').count(), 0);
    assert.deepEqual(errors, []);
  }
  for (const p of phones) await p.context.close();
});
