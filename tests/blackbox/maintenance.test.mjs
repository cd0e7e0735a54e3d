// Backup, restore and the purge tools through the running program: the
// release's scripts are found beside it, a restore brings back every user
// table as it was backed up, and table names from the page never act.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { start_with_fixture } from './harness.mjs';

const USER_TABLES = ['character', 'blueprint', 'inventory', 'storage', 'ship', 'ship_loadout', 'component', 'commodity', 'loadout', 'crafting', 'rsi_discovery_reward'];

describe('maintenance tools', () => {
  let app, ev, out;
  // Every row with its values' types (quote mode: 'text', 2, 2.5, NULL).
  const dump = () =>
    Object.fromEntries(
      USER_TABLES.map((t) => [t, execFileSync('sqlite3', ['-cmd', '.timeout 5000', '-cmd', '.mode quote', app.dbPath, `SELECT * FROM ${t} ORDER BY rowid`], { encoding: 'utf8' })]),
    );

  before(async () => {
    out = fs.mkdtempSync(path.join(os.tmpdir(), 'hoardex-bb-backup-'));
    app = await start_with_fixture(`INSERT INTO character (geid, nickname) VALUES ('501', 'Zoë'), ('502', 'Kai');
         INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count) VALUES ('501', 'bb_hat', '7001', 'BB Bay', 2), ('502', 'bb_hat', '7001', 'BB Bay', 4);
         INSERT INTO ship (geid, ClassName, ShipName) VALUES ('501', 'bb_ship', 'BB One'), ('502', 'bb_ship', 'BB Two');
         INSERT INTO ship_loadout (ship_name, hardpoint_path, class_name) VALUES ('BB One', 'hp', 'c1'), ('BB Two', 'hp', 'c2');
         INSERT INTO component (geid, ClassName, LocationID, Count) VALUES ('501', 'bb_cooler', '7001', 1), ('502', 'bb_cooler', '7001', 1);`);
    ev = app.ev;
  });
  after(async () => {
    ev?.close();
    await app?.stop();
    fs.rmSync(out, { recursive: true, force: true });
  });

  test('backup, change, restore gives every user table back', async () => {
    const before_rows = dump();
    const b = await app.call('create_backup', out);
    assert.equal(b.ok, true, JSON.stringify(b));
    assert.match(path.basename(b.path), /^Hoardex_Backup_\d{8}_\d{6}\.json$/);
    assert.match(await app.call('get_last_backup_date'), /^\d{4}:\d\d:\d\d$/);
    app.sql(`DELETE FROM inventory; UPDATE character SET nickname = 'x'; DELETE FROM ship_loadout;`);
    const r = await app.call('restore_backup', b.path);
    assert.equal(r.ok, true, JSON.stringify(r));
    assert.deepEqual(dump(), before_rows);
    assert.equal(app.sql(`SELECT nickname FROM character WHERE geid = '501'`), 'Zoë');
    assert.ok(fs.readdirSync(app.userDir).some((f) => /^pre_restore_backup_\d{8}_\d{6}(_\d+)?\.json$/.test(f)));
    assert.deepEqual(await app.call('restore_backup', path.join(out, 'none.json')), { ok: false, error: 'File not found.' });
    assert.deepEqual(await app.call('create_backup', path.join(out, 'none')), { ok: false, error: 'Folder not found.' });
  });

  test('a component purge for one character clears its ships\' slots and nobody else\'s', async () => {
    const theirs = () => app.sql(`SELECT count(*) FROM component WHERE geid = '502'`) + '/' + app.sql(`SELECT count(*) FROM ship_loadout WHERE ship_name = 'BB Two'`);
    assert.equal(theirs(), '1/1');
    assert.deepEqual(await app.call('eel_run_purge_custom', ['component', 'ship; DROP TABLE ship', 'character'], '501'), { ok: true });
    assert.equal(app.sql(`SELECT count(*) FROM component WHERE geid = '501'`), '0');
    assert.equal(app.sql(`SELECT count(*) FROM ship_loadout WHERE ship_name = 'BB One'`), '0');
    assert.equal(app.sql(`SELECT count(*) FROM ship`), '2');
    assert.equal(app.sql(`SELECT count(*) FROM character`), '2');
    assert.equal(theirs(), '1/1');
    assert.deepEqual(await app.call('eel_run_purge_custom', [], '501'), { ok: false, error: 'No tables selected.' });
    assert.deepEqual(await app.call('eel_run_patch_nuke', ''), { ok: false, error: 'No location selected.' });
    assert.ok((await app.call('get_purge_tables')).includes('component'));
  });
});
