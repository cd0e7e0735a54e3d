import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { min_px } from '../../../web/src/table/lines';

describe('min_px', () => {
  const cases: [string, number][] = [
    ['80px', 80],
    ['minmax(220px, 2.4fr)', 220],
    ['minmax( 12.5px , 1fr)', 12.5],
    ['1fr', 0],
    ['minmax(0, 1fr)', 0],
    ['auto', 0],
  ];
  for (const [width, px] of cases) test(width, () => assert.equal(min_px(width), px));
});
