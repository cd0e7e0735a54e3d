// The blueprint library seen from outside: a "Received Blueprint" line of the
// log finds the seed's real blueprint row, the library lists it with its
// owner and category and is pushed, and the page's add, remove and search work
// and refuse bad input.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';

import { CallError, start_with_fixture } from './harness.mjs';

const GEID = '201900000088';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let seq = 0;
const stamp = () => `<2026-04-06T09:${String(Math.floor(seq / 60) % 60).padStart(2, '0')}:${String(seq++ % 60).padStart(2, '0')}.000Z>`;
const L = {
  join: () => `${stamp()} [Notice] <Join PU> address[127.0.0.1] port[64300] shard[pub_bp] locationId[-1]`,
  login: () => `${stamp()} [Notice] <AccountLoginCharacterStatus_Character> Character: nickname="Crafter" playerGEID=${GEID} state STATE_CURRENT`,
  note: (text) => `${stamp()} [Notice] <SHUDEvent_OnNotification> Added notification "${text}: " [7] to queue. [Team_Missions]`,
};

describe('blueprint library', () => {
  let app, ev;
  const append = (...lines) => fs.appendFileSync(app.logPath, lines.map((l) => l + '\n').join(''));
  const owned = () => app.sql(`SELECT ClassName FROM blueprint WHERE geid='${GEID}' ORDER BY ClassName`).trim().split('\n').filter(Boolean);
  async function until(what, f, ms = 6000) {
    const end = Date.now() + ms;
    while (!(await f())) {
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await sleep(25);
    }
  }

  before(async () => {
    app = await start_with_fixture(null, { waitLogPath: true });
    ev = app.ev;
    append(L.join(), L.login());
    // The default blueprints the seed holds are written for the new character.
    await app.waitForLine(`[BLUEPRINT] Recorded: 'P4-AR Rifle' (ClassName=BP_CRAFT_behr_rifle_ballistic_01) for geid ${GEID}.`, 8000);
  });
  after(async () => {
    ev?.close();
    await app?.stop();
  });

  test('a received blueprint books the seed row and the library is pushed', async () => {
    const before = ev.texts.length;
    append(L.note('Received Blueprint: <b>Omnisky III Cannon</b> [BP]'));
    await until('the row', () => owned().includes('BP_CRAFT_AMRS_LaserCannon_S1'));
    await until('the push', () => ev.texts.slice(before).some((t) => t.startsWith('receiveBlueprintData(') && t.includes('Omnisky III Cannon')));
    const lib = await app.call('get_blueprints');
    const cannon = lib.find((r) => r.class_name === 'BP_CRAFT_AMRS_LaserCannon_S1');
    assert.equal(cannon.name, 'Omnisky III Cannon');
    assert.equal(cannon.category, 'Vehicle Weapons Laser');
    assert.equal(cannon.type, 'WeaponGun');
    assert.match(cannon.description, /\|\|BP\|\|9m\|\|Frame : Agricium 0\.36 scu\|\|/);
    assert.deepEqual(cannon.citizens, ['Crafter']);
    assert.deepEqual(cannon.citizen_geids, [{ geid: GEID, name: 'Crafter' }]);
    const pistol = lib.find((r) => r.name === 'S-38 Pistol');
    assert.equal(pistol?.category, 'Weapons Pistol');
  });

  test('search, add and remove', async () => {
    assert.deepEqual(await app.call('search_master_blueprints', 'Omnisky'), ['Omnisky III Cannon', 'Omnisky IX Cannon', 'Omnisky VI Cannon']);
    assert.deepEqual(await app.call('search_master_blueprints', 'Omnisky', GEID), ['Omnisky IX Cannon', 'Omnisky VI Cannon']);
    assert.deepEqual(await app.call('search_master_blueprints', 'O'), []);
    assert.deepEqual(await app.call('get_characters_blueprint'), [{ geid: GEID, nickname: 'Crafter' }]);

    assert.equal(await app.call('add_blueprint', GEID, 'Omnisky VI Cannon'), true);
    assert.equal(await app.call('add_blueprint', GEID, 'Omnisky VI Cannon'), false);
    assert.ok(owned().includes('BP_CRAFT_AMRS_LaserCannon_S2'));

    const pushes = ev.texts.length;
    assert.equal(await app.call('remove_blueprint', GEID, 'Omnisky VI Cannon'), true);
    assert.ok(!owned().includes('BP_CRAFT_AMRS_LaserCannon_S2'));
    await until('the push after the removal', () => ev.texts.length > pushes && ev.texts.at(-1).startsWith('receiveBlueprintData('));

    // Not owned any more: false with its reason in the headers, nothing pushed.
    const again = await app.request('/api/remove_blueprint', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify([GEID, 'Omnisky VI Cannon']) });
    assert.equal(again.status, 200);
    assert.equal(JSON.parse(again.text).result, false);
    assert.equal(again.headers['x-hoardex-error-code'], 'not_found');
    await app.waitForLine(`[BLUEPRINT] No matching row to remove for 'Omnisky VI Cannon' / geid ${GEID}.`, 2000);
  });

  test('the fixed categories and filter', async () => {
    const cats = await app.call('get_blueprint_categories');
    assert.equal(cats.length, 44);
    assert.deepEqual(cats.slice(0, 5), ['Ammo', 'Armour', 'Vehicle', 'Vehicle Weapon', 'Weapons']);
    const f = await app.call('get_blueprint_filter_options');
    assert.equal(f.categories.flatMap((g) => g.options).length, 38);
  });

  test('bad input is refused before anything is written', async () => {
    const rows = owned();
    const refused = [
      ['add_blueprint', GEID],
      ['add_blueprint', GEID, 5],
      ['add_blueprint', GEID, 'Omnisky IX Cannon\n'],
      ['remove_blueprint', { geid: GEID }, 'Omnisky III Cannon'],
      ['search_master_blueprints', 42],
    ];
    for (const [op, ...args] of refused) {
      await assert.rejects(app.call(op, ...args), (e) => e instanceof CallError && e.status === 400, `${op} ${JSON.stringify(args)}`);
    }
    assert.equal(await app.call('add_blueprint', GEID, 'No Such Blueprint'), false);
    assert.deepEqual(owned(), rows);
  });
});
