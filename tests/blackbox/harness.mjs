// Black-box harness: runs the real hoardex binary headless and talks to it
// only through its surface (stdout, HTTP, the event stream, its files).
//
//   import { start } from './harness.mjs';
//   const app = await start({ appdata, gameLog, settings, env });
//     appdata   folder to use as APPDATA (default: a fresh temp folder, removed by stop())
//     gameLog   text of a Game.log; creates <tmp>/StarCitizen/LIVE/Game.log and
//               writes settings.ini with `source` pointing there before start
//     settings  extra [settings] keys for settings.ini, e.g. { browser: '...' }
//     env       extra environment variables (DISPLAY and WAYLAND_DISPLAY are
//               always removed, so no window is opened)
//     command   the program and its leading arguments, default [binary]; e.g.
//               ['wine', 'build/windows/hoardex.exe'] (tests/wine/)
//     appPath   how the program spells a path of this machine, default as is;
//               under Wine p => 'Z:' + p with backslashes (used for `source`)
//   app.port, app.token, app.base ('http://127.0.0.1:PORT'), app.mainUrl, app.overlayUrl
//   app.appdata, app.userDir (APPDATA/Hoardex), app.gameDir, app.logPath
//   await app.call(op, ...args)       -> the operation's result; throws CallError
//   await app.callStatus(op, ...args) -> the HTTP status the call is answered with
//                                       (.status, .body) unless the answer is 200
//   await app.request(path, opts)      -> { status, headers, text } for any request;
//                                       opts: { method, headers, body, token: false to leave it out }
//   const ev = app.events('main')      -> an open event stream of that window:
//       await ev.opened                  resolves once the stream answered 200
//       await ev.next(timeoutMs)         the next push text (rejects on timeout)
//       ev.texts                         every push text received so far
//       ev.close()
//   await app.exited                   -> { code, signal } once the program has ended by itself
//   app.stdoutLines()                  -> every stdout line so far
//   await app.waitForLine(match, ms)   -> the first line equal to `match` (string),
//                                       or matching it (RegExp / function)
//   await app.stop({ signal, timeoutMs }) -> { code, signal, ms }; SIGTERM by default,
//                                       closes open streams, removes temp folders
//
//   const app = await start_with_fixture(sql, { waitLogPath, ...start options })
//       start() (gameLog 'an older session' unless given) as far as a test's
//       own rows: the main stream opened (the start-up check runs once a page
//       is there), the payload seen applied, with waitLogPath the log's
//       "[SYSTEM] Log path: …" line too, then `sql` (text, or nothing) run on
//       the database. Besides start()'s fields:
//   app.ev                             the open main stream (stop() closes it; close it
//                                       sooner when no push is read)
//   app.dbPath, app.sql(text)          the database file; sqlite3's output, trimmed
//
// The binary is $HOARDEX_BIN, else build/dev/hoardex of this tree.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const binary = process.env.HOARDEX_BIN || path.resolve(here, '../../build/dev/hoardex');
const version = fs.readFileSync(path.resolve(here, '../../database/VERSION'), 'utf8').trim();

export class CallError extends Error {
  constructor(op, status, body) {
    super(`${op} answered ${status}: ${JSON.stringify(body)}`);
    this.status = status;
    this.body = body;
  }
}

function tempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

function iniText(values) {
  return '[settings]\n' + Object.entries(values).map(([k, v]) => `${k} = ${v}\n`).join('') + '\n';
}

// One HTTP exchange on its own connection; never follows redirects.
function rawRequest(port, p, { method = 'GET', headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path: p, method, headers, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, text: Buffer.concat(chunks).toString('utf8') }));
    });
    req.on('error', reject);
    req.setTimeout(10000, () => req.destroy(new Error(`request ${p} timed out`)));
    if (body !== undefined) req.write(body);
    req.end();
  });
}

