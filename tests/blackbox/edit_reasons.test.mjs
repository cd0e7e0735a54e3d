// Why an edit changed nothing, as the page receives it over HTTP: a simple
// edit still answers false, with the back end's own reason and code in the
// X-Hoardex-Error headers; a call the registry refuses answers its status
// with {error, code}. A database fault never reads as a missing item.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { start_with_fixture } from './harness.mjs';

const GEID = '201900000041';

describe('edit reasons', () => {
  let app, ev;
  // One call as the page makes it: status, body and the two reason headers.
  const post = async (op, ...args) => {
    const body = JSON.stringify(args);
    const r = await app.request(`/api/${op}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) },
      body,
    });
    const reason = r.headers['x-hoardex-error'];
    return {
      status: r.status,
      body: JSON.parse(r.text),
      code: r.headers['x-hoardex-error-code'] ?? null,
      reason: reason === undefined ? null : decodeURIComponent(reason),
    };
  };

  before(async () => {
    app = await start_with_fixture(`INSERT INTO master_items (ClassName, DisplayName, UI_Category) VALUES ('rs_mug', 'Reason Mug', 'Misc');
         INSERT INTO location (location_key, location_name, inventory_id) VALUES ('rs_dock', 'Reason Dock', '6101');
         INSERT INTO character (geid, nickname) VALUES ('${GEID}', 'Reasoner');
         INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count, Hangar) VALUES ('${GEID}', 'rs_mug', '6101', 'Reason Dock', 2, '');`);
    ev = app.ev;
  });
  after(async () => {
    ev?.close();
    await app?.stop();
  });

  test('each refusal reaches the page with its own reason beside false', async () => {
    const cases = [
      [['edit_inventory_add', 'Reason Phantom', GEID, 'Reason Dock', 1], 'not_found', 'Not added: the item is not in the catalogue.'],
      [['edit_inventory_add', 'Reason Mug', '999', 'Reason Dock', 1], 'not_found', 'Not added: the character is not known.'],
      [['edit_inventory_add', 'Reason Mug', GEID, 'Reason Dock', 0], 'bad_argument', 'Not added: the amount must be at least 1.'],
      [['edit_inventory_add', 'Reason Mug', GEID, 'Reason Dock', 1000001], 'bad_argument', 'Not added: at most 1,000,000 in one edit.'],
      [['edit_inventory_move_location', 'Reason Mug', GEID, 'Reason Dock', 'Elsewhere', 5], 'conflict', 'Not moved: only 2 of this item are held there.'],
      [['edit_inventory_delete', 'Reason Mug', GEID, 'Elsewhere', 1], 'not_found', 'Not removed: nothing of this item is held there.'],
    ];
    for (const [[op, ...args], code, reason] of cases) {
      const r = await post(op, ...args);
      assert.deepEqual(r, { status: 200, body: { result: false }, code, reason }, `${op}(${JSON.stringify(args)})`);
    }
    assert.equal(app.sql(`SELECT SUM(Count) FROM inventory WHERE ClassName = 'rs_mug'`), '2');
    // A success carries no reason.
    assert.deepEqual(await post('edit_inventory_add', 'Reason Mug', GEID, 'Reason Dock', 1), {
      status: 200,
      body: { result: true },
      code: null,
      reason: null,
    });
  });

  test('a wrong kind of argument is refused with 400 and its own message', async () => {
    const r = await post('edit_inventory_add', 'Reason Mug', GEID, 'Reason Dock', 'lots');
    assert.equal(r.status, 400);
    assert.deepEqual(r.body, { error: 'edit_inventory_add: argument 4 must be a whole number', code: 'bad_argument' });
    assert.equal(r.reason, null);
  });

  test('a database failure is reported as one, with SQLite\'s text', async () => {
    app.sql(`CREATE TRIGGER rs_no_update BEFORE UPDATE ON inventory BEGIN SELECT RAISE(ABORT, 'disk is full'); END;`);
    try {
      const before = app.sql(`SELECT SUM(Count) FROM inventory WHERE ClassName = 'rs_mug'`);
      const r = await post('edit_inventory_add', 'Reason Mug', GEID, 'Reason Dock', 1);
      assert.equal(r.status, 200);
      assert.deepEqual(r.body, { result: false });
      assert.equal(r.code, 'internal');
      assert.match(r.reason, /^Not added: the database could not be written \(.*disk is full.*\)\.$/);
      assert.equal(app.sql(`SELECT SUM(Count) FROM inventory WHERE ClassName = 'rs_mug'`), before);
    } finally {
      app.sql('DROP TRIGGER rs_no_update');
    }
  });
});
