// The traditional caller in the browser: a phone that chose it plays a quick-play match alone;
// each call shows its words under the strip and asks for that voice's clip of the number.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import {
  DEADLINE,
  LOGGED_IN,
  byName,
  called,
  newPhone,
  openGame,
  quickPlay,
  seedStorage,
  serverAndBrowser,
  until,
} from './harness.mjs';

let server;
let browser;

serverAndBrowser((s, b) => {
  server = s;
  browser = b;
});

const RHYMES = readFileSync(new URL('../../data/CallerRhymes.txt', import.meta.url), 'utf8').split('\n');

test('the traditional caller: the call words show and the voice clip of the number is asked for', async () => {
  const p = await newPhone(browser);
  await seedStorage(p.context, {
    ...LOGGED_IN,
    callerVoice: '1',
    'quorlani.kinds': JSON.stringify(['isGuestUser', 'isLoggedIn', 'callerVoice']),
  });
  const asked = [];
  p.page.on('request', (r) => {
    const m = /\/sounds\/(numbers|traditional|hindi)\/(\d+)\.\w+\.(opus|mp3)$/.exec(new URL(r.url()).pathname);
    if (m) asked.push(`${m[1]}/${m[2]}`);
  });
  await openGame(p.page, server.url, { timescale: 5 });
  await quickPlay(server, [[p, 1]]);
  // The first number lights on the board; its words show under the strip.
  await p.page.waitForFunction(() => document.querySelectorAll('[data-name="Board"] > .has-color').length > 0, null,
    { timeout: DEADLINE });
  await byName(p.page, 'CallWords').waitFor({ state: 'visible', timeout: DEADLINE });
  // The current number and its words, read in one frame once they agree (a call may come meanwhile).
  const number = await (await p.page.waitForFunction((rhymes) => {
    const n = Number(document.querySelector('[data-name="RecentNumbers"] > :first-child')?.textContent);
    const words = document.querySelector('[data-name="CallWords"]')?.textContent ?? '';
    return n >= 1 && n <= 90 && words === rhymes[n - 1] ? n : 0;
  }, RHYMES, { timeout: DEADLINE })).jsonValue();
  assert.ok((await called(p.page)).includes(number));
  // With the board of 90 in front, the words still show with the current number.
  await byName(p.page, 'ShowNumbers').tap();
  await byName(p.page, 'CallWords').waitFor({ state: 'visible', timeout: DEADLINE });
  await until(() => asked.includes(`traditional/${number}`), `the clip traditional/${number}`);
  assert.equal(asked.filter((a) => !a.startsWith('traditional/')).length, 0, `no other voice asked for (${asked})`);
  assert.deepEqual(p.errors, []);
  await p.context.close();
});
