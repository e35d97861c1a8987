// The results as players meet them on two phone sizes (390 × 844 and 360 × 740), in one quick-play
// match of three: Asha wins early five, Bilal goes out on a false claim, Chitra leaves. The results
// rank the players, list each prize with its winner, mark who went out or left; Share draws the
// result card as a PNG and hands it to the share sheet (a stand-in in the page) or, with no share
// sheet, downloads it; Play again offers a new quick play.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import {
  DEADLINE,
  LOGGED_IN,
  config,
  byName,
  markCalled,
  newPhone,
  openGame,
  quickPlay,
  screenshot,
  seedStorage,
  serverAndBrowser,
  until,
} from './harness.mjs';
import { describe, faintTexts } from './readable.mjs';

let server;
let browser;
serverAndBrowser((s, b) => {
  server = s;
  browser = b;
});

const visible = { state: 'visible', timeout: DEADLINE };
const hidden = { state: 'hidden', timeout: DEADLINE };

// A share sheet stand-in: keeps what the page hands to it, and lets it share files.
function shareSheet() {
  window.shared = [];
  Object.defineProperty(navigator, 'canShare', { configurable: true, value: (data) => !!data });
  Object.defineProperty(navigator, 'share', {
    configurable: true,
    value: async (data) => {
      const files = [];
      for (const f of data.files || []) files.push({ name: f.name, type: f.type, bytes: [...new Uint8Array(await f.arrayBuffer())] });
      window.shared.push({ title: data.title, text: data.text, url: data.url, files });
    },
  });
}

// No share sheet at all (a desktop browser).
function noShareSheet() {
  delete Navigator.prototype.share;
  delete Navigator.prototype.canShare;
}

async function player(name, viewport, script) {
  const p = await newPhone(browser, { viewport });
  await p.context.addInitScript(script);
  await seedStorage(p.context, { ...LOGGED_IN, Username: name });
  await openGame(p.page, server.url);
  p.name = name;
  return p;
}

// Width, height and the first chunk's name of a PNG file's bytes.
function pngHeader(bytes) {
  const b = Buffer.from(bytes);
  assert.deepEqual([...b.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], 'the PNG signature');
  return { chunk: b.toString('latin1', 12, 16), width: b.readUInt32BE(16), height: b.readUInt32BE(20), size: b.length };
}

function sensibleCard(bytes, prizes) {
  const png = pngHeader(bytes);
  assert.equal(png.chunk, 'IHDR');
  assert.equal(png.width, 1080);
  assert.equal(png.height, 700 + prizes * 64);
  // A drawn card, not an empty canvas (a blank one this size packs to a few kB).
  assert.ok(png.size > 20_000 && png.size < 3_000_000, `size ${png.size}`);
}

const rowsOf = (page) =>
  page.$$eval('[data-name="Rows"] > [data-name="ScoreRow"], [data-name="LeftRows"] > [data-name="ScoreRow"]', (rows) =>
    rows.map((r) => {
      const of = (n) => {
        const e = r.querySelector(`[data-name="${n}"]`);
        return e && !e.hidden ? e.textContent.trim() : '';
      };
      return [of('Rank'), of('Name'), of('Won'), of('Marks')].join(' | ');
    })
  );

const prizesOf = (page) =>
  page.$$eval('[data-name="ResultPrizes"] > *', (rows) =>
    rows.map((r) =>
      ['PrizeName', 'PrizeWinner', 'PrizeAmount'].map((n) => r.querySelector(`[data-name="${n}"]`).textContent.trim()).join(' | ')
    )
  );

