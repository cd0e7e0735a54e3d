// The restart the page asks for (after a patch payload or a restore): one
// successor, on the same address, that inherits nothing of the old server.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { start } from './harness.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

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
        res.on('end', () => resolve({ status: res.statusCode, text }));
      },
    );
    req.on('error', reject);
    req.end('[]');
  });
}

// The socket inodes a process holds ("socket:[123]") above its standard
// streams (which the successor shares on purpose: Node's pipes are sockets).
function sockets(pid) {
  const out = new Set();
  for (const fd of fs.readdirSync(`/proc/${pid}/fd`)) {
    if (Number(fd) <= 2) continue;
    let link;
    try {
      link = fs.readlinkSync(`/proc/${pid}/fd/${fd}`);
    } catch {
      continue; // closed meanwhile
    }
    const m = /^socket:\[(\d+)\]$/.exec(link);
    if (m) out.add(m[1]);
  }
  return out;
}

// Descriptors above the standard streams that a child would inherit: those
// without the close-on-exec flag (O_CLOEXEC, octal 02000000, in fdinfo).
function inheritable(pid) {
  const out = [];
  for (const fd of fs.readdirSync(`/proc/${pid}/fd`)) {
    if (Number(fd) <= 2) continue;
    let info, link;
    try {
      info = fs.readFileSync(`/proc/${pid}/fdinfo/${fd}`, 'utf8');
      link = fs.readlinkSync(`/proc/${pid}/fd/${fd}`);
    } catch {
      continue;
    }
    const flags = parseInt(/^flags:\s*([0-7]+)/m.exec(info)[1], 8);
    if (!(flags & 0o2000000)) out.push(`${fd} -> ${link}`);
  }
  return out;
}

test('three restart calls in a row start one successor on the same port and token, holding no socket of the old server', async () => {
  const app = await start({ gameLog: 'an older session\n' });
  let child;
  try {
    const stream = app.events('main');
    await stream.opened;
    await app.waitForLine((l) => l.startsWith('[SYSTEM] Log path: '), 5000); // the log is open
    await app.call('get_merged_inventory'); // and the database has been
    assert.deepEqual(inheritable(app.proc.pid), []);
    const old = sockets(app.proc.pid);
    assert.ok(old.size >= 2, 'the listening socket and the open stream'); // what the check below looks for

    // In a row, as a double click and a second window would: the later ones
    // may meet a server that is already going away.
    const answers = [];
    for (let i = 0; i < 3; i++) answers.push(await app.call('eel_restart_app').then((r) => r, (e) => e));
    assert.equal(answers[0], null); // answers at once
    const ended = await app.exited;
    assert.equal(ended.code, 0);

    const spawned = await app.waitForLine(/^\[RESTART\] Spawned PID: \d+$/, 3000);
    child = Number(spawned.split(': ')[1]);
    // The successor shares our output: it serves the same address.
    const addresses = () => app.stdoutLines().filter((l) => l.startsWith('[HOST] Main window: '));
    const deadline = Date.now() + 10000;
    while (addresses().length < 2 && Date.now() < deadline) await sleep(50);
    assert.deepEqual(addresses(), [`[HOST] Main window: ${app.mainUrl}`, `[HOST] Main window: ${app.mainUrl}`]);
    const answer = await post(app.port, app.token, 'get_hoardex_local_version');
    assert.equal(answer.status, 200);
    assert.ok(!stream.texts.includes('closeWindow();'), 'the page stays to reconnect');

    const held = sockets(child);
    assert.ok(held.size >= 1, 'the successor listens');
    for (const inode of old) assert.ok(!held.has(inode), `socket ${inode} of the old server is held by the successor`);
    assert.ok(!fs.existsSync(path.join(app.userDir, 'restart.json')), 'the hand-over is removed once read');
    assert.equal((await fs.promises.readFile(`/proc/${child}/cmdline`, 'utf8')).split('\0').filter(Boolean).length, 1);

    await sleep(1500); // a second successor would have shown itself by now
    assert.equal(app.stdoutLines().filter((l) => l.startsWith('[RESTART] Spawned PID: ')).length, 1);
    assert.equal(addresses().length, 2);
    assert.ok(alive(child));
  } finally {
    if (child && alive(child)) {
      process.kill(child, 'SIGTERM');
      const deadline = Date.now() + 5000;
      while (alive(child) && Date.now() < deadline) await sleep(50);
    }
    await app.stop();
  }
});