class EventStream {
  constructor(port, token, window) {
    this.texts = [];
    this._waiters = [];
    this._buffer = '';
    this._closed = false;
    this.opened = new Promise((resolve, reject) => {
      this._req = http.get(
        { host: '127.0.0.1', port, path: `/events?window=${encodeURIComponent(window)}`, headers: { 'X-Hoardex-Token': token, Host: `127.0.0.1:${port}` }, agent: false },
        (res) => {
          if (res.statusCode !== 200) {
            reject(new Error(`event stream answered ${res.statusCode}`));
            res.resume();
            return;
          }
          resolve();
          res.setEncoding('utf8');
          res.on('data', (d) => this._feed(d));
          res.on('error', () => {});
        },
      );
      this._req.on('error', (e) => (this._closed ? resolve() : reject(e)));
    });
  }

  _feed(data) {
    this._buffer += data.replace(/\r\n?/g, '\n');
    let end;
    while ((end = this._buffer.indexOf('\n\n')) >= 0) {
      const block = this._buffer.slice(0, end);
      this._buffer = this._buffer.slice(end + 2);
      const data = block.split('\n').filter((l) => l.startsWith('data:')).map((l) => l.slice(l.startsWith('data: ') ? 6 : 5));
      if (data.length === 0) continue;
      const text = data.join('\n');
      this.texts.push(text);
      const w = this._waiters.shift();
      if (w) w.resolve(text);
      else (this._pending ??= []).push(text);
    }
  }

  next(timeoutMs = 3000) {
    if (this._pending?.length) return Promise.resolve(this._pending.shift());
    return new Promise((resolve, reject) => {
      const w = { resolve: (t) => { clearTimeout(timer); resolve(t); } };
      const timer = setTimeout(() => {
        this._waiters.splice(this._waiters.indexOf(w), 1);
        reject(new Error(`no push within ${timeoutMs} ms`));
      }, timeoutMs);
      this._waiters.push(w);
    });
  }

  close() {
    this._closed = true;
    this._req.destroy();
  }
}

