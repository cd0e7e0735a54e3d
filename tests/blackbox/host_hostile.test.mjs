// The host under hostile local clients: requests too deep, too large, too
// slow or too many. Each attack is bounded in count and time, on 127.0.0.1.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import zlib from 'node:zlib';
import { after, before, describe, test } from 'node:test';
import { start } from './harness.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Writes the request (a string, a Buffer or a list of them, written in turn)
// and resolves with the first answer's status and text, how long it took and
// whether the server closed the connection. Write failures (the server
// stopped reading) are part of the answer, not an error.
function exchange(port, parts, { timeoutMs = 10000 } = {}) {
  return new Promise((resolve) => {
    const t0 = Date.now();
    const sock = net.connect(port, '127.0.0.1');
    const chunks = [];
    let done = false;
    const finish = (closed) => {
      if (done) return;
      done = true;
      sock.destroy();
      const text = Buffer.concat(chunks).toString('latin1');
      resolve({ status: Number(text.split(' ')[1]) || 0, text, ms: Date.now() - t0, closed });
    };
    sock.on('connect', async () => {
      for (const p of Array.isArray(parts) ? parts : [parts]) {
        if (done || sock.destroyed) return;
        if (!sock.write(p)) {
          await new Promise((r) => {
            const go = () => {
              sock.off('drain', go);
              sock.off('close', go);
              r();
            };
            sock.on('drain', go);
            sock.on('close', go);
          });
        }
      }
    });
    sock.on('data', (d) => {
      chunks.push(d);
      const text = Buffer.concat(chunks).toString('latin1');
      const head = text.indexOf('\r\n\r\n');
      const len = text.match(/content-length:\s*(\d+)/i);
      if (head >= 0 && len && text.length >= head + 4 + Number(len[1])) finish(false);
    });
    sock.on('error', () => {});
    sock.on('close', () => finish(true));
    sock.setTimeout(timeoutMs, () => finish(false));
  });
}

function rssKb(pid) {
  const m = fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s*(\d+)/);
  return Number(m[1]);
}

describe('hostile requests', () => {
  let app;
  let host;
  let tok;
  before(async () => {
    app = await start();
    host = `Host: 127.0.0.1:${app.port}\r\n`;
    tok = `X-Hoardex-Token: ${app.token}\r\n`;
  });
  after(async () => {
    await app?.stop();
  });
  const post = (op, body, extra = '') =>
    `POST /api/${op} HTTP/1.1\r\n${host}${tok}${extra}Content-Length: ${Buffer.byteLength(body)}\r\nConnection: close\r\n\r\n${body}`;

  test('a body nested a hundred thousand deep is refused, and the program goes on', async () => {
    const deep = '['.repeat(100000) + ']'.repeat(100000);
    for (const op of ['eel_get_source', 'eel_save_source', 'no_such_operation']) {
      const r = await exchange(app.port, post(op, deep));
      assert.equal(r.status, 400, `${op}: ${r.text.slice(0, 200)}`);
      assert.match(r.text, /nested deeper than 400/);
    }
    assert.equal(await app.call('eel_get_source'), '');
  });

  test('two Host lines or an empty Origin are refused', async () => {
    const cases = [
      ['two Host lines', post('eel_save_source', '["C:\\\\x"]', host)],
      ['a second, empty Host', post('eel_save_source', '["C:\\\\x"]', 'Host:\r\n')],
      ['an empty Origin', post('eel_save_source', '["C:\\\\x"]', 'Origin:\r\n')],
      ['a blank Origin', post('eel_save_source', '["C:\\\\x"]', 'Origin:   \r\n')],
      ['an empty Origin on a page', `GET /index.html HTTP/1.1\r\n${host}Origin:\r\nConnection: close\r\n\r\n`],
    ];
    for (const [name, bytes] of cases) {
      const r = await exchange(app.port, bytes);
      assert.equal(r.status, 403, name);
    }
    assert.equal(await app.call('eel_get_source'), '');
  });

  test('bodies stay under 32 MiB however framed; compressed bodies are refused', async () => {
    const pid = app.proc.pid;
    const before = rssKb(pid);
    // 512 MiB of zeros inflate from about half a megabyte.
    const bomb = zlib.gzipSync(Buffer.alloc(512 << 20), { level: 9 });
    for (const enc of ['gzip', 'deflate', 'br', 'x-unknown']) {
      const head = `POST /api/eel_get_source HTTP/1.1\r\n${host}${tok}Content-Encoding: ${enc}\r\nContent-Length: ${bomb.length}\r\nConnection: close\r\n\r\n`;
      const r = await exchange(app.port, [head, bomb]);
      assert.equal(r.status, 415, enc);
    }
    // 40 MiB in 1 MiB chunks: refused once 32 MiB arrived.
    const mib = Buffer.alloc(1 << 20, 0x20);
    const chunk = Buffer.concat([Buffer.from('100000\r\n'), mib, Buffer.from('\r\n')]);
    const chunked = [`POST /api/eel_get_source HTTP/1.1\r\n${host}${tok}Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n`];
    for (let i = 0; i < 40; i++) chunked.push(chunk);
    chunked.push('0\r\n\r\n');
    const big = await exchange(app.port, chunked);
    assert.equal(big.status, 413, big.text.slice(0, 200));
    // Within 32 MiB a chunked call is answered as any other.
    const small = await exchange(app.port, [
      `POST /api/eel_get_source HTTP/1.1\r\n${host}${tok}Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n`,
      '1\r\n[\r\n1\r\n]\r\n0\r\n\r\n',
    ]);
    assert.equal(small.status, 200, small.text);
    assert.match(small.text, /\{"result":""\}/);
    const grown = (rssKb(pid) - before) / 1024;
    assert.ok(grown < 200, `memory grew by ${grown.toFixed(0)} MiB`);
  });

  test('heads are bounded in size and line count', async () => {
    const pid = app.proc.pid;
    const before = rssKb(pid);
    const line = 'X-Filler: ' + 'a'.repeat(1000) + '\r\n';
    const cases = [
      ['20 MB of headers', [`GET /index.html HTTP/1.1\r\n${host}`, ...Array(20).fill(line.repeat(1000)), '\r\n']],
      ['200 short header lines', `GET /index.html HTTP/1.1\r\n${host}${'A: b\r\n'.repeat(200)}\r\n`],
      ['one 60 KB header line', `GET /index.html HTTP/1.1\r\n${host}X-Long: ${'b'.repeat(60000)}\r\n\r\n`],
    ];
    for (const [name, parts] of cases) {
      const r = await exchange(app.port, parts);
      assert.ok(r.status === 400 || (r.status === 0 && r.closed), `${name}: ${r.status}`);
    }
    const grown = (rssKb(pid) - before) / 1024;
    assert.ok(grown < 64, `memory grew by ${grown.toFixed(0)} MiB`);
    // A page's ordinary head still passes.
    const ok = await exchange(app.port, `GET /index.html HTTP/1.1\r\n${host}${'Accept: */*\r\n'.repeat(30)}Connection: close\r\n\r\n`);
    assert.equal(ok.status, 200);
  });

  test('static files answer whole whatever ranges are asked', async () => {
    const whole = await exchange(app.port, `GET /index.html HTTP/1.1\r\n${host}Connection: close\r\n\r\n`);
    assert.equal(whole.status, 200);
    const size = Number(whole.text.match(/content-length:\s*(\d+)/i)[1]);
    const ranges = 'Range: bytes=' + Array(1300).fill('0-').join(',') + '\r\n';
    const pid = app.proc.pid;
    const before = rssKb(pid);
    const answers = await Promise.all(
      Array.from({ length: 32 }, () => exchange(app.port, `GET /index.html HTTP/1.1\r\n${host}${ranges}Connection: close\r\n\r\n`)),
    );
    for (const r of answers) {
      assert.equal(r.status, 200);
      assert.equal(Number(r.text.match(/content-length:\s*(\d+)/i)[1]), size);
      assert.doesNotMatch(r.text, /multipart\/byteranges/);
    }
    const grown = (rssKb(pid) - before) / 1024;
    assert.ok(grown < 64, `memory grew by ${grown.toFixed(0)} MiB`);
  });

  test('a burst of 2,000 connections loses no call', async () => {
    const body = '[]';
    const answers = await Promise.all(
      Array.from({ length: 2000 }, () => exchange(app.port, post('eel_get_source', body), { timeoutMs: 30000 })),
    );
    const ok = answers.filter((r) => r.status === 200).length;
    assert.equal(ok, 2000, `answered ${ok} of 2000`);
  });
});

