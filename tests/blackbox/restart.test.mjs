// The restart the page asks for after a patch payload: a new instance starts
// on the same per-user folder, the page is told to close, the old one ends.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { start } from './harness.mjs';

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

function post(port, token, op) {
  return new Promise((resolve, reject) => {
    const req = http.request(
      { host: '127.0.0.1', port, path: `/api/${op}`, method: 'POST', agent: false,
        headers: { 'X-Hoardex-Token': token, 'Content-Type': 'application/json', 'Content-Length': 2 } },
      (res) => {
        let text = '';
        res.on('data', (d) => (text += d));
        res.on('end', () => resolve({ status: res.statusCode, body: JSON.parse(text) }));
      },
    );
    req.on('error', reject);
    req.end('[]');
  });
}

test('eel_restart_app starts a new instance, closes the page and ends with status 0', async () => {
  const app = await start();
  let child;
  try {
    const stream = app.events('main');
    await stream.opened;
    assert.equal(await app.call('eel_restart_app'), null); // answers at once
    const spawned = await app.waitForLine(/^\[RESTART\] Spawned PID: \d+$/, 3000);
    child = Number(spawned.split(': ')[1]);
    const ended = await app.exited;
    assert.equal(ended.code, 0);
    assert.ok(stream.texts.includes('closeWindow();'), JSON.stringify(stream.texts));

    // The new instance shares our output and serves its own page.
    const addresses = () => app.stdoutLines().filter((l) => l.startsWith('[HOST] Main window: '));
    const deadline = Date.now() + 5000;
    while (addresses().length < 2 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    assert.equal(addresses().length, 2);
    const url = new URL(addresses()[1].slice('[HOST] Main window: '.length));
    assert.notEqual(url.port, String(app.port));
    const answer = await post(Number(url.port), url.searchParams.get('token'), 'get_hoardex_local_version');
    assert.equal(answer.status, 200);
    assert.ok(alive(child));
  } finally {
    if (child && alive(child)) {
      process.kill(child, 'SIGTERM');
      const deadline = Date.now() + 3000;
      while (alive(child) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    }
    await app.stop();
  }
});
