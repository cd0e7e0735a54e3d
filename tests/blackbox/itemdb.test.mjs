// The item database over HTTP on a fresh install (the seed's real
// catalogue): the view says it is loaded, and the answer is the whole
// catalogue in its order, every entry named, none with an untranslated
// "@" key, with exactly the catalogue's fields.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { start_with_fixture } from './harness.mjs';

const FIELDS = ['ClassName', 'DisplayName', 'Description', 'SubType', 'Type', 'UI_Category', 'UUID'].sort();

describe('item database', () => {
  let app, ev;

  before(async () => {
    app = await start_with_fixture();
    ev = app.ev;
  });
  after(async () => {
    ev?.close();
    await app?.stop();
  });

  test('loaded at start; the whole named catalogue, by category (none first) then name', async () => {
    assert.ok(app.stdoutLines().includes('[SYSTEM] ItemDB UI Module Loaded.'));
    // Entries the view must leave out, and one it keeps.
    app.sql(`INSERT INTO master_items (ClassName, DisplayName, UI_Category) VALUES
           ('bb_key', '@item_Name_bb_key', 'Misc'), ('bb_blank', '', 'Misc'), ('bb_null', NULL, 'Misc'),
           ('bb_mail', 'Mail @ Home', NULL)`);
    const rows = await app.call('get_itemdb_data');
    const named = Number(app.sql(`SELECT COUNT(*) FROM master_items WHERE DisplayName IS NOT NULL AND DisplayName <> ''`));
    const keys = Number(app.sql(`SELECT COUNT(*) FROM master_items WHERE DisplayName LIKE '@%'`));
    assert.ok(rows.length > 15000, `${rows.length} entries`);
    assert.equal(rows.length, named - keys);
    const classes = new Set(rows.map((r) => r.ClassName));
    assert.ok(classes.has('bb_mail') && !classes.has('bb_key') && !classes.has('bb_blank') && !classes.has('bb_null'));
    for (const r of rows) assert.deepEqual(Object.keys(r).sort(), FIELDS);
    // SQLite's order: NULL first, then text by its bytes.
    const bytes = (s) => Buffer.from(s ?? '', 'utf8');
    let nulls_done = false;
    for (let i = 1; i < rows.length; i++) {
      const [a, b] = [rows[i - 1], rows[i]];
      if (a.UI_Category !== null) nulls_done = true;
      assert.ok(!(nulls_done && b.UI_Category === null), `no category after a category at ${i}`);
      if (a.UI_Category === null && b.UI_Category !== null) continue;
      const cat = Buffer.compare(bytes(a.UI_Category), bytes(b.UI_Category));
      assert.ok(cat < 0 || (cat === 0 && Buffer.compare(bytes(a.DisplayName), bytes(b.DisplayName)) <= 0), `order at ${i}: ${a.ClassName}, ${b.ClassName}`);
    }
    assert.equal(rows[0].UI_Category, null);
  });
});