test('results: ranks, prizes and winners, who went out or left; the card shared or downloaded; play again', async () => {
  const asha = await player('Asha', { width: 390, height: 844 }, shareSheet);
  const bilal = await player('Bilal', { width: 360, height: 740 }, noShareSheet);
  const chitra = await player('Chitra', { width: 390, height: 844 }, shareSheet);
  await quickPlay(server, [[asha, 1], [bilal, 1], [chitra, 1]]);
  for (const p of [asha, bilal, chitra]) await byName(p.page, 'DetailsPage').waitFor(hidden);

  // Chitra leaves, asked first.
  await byName(chitra.page, 'LeaveButton').tap();
  await byName(chitra.page, 'ExitGamePopup').locator('[data-name="Leave"]').tap();
  await byName(chitra.page, 'Main_Screen').waitFor(visible);
  assert.deepEqual(chitra.errors, [], 'Chitra');
  await chitra.context.close(); // one page fewer to draw while the match goes on

  // Bilal claims full house at once: a false claim, his only ticket out.
  const his = bilal.page.locator('[data-name="TicketArea"] > [data-name="Ticket"]').first();
  await his.locator('[data-name="ClaimOpener"]').tap();
  await his.locator('[data-name="ClaimPanel"] .claim-button:visible').last().tap();
  await byName(bilal.page, 'LosePanel').waitFor(visible);
  await byName(bilal.page, 'LosePanel').locator('[data-name="Watch"]').tap();

  // Asha marks what is called and claims early five once her ticket holds it.
  const card = asha.page.locator('[data-name="TicketArea"] > [data-name="Ticket"]').first();
  await until(async () => (await markCalled(asha.page))[0] >= 5, 'five called numbers on the ticket', { deadline: 120_000, every: 20 });
  await card.locator('[data-name="ClaimOpener"]').tap();
  await card.locator('[data-name="Early5"]').tap();
  await byName(bilal.page, 'WinnerPanel').filter({ hasText: 'Early Five' }).waitFor(visible);

  // The rest of the numbers, then the results.
  for (const p of [asha, bilal]) await byName(p.page, 'ScoreBoard').waitFor({ state: 'visible', timeout: 120_000 });
  const prizes = await prizesOf(asha.page);
  assert.equal(prizes.length, 6, prizes.join('\n'));
  const early = prizes.find((p) => p.startsWith('Early five'));
  assert.match(early, /^Early five \| Asha \| \d[\d,]* coins$/);
  const amount = early.split(' | ')[2];
  for (const p of prizes) if (p !== early) assert.match(p, /\| Not won \|/);
  assert.deepEqual(await prizesOf(bilal.page), prizes, 'the same prizes on every phone');

  // Level on nothing won, Bilal and Chitra share second place, in the order they came in (which
  // of them joined first is up to the race of their taps). Chitra's seat is still held: her row
  // stays, marked.
  const rank = (you) => [
    `1 | Asha | ${amount} · 1 prize | ${you === 'Asha' ? 'You' : ''}`,
    `2 | Bilal | No prize | ${you === 'Bilal' ? 'You · ' : ''}Out on a false claim`,
    '2 | Chitra | No prize | Left the match',
  ];
  const inOrder = (rows) => [rows[0], ...rows.slice(1).sort()];
  await until(async () => (await rowsOf(asha.page)).length === 3, 'three rows');
  assert.deepEqual(inOrder(await rowsOf(asha.page)), rank('Asha'));
  assert.deepEqual(inOrder(await rowsOf(bilal.page)), rank('Bilal'));
  assert.equal((await byName(asha.page, 'Headline').textContent()).trim(), `You came 1st of 3. Won ${amount}.`);

  for (const p of [asha, bilal]) {
    const { width } = p.page.viewportSize();
    // Every row and control within the screen's width; the two roads on big enough targets.
    const boxes = await p.page.$$eval('[data-name="ScoreBoard"] [data-name="ScoreRow"], [data-name="ResultPrizes"] > *', (all) =>
      all.map((e) => e.getBoundingClientRect().right)
    );
    for (const right of boxes) assert.ok(right <= width, `${p.name}: a row reaches ${right} px of ${width}`);
    // Nothing of the match is scrolled sideways under the results (taps and focus in the match).
    const sideways = await p.page.evaluate(() =>
      [...document.querySelectorAll('*')].filter((e) => e.scrollLeft > 0).map((e) => `${e.dataset.name} ${e.scrollLeft} px`)
    );
    assert.deepEqual(sideways, [], `${p.name}: scrolled sideways`);
    for (const name of ['PlayAgain', 'ShareResult']) {
      await byName(p.page, name).scrollIntoViewIfNeeded();
      const box = await byName(p.page, name).boundingBox();
      assert.ok(box.width >= 44 && box.height >= 44, `${p.name} ${name}: ${box.width}×${box.height}`);
      assert.ok(box.x >= 0 && box.x + box.width <= width, `${p.name} ${name} on screen`);
    }
    const faint = await faintTexts(p.page);
    assert.deepEqual(faint, [], `${p.name}: texts too faint to read:\n${describe(faint)}`);
    await byName(p.page, 'ScoreBoard').evaluate((screen) => (screen.scrollTop = 0));
    await screenshot(p.page, `results-${width}x${p.page.viewportSize().height}`);
  }

  // Share with a share sheet: the PNG card, the words and the game's address.
  await byName(asha.page, 'ShareResult').tap();
  await asha.page.waitForFunction(() => window.shared.length === 1, null, { timeout: DEADLINE });
  const sent = await asha.page.evaluate(() => window.shared[0]);
  assert.equal(sent.title, 'Quorlani');
  assert.equal(sent.url, server.url);
  assert.equal(sent.text, `I came 1st of 3 in Quorlani: won ${amount}. Play with me: ${server.url}`);
  assert.equal(sent.files.length, 1);
  assert.equal(sent.files[0].name, 'quorlani-result.png');
  assert.equal(sent.files[0].type, 'image/png');
  sensibleCard(sent.files[0].bytes, 6);
  mkdirSync(config.artifacts, { recursive: true });
  writeFileSync(path.join(config.artifacts, 'result-card.png'), Buffer.from(sent.files[0].bytes));

  // Without one: the card is downloaded.
  const download = bilal.page.waitForEvent('download', { timeout: DEADLINE });
  await byName(bilal.page, 'ShareResult').tap();
  const file = await download;
  assert.equal(file.suggestedFilename(), 'quorlani-result.png');
  sensibleCard(readFileSync(await file.path()), 6);
  await bilal.page.locator('#share-notice').filter({ hasText: 'Result card saved' }).waitFor(visible);

  // Play again: a new quick play with the same ticket, its price shown before anything is taken.
  const coins = Number((await byName(asha.page, 'PlayerCoins').first().textContent()).replace(/\D/g, ''));
  await byName(asha.page, 'PlayAgain').tap();
  await byName(asha.page, 'TicketDetails_PopUp').waitFor(visible);
  assert.match(await byName(asha.page, 'NoOfTickets').textContent(), /\b1\b/);
  assert.equal(Number((await byName(asha.page, 'CoinsTop').textContent()).replace(/\D/g, '')), coins);

  for (const p of [asha, bilal]) assert.deepEqual(p.errors, [], p.name);
  for (const p of [asha, bilal]) await p.context.close();
});
