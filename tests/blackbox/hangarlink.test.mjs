// The HangarLink import over HTTP on the release's own catalogue, with the
// made-up pledge export in tests/fixtures: previews by path and by text
// agree, a clean import followed by the same import again leaves the same
// ledger, a refresh of it changes nothing, paints land as hangar components,
// and bad exports or arguments are refused without a write.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { start_with_fixture } from './harness.mjs';

const fixture = fileURLToPath(new URL('../fixtures/hangarlink_pledges.json', import.meta.url));
const GEID = '201900000042';

describe('HangarLink import', () => {
  let app, ev, scratch;
  const ledger = () =>
    app.sql(`SELECT ClassName || '|' || ShipName || '|' || Hangar FROM ship ORDER BY ShipName;
         SELECT ship_name || '|' || hardpoint_path FROM ship_loadout ORDER BY 1;
         SELECT ClassName || '|' || LocationName || '|' || Count FROM component ORDER BY 1;`);
  const status = (op, ...args) => app.callStatus(op, ...args);

  before(async () => {
    app = await start_with_fixture(`INSERT INTO character (geid, nickname) VALUES ('${GEID}', 'Quartermaster');`);
    ev = app.ev;
    scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'hoardex-hangarlink-'));
  });
  after(async () => {
    ev?.close();
    await app?.stop();
    if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
  });

  test('ship preview, clean commit twice, then a refresh that changes nothing', async () => {
    const preview = await app.call('preview_hangarlink_ships', GEID, fixture, 'clean');
    const by_title = Object.fromEntries(preview.to_add.map((r) => [r.title, r]));
    assert.equal(preview.to_add.length, 7);
    assert.equal(preview.to_remove_count, 0);
    assert.deepEqual([by_title['Avenger Titan'].class_name, by_title['Avenger Titan'].score], ['AEGS_Avenger_Titan', 100]);
    assert.equal(by_title['Cutlass-Black Edition'].class_name, 'DRAK_Cutlass_Black');
    assert.equal(by_title['Avenger'].ambiguous, true);
    assert.ok(by_title['Avenger'].alt_class.startsWith('AEGS_Avenger_'));
    assert.equal(by_title['Freelancr MAX'].class_name, 'MISC_Freelancer_MAX');
    assert.ok(by_title['Freelancr MAX'].score > 0 && by_title['Freelancr MAX'].score < 80);
    assert.deepEqual([by_title['Quantum Teapot'].class_name, by_title['Quantum Teapot'].score], [null, 0]);
    const text = fs.readFileSync(fixture, 'utf8');
    assert.deepEqual(await app.call('preview_hangarlink_ships_text', GEID, text, 'clean'), preview);

    // The player settles the uncertain Avenger on the Titan.
    const confirmed = preview.to_add
      .filter((r) => r.class_name)
      .map((r) => (r.title === 'Avenger' ? { class_name: 'AEGS_Avenger_Titan', display_name: 'Aegis Avenger Titan' } : r));
    const first = await app.call('hangarlink_commit', GEID, fixture, 'clean', confirmed);
    assert.deepEqual(first, { success: true, added: 6, removed: 0 });
    await app.waitForLine(`[HANGARLINK] Commit (clean): +6 ships, -0 removed for geid ${GEID}.`);
    const names = app.sql(`SELECT ShipName FROM ship WHERE geid = '${GEID}' AND Hangar = 'YES' ORDER BY rowid`).split('\n');
    assert.deepEqual(names, ['AEGIS AVENGER TITAN', 'DRAKE CUTLASS BLACK', 'RSI AURORA MR', 'RSI AURORA MR (2)', 'AEGIS AVENGER TITAN (2)', 'MISC FREELANCER MAX']);
    const once = ledger();

    assert.deepEqual(await app.call('hangarlink_commit', GEID, '', 'clean', confirmed), { success: true, added: 6, removed: 6 });
    assert.equal(ledger(), once);

    // Refresh with what the hangar now holds: nothing to add or remove.
    const refresh = await app.call('preview_hangarlink_ships', GEID, fixture, 'refresh');
    assert.equal(refresh.to_remove_count, 1); // the file still matches "Avenger" as the Stalker
    const kept = refresh.incoming.map((r) => (r.title === 'Avenger' ? { ...r, class_name: 'AEGS_Avenger_Titan' } : r)).filter((r) => r.class_name);
    assert.deepEqual(await app.call('hangarlink_commit', GEID, '', 'refresh', kept), { success: true, added: 0, removed: 0 });
    assert.equal(ledger(), once);
  });

  test('paints land as hangar components at the fallback location', async () => {
    const preview = await app.call('preview_hangarlink_paints', GEID, fixture, 'clean');
    const rows = preview.to_add.map((r) => [r.title, r.ship_query, r.class_name]);
    assert.equal(preview.to_add.length, 5);
    assert.deepEqual(rows[0], ['Drake Dragonfly - Ghoulish Green', 'Drake Dragonfly', 'Paint_Dragonfly_Ghoulish_Green']);
    assert.deepEqual(rows[2], ['Aurora & Mustang - Stormbringer Paint', 'Mustang', 'Paint_Mustang_IAE2951_Black_Blue']);
    assert.equal(preview.to_add[3].ship_query, '');
    assert.equal(preview.to_add[3].ambiguous, true); // "invictus blue and gold" is on many ships
    assert.equal(preview.to_add[4].class_name, null);
    const confirmed = preview.to_add.filter((r) => r.class_name).map((r) => ({ class_name: r.class_name }));
    const r = await app.call('hangarlink_commit_paints', GEID, fixture, 'clean', confirmed);
    assert.equal(r.success, true);
    assert.equal(r.added, confirmed.length);
    assert.equal(app.sql(`SELECT COUNT(*) FROM component WHERE geid = '${GEID}' AND Hangar = 'YES' AND LocationName = 'Hangar' AND Count = 1`), String(confirmed.length));
    assert.deepEqual((await app.call('search_master_paints', 'Ghoulish')).length > 3, true);
  });

  test('bad exports and arguments are refused and write nothing', async () => {
    const before = ledger();
    const write = (name, bytes) => {
      const p = path.join(scratch, name);
      fs.writeFileSync(p, bytes);
      return p;
    };
    const files = [
      [write('not.json', 'pledges: ['), 'the file is not JSON'],
      [write('latin1.json', Buffer.from('{"pledges": [{"items": [{"kind": "Ship", "title": "Caf\xe9"}]}]}', 'latin1')), 'not UTF-8'],
      [write('types.json', '{"pledges": [{"items": [{"kind": "Ship", "title": 42}]}]}'), '"title" is not text'],
      [scratch, 'not a file'],
    ];
    const big = path.join(scratch, 'big.json');
    fs.writeFileSync(big, '{"pledges": [], "pad": "' + 'x'.repeat(50 * 1024 * 1024) + '"}');
    files.push([big, 'larger than 16 MB']);
    for (const [file, says] of files)
      for (const op of ['preview_hangarlink_ships', 'preview_hangarlink_paints']) {
        const r = await app.call(op, GEID, file, 'clean');
        assert.ok(r.error?.startsWith('Could not read file: ') && r.error.includes(says), `${op} ${file}: ${JSON.stringify(r)}`);
      }
    const refused = [
      ['hangarlink_commit', GEID, '', 'clean', 'AEGS_Gladius'],
      ['hangarlink_commit', GEID, '', 'clean', ['AEGS_Gladius']],
      ['hangarlink_commit_paints', GEID, '', 'clean', null],
      ['preview_hangarlink_ships', GEID, 7, 'clean'],
      ['preview_hangarlink_ships_text', GEID, { pledges: [] }, 'clean'],
      ['preview_hangarlink_paints', GEID, fixture],
    ];
    for (const [op, ...args] of refused) assert.equal(await status(op, ...args), 400, `${op} ${JSON.stringify(args)}`);
    const wrong = await app.call('hangarlink_commit', GEID, '', 'clean', [{ class_name: 'AEGS_Gladius', display_name: 9 }]);
    assert.deepEqual(wrong, { success: false, error: 'confirmed entry 1: "display_name" is not text' });
    assert.equal(ledger(), before);
  });
});
