// The ledger seen from outside: lines appended to the Game.log the program
// follows become rows of its database and pushes into its page.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { start_with_fixture } from './harness.mjs';

const GEID = '201900000001';
const LOC = `${GEID}:Location:1001`;
const BOX = '555000000001:Container:0';
const OTHER_BOX = '555000000002:Container:0';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let seq = 0;
const stamp = () => `<2026-02-03T10:${String(Math.floor(seq / 60) % 60).padStart(2, '0')}:${String(seq++ % 60).padStart(2, '0')}.000Z>`;
const queued = (req, type, src, tgt, item, amount = 1) =>
  `${stamp()} [Notice] <InventoryManagementRequest> Queued Request[${req}] Type[${type}] for 'Tester' [${GEID}] ` +
  `Source Inventory[${src}] Target Inventory[${tgt}]. Source[${item}] amount[${amount}] rank[]. Target[NULL] amount[0] rank[]. ` +
  `Item[NONE] action[None]. RequestInProgress[0] CurrentProcess[] [Team_CoreGameplayFeatures][Inventory]`;
const done = (req) =>
  `${stamp()} [Notice] <InventoryManagement> Request[${req}] for 'Tester' [${GEID}] Result[Succeed] Item[0] CanLockQueue[No]. [Team_CoreGameplayFeatures][Inventory]`;
const equip = (req, cls, port) =>
  `${stamp()} [Notice] <EquipItem> Request[${req}] equip from Inventory[${BOX}] Class[${cls}] Rank[abc] Port[${port}] DependentRequest[4294967295] PostAction[Carry] [Team_ActorFeatures][Inventory]`;
const attachment = (cls, port) =>
  `${stamp()} [Notice] <AttachmentReceived> Player[Tester] Attachment[${cls}_200000000232, ${cls}, 200000000232] Status[persistent] Port[${port}] Elapsed[21.0] [Team_CoreGameplayFeatures][Inventory]`;
const locationLines = (key, id) => [
  `${stamp()} [Notice] <RequestLocationInventory> Player[Tester] requested inventory for Location[${key}] [Team_ActorFeatures][Inventory]`,
  `${stamp()} [Notice] <RequestInventory> Request[1] Inventory[${GEID}:Location:${id}] [Team_CoreGameplayFeatures][Inventory]`,
];

