// The match screen as a player meets it, at 390 × 844 and 360 × 740, two phones per match: the
// called number a third of the screen wide, the strip showing the four newest calls, the board
// lighting the latest, tap targets from the layout boxes, a mark on a number not called yet that
// looks apart, the claim panel beside its ticket, Leave and P asking first, nothing moving under
// a tap when a number comes, and the winner's moment on both phones (name, prize, amount, the
// winning ticket with the pattern lit, the prize list's winner, the prizes left).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DEADLINE, LOGGED_IN, byName, markCalled, newPhone, openGame, quickPlay, seedStorage, serverAndBrowser, until } from './harness.mjs';

let server;
let browser;

serverAndBrowser((s, b) => {
  server = s;
  browser = b;
});

const visible = { state: 'visible', timeout: DEADLINE };
const hidden = { state: 'hidden', timeout: DEADLINE };
// A call every second of wall time: a tap lands between two calls.
const TIMESCALE = 5;
const SIZES = [
  { width: 390, height: 844 },
  { width: 360, height: 740 },
];

async function player(name, viewport) {
  const p = await newPhone(browser, { viewport });
  await seedStorage(p.context, { ...LOGGED_IN, Username: name });
  await openGame(p.page, server.url, { timescale: TIMESCALE });
  return p;
}

// Records every call in calling order, from the screen readers' live region.
const recordCalls = (page) =>
  page.evaluate(() => {
    window.calls = [];
    const look = () => {
      const m = /^Number (\d+)$/.exec(document.querySelector('[data-name="CallAnnouncer"]')?.textContent.trim() ?? '');
      if (m && window.calls.at(-1) !== Number(m[1])) window.calls.push(Number(m[1]));
      requestAnimationFrame(look);
    };
    look();
  });

const boxOf = (locator) => locator.boundingBox();
const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

