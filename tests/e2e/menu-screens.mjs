// Regenerates the screenshots of every main-menu screen at 390 × 844 in tests/e2e/artifacts/menu-*.png:
//   node tests/e2e/menu-screens.mjs
// (QUORLANI_SERVER and QUORLANI_CLIENT name other builds than build/native-debug and build/web.)
// Every screen is reached as a player reaches it: taps, typing and the back key.
import {
  DEADLINE,
  LOGGED_IN,
  byName,
  checkPrerequisites,
  launchBrowser,
  newPhone,
  openGame,
  screenshot,
  seedStorage,
  startServer,
} from './harness.mjs';
import { describe, faintTexts } from './readable.mjs';

const visible = { state: 'visible', timeout: DEADLINE };
const hidden = { state: 'hidden', timeout: DEADLINE };

checkPrerequisites();
const server = await startServer();
const browser = await launchBrowser();
const written = [];
const faint = [];
// Each screenshot also lists the texts on it that are too faint to read.
const shot = async (page, name) => {
  written.push(await screenshot(page, `menu-${name}`));
  const found = await faintTexts(page);
  if (found.length) faint.push(`menu-${name}:\n${describe(found)}`);
};
const tap = (page, name) => byName(page, name).first().click();
// The ready button of the player's own row: the others' only show their state.
const ownReady = (page) => page.locator('[data-name="ReadyButton"]:not([disabled]):not(.is-disabled)').first();

async function phone(values, timescale = 20) {
  const p = await newPhone(browser);
  if (values) await seedStorage(p.context, values);
  await openGame(p.page, server.url, { timescale });
  return p;
}

