// One instance per user folder: a second start hands over to the running
// one and ends; the lock does not outlive a crashed instance.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { binary, start } from './harness.mjs';

const GEID = '201900000001';
const LOC = `${GEID}:Location:1001`;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let seq = 0;
const stamp = () => `<2026-02-03T11:00:${String(seq++ % 60).padStart(2, '0')}.000Z>`;
const move = (req) => [
  `${stamp()} [Notice] <InventoryManagementRequest> Queued Request[${req}] Type[Move] for 'Tester' [${GEID}] ` +
    `Source Inventory[INVALID] Target Inventory[${LOC}]. Source[bb_once] amount[1] rank[]. Target[NULL] amount[0] rank[]. ` +
    `Item[NONE] action[None]. RequestInProgress[0] CurrentProcess[] [Team_CoreGameplayFeatures][Inventory]`,
  `${stamp()} [Notice] <InventoryManagement> Request[${req}] for 'Tester' [${GEID}] Result[Succeed] Item[0] CanLockQueue[No]. [Team_CoreGameplayFeatures][Inventory]`,
];

// A plain start of the program on `appdata`, to its end: { code, lines }.
function runToEnd(appdata, timeoutMs = 15000) {
  const env = { ...process.env, APPDATA: appdata };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  return new Promise((resolve, reject) => {
    const proc = spawn(binary, [], { env, stdio: ['ignore', 'pipe', 'ignore'] });
    let out = '';
    proc.stdout.on('data', (d) => (out += d));
    const timer = setTimeout(() => {
      proc.kill('SIGKILL');
      reject(new Error(`the second start did not end:\n${out}`));
    }, timeoutMs);
    proc.on('exit', (code) => {
      clearTimeout(timer);
      resolve({ code, lines: out.split('\n').filter(Boolean) });
    });
  });
}

test('a second start on the same folder hands over and ends; the first keeps booking each move once', async () => {
  const appdata = fs.mkdtempSync(path.join(os.tmpdir(), 'hoardex-bb-one-'));
  let app;
  try {
    app = await start({ appdata, gameLog: 'an older session\n' });
    await app.waitForLine((l) => l.startsWith('[SYSTEM] Log path: '), 5000);

    const second = await runToEnd(appdata);
    assert.equal(second.code, 0);
    assert.deepEqual(second.lines, [
      `[SYSTEM] Hoardex is already running for this user folder (PID ${app.proc.pid}, port ${app.port}) without a window: open its main window address. This start ends.`,
    ]);

    fs.appendFileSync(app.logPath, [
      `${stamp()} [Notice] <Join PU> address[127.0.0.1] port[64300] shard[pub_bb] locationId[-1]`,
      `${stamp()} [Notice] <AccountLoginCharacterStatus_Character> Character: name Tester nickname="Tester" playerGEID=${GEID} state STATE_CURRENT`,
      ...move(1), ...move(2), ...move(3),
    ].map((l) => l + '\n').join(''));
    const booked = '[INVENTORY] DB Updated (TO_LOCAL→inventory): bb_once. UI Notified.';
    const deadline = Date.now() + 8000;
    while (app.stdoutLines().filter((l) => l === booked).length < 3 && Date.now() < deadline) await sleep(50);
    await sleep(500);
    assert.equal(app.stdoutLines().filter((l) => l === booked).length, 3);
    const rows = await app.call('get_merged_inventory');
    const text = JSON.stringify(rows);
    assert.ok(text.includes('bb_once'), text);
  } finally {
    await app?.stop();
    fs.rmSync(appdata, { recursive: true, force: true });
  }
});

test('a crashed instance leaves no stale lock: the next start runs', async () => {
  const appdata = fs.mkdtempSync(path.join(os.tmpdir(), 'hoardex-bb-crash-'));
  let next;
  try {
    const first = await start({ appdata });
    assert.equal((await first.stop({ signal: 'SIGKILL' })).signal, 'SIGKILL');
    assert.ok(fs.existsSync(path.join(appdata, 'Hoardex', 'hoardex.lock')), 'the lock file stays behind');
    next = await start({ appdata });
    // start() saw it serve: a second start would have handed over instead.
    assert.ok(!next.stdoutLines().some((l) => l.startsWith('[SYSTEM] Hoardex is already running')));
    assert.equal(typeof (await next.call('get_hoardex_local_version')), 'string');
  } finally {
    await next?.stop();
    fs.rmSync(appdata, { recursive: true, force: true });
  }
});
