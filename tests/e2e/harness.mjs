// What the browser tests share: the real `quorlani` serving the built client, Debian's Chromium
// driven by playwright-core, phones emulated at 390 × 844 with touch, and screenshots saved under
// tests/e2e/artifacts/. Every wait has a deadline; nothing sleeps.
import { spawn, execFileSync } from 'node:child_process';
import { after, before } from 'node:test';
import { existsSync, mkdirSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');

function onPath(name) {
  try {
    return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim() || null;
  } catch {
    return null;
  }
}

export const config = {
  server: process.env.QUORLANI_SERVER || path.join(root, 'build/native-debug/server/quorlani'),
  client: process.env.QUORLANI_CLIENT || path.join(root, 'build/web/client'),
  chromium: process.env.QUORLANI_CHROMIUM || onPath('chromium') || '/usr/bin/chromium',
  artifacts: process.env.QUORLANI_ARTIFACTS || path.join(here, 'artifacts'),
};

export const PHONE = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, hasTouch: true, isMobile: true };

// How long a step may take before the test fails; generous for a loaded CI machine.
export const DEADLINE = 20_000;

export function checkPrerequisites() {
  const missing = [];
  if (!existsSync(config.server)) missing.push(`the room service at ${config.server} (cmake --build --preset native-debug)`);
  if (!existsSync(path.join(config.client, 'sw.js')))
    missing.push(`the browser client in ${config.client} (cmake --preset web && cmake --build --preset web)`);
  if (!existsSync(config.chromium)) missing.push(`Chromium at ${config.chromium} (apt-get install chromium)`);
  if (missing.length) throw new Error('The browser tests need ' + missing.join('; '));
}

// Starts `quorlani --port <port> --static <client> <args>` (port 0: one the system picks) and
// resolves with its address once it prints it: { url, port, service (its /ws address), stop }.
// Bots are off unless a test asks for them (`--bots N`), so that a phone alone plays alone.
export function startServer({ port = 0, args = [] } = {}) {
  return new Promise((resolve, reject) => {
    const bots = args.includes('--bots') ? [] : ['--bots', '0'];
    const child = spawn(config.server, ['--port', String(port), '--static', config.client, ...bots, ...args], {
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let out = '';
    let err = '';
    const timer = setTimeout(() => {
      child.kill('SIGTERM');
      reject(new Error(`quorlani printed no address within ${DEADLINE} ms:\n${out}${err}`));
    }, DEADLINE);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = /Quorlani is running: open (https?:\/\/\S+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        const url = m[1].endsWith('/') ? m[1] : m[1] + '/';
        const address = new URL(url);
        resolve({
          url,
          port: Number(address.port),
          service: `${address.protocol === 'https:' ? 'wss' : 'ws'}://${address.host}/ws`,
          stop: () =>
            new Promise((done) => {
              if (child.exitCode !== null) return done();
              child.once('exit', () => done());
              child.kill('SIGTERM');
            }),
        });
      }
    });
    child.stderr.on('data', (chunk) => (err += chunk));
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`quorlani exited (${code}) before it printed its address:\n${out}${err}`));
    });
  });
}

export function launchBrowser() {
  return chromium.launch({
    executablePath: config.chromium,
    args: [
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

// A phone: its own browser context (storage, service worker, cookies), so several players never
// share anything. Uncaught page errors are collected for the test to check.
export async function newPhone(browser, options = {}) {
  const context = await browser.newContext({ ...PHONE, ...options });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => {
    if (m.type() === 'error') console.log(`[page console] ${m.text()}`);
  });
  return { context, page, errors };
}

// Leaves values in the phone's localStorage as an earlier visit would have, before the page's
// first script runs (once: a reload finds what the game itself kept).
export async function seedStorage(context, values) {
  await context.addInitScript((entries) => {
    if (sessionStorage.getItem('seeded')) return;
    sessionStorage.setItem('seeded', '1');
    for (const [k, v] of entries) localStorage.setItem(k, v);
  }, Object.entries(values));
}

// A phone that logged in as a guest on an earlier visit (integers listed in the kind record).
export const LOGGED_IN = {
  isAppInstalled: 'true',
  isLoggedIn: '1',
  isGuestUser: '1',
  Username: 'Asha',
  coins: '12345',
  'quorlani.kinds': JSON.stringify(['isGuestUser', 'isLoggedIn']),
};

// Opens the game (every test runs time 20 × faster) and waits for the first frames to be drawn.
// `service` names another room service than the page's own (ws://127.0.0.1:port/ws).
export async function openGame(page, url, { timescale = 20, service } = {}) {
  const query = `?timescale=${timescale}` + (service ? `&service=${encodeURIComponent(service)}` : '');
  await page.goto(url + query);
  await waitForFrames(page, 1);
}

// A loopback port that nothing listens on (the system's pick, let go at once).
export function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

export async function frames(page) {
  return Number(await page.getAttribute('body', 'data-frames')) || 0;
}

// Resolves once the frame loop has run past `count` frames.
export async function waitForFrames(page, count) {
  await page.waitForFunction((n) => Number(document.body.dataset.frames || 0) >= n, count, { timeout: DEADLINE });
}

export function byName(page, name) {
  return page.locator(`[data-name="${name}"]`);
}

export async function screenshot(page, name) {
  mkdirSync(config.artifacts, { recursive: true });
  const file = path.join(config.artifacts, `${name}.png`);
  await page.screenshot({ path: file, animations: 'disabled' });
  return file;
}

// One value of the service's /metrics (a gauge or counter without labels).
export async function metric(server, name) {
  const text = await (await fetch(server.url + 'metrics')).text();
  const m = new RegExp(`^${name} (\\S+)$`, 'm').exec(text);
  return m ? Number(m[1]) : NaN;
}

// Resolves once `check()` is true, polling every `every` ms; fails at the deadline.
export async function until(check, what, { deadline = DEADLINE, every = 50 } = {}) {
  const end = Date.now() + deadline;
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, every));
  }
}

