import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  amount_text,
  clean_crafting,
  clean_preview,
  clean_queue,
  clean_recipe,
  duration_text,
  narrow_crafting,
  seconds_left,
  stat_texts,
  stocks_for,
} from '../../../web/src/views/craft_model';

const table = [
  { name: 'Iron', category: 'mining', total_scu: 1.75, total_qty: 0, breakdown: [
    { scu: 1.5, qty: 0, quality: 700, location: 'Area18', citizen: 'Ada', geid: '1' },
    { scu: 0.25, qty: 0, quality: 300, location: null, citizen: 'Bo', geid: '2' }] },
  { name: 'Wood', category: 'harvest', total_scu: 0, total_qty: 4, breakdown: [
    { scu: 0, qty: 4, quality: 200, location: 'Orison', citizen: 'Ada', geid: '1' }] },
  { name: '', category: 'mining' },
  null,
];

describe('the material table', () => {
  test('cleans rows, narrows by words and kind', () => {
    const e = clean_crafting(table);
    assert.deepEqual(e.map((x) => x.name), ['Iron', 'Wood']);
    assert.equal(e[0].breakdown[1].location, 'Unknown');
    const cases: [string, string, string[]][] = [
      ['', '', ['Iron', 'Wood']],
      ['', 'harvest', ['Wood']],
      ['bo', '', ['Iron']],
      ['ada orison', '', ['Wood']],
      ['ada orison', 'mining', []],
    ];
    for (const [search, kind, want] of cases) assert.deepEqual(narrow_crafting(e, search, kind).map((x) => x.name), want, search + '/' + kind);
  });

  test('amounts', () => {
    assert.equal(amount_text(false, 1.23456, 0), '1.235 SCU');
    assert.equal(amount_text(true, 0, 1), '1 unit');
    assert.equal(amount_text(true, 0, 3), '3 units');
  });
});

describe('the craft window', () => {
  test('recipe slots without a name or amount are dropped', () => {
    const r = clean_recipe({ time_seconds: 150.7, resources: [{ name: 'Iron', qty: 0.5, is_harvest: false, slot_name: 'Barrel' }, { name: '', qty: 1 }, { name: 'Tin', qty: 0 }] });
    assert.equal(r.time_seconds, 150);
    assert.deepEqual(r.resources.map((s) => s.name), ['Iron']);
    assert.deepEqual(clean_recipe('x'), { time_seconds: 0, resources: [] });
  });

  test('a slot offers only stocks that hold enough for the amount', () => {
    const stocks = { Iron: [{ scu: 1.5, qty: 0, quality: 700, location: 'A' }, { scu: 0.4, qty: 0, quality: 900, location: 'B' }],
      Wood: [{ scu: 0, qty: 1, quality: 300, location: 'A' }] };
    const cases: [{ name: string; qty: number; is_harvest: boolean }, number, number[]][] = [
      [{ name: 'Iron', qty: 0.5, is_harvest: false }, 1, [700]],
      [{ name: 'Iron', qty: 0.5, is_harvest: false }, 3, [700]],
      [{ name: 'Iron', qty: 0.5, is_harvest: false }, 4, []],
      [{ name: 'Iron', qty: 0.4, is_harvest: false }, 1, [700, 900]],
      [{ name: 'Wood', qty: 1.5, is_harvest: true }, 1, [300]], // 1.5 units take 1
      [{ name: 'Wood', qty: 2, is_harvest: true }, 1, []],
      [{ name: 'Gold', qty: 1, is_harvest: false }, 1, []],
    ];
    for (const [slot, amount, want] of cases) assert.deepEqual(stocks_for(stocks, slot, amount).map((s) => s.quality), want, `${slot.name} ${slot.qty} x${amount}`);
  });

  test('preview rows read as value and change', () => {
    const p = clean_preview({ item_type: 'Gun', stats: [
      { gpp_key: 'gpp_weapon_damage', mode_name: '', is_additive: false, has_absolute: true, base_value: 10, result_value: 11, pct_change: 10, unit: '', favor_high: true },
      { gpp_key: 'gpp_weapon_recoil_kick', mode_name: '', is_additive: false, has_absolute: false, pct_change: 5, favor_high: false },
      { gpp_key: 'gpp_pips', mode_name: '', is_additive: true, has_absolute: false, additive_delta: -1 },
      { gpp_key: '__dps__', mode_name: 'Rapid', is_additive: false, has_absolute: true, base_value: null, result_value: 55, pct_change: null, unit: '', favor_high: true },
    ] });
    const t = p.stats.map(stat_texts);
    assert.deepEqual(t[0], { value: '10 → 11', change: '+10 %', better: true });
    assert.deepEqual(t[1], { value: 'no base value', change: '+5 %', better: false }); // more kick is worse
    assert.deepEqual(t[2], { value: 'no base value', change: '−1', better: false });
    assert.deepEqual(t[3], { value: '55', change: 'no base', better: null });
  });

  test('durations', () => {
    for (const [s, want] of [[0, '0s'], [150, '2m 30s'], [5400, '1h 30m'], [90061, '1d 1h 1m 1s']] as const) assert.equal(duration_text(s), want);
  });
});

describe('the queue', () => {
  test('time left counts down from the start', () => {
    const [e, done, broken] = clean_queue([
      { id: 1, display_name: 'Rifle', amount: 0, start_time: '2026-01-31T18:05:09Z', duration_seconds: 90, completed: 0 },
      { id: 2, class_name: 'BP_X', start_time: '2026-01-31T18:05:09Z', duration_seconds: 90, completed: 1 },
      { id: 3, start_time: 'soon', duration_seconds: 90, completed: 0 },
    ]);
    assert.equal(e.amount, 1);
    assert.equal(done.display_name, 'BP_X');
    const start = Date.parse('2026-01-31T18:05:09Z');
    assert.equal(seconds_left(e, start), 90);
    assert.equal(seconds_left(e, start + 89_500), 1);
    assert.equal(seconds_left(e, start + 91_000), 0);
    assert.equal(seconds_left(done, start), 0);
    assert.equal(seconds_left(broken, start), 0);
  });
});
