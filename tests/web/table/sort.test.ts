import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { aria_sort, next_order, sort_rows } from '../../../web/src/table/sort';
import type { SortColumn, SortOrder } from '../../../web/src/table/sort';

interface Row {
  name: string;
  qty: number | string | null;
  place?: string | null;
}
const rows: Row[] = [
  { name: 'Rifle 10', qty: 3, place: 'Dock' },
  { name: 'rifle 9', qty: 12, place: null },
  { name: 'Älpha', qty: 3, place: 'area18' },
  { name: 'Bolt', qty: 'x', place: 'Area18' },
];
const columns: SortColumn<Row>[] = [
  { key: 'name', sort: 'text' },
  { key: 'qty', sort: 'number' },
  { key: 'place', sort: 'text' },
  { key: 'len', sort: 'number', value: (r) => r.name.length, first: 'ascending' },
  { key: 'note', sort: 'none' },
];
const names = (r: Row[]) => r.map((x) => x.name);

describe('sort_rows', () => {
  const cases: [string, SortOrder | null, string[]][] = [
    ['no order keeps the rows as given', null, ['Rifle 10', 'rifle 9', 'Älpha', 'Bolt']],
    // Case- and accent-blind, digits by value: "rifle 9" before "Rifle 10".
    ['text ascending', { key: 'name', descending: false }, ['Älpha', 'Bolt', 'rifle 9', 'Rifle 10']],
    ['text descending', { key: 'name', descending: true }, ['Rifle 10', 'rifle 9', 'Bolt', 'Älpha']],
    // Non-numbers count as 0; equal values keep the given order.
    ['numbers ascending, ties stable', { key: 'qty', descending: false }, ['Bolt', 'Rifle 10', 'Älpha', 'rifle 9']],
    ['numbers descending, ties stable', { key: 'qty', descending: true }, ['rifle 9', 'Rifle 10', 'Älpha', 'Bolt']],
    // Missing text sorts as empty, first; "area18" and "Area18" tie.
    ['null text first', { key: 'place', descending: false }, ['rifle 9', 'Älpha', 'Bolt', 'Rifle 10']],
    ['a value function', { key: 'len', descending: false }, ['Bolt', 'Älpha', 'rifle 9', 'Rifle 10']],
    ['an unsortable column keeps the order', { key: 'note', descending: false }, ['Rifle 10', 'rifle 9', 'Älpha', 'Bolt']],
    ['an unknown column keeps the order', { key: 'nope', descending: true }, ['Rifle 10', 'rifle 9', 'Älpha', 'Bolt']],
  ];
  for (const [what, order, want] of cases) test(what, () => assert.deepEqual(names(sort_rows(rows, columns, order)), want));

  test('ties fall back to the tie order, in both directions', () => {
    // The given order has Rifle 10 before Älpha; the tie puts Älpha first.
    const by_name = (a: Row, b: Row) => a.name.localeCompare(b.name);
    assert.deepEqual(names(sort_rows(rows, columns, { key: 'qty', descending: false }, by_name)), ['Bolt', 'Älpha', 'Rifle 10', 'rifle 9']);
    // The tie is not reversed with the column: ties stay in tie order.
    assert.deepEqual(names(sort_rows(rows, columns, { key: 'qty', descending: true }, by_name)), ['rifle 9', 'Älpha', 'Rifle 10', 'Bolt']);
  });

  test('leaves the given array alone', () => {
    const copy = [...rows];
    sort_rows(rows, columns, { key: 'name', descending: false });
    assert.deepEqual(rows, copy);
  });
});

describe('next_order and aria_sort', () => {
  const cases: [string, SortOrder | null, string, SortOrder | null][] = [
    ['text starts ascending', null, 'name', { key: 'name', descending: false }],
    ['numbers start descending', { key: 'name', descending: false }, 'qty', { key: 'qty', descending: true }],
    ['a column can start ascending', null, 'len', { key: 'len', descending: false }],
    ['the same column flips', { key: 'qty', descending: true }, 'qty', { key: 'qty', descending: false }],
    ['and flips back', { key: 'qty', descending: false }, 'qty', { key: 'qty', descending: true }],
    ['an unsortable column changes nothing', { key: 'qty', descending: false }, 'note', { key: 'qty', descending: false }],
    ['nor does it start an order', null, 'note', null],
  ];
  for (const [what, from, key, want] of cases)
    test(what, () => assert.deepEqual(next_order(from, columns.find((c) => c.key === key)!), want));

  test('aria-sort names the sorted column only', () => {
    assert.equal(aria_sort({ key: 'qty', descending: true }, 'qty'), 'descending');
    assert.equal(aria_sort({ key: 'qty', descending: false }, 'qty'), 'ascending');
    assert.equal(aria_sort({ key: 'qty', descending: false }, 'name'), 'none');
    assert.equal(aria_sort(null, 'name'), 'none');
  });
});
