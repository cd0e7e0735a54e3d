// A busy database through the running program: another program holds the
// user database's write lock for 10 s while the game writes moves. Every move
// is booked once the lock is let go, the program says it is waiting, and the
// page's reads are answered meanwhile.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { start } from './harness.mjs';

const version = fs.readFileSync(new URL('../../database/VERSION', import.meta.url), 'utf8').trim();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let n = 0;
const stamp = () => `<${new Date(Date.parse('2026-08-01T10:00:00.000Z') + n++).toISOString()}>`;
const move = (req) =>
  `${stamp()} [Notice] <InventoryManagementRequest> Queued Request[${req}] Type[Move] for 'Busy' [1001] Source Inventory[INVALID] ` +
  `Target Inventory[1001:Location:100]. Source[bb_rifle] amount[1] rank[]. [Team_CoreGameplayFeatures][Inventory]\r\n` +
  `${stamp()} [Notice] <InventoryManagement> Request[${req}] for 'Busy' [1001] Result[Succeed] Item[0]. [Team_CoreGameplayFeatures][Inventory]\r\n`;

test('another program holding the write lock for 10 s: the moves wait, nothing is lost, the page still reads', { timeout: 45000 }, async () => {
  const app = await start({ gameLog: '' });
  let holder;
  try {
    const ev = app.events('main');
    await ev.opened;
    await app.waitForLine(`[PATCH] Payload ${version} already applied to this DB (payload_version: ${version}) — skipping.`, 30000);
    const db = path.join(app.userDir, `sc_data_${version}.db`);
    const sql = (text) => execFileSync('sqlite3', ['-cmd', '.timeout 5000', db, text], { encoding: 'utf8' }).trim();
    sql(`INSERT OR REPLACE INTO master_items (ClassName, DisplayName, UI_Category) VALUES ('bb_rifle', 'BB Rifle', 'Weapon')`);
    fs.appendFileSync(app.logPath, `${stamp()} [Notice] x nickname="Busy" playerGEID=1001 [Team_Network]\r\n` +
      `${stamp()} [Notice] <Join PU> address[127.0.0.1] port[1] shard[busy] [Team_Network]\r\n`);
    await app.waitForLine('[SYSTEM] PU Session Verified. Gatekeeper OPEN.', 5000);
    holder = spawn('sqlite3', ['-cmd', '.timeout 5000', db], { stdio: ['pipe', 'ignore', 'pipe'] });
    let holderErr = '';
    holder.stderr.on('data', (d) => (holderErr += d));
    holder.stdin.write(`BEGIN IMMEDIATE; INSERT INTO version (patch) VALUES ('held');\n`);
    await sleep(500);
    for (let i = 1; i <= 5; i++) {
      fs.appendFileSync(app.logPath, move(i));
      await sleep(1000);
    }
    await app.waitForLine('[LISTENER] Database busy (another program holds it) — the next lines wait and are booked in order.', 2000);
    const t0 = Date.now();
    await app.call('get_merged_inventory');
    assert.ok(Date.now() - t0 < 2000, 'the page read waited for the lock');
    await sleep(4500);  // 10 s in all
    assert.equal(Number(sql(`SELECT COALESCE(SUM(Count),0) FROM inventory WHERE ClassName='bb_rifle'`)), 0);
    holder.stdin.write('ROLLBACK;\n.quit\n');
    await app.waitForLine('[LISTENER] Database free again — booking goes on.', 5000);
    assert.equal(holderErr, '');
    const end = Date.now() + 5000;
    let booked = 0;
    while ((booked = Number(sql(`SELECT COALESCE(SUM(Count),0) FROM inventory WHERE ClassName='bb_rifle'`))) < 5 && Date.now() < end)
      await sleep(100);
    assert.equal(booked, 5);
    assert.ok(!app.stdoutLines().some((l) => l.startsWith('[INVENTORY ERROR]')), app.stdoutLines().join('\n'));
  } finally {
    holder?.kill();
    await app.stop();
  }
});