for (const size of SIZES) {
  const at = `${size.width}×${size.height}`;

  test(`${at}: the called number, the strip, the board, tap targets, marks, claims, leaving and the winner`, async () => {
    const asha = await player('Asha', size);
    const bilal = await player('Bilal', size);
    await quickPlay(server, [[asha, 3], [bilal, 1]]);
    const { page } = asha;
    await recordCalls(page);
    const tickets = page.locator('[data-name="TicketArea"] > [data-name="Ticket"]');
    assert.equal(await tickets.count(), 3);
    for (const p of [asha, bilal]) await byName(p.page, 'DetailsPage').waitFor(hidden);

    // Leave asks first, as the back key does; Stay goes back to the match.
    await byName(page, 'LeaveButton').tap();
    await byName(page, 'ExitGamePopup').waitFor(visible);
    assert.equal((await byName(page, 'ExitGamePopup').locator('[data-name="Title"]').textContent()).trim(), 'Leave the match?');
    await byName(page, 'ExitGamePopup').locator('[data-name="Stay"]').tap();
    await byName(page, 'ExitGamePopup').waitFor(hidden);
    await page.keyboard.press('p');
    await byName(page, 'ExitGamePopup').waitFor(visible);
    await byName(page, 'ExitGamePopup').locator('[data-name="Stay"]').tap();
    await byName(page, 'ExitGamePopup').waitFor(hidden);
    assert.ok(await byName(page, 'Game').isVisible());

    // Six calls: the strip keeps five entries and shows the four newest, the newest a third of
    // the screen wide; the board lights the latest apart from the others.
    await until(async () => (await page.evaluate(() => window.calls.length)) >= 6, 'six calls', { deadline: 60_000 });
    const readStrip = () =>
      page.evaluate(() => {
        const entries = [...document.querySelectorAll('[data-name="RecentNumbers"] > *')];
        return {
          kept: entries.length,
          shown: entries.filter((e) => e.getClientRects().length > 0).map((e) => Number(e.textContent.trim())),
          calls: [...window.calls],
          first: entries[0].offsetWidth, // the layout's width: the pop-in animation scales it for a moment
          latest: [...document.querySelectorAll('[data-name="Board"] > .last')].map((c) => Number(c.textContent)),
        };
      });
    // The live region, the strip and the board each follow a call within a frame of the others.
    let strip;
    await until(async () => {
      strip = await readStrip();
      return strip.shown[0] === strip.calls.at(-1) && strip.latest[0] === strip.shown[0];
    }, 'the strip, the board and the live region on the same call');
    assert.equal(strip.kept, 5, JSON.stringify(strip));
    assert.deepEqual(strip.shown, strip.calls.slice(-4).reverse(), JSON.stringify(strip));
    assert.deepEqual(strip.latest, [strip.shown[0]]);
    assert.equal(strip.shown.length, 4, JSON.stringify(strip));
    assert.ok(strip.first >= size.width / 3, `the called number is ${strip.first} px wide`);

    // Tap targets from the layout: 46 px high ticket cells, as wide as nine columns allow; claim
    // openers and claim buttons at least 44 × 44.
    const cells = await page.$$eval('[data-name="TicketArea"] [data-name^="Cell "]', (list) =>
      list.map((c) => c.getBoundingClientRect()).map((r) => ({ w: r.width, h: r.height })));
    for (const c of cells) {
      assert.ok(c.h >= 44, `a cell is ${c.h} px high`);
      assert.ok(c.w >= (size.width - 48) / 9, `a cell is ${c.w} px wide`);
    }

    // Nothing moves under a tap while numbers come: the cells' boxes over the next call.
    const before = await page.$$eval('[data-name="TicketArea"] [data-name^="Cell "]', (l) => l.map((c) => JSON.stringify(c.getBoundingClientRect())));
    const count = await page.evaluate(() => window.calls.length);
    await until(async () => (await page.evaluate(() => window.calls.length)) > count, 'the next call');
    await page.evaluate(() => new Promise(requestAnimationFrame));
    const after = await page.$$eval('[data-name="TicketArea"] [data-name^="Cell "]', (l) => l.map((c) => JSON.stringify(c.getBoundingClientRect())));
    assert.deepEqual(after, before);

    // A mark on a number not called yet looks apart from a mark on a called one.
    const card = tickets.first();
    const calledNow = new Set(await page.evaluate(() => window.calls));
    const numbered = card.locator('[data-name^="Cell "]');
    let uncalled = null;
    for (let i = 0; i < 27 && !uncalled; i++) {
      const n = Number((await numbered.nth(i).textContent()).trim());
      if (n && !calledNow.has(n)) uncalled = numbered.nth(i);
    }
    assert.ok(uncalled, 'a number of the first ticket not called yet');
    await uncalled.tap();
    await uncalled.locator('[data-name="Mark"]').waitFor(visible);
    const look = (cell) =>
      cell.evaluate((c) => {
        const m = getComputedStyle(c.querySelector('[data-name="Mark"]'));
        return { border: m.borderTopStyle, background: m.backgroundImage, digits: getComputedStyle(c).color };
      });
    const ring = await look(uncalled);
    await until(async () => (await markCalled(page)).some((n) => n > 0), 'a called number marked');
    const daub = await look(page.locator('[data-name="TicketArea"] .cell.called:has(> [data-name="Mark"]:not([hidden]))').first());
    assert.notDeepEqual(ring, daub);
    assert.notEqual(ring.background, daub.background);
    await uncalled.tap(); // unmarked again: the player's claims below count only called numbers
    await uncalled.locator('[data-name="Mark"]').waitFor(hidden);

    // The claim panel keeps its ticket's numbers in sight, first and last ticket alike.
    for (const which of [0, 2]) {
      const t = tickets.nth(which);
      const opener = t.locator('[data-name="ClaimOpener"]');
      const ob = await boxOf(opener);
      assert.ok(ob.width >= 44 && ob.height >= 44, JSON.stringify(ob));
      if (which === 2) {
        // The third ticket shows whole after Down at 360 × 740.
        await byName(page, 'DownButton').tap();
        await page.waitForFunction(() => {
          const v = document.querySelector('[data-name="TicketViewport"]').getBoundingClientRect();
          const c = [...document.querySelectorAll('[data-name="TicketArea"] > [data-name="Ticket"]')][2].getBoundingClientRect();
          return c.bottom <= v.bottom + 1;
        }, null, { timeout: DEADLINE });
      }
      await opener.tap();
      const panel = t.locator('[data-name="ClaimPanel"]');
      await panel.waitFor(visible);
      const grid = await boxOf(t.locator('[data-name="Grid"]'));
      const pb = await boxOf(panel);
      assert.ok(!overlaps(grid, pb), `the panel ${JSON.stringify(pb)} covers the ticket ${JSON.stringify(grid)}`);
      const viewport = await boxOf(byName(page, 'TicketViewport'));
      assert.ok(pb.y >= viewport.y - 1 && pb.y + pb.height <= viewport.y + viewport.height + 1, 'the panel shows whole');
      for (const b of await panel.locator('.q-button:visible').all()) {
        const bb = await boxOf(b);
        assert.ok(bb.width >= 44 && bb.height >= 44, JSON.stringify(bb));
      }
      await panel.locator('[data-name="Back"]').tap();
      await panel.waitFor(hidden);
      if (which === 2) {
        await byName(page, 'UpButton').tap();
      }
    }

    // The winner's moment: Asha claims early five; both phones show her name, the prize and what
    // it pays, the prize list marks it with her name, and the top bar counts the prizes left.
    const amountOf = async (p) =>
      (await byName(p, 'Prizes').locator('[data-name="EARLY FIVE"] [data-name="Amount"]').textContent()).trim();
    const expected = [await amountOf(page), await amountOf(bilal.page)];
    assert.equal(expected[0], expected[1]);
    let ticket = -1;
    await until(async () => {
      ticket = (await markCalled(page)).findIndex((c) => c >= 5);
      return ticket >= 0;
    }, 'five called numbers on a ticket', { deadline: 120_000, every: 100 });
    // Waited for from here on: the panel is up for 0.7 s of wall time.
    const moment = [asha, bilal].map(({ page: p }) =>
      p.waitForFunction(
        () => {
          const panel = document.querySelector('[data-name="WinnerPanel"]');
          const message = panel?.querySelector('[data-name="Message"]')?.textContent ?? '';
          const amount = panel?.querySelector('[data-name="WinAmount"]')?.textContent ?? '';
          return message.includes('Asha') && message.includes('Early Five') && amount ? amount.trim() : false;
        },
        null,
        { timeout: DEADLINE, polling: 'raf' }
      ));
    const claimed = tickets.nth(ticket);
    if (ticket === 2) await byName(page, 'DownButton').tap();
    await claimed.locator('[data-name="ClaimOpener"]').tap();
    await claimed.locator('[data-name="Early5"]').tap();
    const amounts = await Promise.all(moment.map((h) => h.then((v) => v.jsonValue())));
    assert.deepEqual(amounts, [`${expected[0]} coins`, `${expected[0]} coins`]);
    // The winning ticket, the same on both phones, with early five's five called marks lit.
    const mine = (await claimed.locator('[data-name^="Cell "]').allTextContents()).map((t) => t.trim());
    for (const { page: p } of [asha, bilal]) {
      await p.waitForFunction(() => document.querySelectorAll('[data-name="WinningTicket"] > .lit').length === 5, null,
        { timeout: DEADLINE });
      const shown = await p.$$eval('[data-name="WinningTicket"] > *', (cells) => cells.map((c) => c.textContent.trim()));
      assert.deepEqual(shown, mine);
      const lit = await p.$$eval('[data-name="WinningTicket"] > .lit', (cells) => cells.map((c) => Number(c.textContent)));
      const calledThen = new Set(await page.evaluate(() => window.calls));
      for (const n of lit) assert.ok(calledThen.has(n), `${n} lit but not called`);
    }
    for (const { page: p } of [asha, bilal]) {
      await p.waitForFunction(() => document.querySelector('[data-name="ClaimCount"]')?.textContent.trim() === '5 prizes left',
        null, { timeout: DEADLINE });
      const row = byName(p, 'Prizes').locator('[data-name="EARLY FIVE"]');
      assert.equal((await row.locator('[data-name="Winner"]').textContent()).trim(), 'Won by Asha');
    }
    assert.deepEqual(asha.errors, []);
    assert.deepEqual(bilal.errors, []);
    await asha.context.close();
    await bilal.context.close();
  });
}
