// The overlay seen from outside: the home check's alerts pushed into the
// overlay page, the mining settings over HTTP and in settings.ini, and the
// overlay window opened on demand and closed with the main window.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { describe, test } from 'node:test';
import { start } from './harness.mjs';

const version = fs.readFileSync(new URL('../../database/VERSION', import.meta.url), 'utf8').trim();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let seq = 0;
const stamp = () => `<2026-06-08T09:00:${String(seq++ % 60).padStart(2, '0')}.100Z>`;
const login = (nick, geid) =>
  `${stamp()} [Notice] <Expect Incoming Connection> session=ov nickname="${nick}" playerGEID=${geid} [Team_Network]`;

async function until(what, f, ms = 8000) {
  const end = Date.now() + ms;
  for (;;) {
    if (await f()) return;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(25);
  }
}

describe('overlay', () => {
  test('a character without a home raises an alert; setting the home clears it', async () => {
    const app = await start({ gameLog: '' });
    const ev = app.events('overlay');
    try {
      await ev.opened;
      await app.waitForLine('[OVERLAY] Window loaded.', 5000);
      await until('applyState', () => ev.texts.some((t) => t.startsWith('applyState(')));
      assert.equal(
        ev.texts.find((t) => t.startsWith('applyState(')),
        'applyState({"colors":{"border":"#B08512","font":"#B08512","main":"#292929"},"opacity":0.9}, []);',
      );
      await app.waitForLine('[SYSTEM] Starting Log Listener (auto-start)...', 5000);
      await sleep(300);
      fs.appendFileSync(app.logPath, login('Ov_Pilot', '400000000001') + '\r\n');
      await app.waitForLine('[OVERLAY] Set Home alert active: Ov_Pilot', 8000);
      await until('the alert', () => ev.texts.includes('showHomeAlerts(["Ov_Pilot"]);'));
      // Nobody can see it here: the window is not opened and the log says so once.
      await app.waitForLine(/^\[HOST\] No display: the overlay window is not opened/, 3000);

      const db = path.join(app.userDir, `sc_data_${version}.db`);
      execFileSync('sqlite3', ['-cmd', '.timeout 5000', db,
        "INSERT OR REPLACE INTO location (location_key, location_name) VALUES ('Stanton1_Lorville', 'Lorville')"]);
      const r = await app.call('eel_set_home', '400000000001', 'Stanton1_Lorville');
      assert.equal(r.ok, true);
      await until('the alert cleared', () => ev.texts.at(-1) === 'showHomeAlerts([]);');
      assert.ok(app.stdoutLines().includes('[OVERLAY] Set Home alert cleared for GEID 400000000001'));
      assert.equal(app.stdoutLines().filter((l) => l.startsWith('[HOST] No display: the overlay')).length, 1);
    } finally {
      ev.close();
      await app.stop();
    }
  });

  test('mining settings: defaults, a clamped save that keeps the other settings, refusals', async () => {
    const app = await start({ settings: { browser: 'chromium' } });
    const ini = path.join(app.userDir, 'settings.ini');
    const ev = app.events('overlay');
    try {
      await ev.opened;
      const got = await app.call('get_mine_assist_settings');
      assert.deepEqual(
        { ...got, all_minerals: undefined },
        { enabled: false, locked: true, mode: 'full_alpha', columns: 5, custom_minerals: [], all_minerals: undefined },
      );
      // The shipped signature file, sorted without regard to case.
      assert.ok(got.all_minerals.length > 0);
      assert.deepEqual(got.all_minerals, [...got.all_minerals].sort((a, b) => a.toLowerCase().localeCompare(b.toLowerCase())));

      const saved = await app.call('save_mine_assist_settings', {
        enabled: true, locked: false, mode: 'custom_sig', columns: 0, custom_minerals: ['Gold', 'Tin'],
      });
      assert.equal(saved, true);
      const text = fs.readFileSync(ini, 'utf8');
      assert.match(text, /\[settings\][^[]*browser = chromium/);
      assert.match(text, /\[mining_overlay\]/);
      for (const line of ['enabled = true', 'locked = false', 'mode = custom_sig', 'columns = 1', 'custom_minerals = Gold,Tin'])
        assert.ok(text.includes(line), line);
      const again = await app.call('get_mine_assist_settings');
      assert.deepEqual([again.enabled, again.locked, again.mode, again.columns, again.custom_minerals],
        [true, false, 'custom_sig', 1, ['Gold', 'Tin']]);
      // The page hears the table at once: Gold above Tin by signature, one column.
      await until('the table', () => ev.texts.some((t) => t.startsWith('updateMiningOverlay(') && t.endsWith(', 1, true, false);')));
      const table = ev.texts.filter((t) => t.startsWith('updateMiningOverlay(')).at(-1);
      const rows = JSON.parse('[' + table.slice('updateMiningOverlay('.length, -2) + ']')[0];
      assert.deepEqual(rows.map((r) => r.sigs.length), [1, 1]);

      for (const [op, args] of [
        ['save_mine_assist_settings', ['not a record']],
        ['save_mine_assist_settings', [[true]]],
        ['move_window_by', ['3', 4]],
        ['move_window_by', [1]],
      ]) {
        await assert.rejects(app.call(op, ...args), (e) => e.status === 400, `${op} ${JSON.stringify(args)}`);
      }
      // A fraction moves by its whole part; off Windows the window is the browser's.
      assert.equal(typeof (await app.call('move_window_by', 2.5, -1.5)), 'boolean');
    } finally {
      ev.close();
      await app.stop();
    }
  });

  test('a damaged mining section starts with the defaults and says so', async () => {
    const appdata = fs.mkdtempSync(path.join(os.tmpdir(), 'hoardex-ov-'));
    fs.mkdirSync(path.join(appdata, 'Hoardex'), { recursive: true });
    fs.writeFileSync(path.join(appdata, 'Hoardex', 'settings.ini'),
      '[mining_overlay]\nenabled = maybe\ncolumns = 500\nlocked = true\n');
    const app = await start({ appdata });
    try {
      const got = await app.call('get_mine_assist_settings');
      assert.deepEqual([got.enabled, got.columns, got.locked], [false, 20, true]);
      const lines = app.stdoutLines();
      assert.ok(lines.includes('[OVERLAY] _load_mining_settings error: enabled = maybe cannot be read; false kept'), lines.join('\n'));
      assert.ok(lines.includes('[OVERLAY] _load_mining_settings error: columns = 500 is outside 1..20; 20 used'));
    } finally {
      await app.stop();
      fs.rmSync(appdata, { recursive: true, force: true });
    }
  });

  test('a mining table enabled at start opens the overlay window with the main one', async () => {
    const bin = fs.mkdtempSync(path.join(os.tmpdir(), 'hoardex-fakebrowser-'));
    const argsFile = path.join(bin, 'args');
    // Records its arguments and keeps running, as a window would.
    fs.writeFileSync(
      path.join(bin, 'chromium'),
      `#!/usr/bin/env node
require('fs').appendFileSync(${JSON.stringify(argsFile)}, process.argv.slice(2).join(' ') + '\\n');
setTimeout(() => {}, 5000);
`,
      { mode: 0o755 },
    );
    const appdata = fs.mkdtempSync(path.join(os.tmpdir(), 'hoardex-ov-'));
    fs.mkdirSync(path.join(appdata, 'Hoardex'), { recursive: true });
    fs.writeFileSync(path.join(appdata, 'Hoardex', 'settings.ini'), '[mining_overlay]\nenabled = true\n');
    const app = await start({ appdata, env: { DISPLAY: ':hoardex-test', PATH: `${bin}:${process.env.PATH}` } });
    const ev = app.events('main');  // the main page loads: the window is shown
    try {
      await ev.opened;
      await app.waitForLine('[HOST] Overlay window opened.', 8000);
      const want = `--app=${app.overlayUrl} --window-size=500,100`;
      const lines = () => (fs.existsSync(argsFile) ? fs.readFileSync(argsFile, 'utf8').split('\n') : []);
      await until('the overlay browser', () => lines().includes(want));
    } finally {
      ev.close();
      await app.stop();
      fs.rmSync(bin, { recursive: true, force: true });
      fs.rmSync(appdata, { recursive: true, force: true });
    }
  });

  test('the overlay window opens on its first content and closes with the main window', async () => {
    // A stand-in browser: the main window holds its stream until told to
    // close; the overlay window holds its own until the program pushes
    // closeWindow, which it notes.
    const bin = fs.mkdtempSync(path.join(os.tmpdir(), 'hoardex-fakebrowser-'));
    const argsFile = path.join(bin, 'args');
    const closeMain = path.join(bin, 'close-main');
    fs.writeFileSync(
      path.join(bin, 'chromium'),
      `#!/usr/bin/env node
const fs = require('fs');
const http = require('http');
fs.appendFileSync(${JSON.stringify(argsFile)}, process.argv.slice(2).join(' ') + '\\n');
const url = new URL(process.argv[2].slice('--app='.length));
const which = url.pathname === '/overlay.html' ? 'overlay' : 'main';
const path = '/events?window=' + which + '&token=' + url.searchParams.get('token');
http.get({ host: url.hostname, port: url.port, path }, (res) => {
  let text = '';
  res.setEncoding('utf8');
  res.on('data', (d) => {
    text += d;
    if (which === 'overlay' && text.includes('data: closeWindow();')) {
      fs.appendFileSync(${JSON.stringify(argsFile)}, 'overlay closed\\n');
      process.exit(0);
    }
  });
  if (which === 'main') setInterval(() => { if (fs.existsSync(${JSON.stringify(closeMain)})) process.exit(0); }, 50);
});
`,
      { mode: 0o755 },
    );
    const app = await start({ gameLog: '', env: { DISPLAY: ':hoardex-test', PATH: `${bin}:${process.env.PATH}` } });
    try {
      await app.waitForLine('[BRIDGE] Window loaded — evaluate_js enabled.', 5000);
      await app.waitForLine('[SYSTEM] Starting Log Listener (auto-start)...', 5000);
      await sleep(300);
      assert.equal(fs.readFileSync(argsFile, 'utf8').split('\n').filter(Boolean).length, 1);  // the main window only
      fs.appendFileSync(app.logPath, login('Ov_Window', '400000000002') + '\r\n');
      await app.waitForLine('[HOST] Overlay window opened.', 8000);
      await app.waitForLine('[OVERLAY] Window loaded.', 5000);
      // Another alert: the window is open already.
      fs.appendFileSync(app.logPath, login('Ov_Other', '400000000003') + '\r\n');
      await app.waitForLine('[OVERLAY] Set Home alert active: Ov_Other', 8000);
      fs.writeFileSync(closeMain, '');
      const ended = await Promise.race([app.exited, sleep(10000).then(() => 'timeout')]);
      assert.deepEqual(ended, { code: 0, signal: null });
      const lines = fs.readFileSync(argsFile, 'utf8').split('\n').filter(Boolean);
      assert.deepEqual(lines, [
        `--app=${app.mainUrl} --window-size=1500,1000`,
        `--app=${app.overlayUrl} --window-size=500,100`,
        'overlay closed',
      ]);
    } finally {
      await app.stop();
      fs.rmSync(bin, { recursive: true, force: true });
    }
  });
});