describe('slow clients', () => {
  test('32 clients sending a header line every 0.3 s hold no worker, with 16 streams open', async () => {
    const app = await start();
    const streams = [];
    try {
      for (let i = 0; i < 8; i++) streams.push(app.events('main'), app.events('overlay'));
      await Promise.all(streams.map((s) => s.opened));

      let stopping = false;
      const lifetimes = [];
      const loris = async () => {
        while (!stopping) {
          await new Promise((resolve) => {
            const t0 = Date.now();
            const sock = net.connect(app.port, '127.0.0.1', () => sock.write(`GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:${app.port}\r\n`));
            const timer = setInterval(() => {
              if (stopping) sock.destroy();
              else sock.write('X-Slow: 1\r\n');
            }, 300);
            sock.on('data', () => {});
            sock.on('error', () => {});
            sock.on('close', () => {
              clearInterval(timer);
              if (!stopping) lifetimes.push(Date.now() - t0);
              resolve();
            });
          });
        }
      };
      const clients = Array.from({ length: 32 }, loris);
      await sleep(1000);
      const waits = [];
      for (let i = 0; i < 3; i++) {
        const t0 = Date.now();
        assert.equal(await app.call('eel_get_source'), '');
        waits.push(Date.now() - t0);
        await sleep(500);
      }
      stopping = true;
      await Promise.all(clients);
      // Slow heads wait on threads of their own, never on a call's worker;
      // the head budget (2 s) cuts each of them.
      assert.ok(Math.max(...waits) < 1000, `calls waited ${waits.join(', ')} ms`);
      assert.ok(lifetimes.length >= 32, `only ${lifetimes.length} slow clients were cut`);
      assert.ok(Math.max(...lifetimes) < 4000, `a slow client was held ${Math.max(...lifetimes)} ms`);
      // The streams were never cut for it: the main window's eight are still open.
      const ninth = await app.request('/events?window=main');
      assert.equal(ninth.status, 503);
    } finally {
      for (const s of streams) s.close();
      const r = await app.stop();
      assert.equal(r.code, 0);
    }
  });

  test('stop with 16 streams open ends within a second', async () => {
    const app = await start();
    const streams = [];
    for (let i = 0; i < 8; i++) streams.push(app.events('main'), app.events('overlay'));
    await Promise.all(streams.map((s) => s.opened));
    const r = await app.stop({ signal: 'SIGTERM' });
    assert.equal(r.code, 0);
    assert.ok(r.ms < 1500, `took ${r.ms} ms`);
  });
});
