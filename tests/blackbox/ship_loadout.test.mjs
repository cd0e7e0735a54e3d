// The loadout window's back end over HTTP on the release's own hardpoint
// data: registering a Gladius seeds its stock components, the layout shows
// them by section, a cooler from storage is swapped in and the displaced one
// goes Home, and bad batches are refused with nothing written.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { start_with_fixture } from './harness.mjs';

const GEID = '201900000061';
const BRACER = 'COOL_AEGS_S01_Bracer_SCItem';
const HYDROCEL = 'COOL_JUST_S01_Hydrocel_SCItem';
const LEFT = 'Hardpoint_cooler_left';
const sel = (source, className, location = null) => JSON.stringify({ source, className, location }).replace(/","/g, '", "').replace(/":/g, '": ').replace(/,"/g, ', "');

describe('ship loadout', () => {
  let app, ev;
  const units = () => app.sql(`SELECT ClassName || '@' || LocationName || 'x' || Count FROM component WHERE geid = '${GEID}' ORDER BY ClassName, LocationName`).split('\n');
  const dump = () => app.sql(`SELECT * FROM ship_loadout ORDER BY 1, 2; SELECT * FROM component ORDER BY rowid; SELECT * FROM ship`);
  const status = (op, ...args) => app.callStatus(op, ...args);

  before(async () => {
    app = await start_with_fixture(`INSERT INTO character (geid, nickname, home) VALUES ('${GEID}', 'Rigger', 'stanton3_area18');`);
    ev = app.ev;
  });
  after(async () => {
    ev?.close();
    await app?.stop();
  });

  test('registering seeds the stock loadout, the layout shows it, a swap moves the units', async () => {
    assert.equal(await app.call('update_ship_inventory', GEID, 'AEGS_Gladius', 'Kestrel', ''), true);
    assert.equal(app.sql(`SELECT LoadoutSeeded FROM ship WHERE ShipName = 'Kestrel'`), '1');
    const mounted = units();
    assert.ok(mounted.includes(`${BRACER}@[_M_O_U_N_T_]Kestrelx2`), mounted.join(' '));
    assert.equal(app.sql(`SELECT class_name FROM ship_loadout WHERE ship_name = 'Kestrel' AND hardpoint_path = '${LEFT}'`), BRACER);

    const layout = await app.call('get_ship_hardpoint_layout', 'AEGS_Gladius', GEID, 'Kestrel');
    assert.equal(layout.displayName.includes('Gladius'), true);
    assert.deepEqual(layout.sections.map((s) => s.label), ['INTERNAL', 'ORDNANCE']);
    const cooler = layout.sections[0].rows.find((r) => r.hardpointPath === LEFT);
    assert.equal(cooler.label, 'Hardpoint Cooler Left'); // only the lower-case prefix is dropped
    assert.equal(cooler.icon, 'ship_cooler');
    assert.equal(cooler.baseline, sel('current', BRACER));
    assert.equal(cooler.options[0].label, '— NONE —');
    assert.ok(cooler.options.length > 10, 'the alternatives of the slot');
    const rack = layout.sections[1].rows[0];
    assert.equal(rack.label, 'Missile Rack');
    assert.equal(rack.isMount, true);
    assert.ok(Object.keys(rack.mountData).length >= 1);
    // Opening again seeds nothing more.
    const before = dump();
    await app.call('get_ship_hardpoint_layout', 'AEGS_Gladius', GEID, 'Kestrel');
    assert.equal(dump(), before);

    // A Hydrocel from storage onto the left cooler; the Bracer goes Home.
    app.sql(`INSERT INTO component (geid, ClassName, LocationName, Count) VALUES ('${GEID}', '${HYDROCEL}', 'Lorville', 1)`);
    const reopened = await app.call('get_ship_hardpoint_layout', 'AEGS_Gladius', GEID, 'Kestrel');
    const offer = reopened.sections[0].rows.find((r) => r.hardpointPath === LEFT).options.find((o) => o.badge === 'inv');
    assert.deepEqual(offer, { value: sel('inv', HYDROCEL, 'Lorville'), label: 'Hydrocel', badge: 'inv', location: 'Lorville' });
    const answer = await app.call('save_ship_loadout', 'Kestrel', GEID, 'AEGS_Gladius', [
      { hardpointPath: LEFT, old: JSON.parse(cooler.baseline), new: JSON.parse(offer.value) },
    ]);
    assert.deepEqual(answer, { success: true });
    const after = units();
    assert.ok(after.includes(`${BRACER}@[_M_O_U_N_T_]Kestrelx1`), after.join(' '));
    assert.ok(after.includes(`${BRACER}@Area18x1`), after.join(' '));
    assert.ok(after.includes(`${HYDROCEL}@[_M_O_U_N_T_]Kestrelx1`), after.join(' '));
    assert.ok(!after.some((u) => u.startsWith(`${HYDROCEL}@Lorville`)), after.join(' '));
    assert.deepEqual((await app.call('get_ship_loadout', 'Kestrel'))[LEFT], HYDROCEL);
    await app.waitForLine("[SHIP HARDPOINT] Saved 1 change(s) for 'Kestrel'.", 5000);
  });

  test('bad input is refused with a clear answer and writes nothing', async () => {
    const before = dump();
    for (const [op, ...args] of [
      ['save_ship_loadout', 'Kestrel', GEID, 'AEGS_Gladius', { hardpointPath: LEFT }],
      ['save_ship_loadout', 'Kestrel', GEID, 'AEGS_Gladius', 'changes'],
      ['get_ship_hardpoint_layout', 'AEGS_Gladius', GEID],
      ['get_component_options', '[]', 'big', null, '', GEID, 'Kestrel'],
      ['get_ship_loadout', 7],
    ])
      assert.equal(await status(op, ...args), 400, `${op} ${JSON.stringify(args)}`);
    const refusals = [
      [[{ hardpointPath: 'no_such_port', old: null, new: { source: 'catalog', className: BRACER, location: null } }], "'no_such_port' is not a slot of 'Kestrel'."],
      [[{ hardpointPath: LEFT, old: null, new: { source: 'catalog', className: 'NOT_AN_ITEM', location: null } }], "'NOT_AN_ITEM' is not in the item catalogue."],
      [[{ hardpointPath: LEFT, old: 'x', new: null }], "change 1: 'old' must be a record or null."],
      [[{ hardpointPath: LEFT, old: null, new: { source: 'inv', className: BRACER, location: 'Nowhere' } }], `'${BRACER}' is no longer available at 'Nowhere' for '${LEFT}' — someone else in this save may have already claimed it.`],
    ];
    for (const [changes, error] of refusals)
      assert.deepEqual(await app.call('save_ship_loadout', 'Kestrel', GEID, 'AEGS_Gladius', changes), { success: false, error });
    assert.deepEqual(await app.call('save_ship_loadout', 'Ghost', GEID, 'AEGS_Gladius', []), { success: false, error: "No ship named 'Ghost' belongs to this character." });
    assert.deepEqual(await app.call('get_ship_hardpoint_layout', 'NOT_A_SHIP', GEID, 'Kestrel'), { error: "No hardpoint data for 'NOT_A_SHIP'." });
    assert.deepEqual(await app.call('get_component_options', 'not json', 1, 2, '', GEID, 'Kestrel'), []);
    const options = await app.call('get_component_options', '[{"type":"Cooler","sub_types":[]}]', 1, 1, '', GEID, 'Kestrel', HYDROCEL);
    assert.equal(options[1].value, sel('current', HYDROCEL));
    assert.equal(dump(), before);
  });
});
