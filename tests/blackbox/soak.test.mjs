// Exactly once through kill -9: the real program follows a Game.log written
// in bursts of moves, purchases and box events (several lines a millisecond)
// and is killed at random moments, then started again and left to catch up.
// At the end the ledger equals what the log says: nothing lost, nothing twice.
// Also: a first start in the middle of a session of a character the
// database does not know yet, seen first through a ship-list fetch.
//
// HOARDEX_SOAK_KILLS sets the number of kills (default 20), HOARDEX_SOAK_KILL_MS
// the range of a run's life before its kill (default 150-900; a short one
// such as 30-250 kills runs in the middle of their catch-up); the whole file
// stays within 60 s.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { start } from './harness.mjs';

const version = fs.readFileSync(new URL('../../database/VERSION', import.meta.url), 'utf8').trim();
const KILLS = Number(process.env.HOARDEX_SOAK_KILLS || 20);
const [KILL_MIN, KILL_MAX] = (process.env.HOARDEX_SOAK_KILL_MS || '150-900').split('-').map(Number);
const GEID = '201900000001';
const LOC = `${GEID}:Location:1001`;
const BOX_ID = '555000000009';
const BOX = `${BOX_ID}:Container:0`;
const BOX_CLASS = 'Carryable_TBO_InventoryContainer_1SCU';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Deterministic randomness, so a failing run can be repeated.
let seed = Number(process.env.HOARDEX_SOAK_SEED || 12345);
const rand = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
const between = (a, b) => a + Math.floor(rand() * (b - a + 1));

// A log writer: several lines share a millisecond, as in real bursts.
class LogWriter {
  constructor(file, startMs) {
    this.file = file;
    this.ms = startMs;
    this.lines = 0;
    this.req = 1000;
  }
  stamp() {
    this.ms += rand() < 0.3 ? 1 : 0;
    return `<${new Date(this.ms).toISOString()}>`;
  }
  line(text) {
    this.lines++;
    return `${this.stamp()} ${text}\r\n`;
  }
  write(texts) {
    fs.appendFileSync(this.file, texts.join(''));
  }
}

const noise = (n) => `[Notice] <CEntityComponentNoise::Update> nothing that books anything ${n} [Team_Test]`;
const queued = (req, type, src, tgt, item, amount = 1) =>
  `[Notice] <InventoryManagementRequest> Queued Request[${req}] Type[${type}] for 'Tester' [${GEID}] ` +
  `Source Inventory[${src}] Target Inventory[${tgt}]. Source[${item}] amount[${amount}] rank[]. Target[NULL] amount[0] rank[]. ` +
  `Item[NONE] action[None]. RequestInProgress[0] CurrentProcess[] [Team_CoreGameplayFeatures][Inventory]`;
const done = (req) =>
  `[Notice] <InventoryManagement> Request[${req}] for 'Tester' [${GEID}] Result[Succeed] Item[0] CanLockQueue[No]. [Team_CoreGameplayFeatures][Inventory]`;
const buy = (item) => `[Notice] <SendShopBuyRequest> Sending SShopBuyRequest - shopName[Test_Shop] itemName[${item}] quantity[1] [Team_NAPU]`;
const shopOk = `[Notice] <RmShopFlowResponse> Received RmShopFlowResponse - result[Success] [Team_NAPU]`;
const locationPair = [
  `[Notice] <RequestLocationInventory> Player[Tester] requested inventory for Location[bb_testville] [Team_ActorFeatures][Inventory]`,
  `[Notice] <RequestInventory> Request[1] Inventory[${LOC}] [Team_CoreGameplayFeatures][Inventory]`,
];
const login = `[Notice] <AccountLoginCharacterStatus_Character> Character: name Tester nickname="Tester" playerGEID=${GEID} state STATE_CURRENT`;
const join = `[Notice] <Join PU> address[127.0.0.1] port[64300] shard[pub_soak] locationId[-1]`;
const openBox = (req) => [
  `[Notice] <InventoryManagementRequest> Queued Request[${req}] Type[OpenNestedInventory] for 'Tester' [${GEID}] Source Inventory[${LOC}] ` +
    `Target Inventory[INVALID]. Source[${BOX_CLASS}] amount[1] rank[]. [Team_CoreGameplayFeatures][Inventory]`,
  `[Notice] <RequestInventory> Request[2] Inventory[${BOX}] [Team_CoreGameplayFeatures][Inventory]`,
  `[Notice] <InventoryManagement> Request[${req}] for 'Tester' [${GEID}] Result[Succeed] [Team_CoreGameplayFeatures][Inventory]`,
];

function sqlite(db, text) {
  return execFileSync('sqlite3', ['-cmd', '.timeout 5000', db, text], { encoding: 'utf8' }).trim();
}

