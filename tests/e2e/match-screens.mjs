// Regenerates the screenshots of the match screens at 390 × 844 in tests/e2e/artifacts/match-*.png:
//   node tests/e2e/match-screens.mjs [--size 360x740]   (another size: match-360x740-*.png)
// (QUORLANI_SERVER and QUORLANI_CLIENT name other builds than build/native-debug and build/web.)
// Three phones meet by quick play and play the match to its end, about two minutes: Asha marks by
// tapping and claims early five, Bilal makes a false claim, Chitra leaves, and the two who stay get
// the results (Bilal's are results.png).
import {
  DEADLINE,
  LOGGED_IN,
  byName,
  checkPrerequisites,
  launchBrowser,
  newPhone,
  openGame,
  quickPlay,
  screenshot,
  seedStorage,
  startServer,
  markCalled,
  until,
} from './harness.mjs';
import { describe, faintTexts } from './readable.mjs';

// Slow enough that a tap lands between two calls and a screenshot while the winner shows.
const TIMESCALE = 5;
const visible = { state: 'visible', timeout: DEADLINE };
const hidden = { state: 'hidden', timeout: DEADLINE };

const sizeArg = process.argv.indexOf('--size');
const [width, height] = sizeArg > 0 ? process.argv[sizeArg + 1].split('x').map(Number) : [390, 844];
const prefix = sizeArg > 0 ? `match-${width}x${height}` : 'match';

checkPrerequisites();
const server = await startServer();
const browser = await launchBrowser();
const written = [];
const faint = [];
// Each screenshot also lists the texts on it that are too faint to read.
const shot = async (page, name) => {
  written.push(await screenshot(page, `${prefix}-${name}`));
  const found = await faintTexts(page);
  if (found.length) faint.push(`${prefix}-${name}:\n${describe(found)}`);
};
// Slides and pop-ups move for a moment (the game eases positions frame by frame; the stylesheet
// animates panels): a shot waits until nothing has moved for six frames.
const settled = (page) =>
  page.evaluate(async (deadline) => {
    const end = performance.now() + deadline;
    const pose = () =>
      [...document.querySelectorAll('#stage [style]')].map((n) => n.getAttribute('style')).join('|') +
      document
        .getAnimations()
        .filter((a) => a.playState === 'running' && a.effect?.getTiming().iterations !== Infinity)
        .length;
    let last = pose();
    for (let still = 0; still < 6 && performance.now() < end; ) {
      await new Promise(requestAnimationFrame);
      const now = pose();
      still = now === last ? still + 1 : 0;
      last = now;
    }
  }, DEADLINE);

const tickets = (page) => page.locator('[data-name="TicketArea"] > [data-name="Ticket"]');


