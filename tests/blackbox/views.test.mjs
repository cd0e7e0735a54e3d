// The storage, loadout and collection views over HTTP: their answers for a
// small made-up ledger, and for arguments that name nothing (unknown ids,
// blank names, a category list with quotes): false or the empty result, and
// not one row changed.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { CallError, start_with_fixture } from './harness.mjs';

const GEID = '201900000042';
const TORSO = 'Body_ItemPort:Armor_Undersuit:Armor_Torso';

describe('storage, loadout and collection views', () => {
  let app, ev;
  // Every row of the tables these views read or write, as one text.
  const snapshot = () =>
    ['storage', 'inventory', 'component', 'character', 'loadout', 'collection_contract', 'collection_item']
      .map((t) => app.sql(`SELECT * FROM ${t} ORDER BY 1, 2, 3`))
      .join('\n--\n');

  before(async () => {
    app = await start_with_fixture(`INSERT INTO master_items (ClassName, DisplayName, UI_Category, TagDatabase) VALUES
           ('vw_cup', 'View Cup', 'Misc', NULL), ('vw_core', 'View Core', 'Armor', 'Light');
         INSERT INTO location (location_key, location_name, inventory_id) VALUES ('vw_bay', 'View Bay', '7001');
         INSERT INTO character (geid, nickname, gender) VALUES ('${GEID}', 'Viewer', 'F');
         INSERT INTO storage (geid, ClassName, DisplayName, StorageID, LocationName) VALUES ('${GEID}', 'box', 'View Box', '7555', 'View Bay');
         INSERT INTO inventory (geid, ClassName, LocationID, StorageID, Count) VALUES ('${GEID}', 'vw_cup', '7555', '7555', 2);
         INSERT INTO loadout (geid, port_path, ClassName) VALUES ('${GEID}', '${TORSO}', 'vw_core');
         DELETE FROM collection_item; DELETE FROM collection_contract;
         INSERT INTO collection_contract (contract_key, display_name, category, reputation) VALUES ('vw_c', 'Cups', 'Viewing', 3);
         INSERT INTO collection_item (contract_key, item_type, class_name, amount) VALUES ('vw_c', 'requirement', 'VW_CUP', 2);`);
    ev = app.ev;
  });
  after(async () => {
    ev?.close();
    await app?.stop();
  });

  test('each view answers for the made-up ledger', async () => {
    const boxes = await app.call('get_storage_data');
    assert.equal(boxes.length, 1);
    assert.deepEqual(
      { ...boxes[0], items: boxes[0].items.map((i) => `${i.display_name}x${i.count}`) },
      { geid: GEID, storage_id: '7555', class_name: 'box', display_name: 'View Box', location_name: 'View Bay',
        box_name: '', citizen: 'Viewer', items: ['View Cupx2'] },
    );
    assert.deepEqual(await app.call('get_storage_location_suggestions', 'iew Ba'), ['View Bay']);

    const worn = await app.call('get_loadout_data', GEID);
    assert.equal(worn.model, 'light');
    assert.equal(worn.slots.C.name, 'View Core');
    assert.equal(worn.gender, 'F');

    const [contract] = await app.call('get_collection_data', GEID, ['Viewing']);
    assert.equal(contract.complete, true);
    assert.deepEqual(contract.items.map((i) => [i.item_type, i.qty]), [['reputation', 0], ['requirement', 2]]);
  });

  test('an edit refreshes the storage page', async () => {
    ev.texts.length = 0;
    assert.equal(await app.call('rename_storage_container', GEID, 7555, ' Cups '), true);
    const push = ev.texts.find((t) => t.startsWith('receiveStorageData(')) ?? (await ev.next(5000));
    assert.match(push, /"box_name":"Cups"/);
    assert.equal(app.sql(`SELECT BoxName FROM storage WHERE StorageID = '7555'`), 'Cups');
  });

  test('the listener refreshes the loadout shown and the ledger refreshes storage', async () => {
    let seq = 0;
    const stamp = () => `<2026-05-06T10:00:${String(seq++).padStart(2, '0')}.000Z>`;
    const append = (...lines) => fs.appendFileSync(app.logPath, lines.map((l) => l + '\n').join(''));
    const LOC = `${GEID}:Location:7001`;
    await app.call('get_loadout_data', GEID); // the character the page shows
    ev.texts.length = 0;
    append(
      `${stamp()} [Notice] <Join PU> address[127.0.0.1] port[64300] shard[pub_vw] locationId[-1]`,
      `${stamp()} [Notice] <AccountLoginCharacterStatus_Character> Character: name Viewer nickname="Viewer" playerGEID=${GEID} state STATE_CURRENT`,
      `${stamp()} [Notice] <RequestLocationInventory> Player[Viewer] requested inventory for Location[VW_Bay] [Team_ActorFeatures][Inventory]`,
      `${stamp()} [Notice] <RequestInventory> Request[1] Inventory[${LOC}] [Team_CoreGameplayFeatures][Inventory]`,
    );
    await app.waitForLine(`[UI-SYNC] Pushing update for active GEID: ${GEID}`, 8000);
    append(
      `${stamp()} [Notice] <InventoryManagementRequest> Queued Request[9200] Type[Move] for 'Viewer' [${GEID}] ` +
        `Source Inventory[INVALID] Target Inventory[${LOC}]. Source[vw_cup] amount[1] rank[]. Target[NULL] amount[0] rank[]. ` +
        `Item[NONE] action[None]. RequestInProgress[0] CurrentProcess[] [Team_CoreGameplayFeatures][Inventory]`,
      `${stamp()} [Notice] <InventoryManagement> Request[9200] for 'Viewer' [${GEID}] Result[Succeed] Item[0] CanLockQueue[No]. [Team_CoreGameplayFeatures][Inventory]`,
    );
    await app.waitForLine('[STORAGE UI] Received Activity Ping. Refreshing Storage UI...', 5000);
    const deadline = Date.now() + 5000;
    while (!ev.texts.some((t) => t.startsWith('receiveStorageData(')) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    const names = ev.texts.map((t) => t.slice(0, t.indexOf('(')));
    for (const f of ['receiveCitizenList', 'receiveLoadoutData', 'receiveStorageData']) assert.ok(names.includes(f), `${f} in ${names.join(', ')}`);
    const loadout = JSON.parse(ev.texts.find((t) => t.startsWith('receiveLoadoutData(')).slice('receiveLoadoutData('.length, -2));
    assert.equal(loadout.gender, 'F');
  });

  test('arguments that name nothing change nothing', async () => {
    const before = snapshot();
    const quotes = ["Viewing') OR 1=1 --", '"Viewing"', "x'); DELETE FROM collection_item; --"];
    // An edit that changes nothing answers false with its reason's code beside it.
    const cases = [
      ['delete_storage_container', [GEID, '9999'], false, 'not_found'],
      ['delete_storage_container', ['999', '7555'], false, 'not_found'],
      ['delete_storage_container', [' ', ' '], false, 'bad_argument'],
      ['relocate_storage_container', [GEID, '7555', '   '], false, 'bad_argument'],
      ['relocate_storage_container', [GEID, '7555'], false, 'bad_argument'],
      ['relocate_storage_container', [GEID, '9999', 'Elsewhere'], false, 'not_found'],
      ['relocate_storage_container', ["' OR '1'='1", '7555', 'Elsewhere'], false, 'not_found'],
      ['rename_storage_container', [GEID, '9999', 'Label'], false, 'not_found'],
      ['rename_storage_container', ['', '7555', 'Label'], false, 'bad_argument'],
      ['remove_storage_item', [GEID, 'vw_nothing', '7555'], false, 'not_found'],
      ['remove_storage_item', [GEID, 'vw_cup', '9999'], false, 'not_found'],
      ['remove_storage_item', [GEID, ' ', '7555'], false, 'bad_argument'],
      ['get_storage_location_suggestions', ['v'], [], null],
      ['get_storage_location_suggestions', [null], [], null],
      ['get_loadout_data', ['999'], { type: 'armor', slots: {}, model: null, gender: 'M' }, null],
      ['set_character_gender', ['999', 'F'], null, null],
      ['set_character_gender', [GEID, '  '], null, null],
      ['get_collection_data', ['', quotes], [], null],
      ['get_collection_data', ['', ['Nowhere']], [], null],
    ];
    for (const [op, args, want, code] of cases) {
      const body = JSON.stringify(args);
      const r = await app.request(`/api/${op}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) },
        body,
      });
      const what = `${op}(${body})`;
      assert.equal(r.status, 200, what);
      assert.deepEqual(JSON.parse(r.text).result, want, what);
      assert.equal(r.headers['x-hoardex-error-code'] ?? null, code, what);
    }
    assert.equal(snapshot(), before);
  });

  test('arguments of the wrong kind are refused before anything runs', async () => {
    const cases = [
      ['get_collection_data', ['', 'Viewing']],
      ['get_collection_data', ['', [1]]],
      ['get_collection_data', ['', [['Viewing']]]],
      ['get_collection_data', [{}, []]],
      ['delete_storage_container', [GEID]],
      ['remove_storage_item', [GEID, null, '7555']],
      ['get_loadout_data', [true]],
      ['set_character_gender', [GEID, 'F\n']],
    ];
    for (const [op, args] of cases) {
      await assert.rejects(app.call(op, ...args), (e) => e instanceof CallError && e.status === 400, `${op}(${JSON.stringify(args)})`);
    }
  });
});
