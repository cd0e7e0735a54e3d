import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { clean_blueprints, clean_characters, clean_filter_groups, narrow_blueprints } from '../../../web/src/views/blueprints_model';

const answer = [
  { name: 'Omnisky III Cannon', class_name: 'BP_cannon', type: 'WeaponGun', tags: '', description: 'x||BP||9m', category: 'Vehicle Weapons Laser', citizens: ['Ada', 'Bo'], citizen_geids: [{ geid: '1', name: 'Ada' }, { geid: '2', name: 'Bo' }] },
  { name: 'P4-AR Rifle', class_name: 'BP_rifle', type: 'WeaponPersonal', tags: '', description: '', category: 'Weapons Rifle', citizens: ['Ada'], citizen_geids: [{ geid: '1', name: 'Ada' }] },
  { name: '', class_name: 'BP_gone', category: '', citizen_geids: [{ geid: 3 }] },
];

describe('clean_blueprints', () => {
  test('keeps records with a class; fills the name and owners', () => {
    const got = clean_blueprints([...answer, null, 7, { name: 'No class' }]);
    assert.deepEqual(got.map((e) => e.class_name), ['BP_cannon', 'BP_rifle', 'BP_gone']);
    assert.equal(got[2].name, 'BP_gone'); // no catalogue name: its class
    assert.deepEqual(got[2].citizen_geids, [{ geid: '3', name: '3' }]);
    assert.deepEqual(got[0].citizens, ['Ada', 'Bo']);
    assert.deepEqual(clean_blueprints({ not: 'a list' }), []);
  });
});

describe('narrow_blueprints', () => {
  const entries = clean_blueprints(answer);
  const cases: [string, string, string[]][] = [
    ['', '', ['BP_cannon', 'BP_rifle', 'BP_gone']],
    ['', 'Weapons Rifle', ['BP_rifle']],
    ['', 'Weapons', []], // a label is matched whole, not as a prefix
    ['OMNISKY', '', ['BP_cannon']],
    ['bo cannon', '', ['BP_cannon']], // every word, owners included
    ['ada', 'Vehicle Weapons Laser', ['BP_cannon']],
    ['bo rifle', '', []],
  ];
  for (const [search, category, want] of cases) {
    test(`"${search}" in "${category}"`, () => {
      assert.deepEqual(narrow_blueprints(entries, { search, category }).map((e) => e.class_name), want);
    });
  }
});

describe('filter groups and characters', () => {
  test('well-formed options only', () => {
    const groups = clean_filter_groups({ categories: [{ id: 'ammo', label: 'Ammo', options: [{ id: 'a', label: 'Laser', tag: 'Ammo Laser' }, { id: 'b' }, 5] }, 'x'] });
    assert.deepEqual(groups, [{ id: 'ammo', label: 'Ammo', options: [{ id: 'a', label: 'Laser', tag: 'Ammo Laser' }] }]);
    assert.deepEqual(clean_filter_groups(null), []);
    assert.deepEqual(clean_characters([{ geid: 12, nickname: 'Ada' }, { nickname: 'none' }, null]), [{ geid: '12', nickname: 'Ada' }]);
  });
});
