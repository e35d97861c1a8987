// The main menu end to end in Chromium phones against the real room service: a first run through
// login, the wheel and the gift; three players playing a party from its room to the scoreboard.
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
  serverAndBrowser,
  until,
  waitForFrames,
} from './harness.mjs';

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

  // The wallet and the login survive a reload (the claim credited and stored the whole prize); the
  // day's spin is used.
  await page.reload();
  await byName(page, 'Main_Screen').waitFor(visible);
  assert.equal(await byName(page, 'GiftPanel').isVisible(), false);  // nothing owed: no gift of 0
  await page.waitForFunction((want) => document.querySelector('[data-name="CoinsTop"]')?.textContent.trim() === want,
    String(5000 + prize), { timeout: DEADLINE });
  assert.equal(await text(page, 'PlayerName'), 'Meera');
  assert.deepEqual(errors, []);
  await context.close();
});

// Reloads the page from inside it in the first frame whose coin label shows the count-up between
// `from` and `to`, so the reload surely lands during the count-up; resolves once the new page runs.
async function reloadDuringCountUp(page, from, to) {
  const navigated = page.waitForEvent('framenavigated', { predicate: (f) => f === page.mainFrame(), timeout: DEADLINE });
  await page.evaluate(([lo, hi]) => {
    const watch = () => {
      const shown = Number(document.querySelector('[data-name="CoinsTop"]')?.textContent.trim());
      if (shown > lo && shown < hi) {
        sessionStorage.setItem('reloadedAt', String(shown));
        location.reload();
        return;
      }
      requestAnimationFrame(watch);
    };
    watch();
  }, [from, to]);
  await navigated;
  await waitForFrames(page, 1);
  const at = Number(await page.evaluate(() => sessionStorage.getItem('reloadedAt')));
  await page.evaluate(() => sessionStorage.removeItem('reloadedAt'));
  assert.ok(at > from && at < to, `reloaded at ${at}, between ${from} and ${to}`);
}

// A start after the gift was claimed: nothing is owed, so no gift panel (never one of 0 coins).
async function putAwayGift(page) {
  await byName(page, 'Main_Screen').waitFor(visible);
  assert.equal(await byName(page, 'GiftPanel').isVisible(), false);
}

test('a reload during the count-up of a claimed gift keeps the whole gift, every time', async () => {
  const { context, page, errors } = await newPhone(browser);
  // Each page loads its own rewarded video: the button is pressed once this page's has loaded.
  let videoReady = false;
  page.on('framenavigated', (f) => f === page.mainFrame() && (videoReady = false));
  page.on('console', (m) => m.text() === 'HandleRewardedAdLoaded event received' && (videoReady = true));
  await openGame(page, server.url);
  await byName(page, 'GuestLoginButton').click();
  await byName(page, 'GuestName').locator('input').fill('Nila');
  await byName(page, 'LoginButton').click();
  await byName(page, 'TurnButton').click();
  await byName(page, 'GiftPanel').waitFor(visible);
  let wallet = 5000;
  const prize = Number(await text(page, 'GiftAmount'));
  await byName(page, 'ClaimButton').click();
  await reloadDuringCountUp(page, wallet, wallet + prize);
  wallet += prize;
  await putAwayGift(page);
  await textIs(page, 'CoinsTop', wallet);
  assert.equal(await page.evaluate(() => localStorage.getItem('coins')), String(wallet));

  // Gifts of 500 coins for a video, each claimed and reloaded during its count-up.
  const videoButton = page.locator('[data-name="CoinVideoButton"]:not([disabled]):not(.is-disabled)');
  for (let round = 0; round < 3; round++) {
    await until(() => videoReady, 'the rewarded video loaded');
    await videoButton.click();
    await byName(page, 'SampleAd').waitFor(visible);
    await page.waitForFunction(
      () => /^Reward earned/.test(document.querySelector('[data-name="SampleAdTimer"]')?.textContent || ''), null,
      { timeout: DEADLINE });
    await byName(page, 'SampleAdClose').click();
    await byName(page, 'GiftPanel').waitFor(visible);
    assert.equal(await text(page, 'GiftAmount'), '500');
    await byName(page, 'ClaimButton').click();
    await reloadDuringCountUp(page, wallet, wallet + 500);
    wallet += 500;
    await putAwayGift(page);
    await textIs(page, 'CoinsTop', wallet);
    assert.equal(await page.evaluate(() => localStorage.getItem('coins')), String(wallet));
  }
  assert.deepEqual(errors, []);
  await context.close();
});

