// The ship registry over HTTP on the release's own catalogue: a ship is
// registered, listed, renamed with its mounted parts following, and removed;
// arguments of the wrong kind are refused before anything is written.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { start_with_fixture } from './harness.mjs';

const GEID = '201900000041';

describe('ship registry', () => {
  let app, ev;
  const status = (op, ...args) => app.callStatus(op, ...args);

  before(async () => {
    app = await start_with_fixture(`INSERT INTO character (geid, nickname) VALUES ('${GEID}', 'Skipper');`);
    ev = app.ev;
  });
  after(async () => {
    ev?.close();
    await app?.stop();
  });

  test('register, list, rename and remove a ship of the shipped catalogue', async () => {
    const opts = await app.call('get_ship_filter_options');
    assert.equal(opts.roles.length, 44);
    assert.ok(opts.manufacturers.includes('Aegis Dynamics'));
    const found = await app.call('search_master_ships', 'gladius');
    assert.ok(found.some((r) => r.ClassName === 'AEGS_Gladius'));

    assert.equal(await app.call('update_ship_inventory', GEID, 'AEGS_Gladius', 'Blue Jay', '', true), true);
    assert.equal(await app.call('update_ship_inventory', GEID, 'AEGS_Gladius', 'Blue Jay', ''), false); // taken
    assert.equal(await app.call('update_ship_inventory', GEID, 'NOT_A_SHIP', 'Other', ''), false);
    // A refused edit keeps its false and says why beside it, for the page to show.
    for (const [op, args, code] of [
      ['update_ship_inventory', [GEID, 'NOT_A_SHIP', 'Other', ''], 'not_found'],
      ['update_ship_inventory', [GEID, 'AEGS_Gladius', 'Blue Jay', ''], 'conflict'],
      ['update_ship_inventory', [GEID, 'AEGS_Gladius', '[UNNAMED-3]', ''], 'bad_argument'],
      ['rename_ship', ['No Such Ship', 'Anything'], 'not_found'],
      ['remove_ship', ['No Such Ship'], 'not_found'],
    ]) {
      const body = JSON.stringify(args);
      const r = await app.request(`/api/${op}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) },
        body,
      });
      assert.deepEqual(JSON.parse(r.text), { result: false }, op);
      assert.equal(r.headers['x-hoardex-error-code'], code, op);
      assert.ok(decodeURIComponent(r.headers['x-hoardex-error'] ?? '').length > 0, op);
    }
    const [ship] = (await app.call('get_merged_ships')).filter((s) => s.className === 'AEGS_Gladius');
    assert.equal(ship.shipName, 'Blue Jay');
    assert.equal(ship.role, 'Light Fighter');
    assert.equal(ship.citizen, 'Skipper');
    assert.equal(ship.hangar, 'YES');
    assert.deepEqual(await app.call('get_ship_names_for_citizen', GEID), ['Blue Jay']);

    app.sql(`INSERT INTO component (geid, ClassName, LocationID, LocationName, Count) VALUES
           ('${GEID}', 'COOL_AEG_S01_Bracer', 'x1', '[_M_O_U_N_T_]Blue Jay', 1);
         INSERT INTO ship_loadout (ship_name, hardpoint_path, class_name) VALUES ('Blue Jay', 'hardpoint_cooler', 'COOL_AEG_S01_Bracer');`);
    assert.equal(await app.call('rename_ship', 'Blue Jay', ' Red Jay '), true);
    assert.equal(app.sql(`SELECT LocationName FROM component WHERE LocationID = 'x1'`), '[_M_O_U_N_T_]Red Jay');
    // Registration seeded the stock loadout; all of it follows the rename.
    assert.equal(app.sql(`SELECT DISTINCT ship_name FROM ship_loadout`), 'Red Jay');
    assert.equal(app.sql(`SELECT COUNT(*) FROM component WHERE LocationName = '[_M_O_U_N_T_]Blue Jay'`), '0');
    assert.ok((await app.call('get_components_for_ship', 'Red Jay')).some((c) => c.name === 'COOL_AEG_S01_Bracer'));

    assert.equal(await app.call('remove_ship', 'Red Jay'), true);
    assert.equal(app.sql(`SELECT COUNT(*) FROM ship_loadout`), '0');
    assert.deepEqual(await app.call('get_ship_names'), []);
  });

  test('wrong kinds of arguments are refused and write nothing', async () => {
    const before = app.sql('SELECT COUNT(*) FROM ship');
    const refused = [
      ['update_ship_inventory', GEID, 'AEGS_Gladius', 'X', '', 7],
      ['update_ship_inventory', GEID, 'AEGS_Gladius', 'A\nB', ''],
      ['update_ship_inventory', GEID, 'AEGS_Gladius'],
      ['edit_ship_inventory', 'X', GEID, 'AEGS_Gladius', null, ''],
      ['assign_ship_name', true, 'AEGS_Gladius', 'X'],
      ['rename_ship', 'X', { name: 'Y' }],
      ['update_ship_links', 'X', 3],
      ['remove_ship', null],
      ['get_components_for_ship', ['X']],
    ];
    for (const [op, ...args] of refused) assert.equal(await status(op, ...args), 400, `${op} ${JSON.stringify(args)}`);
    // Names kept for unnamed ships are never given by hand.
    assert.equal(await app.call('update_ship_inventory', GEID, 'AEGS_Gladius', '[UNNAMED-9]', ''), false);
    assert.equal(await app.call('update_ship_inventory', GEID, 'AEGS_Gladius', '  ', ''), false);
    assert.equal(app.sql('SELECT COUNT(*) FROM ship'), before);
  });
});
