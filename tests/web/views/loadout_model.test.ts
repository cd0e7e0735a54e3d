import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { clean_record, figure_of, slot_places, slot_state } from '../../../web/src/views/loadout_model';

// Every slot the back end can send, by figure type.
const ARMOUR = [
  'A', 'AA', 'B', 'C', 'D', 'E', 'F', 'G1', 'J1', 'K1', 'P1', 'H1', 'S1',
  ...[1, 2, 3, 4, 5, 6, 7, 8].map((i) => 'R' + i), 'L1', 'L2', 'L3', 'L4', 'M1', 'N1', 'M2', 'N2',
  'G2', 'G3', 'G4', 'P2', 'H2', 'J2', 'J3', 'J4', 'K2', 'K3', 'K4',
];
const CLOTHING = ['cA', 'cB', 'cC', 'cD', 'cE', 'cF', 'cG', 'cH', 'cI', 'cG2', 'cH2', 'cH3', 'cH4'];
const PARENTS: Record<string, string> = { G2: 'G1', G3: 'G1', G4: 'G1', P2: 'P1', H2: 'H1', J2: 'J1', J3: 'J1', J4: 'J1', K2: 'K1', K3: 'K1', K4: 'K1', cG2: 'cG', cH2: 'cH', cH3: 'cH', cH4: 'cH' };

describe('loadout model', () => {
  test('every slot has exactly one place, attachments right under their weapon, none overlapping', () => {
    for (const [type, ids] of [['armor', ARMOUR], ['clothing', CLOTHING]] as const) {
      const places = slot_places(type);
      assert.deepEqual(places.map((p) => p.id).sort(), [...ids].sort(), type);
      for (const p of places) {
        if (!PARENTS[p.id]) continue;
        const parent = places.find((q) => q.id === PARENTS[p.id])!;
        assert.equal(p.parent, parent.id, p.id);
        assert.ok(p.y > parent.y && p.y - parent.y < 40 && Math.abs(p.x - parent.x) < 90, p.id + ' sits under ' + parent.id);
      }
      // Markers (68 wide for main slots, 24 or 32 for the small ones, 26 / 20 high) never cover each other.
      const box = (p: (typeof places)[number]) => {
        const w = p.anchor ? 68 : p.parent ? 24 : 32;
        return { x0: p.x, x1: p.x + w, y0: p.y, y1: p.y + (p.anchor ? 26 : 20) };
      };
      for (const a of places)
        for (const b of places) {
          if (a === b) continue;
          const A = box(a);
          const B = box(b);
          assert.ok(A.x1 <= B.x0 || B.x1 <= A.x0 || A.y1 <= B.y0 || B.y1 <= A.y0, a.id + ' overlaps ' + b.id);
          assert.ok(A.x1 <= 480 && A.y1 <= 600, a.id + ' inside the figure box');
        }
    }
  });

  test('records are cleaned; a main slot without an item reads as empty', () => {
    const r = clean_record({ type: 'odd', slots: { A: { state: 'active', name: 'Hat', icon: 'i', db_path: 'p' }, G2: { state: 'locked' }, X: 3 }, model: '', gender: '' })!;
    assert.equal(r.type, 'armor');
    assert.equal(r.model, null);
    assert.equal(r.gender, 'M');
    assert.deepEqual(Object.keys(r.slots).sort(), ['A', 'G2']);
    assert.deepEqual([slot_state(r, 'A'), slot_state(r, 'G2'), slot_state(r, 'C')], ['active', 'locked', 'empty']);
    assert.equal(clean_record(null), null);
  });

  test('the figure follows gender and body model', () => {
    const m = figure_of('M', 'medium', false);
    const f = figure_of('F', 'medium', false);
    assert.ok(m.shoulder > f.shoulder && f.hip > m.hip);
    const bulk = ['undersuit', 'light', 'medium', 'heavy', 'superheavy'].map((k) => figure_of('M', k, true).bulk);
    assert.deepEqual([...bulk].sort((a, b) => a - b), bulk);
    assert.equal(new Set(bulk).size, bulk.length);
    assert.equal(figure_of('M', null, false).bulk, 0);
  });
});
