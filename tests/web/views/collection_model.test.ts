import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { clean_contracts, group_by_category, progress_of } from '../../../web/src/views/collection_model';

const req = (cls: string, amount: number, qty: number) => ({ item_type: 'requirement', class_name: cls, display_name: cls, amount, qty });
const contract = (key: string, category: string, complete: boolean, items: unknown[]) => ({ contract_key: key, display_name: key, category, complete, items });

describe('collection model', () => {
  test('progress counts each requirement at most to its amount', () => {
    const cases: [string, unknown[], boolean, { held: number; needed: number; fraction: number; met: number }][] = [
      ['over-held items do not fill others', [req('a', 10, 25), req('b', 10, 0)], false, { held: 10, needed: 20, fraction: 0.5, met: 1 }],
      ['partly held', [req('a', 4, 1)], false, { held: 1, needed: 4, fraction: 0.25, met: 0 }],
      ['only rewards', [{ item_type: 'reward', class_name: 'x', amount: 1, qty: 0 }], false, { held: 0, needed: 0, fraction: 0, met: 0 }],
      ['amounts of 0 are met', [req('a', 0, 0), req('b', 0, 0)], true, { held: 0, needed: 0, fraction: 1, met: 2 }],
      ['negative holdings count as none', [req('a', 5, -3)], false, { held: 0, needed: 5, fraction: 0, met: 0 }],
    ];
    for (const [what, items, complete, want] of cases) {
      const [c] = clean_contracts([contract('k', 'cat', complete, items)]);
      const p = progress_of(c);
      assert.deepEqual({ held: p.held, needed: p.needed, fraction: p.fraction, met: p.met }, want, what);
    }
  });

  test('cleaning keeps the back end order and groups by category as they come', () => {
    const list = clean_contracts([
      contract('a', 'Exec', true, [req('x', 1, 1)]),
      contract('b', 'Wikelo', false, [{ item_type: 'reputation', class_name: null, display_name: 'Reputation', amount: '5', qty: 0 }]),
      { display_name: 'no key' },
      contract('c', 'Wikelo', true, [{ item_type: 'odd', class_name: 'r', amount: 1 }]),
    ]);
    assert.deepEqual(list.map((c) => c.contract_key), ['a', 'b', 'c']);
    assert.deepEqual(list[1].items[0], { item_type: 'reputation', class_name: null, display_name: 'Reputation', amount: 5, qty: 0 });
    assert.equal(list[2].items[0].item_type, 'reward');
    assert.deepEqual(
      group_by_category(list).map((g) => [g.category, g.contracts.map((c) => c.contract_key).join(''), g.complete]),
      [['Exec', 'a', 1], ['Wikelo', 'bc', 1]],
    );
  });
});