function prepareDb(db) {
  sqlite(
    db,
    `INSERT INTO master_items (ClassName, DisplayName, UI_Category) VALUES ('bb_rifle', 'BB Rifle', 'Weapon'), ('bb_pistol', 'BB Pistol', 'Weapon')
       ON CONFLICT DO NOTHING;
     INSERT INTO location (location_key, location_name, inventory_id) VALUES ('bb_testville', 'Testville', '1001') ON CONFLICT DO NOTHING;`,
  );
}

test('kill -9 at random moments during bursts: every move, purchase and box booked once', { timeout: 58000 }, async () => {
  const t0 = Date.now();
  const appdata = fs.mkdtempSync(path.join(os.tmpdir(), 'hoardex-soak-'));
  const gameDir = path.join(appdata, 'StarCitizen', 'LIVE');
  fs.mkdirSync(gameDir, { recursive: true });
  const logPath = path.join(gameDir, 'Game.log');
  const w = new LogWriter(logPath, Date.parse('2026-03-04T10:00:00.000Z'));
  fs.writeFileSync(logPath, w.line('Log started on Wed Mar 4 10:00:00 2026'));
  const dbPath = path.join(appdata, 'Hoardex', `sc_data_${version}.db`);
  const ref = { place: 0, box: 0, pistols: 0, boxOpen: false, moves: 0, trades: 0 };
  let app = await start({ appdata, settings: { source: gameDir } });
  const ev = app.events('main');  // the first page load runs the start-up check
  await ev.opened;
  await app.waitForLine(`[PATCH] Payload ${version} already applied to this DB (payload_version: ${version}) — skipping.`, 20000);
  ev.close();
  await app.waitForLine((l) => l.startsWith('[SYSTEM] Log path: '), 5000);
  prepareDb(dbPath);
  w.write([w.line(login), w.line(join), ...locationPair.map((l) => w.line(l))]);
  await app.waitForLine('[SYSTEM] Location Session Updated: Testville', 5000);

  // One burst: a location request (what makes a restarted program look back),
  // then moves, purchases and box events, a few lines at a time.
  async function burst() {
    const chunks = [locationPair.map((l) => w.line(l))];
    if (!ref.boxOpen) {
      chunks.push(openBox(String(w.req++)).map((l) => w.line(l)));
      ref.boxOpen = true;
    }
    const n = between(4, 12);
    for (let i = 0; i < n; i++) {
      const kind = rand();
      const req = String(w.req++);
      const lines = [];
      if (kind < 0.6) {
        const a = between(1, 3);
        lines.push(w.line(queued(req, 'Move', 'INVALID', LOC, 'bb_rifle', a)));
        for (let k = between(0, 3); k > 0; k--) lines.push(w.line(noise(w.lines)));
        lines.push(w.line(done(req)));
        ref.place += a;
        ref.moves++;
      } else if (kind < 0.8) {
        lines.push(w.line(queued(req, 'Move', LOC, BOX, 'bb_rifle', 1)), w.line(done(req)));
        ref.place = ref.place > 1 ? ref.place - 1 : 0;
        ref.box += 1;
        ref.moves++;
      } else {
        lines.push(w.line(buy('bb_pistol')), w.line(noise(w.lines)), w.line(shopOk));
        ref.pistols += 1;
        ref.trades++;
      }
      for (let k = between(0, 20); k > 0; k--) lines.push(w.line(noise(w.lines)));
      chunks.push(lines);
    }
    for (const c of chunks) {
      w.write(c);
      await sleep(between(0, 6));
    }
  }

  let writing = true;
  const writer = (async () => {
    while (writing) {
      await burst();
      await sleep(between(5, 60));
    }
  })();

  let kills = 0;
  let catchUps = 0;
  // Every run's error lines, shown with a mismatch: what went wrong is in them.
  const errors = [];
  // Each run's whole output is kept beside the log, for a failed run's folder.
  let runs = 0;
  const keepRunOutput = () => {
    const lines = app.stdoutLines();
    fs.writeFileSync(path.join(appdata, `run-${String(++runs).padStart(2, '0')}.log`), lines.join('\n') + '\n');
    errors.push(...lines.filter((l) => /ERROR|Failed/.test(l)));
  };
  while (kills < KILLS && Date.now() - t0 < 42000) {
    await sleep(between(KILL_MIN, KILL_MAX));
    app.proc.kill('SIGKILL');
    await app.exited;
    kills++;
    catchUps += app.stdoutLines().filter((l) => l === '[STARTUP] Full retroactive scan complete.').length;
    keepRunOutput();
    await sleep(between(0, 200));
    app = await start({ appdata, settings: { source: gameDir } });
  }
  writing = false;
  await writer;
  // The last run catches up on its own once a location line comes.
  await app.waitForLine((l) => l.startsWith('[SYSTEM] Log path: '), 5000);
  w.write(locationPair.map((l) => w.line(l)));
  await app.waitForLine('[STARTUP] Full retroactive scan complete.', 10000);
  catchUps++;
  const read = () => ({
    place: Number(sqlite(dbPath, `SELECT COALESCE(SUM(Count),0) FROM inventory WHERE ClassName='bb_rifle' AND LocationID='1001' AND StorageID IS NULL`)),
    box: Number(sqlite(dbPath, `SELECT COALESCE(SUM(Count),0) FROM inventory WHERE ClassName='bb_rifle' AND StorageID='${BOX_ID}'`)),
    pistols: Number(sqlite(dbPath, `SELECT COALESCE(SUM(Count),0) FROM inventory WHERE ClassName='bb_pistol'`)),
    boxes: Number(sqlite(dbPath, `SELECT COUNT(*) FROM storage WHERE StorageID='${BOX_ID}'`)),
  });
  // Purchases wait 1.2 s for their commit: read until two reads agree past that.
  let got = read();
  for (let i = 0; i < 10; i++) {
    await sleep(700);
    const again = read();
    if (JSON.stringify(again) === JSON.stringify(got) && i >= 2) break;
    got = again;
  }
  await app.stop();
  keepRunOutput();
  const want = { place: ref.place, box: ref.box, pistols: ref.pistols, boxes: 1 };
  console.log(
    `[SOAK] ${kills} kills, ${catchUps} catch-ups, ${w.lines} lines, ${ref.moves} moves, ${ref.trades} purchases in ${Date.now() - t0} ms; ` +
      `booked ${JSON.stringify(got)}, log says ${JSON.stringify(want)}; ${errors.length} error lines`,
  );
  assert.ok(kills >= Math.min(KILLS, 5), `only ${kills} kills`);
  assert.deepEqual(got, want, `${appdata} kept\n${errors.slice(0, 20).join('\n')}`);
  fs.rmSync(appdata, { recursive: true, force: true });
});