describe('ledger from the game log', () => {
  let app, ev;
  const rows = (text) => {
    const out = execFileSync('sqlite3', ['-cmd', '.timeout 5000', '-json', app.dbPath, text], { encoding: 'utf8' }).trim();
    return out ? JSON.parse(out) : [];
  };
  const items = () =>
    rows(`SELECT ClassName, LocationID, LocationName, Count, StorageID FROM inventory WHERE geid = '${GEID}' ORDER BY ClassName, LocationID`).map(
      (r) => `${r.ClassName}@${r.LocationID}|${r.LocationName ?? 'null'}|${r.Count}|${r.StorageID ?? 'null'}`,
    );
  const worn = () => rows(`SELECT port_path, ClassName FROM loadout WHERE geid = '${GEID}' ORDER BY port_path`).map((r) => `${r.port_path}=${r.ClassName}`);
  const append = (...lines) => fs.appendFileSync(app.logPath, lines.map((l) => l + '\n').join(''));
  const count = (line) => app.stdoutLines().filter((l) => l === line).length;
  // Waits until `line` has been logged `n` times in all.
  // A line is logged while it is handled; its rows are committed with the
  // committed mark a moment later. Once the mark reaches the end of the log,
  // every line written so far is in the tables.
  async function booked(ms = 5000) {
    const end = Date.now() + ms;
    for (;;) {
      const size = fs.statSync(app.logPath).size;
      const mark = rows('SELECT byte_offset FROM log_mark');
      if (mark.length && Number(mark[0].byte_offset) >= size) return;
      if (Date.now() > end) throw new Error(`committed mark ${JSON.stringify(mark)} short of the log's ${size} bytes`);
      await sleep(25);
    }
  }
  async function waitCount(line, n, ms = 5000) {
    const end = Date.now() + ms;
    while (count(line) < n) {
      if (Date.now() > end) throw new Error(`"${line}" seen ${count(line)} times, wanted ${n}`);
      await sleep(25);
    }
  }
  // A line's log text is written as it is parsed; its booking group commits
  // a moment later, so rows are read until they match (or the wait ends).
  async function settled(read, want, ms = 5000) {
    const end = Date.now() + ms;
    while (Date.now() < end && JSON.stringify(read()) !== JSON.stringify(want)) await sleep(50);
    assert.deepEqual(read(), want);
  }
  const updated = (dir, target, cls) => `[INVENTORY] DB Updated (${dir}→${target}): ${cls}. UI Notified.`;

  before(async () => {
    app = await start_with_fixture(`INSERT INTO master_items (ClassName, DisplayName, UI_Category, Size, Class, Grade, Type) VALUES
           ('bb_rifle', 'BB Rifle', 'Weapon', 1, NULL, NULL, 'WeaponPersonal'),
           ('bb_cooler', 'BB Cooler', 'Component_Cooler', 1, 'Civilian', 'C', 'Cooler'),
           ('bb_scope', 'BB Scope', 'WeaponAttachment', 1, NULL, NULL, 'WeaponAttachment');
         INSERT INTO location (location_key, location_name, inventory_id) VALUES
           ('bb_testville', 'Testville', '1001'), ('PrisonMine_Stanton1b', 'Klescher', '3003');`, { waitLogPath: true });
    ev = app.ev;
    // Join, identity, then the spawn's attachment lines once the startup scan is open.
    append(
      `${stamp()} [Notice] <Join PU> address[127.0.0.1] port[64300] shard[pub_bb] locationId[-1]`,
      `${stamp()} [Notice] <AccountLoginCharacterStatus_Character> Character: name Tester nickname="Tester" playerGEID=${GEID} state STATE_CURRENT`,
    );
    await app.waitForLine(`[STARTUP] Startup scan ACTIVE for GEID ${GEID}.`, 8000);
  });
  after(async () => {
    ev?.close();
    await app?.stop();
  });

  test('the startup scan rebuilds the worn loadout port by port, and the page hears of it', async () => {
    append(
      attachment('bb_suit', 'Armor_Undersuit'),
      attachment('bb_torso', 'Armor_Torso'),
      attachment('bb_pack', 'backpack'),
      attachment('bb_rifle', 'wep_stocked_2'),
      attachment('bb_scope', 'optics_attach'),
      attachment('bb_mag', 'magazine_attach'),
      ...locationLines('BB_Testville', '1001'),
    );
    await app.waitForLine('[STARTUP] Scan complete. Loadout UI refreshed.', 5000);
    await booked();
    const T = 'Body_ItemPort:Armor_Undersuit:Armor_Torso';
    assert.deepEqual(worn(), [
      'Body_ItemPort:Armor_Undersuit=bb_suit',
      `${T}=bb_torso`,
      `${T}:backpack=bb_pack`,
      `${T}:backpack:wep_stocked_2=bb_rifle`,
      `${T}:backpack:wep_stocked_2:optics_attach=bb_scope`,
    ]);
    const end = Date.now() + 3000;
    while (!ev.texts.some((t) => t.startsWith('receiveCitizenList(') && t.includes(GEID)) && Date.now() < end) await sleep(50);
    const list = ev.texts.filter((t) => t.startsWith('receiveCitizenList(')).pop();
    assert.ok(list, ev.texts.join('\n'));
    assert.deepEqual(JSON.parse(list.slice('receiveCitizenList('.length, -2)), [{ geid: GEID, name: 'Tester', gender: 'M' }]);
  });

  test('moves into tracked and unknown boxes, stacks, interactions, components and unknown classes', async () => {
    app.sql(`INSERT INTO storage (geid, ClassName, StorageID, LocationName) VALUES ('${GEID}', 'Carryable_TBO_InventoryContainer_1SCU', '555000000001', 'Testville');
         INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count) VALUES ('${GEID}', 'bb_rifle', '1001', 'Testville', 10);`);
    const n = (dir, target, cls) => count(updated(dir, target, cls));
    const before = { ts: n('TO_STORAGE', 'inventory', 'bb_rifle'), fl: n('FROM_LOCAL', 'inventory', 'bb_rifle') };
    append(
      queued('100', 'Move', LOC, BOX, 'bb_rifle'), done('100'), // tracked box: 9 + 1 boxed
      queued('101', 'Move', LOC, OTHER_BOX, 'bb_rifle'), done('101'), // unknown box: 8
      queued('102', 'Stack', LOC, 'INVALID', 'bb_rifle', 2), done('102'), // 6
      queued('103', 'Interaction', LOC, 'INVALID', 'bb_rifle'), done('103'), // 5
      queued('104', 'Move', 'INVALID', LOC, 'bb_cooler'), done('104'),
      queued('105', 'Move', 'INVALID', LOC, 'bb_mystery'), done('105'),
      queued('106', 'Move', 'INVALID', LOC, 'bb_mystery', 5), queued('106', 'Move', 'INVALID', LOC, 'bb_mystery', 2), done('106'),
    );
    await waitCount(updated('TO_LOCAL', 'inventory', 'bb_mystery'), 2);
    await waitCount(updated('TO_LOCAL', 'component', 'bb_cooler'), 1);
    await booked();
    assert.equal(n('TO_STORAGE', 'inventory', 'bb_rifle'), before.ts + 1);
    assert.equal(n('FROM_LOCAL', 'inventory', 'bb_rifle'), before.fl + 3);
    await settled(items, [
      'bb_mystery@1001|Testville|3|null',
      'bb_rifle@1001|Testville|5|null',
      'bb_rifle@555000000001|null|1|555000000001',
    ]);
    assert.ok(app.stdoutLines().includes("[INVENTORY WARNING] 'bb_mystery' not found in master_items."));
    await settled(() => rows(`SELECT ClassName, LocationID, Count, Type FROM component WHERE geid = '${GEID}'`), [
      { ClassName: 'bb_cooler', LocationID: '1001', Count: 1, Type: 'Cooler' },
    ]);
  });

  test('three moves 0.3 s apart refresh the views once', async () => {
    const expired = '[INVENTORY] Buffer expired. Pinging Inventory UI.';
    await sleep(1000); // let earlier refreshes pass
    const start = count(expired);
    const pushes = () => ev.texts.filter((t) => t.startsWith('receiveInventoryData(')).length;
    const pushedBefore = pushes();
    for (let i = 0; i < 3; i++) {
      append(queued(`${110 + i}`, 'Move', 'INVALID', LOC, 'bb_rifle'), done(`${110 + i}`));
      if (i < 2) await sleep(300);
    }
    await sleep(400);
    assert.equal(count(expired), start, 'refreshed before the burst was over');
    await waitCount(expired, start + 1, 3000);
    await sleep(600);
    assert.equal(count(expired), start + 1);
    assert.equal(pushes(), pushedBefore + 1, 'one item-table push for the burst');
    assert.ok(ev.texts.filter((t) => t.startsWith('receiveInventoryData(')).pop().includes('bb_rifle'));
    assert.ok(items().includes('bb_rifle@1001|Testville|8|null'));
  });

  test('a live equip scavenges its attachment and refuses a magazine port', async () => {
    const port = 'Body_ItemPort:Armor_Undersuit:wep_sidearm';
    append(
      equip('120', 'bb_pistol', port), done('120'),
      attachment('bb_barrel', 'barrel_attach'),
      attachment('bb_module', 'module_attach'),
      equip('121', 'bb_mag', `${port}:magazine_attach`), done('121'),
    );
    await app.waitForLine('[LOADOUT] Scavenged Attachment: bb_barrel -> barrel_attach', 5000);
    await app.waitForLine("[LOADOUT] Blacklisted port 'magazine_attach' — skipping.", 5000);
    await booked();
    await settled(() => worn().filter((r) => r.startsWith(port)), [`${port}=bb_pistol`, `${port}:barrel_attach=bb_barrel`]);
  });

  test('bad input changes nothing and the program keeps going', async () => {
    const before = items();
    const wornBefore = worn();
    append(
      done('99999'),
      queued('130', 'Move', LOC, '55x5:Container:0', 'bb_rifle'), done('130'),
      equip('131', 'bb_long', 'Body_ItemPort:' + 'x'.repeat(10000)), done('131'),
      queued('132', 'Move', 'INVALID', LOC, `bb_"quoted"_50%'s`), done('132'),
    );
    await app.waitForLine('[LOADOUT] Port path of 10014 characters — skipping.', 5000);
    await waitCount(updated('TO_LOCAL', 'inventory', `bb_"quoted"_50%'s`), 1);
    await booked();
    await settled(items, [...before, `bb_"quoted"_50%'s@1001|Testville|1|null`].sort());
    assert.deepEqual(worn(), wornBefore);
    assert.ok(!app.stdoutLines().some((l) => l.includes('ERROR')), app.stdoutLines().filter((l) => l.includes('ERROR')).join('\n'));
    const status = await app.call('get_session_status');
    assert.equal(status.geid, GEID);
  });

  test('a locked character (prison) changes nothing', async () => {
    append(...locationLines('PrisonMine_Stanton1b', '3003'));
    await app.waitForLine(`[LOCK] Location 'PrisonMine_Stanton1b' — loadout LOCKED for GEID ${GEID}.`, 5000);
    const wornBefore = worn();
    append(equip('140', 'bb_prison_suit', 'Body_ItemPort:Armor_Undersuit'), done('140'));
    await app.waitForLine(`[LOADOUT] LOCKED: Skipping equip for GEID ${GEID} (bb_prison_suit).`, 5000);
    assert.deepEqual(worn(), wornBefore);
    assert.deepEqual(rows(`SELECT locked FROM character WHERE geid = '${GEID}'`), [{ locked: 'YES' }]);
  });
});