// Phones on the main screen, each with the tickets it wants ([{ page }, tickets] pairs), go into
// one quick-play match: the first confirms; once the service holds its room the others join it.
// Resolves when every phone shows the match. The first phone's room stays open for 10 s of game
// time after its confirm (2 s at a time scale of 5): every other phone is already at its confirm
// button then, so one tap each lands well inside it. A phone that confirmed later would find no
// open room and make a match of its own.
export async function quickPlay(server, entries) {
  const visible = { state: 'visible', timeout: DEADLINE };
  for (const [{ page }, tickets] of entries) {
    await byName(page, 'Main_Screen').waitFor(visible);
    await byName(page, 'QuickPlayButton').first().tap();
    await byName(page, `Ticket${tickets}`).first().tap();
    await byName(page, 'ConfirmButton').first().waitFor(visible);
  }
  const inRooms = await metric(server, 'quorlani_players_in_rooms');
  await byName(entries[0][0].page, 'ConfirmButton').first().tap();
  await until(async () => (await metric(server, 'quorlani_players_in_rooms')) > inRooms, 'the first quick-play room');
  await Promise.all(entries.slice(1).map(([{ page }]) => byName(page, 'ConfirmButton').first().tap()));
  await Promise.all(entries.map(([{ page }]) => byName(page, 'Game').waitFor(visible)));
}

// One room service and one browser for a test file: started before its tests, stopped after them.
export function serverAndBrowser(ready) {
  let server;
  let browser;
  before(async () => {
    checkPrerequisites();
    server = await startServer();
    browser = await launchBrowser();
    ready(server, browser);
  });
  after(async () => {
    await browser?.close();
    await server?.stop();
  });
}

// The numbers lit on the phone's board of 90.
export function called(page) {
  return page.$$eval('[data-name="Board"] > .has-color', (cells) => cells.map((c) => Number(c.textContent)));
}

// Taps every called number of the phone's tickets that is not marked yet; returns, per ticket,
// how many marked numbers have been called. One look at the page per round and a tap only where one
// is due, so that a slow machine keeps up with the calls.
export async function markCalled(page) {
  const { counts, todo } = await page.evaluate(() => {
    const called = new Set([...document.querySelectorAll('[data-name="Board"] > .has-color')].map((c) => Number(c.textContent)));
    const out = { counts: [], todo: [] };
    [...document.querySelectorAll('[data-name="TicketArea"] > [data-name="Ticket"]')].forEach((ticket, t) => {
      let marked = 0;
      for (const cell of ticket.querySelectorAll('[data-name^="Cell "]')) {
        const n = Number(cell.textContent.trim());
        if (!n || !called.has(n)) continue;
        if (!cell.querySelector('[data-name="Mark"]').checkVisibility({ visibilityProperty: true })) out.todo.push([t, cell.dataset.name]);
        marked++;
      }
      out.counts.push(marked);
    });
    return out;
  });
  const tickets = page.locator('[data-name="TicketArea"] > [data-name="Ticket"]');
  for (const [t, name] of todo) {
    const cell = tickets.nth(t).locator(`[data-name="${name}"]`);
    await cell.tap();
    await cell.locator('[data-name="Mark"]').waitFor({ state: 'visible', timeout: DEADLINE });
  }
  return counts;
}