export async function start({ appdata, gameLog, settings = {}, env = {}, command = [binary], appPath = (p) => p } = {}) {
  const temps = [];
  if (!appdata) {
    appdata = tempDir('hoardex-bb-');
    temps.push(appdata);
  }
  const userDir = path.join(appdata, 'Hoardex');
  fs.mkdirSync(userDir, { recursive: true });
  let gameDir, logPath;
  const keys = { ...settings };
  if (gameLog !== undefined) {
    const root = tempDir('hoardex-game-');
    temps.push(root);
    gameDir = path.join(root, 'StarCitizen', 'LIVE');
    fs.mkdirSync(gameDir, { recursive: true });
    logPath = path.join(gameDir, 'Game.log');
    fs.writeFileSync(logPath, gameLog);
    keys.source = appPath(gameDir);
  }
  if (Object.keys(keys).length) fs.writeFileSync(path.join(userDir, 'settings.ini'), iniText(keys));

  const childEnv = { ...process.env, APPDATA: appdata };
  delete childEnv.DISPLAY;
  delete childEnv.WAYLAND_DISPLAY;
  Object.assign(childEnv, env);
  const proc = spawn(command[0], command.slice(1), { env: childEnv, stdio: ['ignore', 'pipe', 'pipe'] });
  const lines = [];
  const lineWaiters = new Set();
  let partial = '';
  proc.stdout.setEncoding('utf8');
  proc.stdout.on('data', (d) => {
    partial += d;
    let nl;
    while ((nl = partial.indexOf('\n')) >= 0) {
      const line = partial.slice(0, nl).replace(/\r$/, '');  // Windows ends lines with CR LF
      partial = partial.slice(nl + 1);
      lines.push(line);
      for (const w of [...lineWaiters]) w(line);
    }
  });
  proc.stderr.on('data', () => {});
  const exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal })));

  const matches = (m, line) => (typeof m === 'string' ? line === m : m instanceof RegExp ? m.test(line) : m(line));
  function waitForLine(match, timeoutMs = 5000) {
    const found = lines.find((l) => matches(match, l));
    if (found !== undefined) return Promise.resolve(found);
    return new Promise((resolve, reject) => {
      const w = (line) => {
        if (!matches(match, line)) return;
        lineWaiters.delete(w);
        clearTimeout(timer);
        resolve(line);
      };
      const timer = setTimeout(() => {
        lineWaiters.delete(w);
        reject(new Error(`no line ${match} within ${timeoutMs} ms; got:\n${lines.join('\n')}`));
      }, timeoutMs);
      lineWaiters.add(w);
      exited.then(() => {
        if (!lineWaiters.has(w)) return;
        lineWaiters.delete(w);
        clearTimeout(timer);
        reject(new Error(`hoardex ended before ${match}; got:\n${lines.join('\n')}`));
      });
    });
  }

  let mainLine, overlayLine;
  try {
    mainLine = await waitForLine((l) => l.startsWith('[HOST] Main window: '), 15000);
    overlayLine = await waitForLine((l) => l.startsWith('[HOST] Overlay window: '), 5000);
  } catch (e) {
    proc.kill('SIGKILL');
    await exited;
    for (const d of temps) fs.rmSync(d, { recursive: true, force: true });
    throw e;
  }
  const mainUrl = mainLine.slice('[HOST] Main window: '.length);
  const overlayUrl = overlayLine.slice('[HOST] Overlay window: '.length);
  const url = new URL(mainUrl);
  const port = Number(url.port);
  const token = url.searchParams.get('token');
  const base = `http://127.0.0.1:${port}`;
  const streams = new Set();

  async function request(p, { method = 'GET', headers = {}, body, token: withToken = true } = {}) {
    const h = { Host: `127.0.0.1:${port}`, ...headers };
    if (withToken && !('X-Hoardex-Token' in h)) h['X-Hoardex-Token'] = token;
    return rawRequest(port, p, { method, headers: h, body });
  }

  async function call(op, ...args) {
    const body = JSON.stringify(args);
    const r = await request(`/api/${op}`, { method: 'POST', headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) }, body });
    let parsed;
    try {
      parsed = JSON.parse(r.text);
    } catch {
      parsed = r.text;
    }
    if (r.status !== 200) throw new CallError(op, r.status, parsed);
    return parsed.result;
  }

  // The HTTP status a call is answered with (200 when it succeeds).
  async function callStatus(op, ...args) {
    try {
      await call(op, ...args);
      return 200;
    } catch (e) {
      if (!(e instanceof CallError)) throw e;
      return e.status;
    }
  }

  function events(window = 'main') {
    const s = new EventStream(port, token, window);
    streams.add(s);
    return s;
  }

  async function stop({ signal = 'SIGTERM', timeoutMs = 5000 } = {}) {
    const t0 = Date.now();
    if (proc.exitCode === null && proc.signalCode === null) proc.kill(signal);
    const timer = setTimeout(() => proc.kill('SIGKILL'), timeoutMs);
    const result = await exited;
    clearTimeout(timer);
    const ms = Date.now() - t0;
    for (const s of streams) s.close();
    for (const d of temps) fs.rmSync(d, { recursive: true, force: true });
    return { ...result, ms };
  }

  return { exited, port, token, base, mainUrl, overlayUrl, appdata, userDir, gameDir, logPath, proc, call, callStatus, request, events, stdoutLines: () => [...lines], waitForLine, stop };
}

export async function start_with_fixture(sql, { waitLogPath = false, ...options } = {}) {
  const app = await start({ gameLog: 'an older session\n', ...options });
  try {
    const ev = app.events('main');
    await ev.opened;
    await app.waitForLine(`[PATCH] Payload ${version} already applied to this DB (payload_version: ${version}) — skipping.`, 20000);
    if (waitLogPath) await app.waitForLine((l) => l.startsWith('[SYSTEM] Log path: '), 5000);
    const dbPath = path.join(app.userDir, `sc_data_${version}.db`);
    const run = (text) => execFileSync('sqlite3', ['-cmd', '.timeout 5000', dbPath, text], { encoding: 'utf8' }).trim();
    if (sql) run(sql);
    return { ...app, ev, dbPath, sql: run };
  } catch (e) {
    await app.stop();  // the caller never gets the app to stop
    throw e;
  }
}
