// hoardex.exe under Wine, headless: it starts, serves its page, answers calls
// on loopback, reads the game folder through Windows paths, and ends cleanly.
// Run by scripts/wine-tests.sh, which sets WINEPREFIX and starts wineserver.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { start } from '../blackbox/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const exe = process.env.HOARDEX_EXE || path.resolve(here, '../../build/windows/hoardex.exe');
const prefix = process.env.WINEPREFIX;
// Wine fills APPDATA from its own registry, whatever the Unix environment
// says, so the per-user folder is the prefix's own roaming folder.
const appdata = path.join(prefix ?? '', 'drive_c', 'users', os.userInfo().username, 'AppData', 'Roaming');
const winPath = (p) => 'Z:' + p.replaceAll('/', '\\');
const wine = (opts = {}) => start({ command: ['wine', exe], appdata, appPath: winPath, ...opts });

describe('hoardex.exe under Wine', { skip: prefix ? false : 'WINEPREFIX not set (run scripts/wine-tests.sh)' }, () => {
  before(() => fs.rmSync(path.join(appdata, 'Hoardex'), { recursive: true, force: true }));

  describe('one run', () => {
    let app;
    before(async () => {
      app = await wine();
    });
    after(async () => {
      await app?.stop({ signal: 'SIGINT' });
    });

    test('seeds the per-user folder from the release beside the exe', () => {
      const dbs = fs.readdirSync(app.userDir).filter((f) => /^sc_data_.*\.db$/.test(f));
      assert.equal(dbs.length, 1, `user folder holds ${fs.readdirSync(app.userDir)}`);
      assert.ok(app.stdoutLines().some((l) => l.startsWith('[SYSTEM] User database: C:\\users\\')));
    });

    test('serves the page and refuses a call without the token', async () => {
      const page = await app.request('/index.html', { token: false });
      assert.equal(page.status, 200);
      assert.match(page.text, /<title>Hoardex<\/title>/);
      const refused = await app.request('/api/eel_get_source', { method: 'POST', body: '[]', token: false });
      assert.equal(refused.status, 403);
    });

    test('answers calls and writes settings.ini', async () => {
      assert.deepEqual(await app.call('eel_save_source', 'C:\\Games\\StarCitizen\\LIVE'), { ok: true, monitoring: 'started' });
      assert.equal(await app.call('eel_get_source'), 'C:\\Games\\StarCitizen\\LIVE');
      const ini = fs.readFileSync(path.join(app.userDir, 'settings.ini'), 'utf8');
      assert.match(ini, /source = C:\\Games\\StarCitizen\\LIVE\n/);
    });

    test('the page load runs the native window steps, which find no window here', async () => {
      const ev = app.events('main');
      await ev.opened;
      await app.waitForLine('[BRIDGE] Window loaded — evaluate_js enabled.', 5000);
      await app.waitForLine('[SYSTEM] _remove_resize_border: window not found', 5000);
      await app.waitForLine('[SYSTEM] _set_window_icons: window not found', 5000);
      ev.close();
    });

    test('a second start on the same folder hands over to this one and ends with status 0', async () => {
      const second = spawnSync('wine', [exe], { encoding: 'utf8', timeout: 60000, env: { ...process.env, APPDATA: appdata } });
      assert.equal(second.status, 0, second.stdout);
      const lines = second.stdout.split(/\r?\n/).filter(Boolean);
      assert.match(
        lines[0] ?? '',
        /^\[SYSTEM\] Hoardex is already running for this user folder \(PID \d+, port \d+\) without a window: open its main window address\. This start ends\.$/,
      );
      assert.ok(lines[0].includes(`port ${app.port})`), lines[0]);
      assert.equal(lines.length, 1, second.stdout);
      assert.equal(typeof (await app.call('get_hoardex_local_version')), 'string'); // the first still serves
    });
  });

  test('the installed layout reads its assets from _internal beside the exe', async () => {
    // The layout scripts/package-windows.sh zips: hoardex.exe, version.txt, _internal/{web,database}.
    const build = path.dirname(exe);
    const install = fs.mkdtempSync(path.join(os.tmpdir(), 'hoardex-install-'));
    try {
      fs.copyFileSync(exe, path.join(install, 'hoardex.exe'));
      fs.copyFileSync(path.join(build, 'version.txt'), path.join(install, 'version.txt'));
      fs.cpSync(path.join(build, 'web'), path.join(install, '_internal', 'web'), { recursive: true });
      fs.cpSync(path.join(build, 'database'), path.join(install, '_internal', 'database'), { recursive: true });
      fs.rmSync(path.join(appdata, 'Hoardex'), { recursive: true, force: true });
      const app = await start({ command: ['wine', path.join(install, 'hoardex.exe')], appdata, appPath: winPath });
      try {
        const page = await app.request('/overlay.html', { token: false });
        assert.equal(page.status, 200);
        assert.match(page.text, /<title>HoardexOverlay<\/title>/);
        const version = fs.readFileSync(path.join(build, 'version.txt'), 'utf8').trim();
        assert.equal(await app.call('get_hoardex_local_version'), version);
        assert.ok(fs.readdirSync(app.userDir).includes(`sc_data_${version}.db`));
      } finally {
        assert.equal((await app.stop({ signal: 'SIGINT', timeoutMs: 10000 })).code, 0);
      }
    } finally {
      fs.rmSync(install, { recursive: true, force: true });
    }
  });

  test('follows the game log through a Windows path, also once it is replaced, and ends with status 0 on Ctrl+C', async () => {
    const login = (t, nick, geid) =>
      `<2026-01-01T00:00:0${t}.000Z> [Notice] <Expect Incoming Connection> session=w nickname="${nick}" playerGEID=${geid} [Team_Network]\r\n`;
    const app = await wine({ gameLog: login(0, 'Old_Pilot', '400000000001') });
    const name = async () => (await app.call('get_session_status')).name;
    const until = async (what, f) => {
      for (let i = 0; i < 200; i++) {
        if (await f()) return;
        await new Promise((r) => setTimeout(r, 25));
      }
      throw new Error(`timed out waiting for ${what}`);
    };
    let r;
    try {
      assert.deepEqual(await app.call('eel_check_log_exists'), { exists: true });
      assert.equal(await app.call('eel_get_source'), winPath(app.gameDir));
      await app.waitForLine(`[SYSTEM] Log path: ${winPath(app.gameDir)}\\Game.log`, 10000);
      fs.appendFileSync(app.logPath, login(1, 'Wine_Pilot', '400000000002'));
      await until('the appended identity', async () => (await name()) === 'Wine_Pilot');
      // Rotated: the old log moves into the backups and a new one starts.
      fs.mkdirSync(path.join(app.gameDir, 'logbackups'));
      fs.renameSync(app.logPath, path.join(app.gameDir, 'logbackups', 'Game Build(1).log'));
      fs.writeFileSync(app.logPath, login(2, 'Next_Pilot', '400000000003'));
      await until('the identity in the new log', async () => (await name()) === 'Next_Pilot');
      assert.ok(!app.stdoutLines().some((l) => l.includes('Old_Pilot')));
    } finally {
      r = await app.stop({ signal: 'SIGINT', timeoutMs: 10000 });
    }
    assert.equal(r.code, 0);
  });
});