try {
  // A first run: login, the name pop-up and its message, then the wheel and the gift.
  {
    const { context, page } = await phone(null, 1);
    await byName(page, 'LoginScreen').waitFor(visible);
    await shot(page, 'login');
    await tap(page, 'GuestLoginButton');
    await byName(page, 'LoginPopup').waitFor(visible);
    await tap(page, 'LoginButton');
    await byName(page, 'LoginMessage').waitFor(visible);
    await shot(page, 'login-empty-name');
    await byName(page, 'GuestName').locator('input').fill('Meera');
    await tap(page, 'LoginButton');
    await byName(page, 'Spin Wheel').waitFor(visible);
    await shot(page, 'wheel');
    await tap(page, 'TurnButton');
    await page.waitForTimeout(1500);  // the wheel turns for 4 s of game time; this is the middle
    await shot(page, 'wheel-turning');
    await byName(page, 'CoinsAwarded').waitFor(visible);
    await shot(page, 'wheel-prize');
    await byName(page, 'GiftPanel').waitFor(visible);
    await shot(page, 'gift');
    await tap(page, 'ClaimButton');
    await byName(page, 'GiftPanel').waitFor(hidden);
    await shot(page, 'main');
    await tap(page, 'WheelButton');
    await byName(page, 'SpinTerms').waitFor(visible);
    await shot(page, 'spin-terms');
    await context.close();
  }
  // The main screen's panels.
  {
    const { context, page } = await phone(LOGGED_IN);
    await byName(page, 'Main_Screen').waitFor(visible);
    await tap(page, 'QuickPlayButton');
    await byName(page, 'TicketMenu').waitFor(visible);
    await shot(page, 'tickets');
    await tap(page, 'Ticket3');
    await byName(page, 'TicketDetails_PopUp').waitFor(visible);
    await shot(page, 'ticket-details');
    await byName(page, 'TicketDetails_PopUp').locator('[data-name="Close"]').click();
    await byName(page, 'TicketMenu').locator('[data-name="Back"]').click();
    await tap(page, 'AvatarButton');
    await byName(page, 'AvatarPanel').waitFor(visible);
    await tap(page, 'Avatar2');
    await shot(page, 'avatars');
    await byName(page, 'AvatarPanel').locator('[data-name="Close"]').click();
    await byName(page, 'AvatarPanel').waitFor(hidden);
    await tap(page, 'SettingsButton');
    await byName(page, 'SettingPanel').waitFor(visible);
    await shot(page, 'settings');
    await tap(page, 'TutorialButton');
    await byName(page, 'TutorialScreen').waitFor(visible);
    await shot(page, 'how-to-play');
    await byName(page, 'Sample Four corners').scrollIntoViewIfNeeded();
    await shot(page, 'how-to-play-patterns');
    await tap(page, 'CloseTop');
    await byName(page, 'TutorialScreen').waitFor(hidden);
    await byName(page, 'SettingPanel').locator('[data-name="Close"]').click();
    await tap(page, 'StoreButton');
    await byName(page, 'StorePanel').waitFor(visible);
    await byName(page, 'StoreItem').first().waitFor(visible);
    await shot(page, 'store');
    await byName(page, 'StoreItem').nth(1).locator('[data-name="BuyButton"]').click();
    await tap(page, 'SampleStoreBuy');
    await byName(page, 'PopUpResponse').waitFor(visible);
    await shot(page, 'store-purchase-done');
    await byName(page, 'PopUpResponse').locator('[data-name="Close"]').click();
    await byName(page, 'StorePanel').locator('[data-name="Close"]').click();
    await byName(page, 'StorePanel').waitFor(hidden);
    await page.keyboard.press('Escape');
    await byName(page, 'ExitGamePopup').waitFor(visible);
    await shot(page, 'exit');
    await byName(page, 'ExitGamePopup').locator('[data-name="Close"]').click();
    await tap(page, 'QuickPlayButton');
    await tap(page, 'Ticket1');
    await tap(page, 'ConfirmButton');
    await byName(page, 'Loading').waitFor(visible);
    await shot(page, 'quick-play-wait');
    await context.close();
  }
  {
    const { context, page } = await phone({ ...LOGGED_IN, coins: '50' });
    await byName(page, 'Main_Screen').waitFor(visible);
    await tap(page, 'QuickPlayButton');
    await tap(page, 'Ticket1');
    await byName(page, 'NotEnoughCoins').waitFor(visible);
    await shot(page, 'not-enough-coins');
    await context.close();
  }
  // A party: the host's room with its code and rules, a guest's join screen, the room list.
  {
    const host = await phone({ ...LOGGED_IN, Username: 'Hema' });
    const guest = await phone({ ...LOGGED_IN, Username: 'Gita' });
    for (const { page } of [host, guest]) {
      await byName(page, 'Main_Screen').waitFor(visible);
      await tap(page, 'PartyButton');
      await byName(page, 'PartyScreen').waitFor(visible);
    }
    await shot(host.page, 'party');
    await tap(host.page, 'HostButton');
    await byName(host.page, 'HostScreen').waitFor(visible);
    await host.page.waitForFunction(() => /^\d{8}$/.test(document.querySelector('[data-name="RoomCode"]')?.textContent || ''));
    const code = (await byName(host.page, 'RoomCode').textContent()).trim();
    await shot(host.page, 'room-host');
    await tap(guest.page, 'RoomListButton');
    await byName(guest.page, 'RoomListPanel').waitFor(visible);
    await byName(guest.page, 'RoomRow').first().waitFor(visible);
    await shot(guest.page, 'room-list');
    await byName(guest.page, 'RoomListPanel').locator('[data-name="Close"]').click();
    await tap(guest.page, 'JoinButton');
    await byName(guest.page, 'JoinScreen').waitFor(visible);
    await byName(guest.page, 'RoomCodeInput').locator('input').fill('1234');
    await byName(guest.page, 'JoinScreen').locator('[data-name="JoinRoomButton"]').click();
    await byName(guest.page, 'JoinMessage').waitFor(visible);
    await shot(guest.page, 'room-join-bad-code');
    await byName(guest.page, 'RoomCodeInput').locator('input').fill(code);
    await byName(guest.page, 'JoinScreen').locator('[data-name="JoinRoomButton"]').click();
    await byName(guest.page, 'JoinScreen').waitFor(hidden);
    await byName(host.page, 'PlayerRow').nth(1).waitFor(visible);
    for (const { page } of [host, guest]) await ownReady(page).click();
    await byName(host.page, 'StartGameButton').waitFor(visible);
    await shot(guest.page, 'room-guest');
    await tap(host.page, 'StartGameButton');
    await byName(host.page, 'NoRulesSelected').waitFor(visible);
    await shot(host.page, 'no-rules');
    await byName(host.page, 'NoRulesSelected').locator('[data-name="Close"]').click();
    await byName(host.page, 'TopLine').locator('[data-name="Toggle"]').click();
    await byName(host.page, 'FullHouse').locator('[data-name="Toggle"]').click();
    await byName(host.page, 'TopLine').locator('[data-name="Amount"] input').fill('12.5');
    await byName(host.page, 'AmountMessage').waitFor(visible);
    await byName(host.page, 'TopLine').locator('[data-name="Amount"] input').fill('800');
    await byName(host.page, 'FullHouse').locator('[data-name="Amount"] input').fill('1200');
    await shot(host.page, 'room-rules');
    await host.context.close();
    await guest.context.close();
  }
} finally {
  await browser.close();
  await server.stop();
}
for (const f of written) console.log(f);
if (faint.length) console.log('\nToo faint to read:\n' + faint.join('\n'));
