// The catch-up through the running program: starts the real hoardex on a
// generated Game.log, appends the first live identity line and times until
// the replay has finished; then reads the process's peak memory.
//
//   build/dev/bench/gen_session_log /tmp/bench/Game.log 500
//   node bench/catch_up_blackbox.mjs /tmp/bench/Game.log
//
// Needs sqlite3 (the command) to add the two catalogue rows the generated
// trades name. The log is read once beforehand so the cache is warm.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { start } from '../tests/blackbox/harness.mjs';

const logPath = process.argv[2];
if (!logPath || path.basename(logPath) !== 'Game.log') {
  console.error('usage: node bench/catch_up_blackbox.mjs /path/to/Game.log');
  process.exit(2);
}
const version = fs.readFileSync(new URL('../database/VERSION', import.meta.url), 'utf8').trim();
const appdata = fs.mkdtempSync(path.join(os.tmpdir(), 'hoardex-catchup-bb-'));
const original = fs.statSync(logPath).size;
const app = await start({ appdata, settings: { source: path.dirname(path.resolve(logPath)) } });
const ev = app.events('main');
try {
  await ev.opened;
  await app.waitForLine((l) => l.startsWith('[COLLECTION SEED]') || l.includes('already applied to this DB'), 30000);
  const db = path.join(app.userDir, `sc_data_${version}.db`);
  execFileSync('sqlite3', ['-cmd', '.timeout 5000', db,
    `INSERT OR REPLACE INTO master_items (ClassName, DisplayName, UI_Category, GUID) VALUES
       ('test_rifle_01', 'Test Rifle', 'FPS_Weapon', NULL),
       ('Carryable_TBO_FL_8SCU_Commodity_Test_Gold', 'Gold', 'Commodity', 'guid-gold');`]);
  execFileSync('cat', [logPath], { stdio: ['ignore', 'ignore', 'inherit'], maxBuffer: 1 << 30 });
  const t0 = process.hrtime.bigint();
  fs.appendFileSync(logPath, '<2026-05-26T23:59:59.000Z> [Notice] <Legacy login response> nickname="Bench_Tester" playerGEID=1001 [Team_Network]\r\n');
  await app.waitForLine('[STARTUP] Full retroactive scan complete.', 120000);
  const ms = Number(process.hrtime.bigint() - t0) / 1e6;
  const status = fs.readFileSync(`/proc/${app.proc.pid}/status`, 'utf8');
  const peak = /VmHWM:\s+(\d+) kB/.exec(status)?.[1];
  const replaying = app.stdoutLines().find((l) => l.startsWith('[STARTUP] Full retroactive scan: replaying'));
  console.log(`log: ${(original / 1048576).toFixed(1)} MB`);
  console.log(replaying);
  console.log(`identity line appended → scan complete: ${ms.toFixed(0)} ms`);
  console.log(`peak resident memory of the program (VmHWM): ${(Number(peak) / 1024).toFixed(1)} MB`);
} finally {
  ev.close();
  await app.stop();
  fs.truncateSync(logPath, original);
  fs.rmSync(appdata, { recursive: true, force: true });
}
