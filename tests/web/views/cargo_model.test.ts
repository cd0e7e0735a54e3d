import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  clean_commodities,
  clean_components,
  commodity_categories,
  component_categories,
  narrow_commodities,
  narrow_components,
  ship_tag,
} from '../../../web/src/views/cargo_model';
import { tag_matcher } from '../../../web/src/views/inventory_model';

const components = clean_components([
  {
    name: 'Frost', qty: 3, locations: 'Area18, Sky', citizens: 'Alice, Bob', size: 1, grade: 'C', comp_class: 'Civilian',
    type: 'Cooler', is_mounted: true, hangar: false, tags: ['COOLER', 'GRADE C'],
    breakdown: [
      { location: 'Area18', raw_location: 'Area18', citizen: 'Alice', qty: 2, is_mounted: false, is_storage: false, storage_id: null, geid: '1' },
      { location: 'Sky', raw_location: '[_M_O_U_N_T_]Sky', citizen: 'Bob', qty: 1, is_mounted: true, is_storage: false, storage_id: null, geid: 2 },
    ],
  },
  { name: 'Wall', qty: '4', locations: 'Lorville', tags: ['SHIELD', 'GRADE A'], breakdown: [{ location: 'Lorville', citizen: 'Bob', qty: 4 }] },
  null,
  'junk',
]);

const commodities = clean_commodities([
  {
    name: 'Gold', qty: 5, total_scu: 56, tags: ['8 SCU', 'METAL'], icon: 'commodity_metals', icon_red: false,
    breakdown: [
      { class_name: 'g8', size: 8, qty: 3, total_scu: 24, location: 'Area18', raw_location: 'Area18', citizen: 'Alice', geid: '1' },
      { class_name: 'g16', size: 16, qty: 2, total_scu: 32, location: 'Lorville', raw_location: 'Lorville', citizen: 'Bob', geid: null },
    ],
  },
  { name: 'Neon', qty: 1, total_scu: 1, tags: ['1 SCU', 'GAS'], breakdown: [{ class_name: 'n1', size: 1, qty: 1, total_scu: 1, location: 'Area18', citizen: 'Bob' }] },
]);

describe('cleaning', () => {
  test('malformed rows are dropped or defaulted; mounted ships become tags', () => {
    assert.deepEqual(components.map((c) => c.name), ['Frost', 'Wall']);
    assert.equal(components[1].qty, 4);
    assert.equal(components[1].breakdown[0].raw_location, '');
    assert.equal(components[1].breakdown[0].geid, null);
    assert.equal(components[0].breakdown[1].geid, '2');
    assert.ok(components[0].tags.includes(ship_tag('Sky')));
    assert.ok(!components[1].tags.some((t) => t.startsWith('SHIP:')));
    assert.equal(commodities[1].icon, null);
    assert.equal(commodities[0].breakdown[1].geid, null);
  });
});

describe('narrowing', () => {
  const none = { search: '', citizen: '', matcher: null };
  const cases: [string, Parameters<typeof narrow_components>[1], string[], number[]][] = [
    ['everything', none, ['Frost', 'Wall'], [3, 4]],
    ['search by place', { ...none, search: 'lorv' }, ['Wall'], [4]],
    ['search by type', { ...none, search: 'cool' }, ['Frost'], [3]],
    ["one character's share", { ...none, citizen: 'Alice' }, ['Frost'], [2]],
  ];
  for (const [what, n, names, qty] of cases)
    test('components: ' + what, () => {
      const out = narrow_components(components, n);
      assert.deepEqual(out.map((s) => s.name), names);
      assert.deepEqual(out.map((s) => s.qty), qty);
    });

  test("a character's share of a component stack keeps only their lines and mount state", () => {
    const [alice] = narrow_components(components, { ...none, citizen: 'Alice' });
    assert.equal(alice.is_mounted, false);
    assert.equal(alice.locations, 'Area18');
  });

  test("a character's share of a commodity sums their SCU", () => {
    const out = narrow_commodities(commodities, { ...none, citizen: 'Bob' });
    assert.deepEqual(out.map((s) => [s.name, s.qty, s.total_scu]), [['Gold', 2, 32], ['Neon', 1, 1]]);
  });

  test('component filter groups narrow each other; a ship option matches mounted lines', () => {
    const cats = component_categories({
      ships: ['Sky', ''],
      top: { grades: [{ id: 'grade_c', label: 'C', tag: 'GRADE C' }, { id: 'grade_a', label: 'A', tag: 'GRADE A' }], classes: [], sizes: [] },
      categories: [{ id: 'internal', label: 'INTERNAL', options: [{ id: 'cooler', label: 'Cooler', tag: 'COOLER' }, { id: 'shield', label: 'Shield', tag: 'SHIELD' }] }],
    });
    assert.deepEqual(cats[0].groups.map((g) => g.label), ['Grade', 'INTERNAL', 'Mounted on']);
    const pick = (...ids: string[]) => narrow_components(components, { ...none, matcher: tag_matcher(cats, new Set(ids)) }).map((s) => s.name);
    assert.deepEqual(pick('grade_c', 'grade_a'), ['Frost', 'Wall']); // one group widens
    assert.deepEqual(pick('grade_a', 'cooler'), []); // two groups narrow
    assert.deepEqual(pick('grade_a', 'shield'), ['Wall']);
    assert.deepEqual(pick('ship_Sky'), ['Frost']);
  });

  test('commodity filter: box size and type together', () => {
    const cats = commodity_categories({
      groups: [
        { label: 'SCU Sizes', options: [{ id: 'scu_1', label: '1 SCU', tag: '1 SCU' }, { id: 'scu_8', label: '8 SCU', tag: '8 SCU' }] },
        { label: 'Commodity Types', options: [{ id: 'gas', label: 'Gas', tag: 'GAS' }] },
      ],
    });
    const pick = (...ids: string[]) => narrow_commodities(commodities, { ...none, matcher: tag_matcher(cats, new Set(ids)) }).map((s) => s.name);
    assert.deepEqual(pick('scu_8'), ['Gold']);
    assert.deepEqual(pick('scu_1', 'scu_8'), ['Gold', 'Neon']);
    assert.deepEqual(pick('scu_8', 'gas'), []);
    assert.deepEqual(narrow_commodities(commodities, { ...none, search: 'lorville' }).map((s) => s.name), ['Gold']);
  });
});
