// A back end killed with the page open: the page says Hoardex is not
// running, over a page that cannot be used, and tries again with growing
// pauses. When a server answers again on the same address and token, the
// page loads afresh from it.
//
// A new start serves a given address only as a restart's successor: it
// finds the port and token in the hand-over file its predecessor leaves in
// the user folder. Here the test leaves that file, in place of an instance
// that died (killed) or went away (stopped) before its successor came, and
// the second program binds the very port the page knows, still holding the
// first one's closed connections.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { start } from '../blackbox/harness.mjs';
import { dismiss_restart_dialog, launch, open_page, screenshot } from './browser.mjs';

let browser;
const apps = [];
const folders = [];

/** A user folder of its own for one test: both of its programs use it. */
function user_folder() {
  const appdata = mkdtempSync(join(tmpdir(), 'hoardex-e2e-backend-'));
  folders.push(appdata);
  return appdata;
}

/** A new start on `old`'s folder that takes over its address, as a successor would. */
async function start_in_place_of(old) {
  writeFileSync(join(old.userDir, 'restart.json'), JSON.stringify({ port: old.port, token: old.token, pid: old.proc.pid, window: false }));
  const next = await start({ appdata: old.appdata, gameLog: '' });
  apps.push(next);
  assert.deepEqual({ port: next.port, token: next.token }, { port: old.port, token: old.token });
  assert.ok(!next.stdoutLines().some((l) => l.includes('is still taken')), 'bound the port at once');
  return next;
}

/** Connections of loopback port `port` in TIME_WAIT (state 06 in /proc/net/tcp). */
function time_waits(port) {
  const hex = port.toString(16).toUpperCase().padStart(4, '0');
  return readFileSync('/proc/net/tcp', 'utf8').split('\n').slice(1)
    .filter((l) => { const f = l.trim().split(/\s+/); return f[1]?.endsWith(':' + hex) && f[3] === '06'; }).length;
}

before(async () => {
  browser = await launch();
});

after(async () => {
  await browser?.close();
  for (const a of apps) await a.stop();
  for (const d of folders) rmSync(d, { recursive: true, force: true });
});

// Failures to reach a back end that is gone are the point here, not faults.
const real_problems = (problems) => problems.filter((p) => !/ERR_CONNECTION_REFUSED|ERR_EMPTY_RESPONSE|\/events/.test(p));