test('first start mid-session of an unknown character, seen first through a ship-list fetch', { timeout: 30000 }, async () => {
  const w = new LogWriter('', Date.parse('2026-03-05T10:00:00.000Z'));
  const before = [
    w.line('Log started on Thu Mar 5 10:00:00 2026'),
    w.line(join),
    ...locationPair.map((l) => w.line(l)),
    w.line(buy('bb_pistol')),
    w.line(shopOk),
    w.line(queued('7', 'Move', 'INVALID', LOC, 'bb_rifle', 2)),
    w.line(done('7')),
    w.line(queued('8', 'Move', 'INVALID', LOC, 'bb_rifle', 1)),
  ].join('');
  const app = await start({ gameLog: before });
  w.file = app.logPath;
  try {
    const ev = app.events('main');
    await ev.opened;
    await app.waitForLine(`[PATCH] Payload ${version} already applied to this DB (payload_version: ${version}) — skipping.`, 20000);
    await app.waitForLine((l) => l.startsWith('[SYSTEM] Log path: '), 5000);
    const db = path.join(app.userDir, `sc_data_${version}.db`);
    prepareDb(db);
    w.write([
      w.line(`[Notice] <CEntityComponentShipListProvider::FetchShipData> Getting player insured entitlements for player ${GEID} [Team_GameServices][ASOP]`),
    ]);
    await app.waitForLine(`[IDENTITY] FetchShipData GEID ${GEID} not in character table — ignored.`, 5000);
    // Before the identity: the completion of the request above, a purchase.
    w.write([w.line(done('8')), w.line(buy('bb_pistol')), w.line(shopOk)]);
    await sleep(300);
    // The identity, and while the replay runs more of both.
    w.write([w.line(login), w.line(buy('bb_pistol')), w.line(shopOk), w.line(queued('9', 'Move', 'INVALID', LOC, 'bb_rifle', 4)), w.line(done('9'))]);
    await app.waitForLine('[STARTUP] Full retroactive scan complete.', 10000);
    const count = (cls) => Number(sqlite(db, `SELECT COALESCE(SUM(Count),0) FROM inventory WHERE ClassName='${cls}'`));
    const end = Date.now() + 6000;
    while (count('bb_pistol') < 3 && Date.now() < end) await sleep(100);
    await sleep(1500);  // past every purchase's wait: nothing more comes
    assert.equal(count('bb_pistol'), 3);
    assert.equal(count('bb_rifle'), 7);
    assert.equal(Number(sqlite(db, `SELECT COUNT(*) FROM character WHERE geid='${GEID}' AND nickname='Tester'`)), 1);
  } finally {
    await app.stop();
  }
});
