// Trades, blueprints, rewards and the mid-session catch-up seen from outside:
// lines of the Game.log the program follows (or had written before it
// started) become rows of its database, each exactly once.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { start, start_with_fixture } from './harness.mjs';

const version = fs.readFileSync(new URL('../../database/VERSION', import.meta.url), 'utf8').trim();
const GEID = '201900000077';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let seq = 0;
const stamp = () => `<2026-04-05T11:${String(Math.floor(seq / 60) % 60).padStart(2, '0')}:${String(seq++ % 60).padStart(2, '0')}.000Z>`;
const L = {
  join: () => `${stamp()} [Notice] <Join PU> address[127.0.0.1] port[64300] shard[pub_bb] locationId[-1]`,
  login: () => `${stamp()} [Notice] <AccountLoginCharacterStatus_Character> Character: nickname="Trader" playerGEID=${GEID} state STATE_CURRENT`,
  locKey: () => `${stamp()} [Notice] <RequestLocationInventory> Player[Trader] requested inventory for Location[bb_port] [Inventory]`,
  locId: () => `${stamp()} [Notice] <RequestInventory> Request[1] Inventory[${GEID}:Location:4004] Location: x [Inventory]`,
  buy: (item, qty = 1) => `${stamp()} [Notice] <SendShopBuyRequest> Sending SShopBuyRequest - shopName[BB_Shop] itemName[${item}] quantity[${qty}] [Team_NAPU][Shops]`,
  sell: (item, qty = 1) => `${stamp()} [Notice] <SendShopSellRequest> Sending SShopSellRequest - shopName[BB_Shop] itemName[${item}] quantity[${qty}] [Team_NAPU][Shops]`,
  shopOk: () => `${stamp()} [Notice] <RmShopFlowResponse> Received RmShopFlowResponse - result[Success] [Team_NAPU][Shops]`,
  shopFail: () => `${stamp()} [Notice] <RmShopFlowResponse> Received RmShopFlowResponse - result[Failure] [Team_NAPU][Shops]`,
  commodity: (kind, n, box = '8.000000', guid = 'bb-guid-gold') =>
    `${stamp()} [Notice] <SendCommodity${kind}Request> Sending SendCommodity${kind}Request - resourceGUID[${guid}] boxSize[${box}] unitAmount[${n}] [Team_NAPU]`,
  binding: () => `${stamp()} [Notice] <LoadSelectedShipBindings> VehicleCargoDataRequest sent [Team_NAPU]`,
  note: (text) => `${stamp()} [Notice] <SHUDEvent_OnNotification> Added notification "${text}: " [5] to queue. [Team_Missions]`,
};

function database(dbPath) {
  const sql = (text) => execFileSync('sqlite3', ['-cmd', '.timeout 5000', dbPath, text], { encoding: 'utf8' });
  const one = (text) => Number(sql(text).trim() || 0);
  return { sql, one };
}

const CATALOGUE = `INSERT OR REPLACE INTO master_items (ClassName, DisplayName, UI_Category, Type, GUID) VALUES
    ('bb_rifle', 'BB Rifle', 'FPS_Weapon', 'WeaponPersonal', NULL),
    ('bb_cooler', 'BB Cooler', 'Component_Cooler', 'Cooler', NULL),
    ('BP_BB_RIFLE', 'BB Rifle', 'BP_Weapon', NULL, NULL),
    ('Carryable_TBO_FL_8SCU_Commodity_BB_Gold', 'Gold', 'Commodity', NULL, 'bb-guid-gold');
  INSERT OR REPLACE INTO location (location_key, location_name, inventory_id) VALUES ('bb_port', 'BB Port', '4004');`;