describe('a stopped back end', () => {
  test('killed: the page says so, is disabled, backs off, and comes back with a new process', async () => {
    const first = await start({ appdata: user_folder(), gameLog: '' });
    apps.push(first);
    const { page, problems } = await open_page(browser.context, first.mainUrl);
    const attempts = [];
    page.on('request', (r) => {
      if (new URL(r.url()).pathname === '/events') attempts.push(Date.now());
    });
    try {
      await page.waitForSelector('#link-state', { state: 'detached' });
      await dismiss_restart_dialog(page, { within: 0 });
      const instance = (await first.call('get_session_status')).instance;

      const killed = Date.now();
      first.proc.kill('SIGKILL');
      await first.exited;
      await page.waitForSelector('#backend-state[data-state="lost"]', { timeout: 5000 });
      assert.equal(await page.textContent('#backend-state h2'), 'Hoardex is not running');
      // Nothing under it can be used: the page is inert and the state covers it.
      const blocked = await page.evaluate(() => {
        const tab = document.getElementById('nav-options').getBoundingClientRect();
        const hit = document.elementFromPoint(tab.left + tab.width / 2, tab.top + tab.height / 2);
        return { inert: document.querySelector('.app').inert, covered: hit?.closest('#backend-state') !== null };
      });
      assert.deepEqual(blocked, { inert: true, covered: true });
      await screenshot(page, 'backend-not-running');

      // Tries again, each pause at least as long as the one before, none under a second.
      await sleep(Math.max(0, killed + 8500 - Date.now()));
      const tries = attempts.filter((t) => t > killed);
      const gaps = tries.slice(1).map((t, i) => t - tries[i]);
      assert.ok(tries.length >= 3 && tries.length <= 5, `${tries.length} tries in 8.5 s`);
      for (let i = 0; i < gaps.length; i++) {
        assert.ok(gaps[i] >= 900, `pause ${i + 1} was ${gaps[i]} ms`);
        if (i > 0) assert.ok(gaps[i] >= gaps[i - 1] - 100, `pause ${i + 1} (${gaps[i]} ms) shorter than the one before (${gaps[i - 1]} ms)`);
      }
      assert.match(await page.textContent('#backend-next'), /^Next try in \d+ s$/);

      // Retry now tries at once.
      const before_retry = attempts.length;
      const clicked = Date.now();
      await page.click('#backend-retry');
      while (attempts.length === before_retry && Date.now() - clicked < 2000) await sleep(20);
      assert.equal(attempts.length, before_retry + 1);
      assert.ok(attempts.at(-1) - clicked < 500, 'tried at once');

      // A back end answers on the same address and token again: the page
      // reconnects, sees a new process and loads afresh from it.
      // The killed one's connections still wait out their close on that port.
      assert.ok(time_waits(first.port) >= 1, 'closed connections on the port');
      const second = await start_in_place_of(first);
      const reloaded = page.waitForEvent('load', { timeout: 10_000 });
      await page.click('#backend-retry');
      await reloaded;
      await page.waitForSelector('#backend-state', { state: 'detached', timeout: 10_000 });
      await page.waitForSelector('#link-state', { state: 'detached' });
      await page.waitForFunction(() => document.getElementById('monitoring-state')?.dataset.state === 'passive');
      const now_serving = (await second.call('get_session_status')).instance;
      assert.notEqual(now_serving, instance);
      assert.equal(await page.evaluate(() => document.querySelector('.app').inert), false);
      // The page works again: a call through its own address answers.
      const version = await page.evaluate(async () => {
        const token = new URLSearchParams(location.search).get('token');
        const r = await fetch('/api/get_hoardex_local_version', { method: 'POST', headers: { 'X-Hoardex-Token': token, 'Content-Type': 'application/json' }, body: '[]' });
        return (await r.json()).result;
      });
      assert.equal(version, await second.call('get_hoardex_local_version'));
      await screenshot(page, 'backend-back');
      assert.deepEqual(real_problems(problems), []);
    } finally {
      await page.close();
    }
  });

  test('a restart asked for from the page shows Restarting… until the new process answers, then reconnects', async () => {
    const old_one = await start({ appdata: user_folder(), gameLog: '' });
    apps.push(old_one);
    const { page, problems } = await open_page(browser.context, old_one.mainUrl);
    const attempts = [];
    page.on('request', (r) => {
      if (new URL(r.url()).pathname === '/events') attempts.push(Date.now());
    });
    try {
      await page.waitForSelector('#link-state', { state: 'detached' });
      // A slow restart is played here: the old process ends once asked, and
      // a new one takes the address a few seconds later.
      await page.route('**/api/eel_restart_app', (route) =>
        route.fulfill({ status: 200, contentType: 'application/json', body: '{"result":null}' }),
      );
      await page.evaluate(() => window.showPatchRestartDialog());
      await page.click('#hoardex-patch-ok-btn');
      await page.waitForSelector('#backend-state[data-state="restarting"]');
      const ended = Date.now();
      await old_one.stop();
      await sleep(3500);
      // Still "Restarting…", never "not running", and tried about once a second.
      assert.equal(await page.getAttribute('#backend-state', 'data-state'), 'restarting');
      assert.equal(await page.textContent('#backend-state h2'), 'Restarting…');
      const tries = attempts.filter((t) => t > ended);
      assert.ok(tries.length >= 2 && tries.length <= 5, `${tries.length} tries in 3.5 s`);

      const reloaded = page.waitForEvent('load', { timeout: 15_000 });
      const new_one = await start_in_place_of(old_one);
      await reloaded;
      await page.waitForSelector('#link-state', { state: 'detached', timeout: 10_000 });
      assert.equal(await page.locator('#backend-state').count(), 0);
      await new_one.waitForLine('[BRIDGE] Window loaded — evaluate_js enabled.');
      assert.deepEqual(real_problems(problems), []);
    } finally {
      await page.close();
    }
  });
});
