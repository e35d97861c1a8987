// How the client reaches a phone: compressed copies, content-hashed names kept for a year, the
// rest revalidated (304), byte ranges; the service worker downloads nothing a second time; an
// installed game opens offline and says there is no connection; a new version reaches it on the
// next start. The page is opened through a proxy that counts what goes over the wire.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { cpSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {
  DEADLINE,
  byName,
  checkPrerequisites,
  config,
  launchBrowser,
  newPhone,
  openGame,
  screenshot,
  startServer,
  until,
} from './harness.mjs';
import { startWireProxy } from './wire.mjs';

let server;
let browser;
let copy; // a copy of the built client, which the update test changes

before(async () => {
  checkPrerequisites();
  copy = mkdtempSync(path.join(os.tmpdir(), 'quorlani-client-'));
  cpSync(config.client, copy, { recursive: true });
  server = await startServer({ args: ['--static', copy] });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
  if (copy) rmSync(copy, { recursive: true, force: true });
});

const visible = { state: 'visible', timeout: DEADLINE };

// One request with the headers given; the body as sent (never decoded).
function get(url, headers = {}) {
  const { hostname, port, pathname, search } = new URL(url);
  return getPath(hostname, port, pathname + search, headers);
}

// The path exactly as given (a URL would resolve its dot segments).
function getPath(hostname, port, path, headers = {}) {
  return new Promise((resolve, reject) => {
    const req = http.get({ hostname, port, path, headers }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    req.on('error', reject);
    req.setTimeout(DEADLINE, () => req.destroy(new Error('no answer for ' + path)));
  });
}

const hashOf = (bytes) => createHash('sha256').update(bytes).digest('hex').slice(0, 16);
const YEAR = 'public, max-age=31536000, immutable';

// The page names the styles by their hashes, and its script (boot.js, inside it) the program
// and clips.
function builtNames() {
  const page = readFileSync(path.join(copy, 'index.html'), 'utf8');
  assert.doesNotMatch(page, /<script src=/, 'the first script is inside the page');
  const styles = [...page.matchAll(/href="([\w-]+\.[0-9a-f]{16}\.css)"/g)].map((m) => m[1]);
  const list = /var FILES = \{([^}]*)\}/.exec(page)[1];
  const files = Object.fromEntries([...list.matchAll(/(\w+): '([^']+)'/g)].map((m) => [m[1], m[2]]));
  return { styles, ...files };
}

test('hashed names, compressed copies, a year for hashed files, 304 for the rest, ranges for clips', async () => {
  const names = builtNames();
  assert.ok(names.styles.length >= 1);
  const sounds = JSON.parse(readFileSync(path.join(copy, names.sounds), 'utf8'));
  const clip = 'sounds/' + sounds['numbers/42'].opus;
  assert.match(sounds['numbers/42'].mp3, /^numbers\/42\.[0-9a-f]{16}\.mp3$/);

  for (const file of [names.js, names.wasm, ...names.styles, names.sounds, clip]) {
    // Each name carries the hash of its bytes.
    const bytes = readFileSync(path.join(copy, file));
    assert.equal(/\.([0-9a-f]{16})\.\w+$/.exec(file)[1], hashOf(bytes), file);
    const res = await get(server.url + file, { 'accept-encoding': 'gzip, deflate, br' });
    assert.equal(res.status, 200, file);
    assert.equal(res.headers['cache-control'], YEAR, file);
    assert.match(res.headers.etag, /^"[^"]+"$/, file);
  }

  // The program: brotli when accepted, gzip otherwise, itself for neither; a tag for each.
  const tags = new Set();
  const wasm = readFileSync(path.join(copy, names.wasm));
  for (const [accept, encoding] of [['gzip, deflate, br', 'br'], ['gzip', 'gzip'], ['identity', undefined]]) {
    const res = await get(server.url + names.wasm, { 'accept-encoding': accept });
    assert.equal(res.headers['content-encoding'], encoding, accept);
    assert.equal(res.headers.vary, 'Accept-Encoding');
    assert.equal(res.headers['content-type'], 'application/wasm');
    if (!encoding) assert.ok(res.body.equals(wasm));
    else assert.ok(res.body.length < wasm.length / 2, `${encoding}: ${res.body.length} of ${wasm.length}`);
    tags.add(res.headers.etag);
    const again = await get(server.url + names.wasm, { 'accept-encoding': accept, 'if-none-match': res.headers.etag });
    assert.equal(again.status, 304, accept);
    assert.equal(again.body.length, 0);
  }
  assert.equal(tags.size, 3);

  // The page, the worker and the manifest keep their names and are asked about on every visit.
  for (const file of ['', 'sw.js', 'manifest.webmanifest']) {
    const res = await get(server.url + file, { 'accept-encoding': 'br' });
    assert.equal(res.status, 200, file);
    assert.equal(res.headers['cache-control'], 'no-cache', file);
    const again = await get(server.url + file, { 'accept-encoding': 'br', 'if-none-match': res.headers.etag });
    assert.equal(again.status, 304, file);
  }

  // Ranges of a clip, as a media element asks.
  const bytes = readFileSync(path.join(copy, clip));
  const part = await get(server.url + clip, { range: 'bytes=4-99' });
  assert.equal(part.status, 206);
  assert.equal(part.headers['content-range'], `bytes 4-99/${bytes.length}`);
  assert.ok(part.body.equals(bytes.subarray(4, 100)));
  assert.equal((await get(server.url + clip, { range: `bytes=${bytes.length}-` })).status, 416);

  // Nothing outside the client's folder.
  for (const target of ['/../etc/passwd', '/%2e%2e/%2e%2e/etc/passwd', '/sounds/..%2f..%2fsecret'])
    assert.equal((await getPath('127.0.0.1', server.port, target)).status, 400, target);
});

// Waits until the phone's page is controlled by a worker that is done installing.
async function controlled(page) {
  await page.evaluate(async () => {
    await navigator.serviceWorker.ready;
    if (!navigator.serviceWorker.controller)
      await new Promise((resolve) => navigator.serviceWorker.addEventListener('controllerchange', resolve, { once: true }));
  });
}

test('a first visit downloads each file once, the service worker included; a return visit downloads nothing', async () => {
  const wire = await startWireProxy(server.port);
  try {
    const { context, page, errors } = await newPhone(browser);
    // The address an installed game starts at (a query would make the page's address another
    // than the one the worker keeps it under: one more small download).
    await page.goto(wire.url);
    await byName(page, 'LoginScreen').waitFor(visible);
    await controlled(page);
    const cached = () => page.evaluate(async () => (await caches.keys()).length);
    await until(async () => (await cached()) >= 1, 'the worker’s cache');
    const files = wire.requests.filter((r) => !/^\/(ws|healthz)\b/.test(r.path));
    const paths = files.map((r) => r.path.replace(/\?.*$/, ''));
    assert.deepEqual(
      paths.filter((p, i) => paths.indexOf(p) !== i),
      [],
      'asked twice: ' + paths.join(' ')
    );
    assert.ok(paths.some((p) => /\/quorlani\.[0-9a-f]{16}\.wasm$/.test(p)));
    assert.ok(files.every((r) => r.status === 200), JSON.stringify(files));

    // The next start: everything from the worker; only the worker's own check goes out.
    wire.reset();
    await page.reload();
    await byName(page, 'LoginScreen').waitFor(visible);
    const again = wire.requests.filter((r) => !/^\/(ws|healthz)\b/.test(r.path)).map((r) => r.path);
    assert.ok(again.every((p) => p === '/sw.js'), again.join(' '));
    assert.deepEqual(errors, []);
    await context.close();
  } finally {
    await wire.stop();
  }
});

test('the game is installable; installed, it opens without a network and says there is no connection', async () => {
  const { context, page, errors } = await newPhone(browser);
  await openGame(page, server.url);
  await byName(page, 'LoginScreen').waitFor(visible);
  await controlled(page);
  const cdp = await context.newCDPSession(page);
  const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
  // (A test's browser context is an incognito one, which no browser installs from.)
  assert.deepEqual(installabilityErrors.filter((e) => e.errorId !== 'in-incognito'), []);
  const { url, errors: manifestErrors } = await cdp.send('Page.getAppManifest');
  assert.match(url, /\/manifest\.webmanifest$/);
  assert.deepEqual(manifestErrors, []);
  await cdp.detach();
  await context.setOffline(true);
  await page.reload();
  await byName(page, 'LoginScreen').waitFor(visible); // from the worker (client.test.mjs checks it)
  await page.locator('#service-down').waitFor(visible);
  assert.equal(await page.locator('#service-down-title').innerText(), 'No connection');
  assert.match(await page.locator('#service-down-reason').innerText(), /offline/);
  await screenshot(page, 'page-offline');
  // Back online, it tries again by itself.
  await context.setOffline(false);
  await page.locator('#service-down').waitFor({ state: 'hidden', timeout: DEADLINE });
  assert.deepEqual(errors, []);
  await context.close();
});

test('a new version reaches an installed game on its next start, never while it runs', async () => {
  const { context, page, errors } = await newPhone(browser);
  await openGame(page, server.url);
  await byName(page, 'LoginScreen').waitFor(visible);
  await controlled(page);
  const cacheNames = () => page.evaluate(async () => (await caches.keys()).filter((n) => n !== 'quorlani-sounds'));
  const [before] = await cacheNames();

  // A new build goes out: a new worker (its version changes; the files it lists stay valid).
  const worker = path.join(copy, 'sw.js');
  const text = readFileSync(worker, 'utf8');
  const version = /const VERSION = '([0-9a-f]+)'/.exec(text)[1];
  const next = version.split('').reverse().join('');
  for (const f of readdirSync(copy)) if (/^sw\.js\.(br|gz)$/.test(f)) rmSync(path.join(copy, f));
  writeFileSync(worker, text.replace(`'${version}'`, `'${next}'`));
  try {
    // While the game runs the new worker only waits.
    await page.evaluate(async () => (await navigator.serviceWorker.getRegistration()).update());
    await until(
      () => page.evaluate(async () => !!(await navigator.serviceWorker.getRegistration()).waiting),
      'the new worker, installed and waiting'
    );
    await page.evaluate(() => (window.sameStart = true));
    assert.ok((await cacheNames()).includes(before));
    assert.equal(await page.locator('#update-notice').isVisible(), false);
    assert.equal(await page.evaluate(() => window.sameStart), true); // not reloaded meanwhile

    // The next start lets it in, reloads as the new version and says so.
    await page.reload();
    await page.locator('#update-notice').waitFor(visible);
    await byName(page, 'LoginScreen').waitFor(visible);
    await until(async () => (await cacheNames()).join() === `quorlani-${next}`, 'the new version’s cache only');
    await screenshot(page, 'page-updated');
    await page.locator('#update-notice-ok').tap();
    await page.locator('#update-notice').waitFor({ state: 'hidden', timeout: DEADLINE });
    assert.deepEqual(errors, []);
  } finally {
    writeFileSync(worker, text);
    await context.close();
  }
});
