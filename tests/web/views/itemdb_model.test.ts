import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { categories_of, clean_itemdb, details_of, narrow_itemdb, NO_CATEGORY } from '../../../web/src/views/itemdb_model';

const answer = [
  { ClassName: 'w_rifle', UUID: 'u-1', DisplayName: 'Arclight Rifle', Type: 'WeaponPersonal', SubType: 'Medium', UI_Category: 'FPS_Weapon', Description: 'Manufacturer: Klaus\r\n\nA  rifle. \nClass: Energy' },
  { ClassName: 'w_pistol', UUID: null, DisplayName: 'Arclight Pistol', Type: 'WeaponPersonal', SubType: 'Small', UI_Category: 'FPS_Weapon', Description: null },
  { ClassName: 'h_helm', UUID: null, DisplayName: 'Cobalt Helmet', Type: 'Char_Armor_Helmet', SubType: 'Heavy', UI_Category: 'FPS_Armor', Description: '' },
  { ClassName: 'crate', UUID: null, DisplayName: 'Cargo Crate', Type: null, SubType: null, UI_Category: null, Description: null },
];

describe('clean_itemdb', () => {
  const entries = clean_itemdb(answer);
  test('keeps every field and adds the open lines', () => {
    const rifle = entries[0];
    assert.equal(rifle.ClassName, 'w_rifle');
    assert.equal(rifle.UI_Category, 'FPS_Weapon');
    // Blank lines dropped, ends trimmed, any line break; the UUID last.
    assert.deepEqual(details_of(rifle), ['Manufacturer: Klaus', 'A  rifle.', 'Class: Energy', 'UUID u-1']);
    assert.equal(details_of(rifle), details_of(rifle)); // made once
    // Nothing to open: no description, or one of blanks only, and no UUID.
    assert.deepEqual([entries[1].has_details, entries[2].has_details, rifle.has_details], [false, false, true]);
    assert.deepEqual(details_of(entries[1]), []);
    const uuid_only = clean_itemdb([{ ClassName: 'u', DisplayName: 'U', UUID: 'id-9', Description: ' \n ' }])[0];
    assert.deepEqual(details_of(uuid_only), ['UUID id-9']);
    assert.equal(entries[3].UI_Category, null);
  });
  test('drops what is not a named record; numbers become text', () => {
    const got = clean_itemdb([null, 7, 'x', { ClassName: 'n' }, { ClassName: 'e', DisplayName: '' }, { ClassName: 12, DisplayName: 'Twelve', Type: 3 }]);
    assert.deepEqual(
      got.map((e) => [e.ClassName, e.DisplayName, e.Type, e.UUID]),
      [['12', 'Twelve', '3', null]],
    );
  });
  test('a slice at a time gives the same entries', () => {
    const parts = [...clean_itemdb(answer, 0, 1), ...clean_itemdb(answer, 1, 3), ...clean_itemdb(answer, 3)];
    assert.deepEqual(parts, clean_itemdb(answer));
    assert.deepEqual(clean_itemdb(answer, 4, 99), []);
  });
  test('anything but a list is no entries', () => {
    for (const v of [null, undefined, {}, 'text', 5]) assert.deepEqual(clean_itemdb(v), []);
  });
});

describe('narrow_itemdb', () => {
  const entries = clean_itemdb(answer);
  const cases: [string, string, string, string[]][] = [
    ['nothing: all, as given', '', '', ['w_rifle', 'w_pistol', 'h_helm', 'crate']],
    ['a name, any case', 'ARCLIGHT', '', ['w_rifle', 'w_pistol']],
    ['every word must occur, in any field', 'arclight small', '', ['w_pistol']],
    ['a class name', 'h_hel', '', ['h_helm']],
    ['a type', 'char_armor', '', ['h_helm']],
    // The description is shown on opening, not searched.
    ['not the description', 'klaus', '', []],
    ['spaces only is no search', '   ', '', ['w_rifle', 'w_pistol', 'h_helm', 'crate']],
    ['a category', '', 'FPS_Weapon', ['w_rifle', 'w_pistol']],
    ['no category', '', NO_CATEGORY, ['crate']],
    ['a category and a search', 'rifle', 'FPS_Weapon', ['w_rifle']],
    ['a search outside the category', 'helmet', 'FPS_Weapon', []],
    ['a category nobody has', '', 'Ship', []],
  ];
  for (const [what, search, category, want] of cases)
    test(what, () => assert.deepEqual(narrow_itemdb(entries, { search, category }).map((e) => e.ClassName), want));
});

test('categories_of: sorted, the missing one first', () => {
  const entries = clean_itemdb(answer);
  assert.deepEqual(categories_of(entries), [NO_CATEGORY, 'FPS_Armor', 'FPS_Weapon']);
  assert.deepEqual(categories_of(entries.slice(0, 3)), ['FPS_Armor', 'FPS_Weapon']);
  assert.deepEqual(categories_of([]), []);
});
