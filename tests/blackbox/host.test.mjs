// The host's contract, seen from outside: who may call, what is served,
// pushes on the event stream, and a clean, prompt end.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { start } from './harness.mjs';
import { olderUserFolder } from './older_release.mjs';

// Sends bytes as they are (no client-side fixing of the request) and
// resolves with the raw answer and how long it took.
function rawExchange(port, bytes, timeoutMs = 3000) {
  return new Promise((resolve, reject) => {
    const t0 = Date.now();
    const sock = net.connect(port, '127.0.0.1', () => sock.write(bytes));
    let out = '';
    sock.setEncoding('utf8');
    sock.on('data', (d) => {
      out += d;
      // One answer is enough: stop at the end of its body.
      const m = out.match(/\r\n\r\n/);
      const len = out.match(/content-length:\s*(\d+)/i);
      if (m && len && out.length >= m.index + 4 + Number(len[1])) sock.destroy();
    });
    sock.on('close', () => resolve({ text: out, ms: Date.now() - t0, status: Number(out.split(' ')[1]) }));
    sock.on('error', reject);
    sock.setTimeout(timeoutMs, () => sock.destroy());
  });
}

describe('host contract', () => {
  let app;
  before(async () => {
    app = await start();
  });
  after(async () => {
    await app?.stop();
  });

  test('refuses calls without the token, with a foreign Host or a foreign Origin, and changes nothing', async () => {
    const save = JSON.stringify(['C:\\Games\\StarCitizen\\LIVE']);
    const post = { method: 'POST', headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(save) }, body: save };
    const cases = [
      ['no token', { ...post, token: false }],
      ['wrong token', { ...post, headers: { ...post.headers, 'X-Hoardex-Token': 'a'.repeat(app.token.length) } }],
      ['token in the query of a call', { ...post, token: false, path: `/api/eel_save_source?token=${app.token}` }],
      ['foreign Host', { ...post, headers: { ...post.headers, Host: `evil.example:${app.port}` } }],
      ['other port in Host', { ...post, headers: { ...post.headers, Host: `127.0.0.1:${app.port + 1}` } }],
      ['foreign Origin', { ...post, headers: { ...post.headers, Origin: 'http://evil.example' } }],
      ['null Origin', { ...post, headers: { ...post.headers, Origin: 'null' } }],
      ['Origin of another port', { ...post, headers: { ...post.headers, Origin: `http://127.0.0.1:${app.port + 1}` } }],
    ];
    for (const [name, opts] of cases) {
      const r = await app.request(opts.path ?? '/api/eel_save_source', opts);
      assert.equal(r.status, 403, name);
      assert.equal(r.headers['access-control-allow-origin'], undefined, name);
    }
    assert.equal(fs.existsSync(path.join(app.userDir, 'settings.ini')), false, 'a refused call wrote settings.ini');
    assert.equal(await app.call('eel_get_source'), '');

    // The stream needs the token too.
    const ev = await app.request('/events?window=main', { token: false });
    assert.equal(ev.status, 403);
    const evForeign = await app.request(`/events?window=main&token=${app.token}`, { token: false, headers: { Host: `localhost.evil:${app.port}` } });
    assert.equal(evForeign.status, 403);
  });

  test('a call with our own origin answers, and every answer carries the CSP', async () => {
    const r = await app.request('/api/load_options_page', {
      method: 'POST',
      headers: { Origin: app.base, 'Content-Type': 'application/json', 'Content-Length': 2 },
      body: '[]',
    });
    assert.equal(r.status, 200);
    assert.deepEqual(JSON.parse(r.text), { result: { source: '' } });
    assert.match(r.headers['content-security-policy'], /default-src 'self'/);
    assert.doesNotMatch(r.headers['content-security-policy'], /unsafe-inline|unsafe-eval/);
    const missing = await app.request('/no-such-page.html');
    assert.equal(missing.status, 404);
    assert.match(missing.headers['content-security-policy'], /default-src 'self'/);
  });

  test('unknown operations and bad arguments are 404 and 400', async () => {
    await assert.rejects(app.call('no_such_operation'), (e) => e.status === 404);
    await assert.rejects(app.call('eel_save_source'), (e) => e.status === 400);
    const bad = await app.request('/api/eel_get_source', { method: 'POST', headers: { 'Content-Length': 3 }, body: '{x}' });
    assert.equal(bad.status, 400);
  });

  test('path traversal is refused, plain and encoded', async () => {
    const secret = 'settings-must-not-leak';
    fs.writeFileSync(path.join(app.userDir, 'settings.ini'), `[settings]\nnote = ${secret}\n`);
    const paths = [
      '/../database/VERSION',
      '/../../../../etc/passwd',
      '/%2e%2e/%2e%2e/%2e%2e/etc/passwd',
      '/..%2f..%2f..%2fetc%2fpasswd',
      '/%2E%2E%5C%2E%2E%5Cetc%5Cpasswd',
      '//etc/passwd',
      `/${app.userDir}/settings.ini`,
      `/%2F${encodeURIComponent(app.userDir.slice(1))}%2Fsettings.ini`,
    ];
    for (const p of paths) {
      const r = await rawExchange(app.port, `GET ${p} HTTP/1.1\r\nHost: 127.0.0.1:${app.port}\r\nConnection: close\r\n\r\n`);
      assert.ok(r.status === 403 || r.status === 404, `${p} answered ${r.status}`);
      assert.doesNotMatch(r.text, /root:|settings-must-not-leak/, p);
    }
    fs.rmSync(path.join(app.userDir, 'settings.ini'));
  });

  test('an empty POST without Content-Length answers promptly', async () => {
    const r = await rawExchange(app.port, `POST /api/eel_get_source HTTP/1.1\r\nHost: 127.0.0.1:${app.port}\r\nX-Hoardex-Token: ${app.token}\r\n\r\n`, 4000);
    assert.equal(r.status, 200, r.text);
    assert.ok(r.ms < 1000, `took ${r.ms} ms`);
    assert.match(r.text, /\{"result":""\}/);
  });

  test('opening the main stream is the page load', async () => {
    const ev = app.events('main');
    await ev.opened;
    await app.waitForLine('[BRIDGE] Window loaded — evaluate_js enabled.', 3000);
    ev.close();
    const wrong = await app.request('/events?window=side');
    assert.equal(wrong.status, 400);
  });
});

