// Manual edits and the home setting called over HTTP with hostile
// arguments, as a fuzzer would: wrong kinds are refused with 400, nothing
// fails with 500, and no row is ever written for a character, a container
// or a home that does not exist, nor a count that is negative or wrapped.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { CallError, start_with_fixture } from './harness.mjs';

const GEID = '201900000031';

describe('edits with hostile arguments', () => {
  let app, ev;

  before(async () => {
    app = await start_with_fixture(`INSERT INTO master_items (ClassName, DisplayName, UI_Category) VALUES ('fz_cup', 'Fuzz Cup', 'Misc');
         INSERT INTO location (location_key, location_name, inventory_id) VALUES ('fz_bay', 'Fuzz Bay', '6001');
         INSERT INTO character (geid, nickname) VALUES ('${GEID}', 'Fuzzy');
         INSERT INTO storage (geid, ClassName, DisplayName, StorageID, LocationName) VALUES ('${GEID}', 'box', 'Fuzz Box', '6555', 'Fuzz Bay');
         INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count, Hangar) VALUES ('${GEID}', 'fz_cup', '6001', 'Fuzz Bay', 3, '');`);
    ev = app.ev;
  });
  after(async () => {
    ev?.close();
    await app?.stop();
  });

  test('a seeded run of hostile calls writes only rows the ledger can own', async () => {
    // Values of every JSON kind, near-misses of good ones, and good ones.
    const pool = [
      null, true, false, {}, [], [1], '', ' ', 'x', 'a\nb', 'a\r', 'a\u0000b', 0, -1, 1.5, -0.5, 1e300, 2 ** 63,
      '9223372036854775807', 9007199254740991, 1000001, 1000000, 1, 3, '2',
      GEID, Number(GEID), '999', '6555', 6555, '7777', 'Fuzz Cup', 'Fuzz Bay', 'Fuzz Box Fuzz Bay', 'Fuzzy',
      'Nowhere', 'fz_bay', 'FZ_BAY', 'x'.repeat(300), 'Citizen (0031)',
    ];
    // A good call of each operation; each argument is swapped for one of
    // the pool with a chance of one in three, trailing optional ones dropped at times.
    const good = {
      edit_inventory_add: [['Fuzz Cup', GEID, 'Fuzz Bay', 1, null, 'Fuzz Bay'], 4],
      edit_inventory_delete: [['Fuzz Cup', GEID, 'Fuzz Bay', 1, null, 'Fuzz Bay'], 4],
      edit_inventory_move_location: [['Fuzz Cup', GEID, 'Fuzz Bay', 'Nowhere', 1, null, 'Fuzz Bay'], 5],
      delete_inventory_row: [['Fuzz Cup', 'Fuzzy', 'Fuzz Bay', null, 'Fuzz Bay'], 3],
      update_inventory_manual: [['Fuzz Cup', 1, GEID, 'Fuzz Bay'], 4],
      eel_set_home: [[GEID, 'fz_bay'], 2],
    };
    let seed = 12345;
    const rand = (n) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    const statuses = {};
    for (let i = 0; i < 600; i++) {
      const names = Object.keys(good);
      const op = names[rand(names.length)];
      const [template, required] = good[op];
      const length = required + rand(template.length - required + 1);
      const args = template.slice(0, length).map((v) => (rand(3) === 0 ? pool[rand(pool.length)] : v));
      let status = 200;
      try {
        await app.call(op, ...args);
      } catch (e) {
        if (!(e instanceof CallError)) throw e;
        status = e.status;
      }
      assert.ok(status === 200 || status === 400, `${op}(${JSON.stringify(args)}) answered ${status}`);
      statuses[status] = (statuses[status] ?? 0) + 1;
    }
    assert.ok(statuses[400] > 100 && statuses[200] > 50, JSON.stringify(statuses)); // both roads were taken

    assert.equal(app.sql(`SELECT COUNT(*) FROM inventory WHERE geid NOT IN (SELECT geid FROM character)`), '0');
    assert.equal(
      app.sql(`SELECT COUNT(*) FROM inventory WHERE COALESCE(StorageID, '') <> '' AND StorageID NOT IN (SELECT StorageID FROM storage)`),
      '0',
    );
    assert.equal(app.sql(`SELECT COUNT(*) FROM inventory WHERE Count <= 0 OR Count > 1000000 * 600`), '0');
    assert.equal(app.sql(`SELECT COUNT(*) FROM inventory WHERE instr(COALESCE(LocationName, ''), char(10)) OR instr(COALESCE(LocationName, ''), char(0))`), '0');
    // Unset, or the one known key as the location table spells it.
    assert.ok(['', 'fz_bay'].includes(app.sql(`SELECT COALESCE(home, '') FROM character WHERE geid = '${GEID}'`)));
    assert.equal(app.sql('PRAGMA integrity_check'), 'ok');
    // Still serving, and a good edit still works.
    assert.equal(await app.call('edit_inventory_add', 'Fuzz Cup', GEID, 'Fuzz Bay', 1, null, 'Fuzz Bay'), true);
  });
});
