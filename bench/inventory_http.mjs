// The item view as the page meets it: `get_merged_inventory` over HTTP from
// the running program, on a ledger of ROWS generated rows (10 characters,
// 2,000 classes, 1,000 places), timed from the request to the last byte, as
// the browser asks (Accept-Encoding: gzip, deflate); then the program's
// resident memory (VmRSS) after each of CALLS calls in a row, and its peak.
//
//   node bench/inventory_http.mjs [rows=100000] [runs=15] [calls=50]
//
// Needs sqlite3 (the command) to fill the ledger. KEEP_DB=FILE keeps a copy
// of the filled ledger there, for the same read in-process
// (BENCH_DB=FILE build/dev/bench/inventory_bench).
// Each call's time to the answer's head is printed too (the read), the rest
// being the body's way to the reader.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { start } from '../tests/blackbox/harness.mjs';

const rows = Number(process.argv[2] || 100000);
const runs = Number(process.argv[3] || 15);
const calls = Number(process.argv[4] || 50);
const version = fs.readFileSync(new URL('../database/VERSION', import.meta.url), 'utf8').trim();
const now = () => Number(process.hrtime.bigint()) / 1e6;

function rssMb(pid) {
  const s = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  return {
    rss: Number(/VmRSS:\s+(\d+)/.exec(s)[1]) / 1024,
    hwm: Number(/VmHWM:\s+(\d+)/.exec(s)[1]) / 1024,
    threads: Number(/Threads:\s+(\d+)/.exec(s)[1]),
  };
}

function call(app) {
  return new Promise((resolve, reject) => {
    const t0 = now();
    const req = http.request(
      {
        host: '127.0.0.1', port: app.port, path: '/api/get_merged_inventory', method: 'POST', agent: false,
        headers: { 'X-Hoardex-Token': app.token, Host: `127.0.0.1:${app.port}`, Origin: app.base,
          'Content-Type': 'application/json', 'Accept-Encoding': 'gzip, deflate', 'Content-Length': 2 },
      },
      (res) => {
        const head = now() - t0;
        let bytes = 0;
        res.on('data', (d) => (bytes += d.length));
        res.on('end', () => resolve({ head, ms: now() - t0, bytes, status: res.statusCode, encoding: res.headers['content-encoding'] ?? 'none' }));
      },
    );
    req.on('error', reject);
    req.end('[]');
  });
}

const app = await start({ gameLog: '' });
const ev = app.events('main');  // the page's load starts the start-up check
try {
  await ev.opened;
  await app.waitForLine(`[PATCH] Payload ${version} already applied to this DB (payload_version: ${version}) — skipping.`, 30000);
  const db = path.join(app.userDir, `sc_data_${version}.db`);
  // Each (geid, class, place) once: class c of character g is at places c + 61k.
  execFileSync('sqlite3', ['-cmd', '.timeout 10000', db, `
    BEGIN;
    WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1999)
      INSERT OR IGNORE INTO master_items (ClassName, DisplayName, Type, SubType, UI_Category)
      SELECT 'bench_item_' || i, 'Bench Item ' || i, 'Char_Armor_Torso', 'Medium', 'Armor' FROM n;
    WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 9)
      INSERT OR IGNORE INTO character (geid, nickname) SELECT 2000 + i, 'Bench_' || i FROM n;
    WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${rows - 1})
      INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count, Hangar)
      SELECT 2000 + i % 10, 'bench_item_' || ((i / 10) % 2000), 'bench_place_' || (((i / 10) % 2000 + 61 * (i / 20000)) % 1000),
             'Bench Place ' || (((i / 10) % 2000 + 61 * (i / 20000)) % 1000), 1 + i % 7, '' FROM n;
    COMMIT;`]);
  const pid = app.proc.pid;
  if (process.env.KEEP_DB) execFileSync('sqlite3', ['-cmd', '.timeout 10000', db, `.backup '${process.env.KEEP_DB}'`]);
  const times = [];
  const heads = [];
  let last;
  for (let i = 0; i < runs; i++) {
    last = await call(app);
    if (last.status !== 200) throw new Error(`answer ${last.status}`);
    times.push(last.ms);
    heads.push(last.head);
  }
  times.sort((a, b) => a - b);
  heads.sort((a, b) => a - b);
  console.log(`get_merged_inventory over HTTP, ${rows} rows: min ${times[0].toFixed(1)}  median ${times[Math.floor(times.length / 2)].toFixed(1)}  ` +
    `max ${times[times.length - 1].toFixed(1)} ms (${runs} calls; ${last.bytes} bytes, content-encoding ${last.encoding}); ` +
    `to the head: min ${heads[0].toFixed(1)}  median ${heads[Math.floor(heads.length / 2)].toFixed(1)} ms`);
  const before = rssMb(pid);
  const rss = [];
  for (let i = 0; i < calls; i++) {
    await call(app);
    rss.push(rssMb(pid).rss);
  }
  const after = rssMb(pid);
  console.log(`resident memory over ${calls} more calls: before ${before.rss.toFixed(0)} MB, after ${after.rss.toFixed(0)} MB, ` +
    `highest after a call ${Math.max(...rss).toFixed(0)} MB, peak (VmHWM) ${after.hwm.toFixed(0)} MB; ${after.threads} threads`);
} finally {
  ev.close();
  await app.stop();
}
