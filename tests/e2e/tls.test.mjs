// `quorlani --cert --key`: the same port serves HTTPS and WSS. A throwaway self-signed certificate
// for 127.0.0.1 is made with the openssl command for this run only.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { DEADLINE, LOGGED_IN, byName, checkPrerequisites, launchBrowser, newPhone, openGame, seedStorage, startServer } from './harness.mjs';

let dir;
let cert;
let key;
let server;
let browser;

before(async () => {
  checkPrerequisites();
  dir = mkdtempSync(path.join(os.tmpdir(), 'quorlani-tls-'));
  cert = path.join(dir, 'cert.pem');
  key = path.join(dir, 'key.pem');
  execFileSync(
    'openssl',
    ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '1',
     '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', key, '-out', cert],
    { stdio: 'ignore' }
  );
  server = await startServer({ args: ['--cert', cert, '--key', key] });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

// GET over TLS, trusting only the certificate of this run.
function get(url) {
  return new Promise((resolve, reject) => {
    const req = https.get(url, { ca: readFileSync(cert), timeout: DEADLINE }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (c) => (body += c));
      res.on('end', () => resolve({ status: res.statusCode, body }));
    });
    req.on('timeout', () => req.destroy(new Error(`no answer from ${url}`)));
    req.on('error', reject);
  });
}

test('HTTPS and WSS on one port: /healthz, the client, and its room service connection', async () => {
  assert.match(server.url, /^https:\/\/127\.0\.0\.1:\d+\/$/);
  assert.equal(server.service, `wss://127.0.0.1:${server.port}/ws`);
  assert.deepEqual(await get(server.url + 'healthz'), { status: 200, body: 'ok\n' });

  // The page over HTTPS connects back over WSS by itself.
  const { context, page, errors } = await newPhone(browser, { ignoreHTTPSErrors: true });
  await seedStorage(context, LOGGED_IN);
  const sockets = [];
  page.on('websocket', (ws) => sockets.push(ws.url()));
  await openGame(page, server.url);
  await page.waitForFunction(() => document.body.dataset.service === 'connected', null, { timeout: DEADLINE });
  await byName(page, 'Main_Screen').waitFor({ state: 'visible', timeout: DEADLINE });
  assert.deepEqual(sockets, [server.service]);
  assert.deepEqual(errors, []);
  await context.close();
});