// ---- a party played to its end

// Game time runs this many times faster: a match of some sixty calls takes seconds, and a winner
// panel (3.5 s of game time) still lasts a few frames. Each call must leave the test's round of
// three phones (mark, read, claim) time to act on a busy two-core machine, or the last number
// comes before the prizes are claimed: a third of a second a call.
const PARTY_TIMESCALE = 15;
const TICKET_PRICE = 100;
// The host's two prizes, both needing the marks as well as the calls. Both complete early: the best
// of three tickets holds seven called numbers by some forty calls, far from the ninetieth that ends
// the match (a line can complete with the last calls, too late for a claim at this time scale).
const PRIZES = [
  { row: 'EarlyFive', button: 'Early5', title: 'Early Five', label: 'EARLY FIVE', amount: 1200 },
  { row: 'EarlySeven', button: 'Early7', title: 'Early Seven', label: 'EARLY SEVEN', amount: 1800 },
];
const ticketCards = (page) => page.locator('[data-name="TicketArea"] > [data-name="Ticket"]');
const textIs = (page, name, want) =>
  page.waitForFunction(([n, w]) => document.querySelector(`[data-name="${n}"]`)?.textContent.trim() === w, [name, String(want)],
    { timeout: DEADLINE });

// What a phone shows of its match: the numbers lit on the board of 90 and, per ticket, its cells
// (number, row, marked), whether it is out, and which of the prizes' claim buttons it still offers.
function matchState(page) {
  return page.evaluate((buttons) => {
    const called = [...document.querySelectorAll('[data-name="Board"] > .has-color')].map((c) => Number(c.textContent));
    const tickets = [...document.querySelectorAll('[data-name="TicketArea"] > [data-name="Ticket"]')].map((t) => ({
      cells: [...t.querySelectorAll('[data-name^="Cell "]')].map((c) => ({
        name: c.dataset.name,
        row: Number(c.dataset.name.split(' ')[1]),
        n: Number(c.textContent.trim()) || 0,
        marked: !c.querySelector('[data-name="Mark"]').hidden,
      })),
      out: !t.querySelector('[data-name="Boggie"]').hidden,
      offers: buttons.filter((b) => t.querySelector(`[data-name="${b}"]`)?.hidden === false),
    }));
    return { called, tickets };
  }, PRIZES.map((p) => p.button));
}

// Whether a claim of the prize on this ticket is valid now, from what the page shows.
function holds(button, ticket, called) {
  const lit = new Set(called);
  const numbers = ticket.cells.filter((c) => c.n);
  const early = { Early5: 5, Early7: 7 }[button];
  if (early) return numbers.filter((c) => c.marked && lit.has(c.n)).length >= early;
  throw new Error(`no test for ${button}`);
}

// Presses every called number of the phone's tickets that is not marked yet, all in one step
// (the page's own click on each cell, as a tap ends), and waits until the marks show. At this
// time scale a call comes every few frames: a test tapping cell by cell, each tap a round trip
// to a loaded two-core machine, fell behind until the match ended (the taps themselves are the
// match test's).
async function markCalled(page) {
  const pressed = await page.evaluate(() => {
    const lit = new Set([...document.querySelectorAll('[data-name="Board"] > .has-color')].map((c) => Number(c.textContent)));
    const cells = [];
    for (const ticket of document.querySelectorAll('[data-name="TicketArea"] > [data-name="Ticket"]')) {
      if (!ticket.querySelector('[data-name="Boggie"]').hidden) continue;
      for (const cell of ticket.querySelectorAll('[data-name^="Cell "]'))
        if (lit.has(Number(cell.textContent.trim())) && cell.querySelector('[data-name="Mark"]').hidden) cells.push(cell);
    }
    for (const cell of cells) cell.click();
    return cells.map((c) => c.dataset.id);
  });
  if (!pressed.length) return;
  await page.waitForFunction(
    (ids) => ids.every((id) => !document.querySelector(`[data-id="${id}"] > [data-name="Mark"]`).hidden), pressed,
    { timeout: DEADLINE });
}

// Closes the ad network stand-in's interstitials as a player does: one comes at game over, others
// on the way back to the menu.
async function closeAds(page) {
  const shown = page.locator('[data-name="SampleAd"]:visible');
  for (let n = await shown.count(); n > 0; n = await shown.count()) {
    await shown.first().locator('[data-name="SampleAdClose"]').tap();
    await page.waitForFunction((k) => [...document.querySelectorAll('[data-name="SampleAd"]')].filter((e) => e.checkVisibility()).length < k,
      n, { timeout: DEADLINE });
  }
}

