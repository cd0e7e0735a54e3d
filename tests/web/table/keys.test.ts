import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { key_action, page_lines } from '../../../web/src/table/keys';
import type { FocusedLine, KeyAction } from '../../../web/src/table/keys';

const closed: FocusedLine = { kind: 'row', open: false, expandable: true };
const opened: FocusedLine = { kind: 'row', open: true, expandable: true };
const plain: FocusedLine = { kind: 'row', open: false, expandable: false };
const sub: FocusedLine = { kind: 'sub', parent: 3 };

describe('key_action', () => {
  // [key, line, current, count, page, action]
  const cases: [string, FocusedLine | undefined, number, number, number, KeyAction][] = [
    ['ArrowDown', plain, 4, 10, 5, { move: 5 }],
    ['ArrowDown', plain, 9, 10, 5, { move: 9 }],
    ['ArrowUp', plain, 4, 10, 5, { move: 3 }],
    ['ArrowUp', plain, 0, 10, 5, { move: 0 }],
    ['PageDown', plain, 4, 10, 5, { move: 9 }],
    ['PageDown', plain, 8, 10, 5, { move: 9 }],
    ['PageUp', plain, 4, 10, 5, { move: 0 }],
    ['PageUp', plain, 8, 10, 5, { move: 3 }],
    ['PageDown', plain, 0, 10, 0, { move: 1 }], // a page is at least a line
    ['Home', plain, 7, 10, 5, { move: 0 }],
    ['End', plain, 2, 10, 5, { move: 9 }],
    // A focus left past the end (the list got shorter) comes back in.
    ['ArrowUp', undefined, 30, 10, 5, { move: 9 }],
    ['End', plain, 0, 0, 5, null],
    ['Enter', closed, 2, 10, 5, { toggle: true }],
    [' ', opened, 2, 10, 5, { toggle: true }],
    ['Enter', plain, 2, 10, 5, { activate: true }],
    [' ', plain, 2, 10, 5, { activate: true }],
    ['ArrowRight', closed, 2, 10, 5, { toggle: true }],
    ['ArrowRight', opened, 2, 10, 5, null],
    ['ArrowRight', plain, 2, 10, 5, null],
    ['ArrowLeft', opened, 2, 10, 5, { toggle: true }],
    ['ArrowLeft', closed, 2, 10, 5, null],
    ['ArrowLeft', sub, 5, 10, 5, { move: 3 }],
    ['Enter', sub, 5, 10, 5, null],
    ['ArrowRight', sub, 5, 10, 5, null],
    ['a', plain, 2, 10, 5, null],
    ['Tab', closed, 2, 10, 5, null],
  ];
  for (const [key, line, current, count, page, want] of cases)
    test(`${JSON.stringify(key)} on ${line ? JSON.stringify(line) : 'no line'} at ${current} of ${count}`, () =>
      assert.deepEqual(key_action(key, line, current, count, page), want));
});

test('page_lines keeps one line of context and is at least one', () => {
  assert.equal(page_lines(360, 36), 9);
  assert.equal(page_lines(370, 36), 9);
  assert.equal(page_lines(36, 36), 1);
  assert.equal(page_lines(0, 36), 1);
  assert.equal(page_lines(360, 0), 1);
});