try {
  const phones = [];
  for (const name of ['Asha', 'Bilal', 'Chitra']) {
    const p = await newPhone(browser, { viewport: { width, height }, ...(width > 900 ? { deviceScaleFactor: 1 } : {}) });
    await seedStorage(p.context, { ...LOGGED_IN, Username: name });
    await openGame(p.page, server.url, { timescale: TIMESCALE });
    phones.push(p);
  }
  const [asha, bilal, chitra] = phones.map((p) => p.page);
  await quickPlay(server, [[phones[0], 3], [phones[1], 1], [phones[2], 2]]);

  // The match opens on its details: players, tickets, prizes.
  await byName(asha, 'DetailsPage').waitFor(visible);
  await byName(asha, 'Prizes').locator('.q-label').first().waitFor(visible);
  await settled(asha);
  await shot(asha, 'details');
  for (const page of [asha, bilal, chitra]) await byName(page, 'DetailsPage').waitFor(hidden);

  // Chitra looks at the prizes and closes them: the banner comes, in its own strip under the match.
  await byName(chitra, 'DetailButton').tap();
  await byName(chitra, 'DetailsPage').waitFor(visible);
  await settled(chitra);  // a tap during the pop-up's entrance would scroll the scene to reach it
  await byName(chitra, 'CloseDetails').tap();
  await chitra.locator('[data-name="SampleBanner"]:visible').waitFor(visible);
  await settled(chitra);
  await shot(chitra, 'banner');

  // Tickets: marked as the numbers come, until one of Asha's has five called numbers.
  let ticket = -1;
  let first = true;
  await until(async () => {
    const counts = await markCalled(asha);
    if (first && counts.some((c) => c >= 2)) {
      first = false;
      await settled(asha);
      await shot(asha, 'tickets-three');
      await settled(chitra);
      await shot(chitra, 'tickets-two');
    }
    ticket = counts.findIndex((c) => c >= 5);
    return ticket >= 0;
  }, 'five called numbers on a ticket', { deadline: 120_000, every: 100 });
  await settled(asha);
  await shot(asha, 'tickets-marked');

  // The board of 90 beside the tickets, on the numbers switch.
  // (On a wide screen the board stands beside the tickets and there is no switch.)
  if (await byName(bilal, 'ShowNumbers').isVisible()) {
    await byName(bilal, 'ShowNumbers').tap();
    await settled(bilal);
    await shot(bilal, 'board');
    await byName(bilal, 'ShowNumbers').tap();
    await settled(bilal);
  }

  // A claim: the panel of one ticket, then early five; everyone sees the winner.
  const winnerShown = (page) =>
    page.waitForFunction(
      () => {
        const panel = document.querySelector('[data-name="WinnerPanel"]');
        return panel && !panel.hidden && panel.textContent.includes('Early Five');
      },
      null,
      { timeout: DEADLINE, polling: 'raf' }
    );
  const winner = winnerShown(chitra);
  const card = tickets(asha).nth(ticket);
  await card.locator('[data-name="ClaimOpener"]').tap();
  await card.locator('[data-name="ClaimPanel"]').waitFor(visible);
  await settled(asha);
  await shot(asha, 'claim-panel');
  await card.locator('[data-name="Early5"]').tap();
  await winner;
  await shot(chitra, 'winner');
  await byName(chitra, 'WinnerPanel').waitFor(hidden);

  // A false claim: Bilal's only ticket claims full house and is out.
  const his = tickets(bilal).first();
  await his.locator('[data-name="ClaimOpener"]').tap();
  await his.locator('[data-name="ClaimPanel"]').waitFor(visible);
  await his.locator('[data-name="ClaimPanel"] .claim-button:visible').last().tap();
  await his.locator('[data-name="Boggie"]').waitFor(visible);
  await settled(bilal);
  await shot(bilal, 'bogey');
  await byName(bilal, 'LosePanel').waitFor(visible);
  await settled(bilal);
  await shot(bilal, 'lose');
  await byName(bilal, 'LosePanel').locator('[data-name="Watch"]').tap();

  // The prize list from the top bar, and a player's claims from the strip.
  await byName(chitra, 'DetailButton').tap();
  await byName(chitra, 'DetailsPage').waitFor(visible);
  await settled(chitra);
  await shot(chitra, 'prizes');
  await byName(chitra, 'CloseDetails').tap();

  // Chitra leaves, asked first: the results name her under those who left.
  await byName(chitra, 'LeaveButton').tap();
  await byName(chitra, 'ExitGamePopup').locator('[data-name="Leave"]').tap();
  await byName(chitra, 'Main_Screen').waitFor(visible);

  // The rest of the numbers, then the results on the phones still in the match.
  for (const page of [asha, bilal]) await byName(page, 'ScoreBoard').waitFor({ state: 'visible', timeout: 200_000 });
  await settled(asha);
  await shot(asha, 'scoreboard');
  // The results as the player who went out on a false claim reads them (results.png).
  await settled(bilal);
  written.push(await screenshot(bilal, sizeArg > 0 ? `results-${width}x${height}` : 'results'));
  const found = await faintTexts(bilal);
  if (found.length) faint.push(`results:\n${describe(found)}`);
  for (const p of phones) await p.context.close();
} finally {
  await browser.close();
  await server.stop();
}
for (const f of written) console.log(f);
if (faint.length) console.log('\nToo faint to read:\n' + faint.join('\n'));
