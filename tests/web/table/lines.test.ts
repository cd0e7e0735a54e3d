import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { flatten, scroll_into_view, toggled, visible_range } from '../../../web/src/table/lines';

interface Row {
  id: string;
  parts: string[];
}
const rows: Row[] = [
  { id: 'a', parts: ['a1', 'a2'] },
  { id: 'b', parts: [] },
  { id: 'c', parts: ['c1'] },
];
const key = (r: Row) => r.id;
const parts = (r: Row) => r.parts;
const shape = (lines: ReturnType<typeof flatten<Row, string>>) =>
  lines.map((l) => (l.kind === 'row' ? `${l.key}${l.expandable ? (l.open ? '-' : '+') : ''}` : `  ${l.sub}^${l.parent}`));

describe('flatten', () => {
  const cases: [string, string[], string[]][] = [
    ['all closed', [], ['a+', 'b', 'c+']],
    ['open rows are followed by their parts, which know their row', ['a', 'c'], ['a-', '  a1^0', '  a2^0', 'b', 'c-', '  c1^4']],
    // A row with nothing to show does not open, and is not expandable.
    ['an open key of a row without parts', ['b'], ['a+', 'b', 'c+']],
    ['an open key no row has', ['zz'], ['a+', 'b', 'c+']],
  ];
  for (const [what, open, want] of cases) test(what, () => assert.deepEqual(shape(flatten(rows, key, new Set(open), parts)), want));

  test('without breakdowns no row opens', () => {
    assert.deepEqual(shape(flatten(rows, key, new Set(['a']))), ['a', 'b', 'c']);
  });

  test('with an expandable test, only open rows are asked for their parts', () => {
    const asked: string[] = [];
    const counted = (r: Row) => {
      asked.push(r.id);
      return r.parts;
    };
    // It says b opens, though it has no parts: it is expandable but shows none.
    const lines = flatten(rows, key, new Set(['c', 'b']), counted, undefined, (r) => r.id !== 'a');
    assert.deepEqual(shape(lines), ['a', 'b+', 'c-', '  c1^2']);
    assert.deepEqual(asked, ['b', 'c']);
  });

  test('part keys are unique per row and use the given key', () => {
    const lines = flatten(rows, key, new Set(['a', 'c']), parts, (_r, s) => s.toUpperCase());
    const subs = lines.filter((l) => l.kind === 'sub').map((l) => l.key);
    assert.deepEqual(subs, ['a\u001fA1', 'a\u001fA2', 'c\u001fC1']);
    const by_index = flatten(rows, key, new Set(['a']), parts).filter((l) => l.kind === 'sub').map((l) => l.key);
    assert.deepEqual(by_index, ['a\u001f0', 'a\u001f1']);
  });
});

describe('visible_range', () => {
  const cases: [string, [number, number, number, number, number?], { first: number; last: number }][] = [
    ['the top, with spare below', [0, 360, 36, 1000], { first: 0, last: 18 }],
    ['the middle, spare on both sides', [3600, 360, 36, 1000], { first: 92, last: 118 }],
    ['a half line shows', [3618, 360, 36, 1000, 0], { first: 100, last: 111 }],
    ['the end is clamped', [36000 - 360, 360, 36, 1000], { first: 982, last: 1000 }],
    ['fewer lines than a screen', [0, 600, 36, 3], { first: 0, last: 3 }],
    ['no lines', [0, 600, 36, 0], { first: 0, last: 0 }],
    // A scroll position past the end (before the browser clamps it) draws nothing, not a negative slice.
    ['past the end', [99999, 360, 36, 10], { first: 10, last: 10 }],
    ['no height yet', [0, 0, 36, 10, 0], { first: 0, last: 0 }],
    ['a zero row height draws nothing', [0, 600, 0, 10], { first: 0, last: 0 }],
  ];
  for (const [what, args, want] of cases) test(what, () => assert.deepEqual(visible_range(...args), want));
});

describe('scroll_into_view', () => {
  const cases: [string, number, number | null][] = [
    ['a line in view stays', 5, null],
    ['a line above scrolls to its top', 1, 36],
    ['a line below brings its bottom to the bottom', 20, 21 * 36 - 360],
    ['the line just under the bottom edge', 12, 13 * 36 - 360],
  ];
  // Viewport 360 px scrolled to 72 px: lines 2..11 are whole.
  for (const [what, index, want] of cases) test(what, () => assert.equal(scroll_into_view(index, 36, 72, 360), want));
});

test('toggled adds and takes out without changing its input', () => {
  const a = new Set(['x']);
  assert.deepEqual([...toggled(a, 'y')].sort(), ['x', 'y']);
  assert.deepEqual([...toggled(a, 'x')], []);
  assert.deepEqual([...a], ['x']);
});