// Records every announcement the phone's winner panel shows, however briefly it stays up. The
// panel is hidden at the start, and the client draws hidden screens a few frames after the scene
// (a slow phone later still): wait until it is on the page.
async function recordAnnouncements(page) {
  await byName(page, 'WinnerPanel').waitFor({ state: 'attached', timeout: DEADLINE });
  return page.evaluate(() => {
    const panel = document.querySelector('[data-name="WinnerPanel"]');
    const message = panel.querySelector('[data-name="Message"]');
    window.announcements = [];
    const note = () => {
      if (!panel.hidden && window.announcements.at(-1) !== message.textContent) window.announcements.push(message.textContent);
    };
    new MutationObserver(note).observe(panel, { attributes: true, childList: true, subtree: true, characterData: true });
  });
}

test('three players play a party: the host sets two prizes, the match runs to the scoreboard, the wallets are paid and kept', async (t) => {
  const names = ['Hema', 'Gita', 'Ravi'];
  const phones = [];
  for (const name of names) {
    const p = await newPhone(browser);
    await seedStorage(p.context, { ...LOGGED_IN, Username: name, coins: '5000' });
    await openGame(p.page, server.url, { timescale: PARTY_TIMESCALE });
    await byName(p.page, 'Main_Screen').waitFor(visible);
    assert.equal(await byName(p.page, 'GiftPanel').isVisible(), false);  // nothing owed
    p.name = name;
    await p.page.addLocatorHandler(byName(p.page, 'SampleAd').first(), () => closeAds(p.page));
    p.before = Number(await text(p.page, 'CoinsTop'));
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
  for (const prize of PRIZES) await byName(host.page, prize.row).locator('[data-name="Toggle"]').click();
  for (const prize of PRIZES) await byName(host.page, prize.row).locator('[data-name="Amount"] input').fill(String(prize.amount));
  await textIs(host.page, 'RemainingAmount', 0);
  for (const { page } of phones) await ownReady(page).click();
  await byName(host.page, 'StartGameButton').waitFor(visible);
  for (const g of guests) assert.equal(await byName(g.page, 'StartGameButton').isVisible(), false);

  await byName(host.page, 'StartGameButton').click();
  for (const { page } of phones) await page.locator('[data-name="Game"]').first().waitFor({ state: 'attached', timeout: DEADLINE });
  for (const { page } of phones) {
    assert.equal(await byName(page, 'MainMenu').count(), 0);
    await recordAnnouncements(page);
  }

  // Every phone holds one ticket, paid at the one-ticket price, and offers exactly the host's prizes.
  for (const p of phones) {
    assert.equal(await ticketCards(p.page).count(), 1);
    await p.page.waitForFunction(
      (want) => [...document.querySelectorAll('[data-name="ClaimButtons"] > *')].filter((b) => !b.hidden).map((b) => b.dataset.name).sort().join() === want,
      PRIZES.map((prize) => prize.button).sort().join(), { timeout: DEADLINE });
    await textIs(p.page, 'PlayerCoins', p.before - TICKET_PRICE);
    await byName(p.page, 'DetailsPage').waitFor(hidden);
    const list = byName(p.page, 'Prizes');
    assert.equal(await list.locator(':scope > *').count(), PRIZES.length);
    for (const prize of PRIZES)
      assert.equal((await list.locator(`[data-name="${prize.label}"] [data-name="Amount"]`).textContent()).trim(), String(prize.amount));
  }

  // Everyone marks what is called; a ticket whose pattern holds claims, one claim at a time, a
  // player without a prize first.
  const wins = [];
  const open = [...PRIZES];
  for (const until = Date.now() + 120_000; open.length; ) {
    assert.ok(Date.now() < until, `the prizes still open: ${open.map((p) => p.title)}`);
    const seen = (await matchState(host.page)).called.length;
    await Promise.all(phones.map((p) => markCalled(p.page)));
    const states = await Promise.all(phones.map((p) => matchState(p.page)));
    const order = [...phones.keys()].sort(
      (a, b) => wins.filter((w) => w.phone === phones[a]).length - wins.filter((w) => w.phone === phones[b]).length);
    let claim = null;
    for (const prize of open) {
      for (const i of order) {
        const { tickets, called } = states[i];
        const k = tickets.findIndex((tk) => !tk.out && tk.offers.includes(prize.button) && holds(prize.button, tk, called));
        if (k >= 0) {
          claim = { prize, phone: phones[i], ticket: k, calls: called.length };
          break;
        }
      }
      if (claim) break;
    }
    if (!claim) {
      await host.page.waitForFunction((n) => document.querySelectorAll('[data-name="Board"] > .has-color').length > n, seen,
        { timeout: DEADLINE });
      continue;
    }
    const card = ticketCards(claim.phone.page).nth(claim.ticket);
    await card.locator('[data-name="ClaimOpener"]').tap();
    await card.locator('[data-name="ClaimPanel"]').waitFor(visible);
    await card.locator(`[data-name="${claim.prize.button}"]`).tap();
    // The prize closes on every phone: its claim button leaves every ticket.
    for (const { page } of phones)
      await page.waitForFunction(
        (b) => [...document.querySelectorAll(`[data-name="TicketArea"] [data-name="${b}"]`)].every((e) => e.hidden),
        claim.prize.button, { timeout: DEADLINE });
    wins.push(claim);
    t.diagnostic(`${claim.phone.name} won ${claim.prize.title} after ${claim.calls} calls`);
    open.splice(open.indexOf(claim.prize), 1);
    // The panel covers the ticket; after the last prize the scoreboard comes up over everything.
    if (open.length) {
      await card.locator('[data-name="ClaimPanel"] [data-name="Back"]').tap();
      await card.locator('[data-name="ClaimPanel"]').waitFor(hidden);
    }
  }

  // The scoreboard on every phone; each wallet paid one ticket and got exactly what its player won.
  const wonBy = (p) => wins.filter((w) => w.phone === p);
  const winnings = (p) => wonBy(p).reduce((sum, w) => sum + w.prize.amount, 0);
  const announced = wins.map((w) => `${w.phone.name}\nWins by\n${w.prize.title}`);
  for (const p of phones) {
    // At game over the party's players come up first; their Results control opens the results.
    await byName(p.page, 'PartyScoreBoard').waitFor(visible);
    await byName(p.page, 'PartyScoreBoard').locator('[data-name="ScoreRow"]').nth(names.length - 1).waitFor(visible);
    await closeAds(p.page);
    await screenshot(p.page, `party-players-${p.name.toLowerCase()}`);
    p.after = p.before - TICKET_PRICE + winnings(p);
    await textIs(p.page, 'PlayerCoins', p.after);
    assert.deepEqual(await p.page.evaluate(() => window.announcements), announced);
    assert.equal(await p.page.locator('[data-name="Boggie"]:visible').count(), 0);
    await byName(p.page, 'PartyScoreBoard').locator('[data-name="Results"]').tap();
    await byName(p.page, 'PartyScoreBoard').waitFor(hidden);
    await byName(p.page, 'ScoreBoard').waitFor(visible);
    const rows = byName(p.page, 'ScoreBoard').locator('[data-name="ScoreRow"]');
    await rows.nth(names.length - 1).waitFor(visible);
    assert.equal(await rows.count(), names.length);
    const board = await rows.evaluateAll((all) =>
      Object.fromEntries(all.map((r) => {
        const of = (n) => r.querySelector(`[data-name="${n}"]`).textContent.trim();
        return [of('Name'), `${of('Claims')} ${of('Money')}`];
      })));
    assert.deepEqual(board, Object.fromEntries(phones.map((q) =>
      [q.name, `${wonBy(q).length}Claims ${winnings(q)}Coins`])));
    await closeAds(p.page);
    await screenshot(p.page, `party-results-${p.name.toLowerCase()}`);
  }

  // Back in the menu the wallet is the same, and it survives a reload. The last player closes the
  // page on the results instead: what the match paid is kept all the same.
  for (const p of phones) {
    if (p !== phones.at(-1)) {
      await byName(p.page, 'ScoreBoard').locator('[data-name="Leave"]').tap();
      await byName(p.page, 'Main_Screen').waitFor(visible);
      await textIs(p.page, 'CoinsTop', p.after);
    }
    await p.page.reload();
    await byName(p.page, 'Main_Screen').waitFor(visible);
    await textIs(p.page, 'CoinsTop', p.after);
  }
  for (const p of phones) assert.deepEqual(p.errors, []);
  for (const p of phones) await p.context.close();
});