describe('pushes', () => {
  test('work queued before the page loads arrives once, on the first stream only', async () => {
    // A start on an older release's database applies the payload and queues
    // the restart dialog until the page loads: a real push through bridge and host.
    const appdata = olderUserFolder();
    const app = await start({ appdata });
    try {
      const dialog = 'showPatchRestartDialog();';
      const first = app.events('main');
      await first.opened;
      const deadline = Date.now() + 10000;
      while (!first.texts.includes(dialog) && Date.now() < deadline) await first.next(deadline - Date.now());
      await new Promise((r) => setTimeout(r, 300));
      assert.equal(first.texts.filter((t) => t === dialog).length, 1);
      first.close();
      const reload = app.events('main');
      await reload.opened;
      await new Promise((r) => setTimeout(r, 700));
      assert.equal(reload.texts.includes(dialog), false);
    } finally {
      assert.equal((await app.stop()).code, 0);
      fs.rmSync(appdata, { recursive: true, force: true });
    }
  });
});

describe('game folder over HTTP', () => {
  test('a configured folder with a Game.log is reported and can be changed', async () => {
    const app = await start({ gameLog: '<2026-01-01T00:00:00.000Z> made-up line\n' });
    try {
      assert.deepEqual(await app.call('eel_check_log_exists'), { exists: true });
      assert.equal(await app.call('eel_get_source'), app.gameDir);
      assert.deepEqual(await app.call('load_options_page'), { source: app.gameDir });
      const refused = await app.call('eel_save_source', 'C:\\Games\\StarCitizen\\PTU');
      assert.deepEqual(refused, { ok: false, error: 'Path must end with \\StarCitizen\\LIVE or \\StarCitizen\\HOTFIX' });
      assert.equal(await app.call('eel_get_source'), app.gameDir);
      assert.deepEqual(await app.call('eel_save_source', 'D:/RSI/StarCitizen/hotfix  '), { ok: true, monitoring: 'restarted' });
      assert.equal(await app.call('eel_get_source'), 'D:/RSI/StarCitizen/hotfix');
      assert.deepEqual(await app.call('eel_check_log_exists'), { exists: false });
      assert.match(fs.readFileSync(path.join(app.userDir, 'settings.ini'), 'utf8'), /source = D:\/RSI\/StarCitizen\/hotfix\n/);
    } finally {
      const r = await app.stop();
      assert.equal(r.code, 0);
    }
  });
});

describe('program end', () => {
  test('SIGTERM with both streams open ends with status 0 within 2 s', async () => {
    const app = await start();
    const main = app.events('main');
    const overlay = app.events('overlay');
    await Promise.all([main.opened, overlay.opened]);
    const r = await app.stop({ signal: 'SIGTERM' });
    assert.equal(r.code, 0);
    assert.equal(r.signal, null);
    assert.ok(r.ms < 2000, `took ${r.ms} ms`);
  });

  test('SIGINT ends with status 0 too', async () => {
    const app = await start();
    const r = await app.stop({ signal: 'SIGINT' });
    assert.equal(r.code, 0);
    assert.ok(r.ms < 2000, `took ${r.ms} ms`);
  });
});

describe('window', () => {
  test('a launched window that closes its page ends the program with status 0', async () => {
    // A stand-in browser: records its arguments, holds the main stream for a
    // moment as a page would, then goes away.
    const bin = fs.mkdtempSync(path.join(os.tmpdir(), 'hoardex-fakebrowser-'));
    const argsFile = path.join(bin, 'args');
    fs.writeFileSync(
      path.join(bin, 'chromium'),
      `#!/usr/bin/env node
const fs = require('fs');
const http = require('http');
fs.appendFileSync(${JSON.stringify(argsFile)}, process.argv.slice(2).join('\\n') + '\\n');
const url = new URL(process.argv[2].slice('--app='.length));
const path = '/events?window=main&token=' + url.searchParams.get('token');
http.get({ host: url.hostname, port: url.port, path }, (res) => {
  res.resume();
  setTimeout(() => process.exit(0), 1000);
});
`,
      { mode: 0o755 },
    );
    const app = await start({ env: { DISPLAY: ':hoardex-test', PATH: `${bin}:${process.env.PATH}` } });
    try {
      await app.waitForLine('[BRIDGE] Window loaded — evaluate_js enabled.', 5000);
      const ended = await Promise.race([app.exited, new Promise((r) => setTimeout(() => r('timeout'), 10000))]);
      assert.deepEqual(ended, { code: 0, signal: null });
      assert.ok(app.stdoutLines().includes('[HOST] Main window closed.'));
      assert.equal(fs.readFileSync(argsFile, 'utf8'), `--app=${app.mainUrl}\n--window-size=1500,1000\n`);
    } finally {
      await app.stop();
      fs.rmSync(bin, { recursive: true, force: true });
    }
  });
});
