// A back end killed with the page open: the page says Hoardex is not
// running, over a page that cannot be used, and tries again with growing
// pauses. When a server answers again on the same address and token, the
// page loads afresh from it.
//
// The program cannot be told its port, and a killed program's port stays
// taken for a while by its closed connections. So the page talks to a small
// relay that hands every request on to the program behind it, with the
// page's token and address rewritten as that program's: first the one that
// is killed, then a second one. To the page that is one back end on one
// address and token, stopped and then back as a new process.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { setTimeout as sleep } from 'node:timers/promises';
import { start } from '../blackbox/harness.mjs';
import { launch, open_page, screenshot } from './browser.mjs';

let browser;
const apps = [];
let relay;
// The token in the page's address; the relay swaps it for the real one.
const PAGE_TOKEN = 'f'.repeat(64);

/**
 * Serves `port` by passing every request to the program `target()` names,
 * with token and address rewritten; while it names none, every request is
 * cut as a stopped program's would be.
 */
function start_relay(port, target) {
  const server = http.createServer((req, res) => {
    const to = target();
    if (!to) return res.destroy();
    const headers = { ...req.headers, host: `127.0.0.1:${to.port}` };
    if (headers.origin) headers.origin = `http://127.0.0.1:${to.port}`;
    if (headers['x-hoardex-token'] === PAGE_TOKEN) headers['x-hoardex-token'] = to.token;
    const up = http.request(
      { host: '127.0.0.1', port: to.port, path: req.url.split(PAGE_TOKEN).join(to.token), method: req.method, headers },
      (answer) => {
        res.writeHead(answer.statusCode, answer.headers);
        answer.pipe(res);
        // The program died mid-answer (an open event stream): so does the relay's.
        answer.on('aborted', () => res.destroy());
        answer.on('error', () => res.destroy());
      },
    );
    up.on('error', () => res.destroy());
    req.pipe(up);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

let behind = null;

/** The page's address through the relay, which is started on first use. */
async function relay_url(app) {
  relay ??= await start_relay(0, () => behind);
  const url = new URL(app.mainUrl);
  url.port = String(relay.address().port);
  url.searchParams.set('token', PAGE_TOKEN);
  return url.href;
}

before(async () => {
  browser = await launch();
});

after(async () => {
  relay?.closeAllConnections?.();
  relay?.close();
  await browser?.close();
  for (const a of apps) await a.stop();
});

// Failures to reach a back end that is gone are the point here, not faults.
const real_problems = (problems) => problems.filter((p) => !/ERR_CONNECTION_REFUSED|ERR_EMPTY_RESPONSE|\/events/.test(p));

describe('a stopped back end', () => {
  test('killed: the page says so, is disabled, backs off, and comes back with a new process', async () => {
    const first = await start({ gameLog: '' });
    apps.push(first);
    behind = first;
    const { page, problems } = await open_page(browser.context, await relay_url(first));
    const attempts = [];
    page.on('request', (r) => {
      if (new URL(r.url()).pathname === '/events') attempts.push(Date.now());
    });
    try {
      await page.waitForSelector('#link-state', { state: 'detached' });
      await page.evaluate(() => document.getElementById('hoardex-patch-restart-modal')?.remove());
      const instance = (await first.call('get_session_status')).instance;

      const killed = Date.now();
      first.proc.kill('SIGKILL');
      await first.exited;
      behind = null;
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
      const second = await start({ gameLog: '' });
      apps.push(second);
      behind = second;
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
    const old_one = await start({ gameLog: '' });
    apps.push(old_one);
    behind = old_one;
    const { page, problems } = await open_page(browser.context, await relay_url(old_one));
    const attempts = [];
    page.on('request', (r) => {
      if (new URL(r.url()).pathname === '/events') attempts.push(Date.now());
    });
    try {
      await page.waitForSelector('#link-state', { state: 'detached' });
      // The restart itself is played here: the old process ends once asked,
      // and a new one takes the address a few seconds later.
      await page.route('**/api/eel_restart_app', (route) =>
        route.fulfill({ status: 200, contentType: 'application/json', body: '{"result":null}' }),
      );
      await page.evaluate(() => window.showPatchRestartDialog());
      await page.click('#hoardex-patch-ok-btn');
      await page.waitForSelector('#backend-state[data-state="restarting"]');
      behind = null;
      const ended = Date.now();
      await old_one.stop();
      await sleep(3500);
      // Still "Restarting…", never "not running", and tried about once a second.
      assert.equal(await page.getAttribute('#backend-state', 'data-state'), 'restarting');
      assert.equal(await page.textContent('#backend-state h2'), 'Restarting…');
      const tries = attempts.filter((t) => t > ended);
      assert.ok(tries.length >= 2 && tries.length <= 5, `${tries.length} tries in 3.5 s`);

      const new_one = await start({ gameLog: '' });
      apps.push(new_one);
      const reloaded = page.waitForEvent('load', { timeout: 10_000 });
      behind = new_one;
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