describe('trades and rewards from the live log', () => {
  let app, db, ev;
  const append = (...lines) => fs.appendFileSync(app.logPath, lines.map((l) => l + '\n').join(''));
  async function until(what, f, ms = 6000) {
    const end = Date.now() + ms;
    while (!f()) {
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await sleep(25);
    }
  }

  before(async () => {
    app = await start_with_fixture(CATALOGUE, { waitLogPath: true });
    ev = app.ev;
    db = database(app.dbPath);
    append(L.join(), L.login(), L.locKey(), L.locId());
    await app.waitForLine('[SYSTEM] Location Session Updated: BB Port', 8000);
  });
  after(async () => {
    ev?.close();
    await app?.stop();
  });

  test('validated, failed and quick successive purchases; a sale', async () => {
    append(L.buy('bb_cooler', 2), L.shopOk(), L.buy('bb_rifle', 3), L.shopOk(), L.buy('bb_rifle', 5), L.shopFail());
    await until('both purchases', () => db.one(`SELECT COUNT(*) FROM inventory WHERE geid='${GEID}' AND ClassName='bb_rifle'`) === 1 &&
      db.one(`SELECT Count FROM component WHERE geid='${GEID}' AND ClassName='bb_cooler' AND LocationID='4004'`) === 2);
    await sleep(1600);
    assert.equal(db.one(`SELECT Count FROM inventory WHERE geid='${GEID}' AND ClassName='bb_rifle'`), 3);
    append(L.sell('bb_rifle', 1), L.shopOk());
    await until('the sale', () => db.one(`SELECT Count FROM inventory WHERE geid='${GEID}' AND ClassName='bb_rifle'`) === 2);
  });

  test('a commodity buy, a sale cancelled by the ship binding, bad input', async () => {
    append(L.commodity('Buy', 4));
    await until('the boxes', () => db.one(`SELECT QTY FROM commodity WHERE geid='${GEID}'`) === 4);
    append(L.commodity('Sell', 1), L.binding(), L.commodity('Buy', 2, '1.2.3'), L.commodity('Buy', 2, '8', 'bb-guid-none'));
    await app.waitForLine('[COMMODITY] Ship binding detected — cancelling pending commodity transaction.', 3000);
    await app.waitForLine((l) => l.startsWith("[ERROR] process_log_line failed (line skipped): box size '1.2.3'"), 3000);
    await app.waitForLine('[COMMODITY] No master_items match for GUID=bb-guid-none, boxSize=8. Skipping.', 4000);
    assert.equal(db.one(`SELECT QTY FROM commodity WHERE geid='${GEID}'`), 4);
  });

  test('a blueprint three times within a second is one row', async () => {
    const bp = L.note('Received Blueprint: <b>BB Rifle</b> [BP]');
    append(bp, bp, bp);
    await until('two dedup lines', () => app.stdoutLines().filter((l) => l === "[BLUEPRINT] Dedup suppressed 'BB Rifle' (within 10s window).").length === 2);
    assert.equal(db.one(`SELECT COUNT(*) FROM blueprint WHERE geid='${GEID}' AND ClassName='BP_BB_RIFLE'`), 1);
  });

  test('a contract reward without a home says so; a discovery tier is granted once', async () => {
    append(L.note('You\'ve earned: ASD Secure Drive'));
    await app.waitForLine(`[MISSION REWARD] No home set for GEID ${GEID} — reward not recorded.`, 4000);
    const tier = L.note('RSI Disc. Defense Tier 2 Reward');
    append(tier);
    await until('the claim', () => db.one(`SELECT COUNT(*) FROM rsi_discovery_reward WHERE geid='${GEID}'`) === 1);
    await app.waitForLine(`[RSI DISC] Defense Tier 2 — 2 item(s) granted (GEID ${GEID})`, 4000);
    append(tier);
    await sleep(500);
    assert.equal(db.one(`SELECT COUNT(*) FROM rsi_discovery_reward WHERE geid='${GEID}'`), 1);
    assert.equal(app.stdoutLines().filter((l) => l.startsWith('[RSI DISC] Defense Tier 2')).length, 1);
  });
});

describe('catch-up when the program starts mid-session', () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'hoardex-bb-catchup-'));
  const appdata = path.join(root, 'appdata');
  const gameDir = path.join(root, 'StarCitizen', 'LIVE');
  const logPath = path.join(gameDir, 'Game.log');
  fs.mkdirSync(gameDir, { recursive: true });
  after(() => fs.rmSync(root, { recursive: true, force: true }));
  const written = [L.login(), L.join(), L.locKey(), L.locId(), L.buy('bb_rifle', 2), L.shopOk(), L.buy('bb_cooler'), L.shopOk(),
    L.commodity('Buy', 3), L.commodity('Sell', 1), L.binding(), L.note('Received Blueprint: BB Rifle'), L.note('RSI Disc. Defense Tier 1 Reward')];
  const books = (db) => [
    db.one(`SELECT COALESCE(SUM(Count),0) FROM inventory WHERE geid='${GEID}' AND ClassName='bb_rifle'`),
    db.one(`SELECT COALESCE(SUM(Count),0) FROM component WHERE geid='${GEID}' AND ClassName='bb_cooler'`),
    db.one(`SELECT COALESCE(SUM(QTY),0) FROM commodity WHERE geid='${GEID}'`),
    // The received one; the seed's default blueprints are written beside it.
    db.one(`SELECT COUNT(*) FROM blueprint WHERE geid='${GEID}' AND ClassName='BP_BB_RIFLE'`),
    db.one(`SELECT COUNT(*) FROM rsi_discovery_reward WHERE geid='${GEID}'`),
  ];

  // A first run before the game wrote anything: the database is made and
  // given the test's catalogue; then the game plays a session while no
  // program runs.
  before(async () => {
    const app = await start({ appdata, settings: { source: gameDir } });
    const ev = app.events('main');
    try {
      await ev.opened;
      await app.waitForLine((l) => l.startsWith('[COLLECTION SEED]') || l.includes('already applied to this DB'), 15000);
      database(path.join(app.userDir, `sc_data_${version}.db`)).sql(CATALOGUE);
    } finally {
      ev.close();
      await app.stop();
    }
    fs.writeFileSync(logPath, written.map((l) => l + '\r\n').join(''));
  });

  // A start on that log: the session is open and the log names its
  // character, so it is caught up at once, without a live line.
  async function run() {
    const app = await start({ appdata, settings: { source: gameDir } });
    const ev = app.events('main');
    try {
      await ev.opened;
      await app.waitForLine(
        (l) => l === '[STARTUP] Full retroactive scan complete.' || l.includes('all lines already processed — nothing to replay.'),
        10000,
      );
      await sleep(800);
      const db = database(path.join(app.userDir, `sc_data_${version}.db`));
      return { lines: app.stdoutLines(), books: books(db) };
    } finally {
      ev.close();
      await app.stop();
    }
  }

  test('the first start books each event once; the second start books nothing', async () => {
    const first = await run();
    assert.ok(first.lines.includes('[GATEKEEPER] Already-in-PU confirmed via log scan — active monitoring engaged.'));
    assert.ok(first.lines.includes(`[SYSTEM] Master Identity Lock: Trader [${GEID}]`), first.lines.join('\n'));
    assert.deepEqual(first.books, [2, 1, 3, 1, 1]);
    const second = await run();
    assert.ok(second.lines.some((l) => l.includes('all lines already processed — nothing to replay.')), second.lines.join('\n'));
    assert.deepEqual(second.books, [2, 1, 3, 1, 1]);
  });
});
