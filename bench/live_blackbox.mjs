// Live booking through the running program: moves appended to its Game.log
// at a steady rate (default 2,000 a second for 5 s, each a queued request
// and its completion among noise lines, about 20 lines a move), timed until
// the last one is booked; how many inventory refreshes ran meanwhile (the
// refresh is debounced: a steady burst should cause about one, after it).
//
//   node bench/live_blackbox.mjs [moves_per_second=2000] [seconds=5]
//
// Needs sqlite3 (the command) to read the booked count.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { start } from '../tests/blackbox/harness.mjs';

const rate = Number(process.argv[2] || 2000);
const seconds = Number(process.argv[3] || 5);
const version = fs.readFileSync(new URL('../database/VERSION', import.meta.url), 'utf8').trim();
const GEID = '1001';
const LOC = `${GEID}:Location:100`;
let ms = Date.parse('2026-07-01T10:00:00.000Z');
let n = 0;
const stamp = () => `<${new Date(ms + Math.floor(n++ / 3)).toISOString()}>`;
const noise = () => `${stamp()} [Notice] <CEntityComponentNoise::Update> nothing that books anything [Team_Bench]\r\n`;
const move = (req) =>
  `${stamp()} [Notice] <InventoryManagementRequest> Queued Request[${req}] Type[Move] for 'Bench' [${GEID}] Source Inventory[INVALID] ` +
  `Target Inventory[${LOC}]. Source[bench_rifle] amount[1] rank[]. Target[NULL] amount[0] rank[]. Item[NONE] action[None]. ` +
  `RequestInProgress[0] CurrentProcess[] [Team_CoreGameplayFeatures][Inventory]\r\n` +
  `${stamp()} [Notice] <InventoryManagement> Request[${req}] for 'Bench' [${GEID}] Result[Succeed] Item[0] CanLockQueue[No]. [Team_CoreGameplayFeatures][Inventory]\r\n`;

const app = await start({ gameLog: '' });
const ev = app.events('main');
try {
  await ev.opened;
  await app.waitForLine(`[PATCH] Payload ${version} already applied to this DB (payload_version: ${version}) — skipping.`, 30000);
  const db = path.join(app.userDir, `sc_data_${version}.db`);
  execFileSync('sqlite3', ['-cmd', '.timeout 5000', db,
    `INSERT OR REPLACE INTO master_items (ClassName, DisplayName, UI_Category) VALUES ('bench_rifle', 'Bench Rifle', 'Weapon');`]);
  fs.appendFileSync(app.logPath,
    `${stamp()} [Notice] <Legacy login response> nickname="Bench" playerGEID=${GEID} [Team_Network]\r\n` +
    `${stamp()} [Notice] <Join PU> address[127.0.0.1] port[1] shard[bench] [Team_Network]\r\n`);
  await app.waitForLine('[SYSTEM] PU Session Verified. Gatekeeper OPEN.', 5000);
  const refreshesBefore = app.stdoutLines().filter((l) => l === '[INVENTORY] Buffer expired. Pinging Inventory UI.').length;
  const total = rate * seconds;
  const t0 = Date.now();
  let req = 1;
  // Every 10 ms, the moves due by then, each with its share of noise lines.
  while (req <= total) {
    const due = Math.min(total, Math.floor(((Date.now() - t0) / 1000) * rate));
    let text = '';
    for (; req <= due; req++) {
      text += move(req);
      for (let k = 0; k < 18; k++) text += noise();
    }
    if (text) fs.appendFileSync(app.logPath, text);
    await new Promise((r) => setTimeout(r, 10));
  }
  const written = Date.now() - t0;
  const booked = () => Number(execFileSync('sqlite3', ['-cmd', '.timeout 5000', db,
    `SELECT COALESCE(SUM(Count),0) FROM inventory WHERE ClassName='bench_rifle'`], { encoding: 'utf8' }).trim());
  while (booked() < total && Date.now() - t0 < written + 30000) await new Promise((r) => setTimeout(r, 50));
  const lag = Date.now() - t0 - written;
  await new Promise((r) => setTimeout(r, 1200));
  const refreshes = app.stdoutLines().filter((l) => l === '[INVENTORY] Buffer expired. Pinging Inventory UI.').length - refreshesBefore;
  console.log(`${total} moves written in ${written} ms (${Math.round((total * 1000) / written)}/s), ${booked()} booked; ` +
    `last booked ${lag} ms after the last was written; ${refreshes} inventory refreshes`);
} finally {
  ev.close();
  await app.stop();
}
