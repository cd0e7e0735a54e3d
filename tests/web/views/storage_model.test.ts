import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { clean_containers, container_key, narrow_containers, places_of } from '../../../web/src/views/storage_model';

const box = (geid: string, id: string, place: string, items: [string, number][], extra: Record<string, unknown> = {}) => ({
  geid,
  storage_id: id,
  class_name: 'box',
  display_name: 'Box ' + id,
  location_name: place,
  box_name: '',
  citizen: 'C' + geid,
  items: items.map(([cls, count]) => ({ display_name: cls.toUpperCase(), class_name: cls, count, citizen: 'C' + geid, source: 'inventory' })),
  ...extra,
});

describe('storage model', () => {
  test('cleaning drops what cannot be addressed and fills what the card shows', () => {
    const got = clean_containers([
      box('1', 'a', 'Dock', [['cup', 2]]),
      { storage_id: 'no-owner' },
      null,
      box('1', '', 'Dock', []),
      box('2', 'b', '', [['gem', 1]], { display_name: '', items: [{ class_name: '' }, { class_name: 'gem', count: '3', source: 'component' }] }),
    ]);
    assert.deepEqual(got.map(container_key), ['1\u001fa', '2\u001fb']);
    assert.equal(got[1].display_name, 'box');
    assert.equal(got[1].location_name, 'UNKNOWN');
    assert.deepEqual(got[1].items, [{ display_name: 'gem', class_name: 'gem', count: 3, citizen: '', source: 'component' }]);
    assert.deepEqual(clean_containers({ not: 'a list' }), []);
  });

  test('places are listed by name with unknown last, and narrow with the search', () => {
    const boxes = clean_containers([
      box('1', 'a', 'dock', [['cup', 2]]),
      box('2', 'a', 'UNKNOWN', [['gem', 1]]),
      box('1', 'b', 'Area18', [['gem', 4], ['cup', 1]], { box_name: 'Spare' }),
      box('1', 'c', 'Dock', [['rifle', 1]]),
    ]);
    assert.deepEqual(places_of(boxes), [
      { name: 'Area18', boxes: 1, units: 5 },
      { name: 'dock', boxes: 1, units: 2 },
      { name: 'Dock', boxes: 1, units: 1 },
      { name: 'UNKNOWN', boxes: 1, units: 1 },
    ]);
    const cases: [string, string, string[]][] = [
      ['', '', ['a', 'a', 'b', 'c']],
      ['Area18', '', ['b']],
      ['', 'spare', ['b']],
      ['', 'RIFLE', ['c']],
      ['', 'gem', ['a', 'b']],
      ['Dock', 'gem', []],
      ['', 'c2', ['a']],
    ];
    for (const [place, search, ids] of cases)
      assert.deepEqual(narrow_containers(boxes, place, search).map((b) => b.storage_id), ids, place + '/' + search);
  });
});
