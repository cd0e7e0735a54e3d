// A real restart with the page open: the restart dialog's OK (shown because
// the program starts on an older release's folder and applies its payload),
// "Restarting…" while the old process goes, then the successor on the same
// address and token, and the page reconnected to it by itself.
//
// The successor is started by the program, not by the harness: the test
// finds it (its "Spawned PID" line, the instance file) and ends it itself.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { appendFileSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { binary, start } from '../blackbox/harness.mjs';
import { olderUserFolder } from '../blackbox/older_release.mjs';
import { launch, open_page, screenshot } from './browser.mjs';

let browser;

before(async () => {
  browser = await launch();
});

after(async () => {
  await browser?.close();
});

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// Only a process of our program: a pid of a successor that already ended may
// have been given to another process since.
function is_ours(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0] === binary;
  } catch {
    return false;
  }
}

async function end_process(pid) {
  if (!is_ours(pid)) return;
  process.kill(pid, 'SIGTERM');
  const deadline = Date.now() + 5000;
  while (alive(pid) && Date.now() < deadline) await sleep(50);
  if (is_ours(pid)) process.kill(pid, 'SIGKILL');
}

function read_instance(user_dir) {
  try {
    return JSON.parse(readFileSync(join(user_dir, 'instance.json'), 'utf8'));
  } catch {
    return null; // not written yet, or between the old one's removal and the new one's write
  }
}

// Failures to reach the back end while it restarts are the point here, not faults.
const real_problems = (problems) => problems.filter((p) => !/ERR_CONNECTION_REFUSED|ERR_EMPTY_RESPONSE|\/events/.test(p));

test('OK in the restart dialog: Restarting…, then the page is reconnected to the successor on the same address', async () => {
  const appdata = olderUserFolder();
  const app = await start({ appdata, gameLog: '' });
  const successors = () =>
    app.stdoutLines().flatMap((l) => {
      const m = /^\[RESTART\] Spawned PID: (\d+)$/.exec(l);
      return m ? [Number(m[1])] : [];
    });
  let page;
  try {
    const opened = await open_page(browser.context, app.mainUrl);
    page = opened.page;
    // What the page's link showed, across its reload (an exposed function outlives it).
    const states = [];
    await page.exposeFunction('note_link_state', (s) => {
      if (states.at(-1) !== s) states.push(s);
    });
    // The page's event streams, in order, and whether each has ended.
    const streams = [];
    page.on('request', (r) => {
      if (new URL(r.url()).pathname === '/events') streams.push({ request: r, ended: false });
    });
    const ended = (r) => {
      for (const s of streams) if (s.request === r) s.ended = true;
    };
    page.on('requestfinished', ended);
    page.on('requestfailed', ended);
    await page.waitForSelector('#link-state', { state: 'detached' });
    await page.waitForSelector('#hoardex-patch-restart-modal');
    const old_instance = await page.evaluate(async () => {
      const token = new URLSearchParams(location.search).get('token');
      const r = await fetch('/api/get_session_status', { method: 'POST', headers: { 'X-Hoardex-Token': token, 'Content-Type': 'application/json' }, body: '[]' });
      return (await r.json()).result.instance;
    });
    assert.equal(read_instance(app.userDir)?.pid, app.proc.pid);
    await screenshot(page, 'restart-before');
    await page.evaluate(() => {
      const note = () => window.note_link_state(document.getElementById('backend-state')?.dataset.state ?? 'none');
      new MutationObserver(note).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['data-state'] });
      note();
    });

    const reloaded = page.waitForEvent('load', { timeout: 20_000 });
    await page.click('#hoardex-patch-ok-btn');
    await page.waitForSelector('#backend-state[data-state="restarting"]', { timeout: 2000 });
    assert.equal(await page.textContent('#backend-state h2'), 'Restarting…');
    await screenshot(page, 'restart-during');

    assert.equal((await app.exited).code, 0);
    // The old process's stream ended with it: nothing of its server lives on in the successor.
    for (const t0 = Date.now(); !streams[0]?.ended && Date.now() - t0 < 2000; ) await sleep(20);
    assert.ok(streams[0]?.ended, 'the stream of the old process ended');
    await reloaded;
    await page.waitForSelector('#link-state', { state: 'detached', timeout: 10_000 });
    assert.equal(await page.locator('#backend-state').count(), 0);
    // Never "not running" on the way, and nothing but this one successor.
    assert.deepEqual(states.filter((s) => s === 'lost'), [], `link states: ${states.join(' → ')}`);
    assert.ok(states.includes('restarting'), `link states: ${states.join(' → ')}`);
    assert.equal(successors().length, 1);
    const [successor] = successors();
    assert.notEqual(successor, app.proc.pid);

    // The page is where it was, served by the successor.
    assert.equal(page.url(), app.mainUrl);
    const now = await page.evaluate(async () => {
      const token = new URLSearchParams(location.search).get('token');
      const r = await fetch('/api/get_session_status', { method: 'POST', headers: { 'X-Hoardex-Token': token, 'Content-Type': 'application/json' }, body: '[]' });
      return (await r.json()).result.instance;
    });
    assert.notEqual(now, old_instance);
    assert.deepEqual(read_instance(app.userDir), { port: app.port, token: app.token, pid: successor, window: false });
    // Its stream is open on the successor: a line the successor reads reaches the header.
    const before_line = await page.getAttribute('#last-line', 'data-time');
    appendFileSync(app.logPath, '<2026-12-21T03:00:00.000Z> a line after the restart\n');
    await page.waitForFunction((t) => document.getElementById('last-line')?.dataset.time !== t, before_line, { timeout: 5000 });
    await screenshot(page, 'restart-after');
    assert.deepEqual(real_problems(opened.problems), []);
  } finally {
    await page?.close();
    await app.stop(); // ends the old one if it still runs, so no successor can come after this
    for (const pid of successors()) await end_process(pid);
    const left = read_instance(app.userDir)?.pid;
    if (left) await end_process(left);
    rmSync(appdata, { recursive: true, force: true });
  }
});
