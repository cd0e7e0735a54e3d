import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { create_drag } from '../../web/src/overlay_drag';

const tick = () => new Promise((r) => setTimeout(r, 0));

describe('overlay drag', () => {
  test('sends whole-pixel screen movement, one call at a time, the rest added up', async () => {
    const calls: [number, number][] = [];
    let release: (() => void) | undefined;
    const drag = create_drag((dx, dy) => {
      calls.push([dx, dy]);
      return new Promise<void>((r) => (release = r));
    });
    drag.move(50, 50);  // not started: nothing
    drag.start(100, 100);
    drag.move(103.6, 99);  // 3, -1; the 0.6 waits for the next move
    drag.move(104.2, 99);  // 1 more, while the first call is out
    drag.move(110, 105);   // 5, 6 more
    assert.deepEqual(calls, [[3, -1]]);
    release!();
    await tick();
    assert.deepEqual(calls, [[3, -1], [7, 6]]);
    release!();
    await tick();
    drag.end();
    drag.move(200, 200);
    assert.deepEqual(calls, [[3, -1], [7, 6]]);
  });

  test('a failed call does not stop the drag', async () => {
    const calls: [number, number][] = [];
    const drag = create_drag(async (dx, dy) => {
      calls.push([dx, dy]);
      throw new Error('back end gone');
    });
    drag.start(0, 0);
    drag.move(2, 0);
    await tick();
    drag.move(2, 5);
    await tick();
    assert.deepEqual(calls, [[2, 0], [0, 5]]);
  });
});
