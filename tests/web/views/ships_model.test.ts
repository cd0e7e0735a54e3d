import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { clean_ships, narrow_ships, ship_key } from '../../../web/src/views/ships_model';

const answer = [
  { geid: '1001', className: 'AEGS_Gladius', displayName: 'Gladius', role: 'Light Fighter', shipName: 'Blade', citizen: 'Vega', manufacturer: 'Aegis Dynamics', hangar: 'YES' },
  { geid: 1002, className: 'MISC_Prospector', displayName: 'Prospector', role: 'Light Mining', shipName: '', citizen: 'Altair', manufacturer: 'MISC' },
  { geid: '1002', className: 'ZZ_Unknown', displayName: '', role: '', shipName: 'Odd', citizen: 'Unknown', manufacturer: '' },
];

describe('clean_ships', () => {
  test('keeps named records, fills the name from the class, numbers become text', () => {
    const rows = clean_ships([...answer, null, 7, { displayName: 'no class' }]);
    assert.deepEqual(rows.map((r) => r.displayName), ['Gladius', 'Prospector', 'ZZ_Unknown']);
    assert.equal(rows[1].geid, '1002');
    assert.equal(rows[1].spviewer, '');
    assert.deepEqual(clean_ships({ not: 'a list' }), []);
  });
});

describe('narrow_ships', () => {
  const rows = clean_ships(answer);
  const names = (f: Partial<{ search: string; role: string; manufacturer: string }>) =>
    narrow_ships(rows, { search: '', role: '', manufacturer: '', ...f }).map((r) => r.className);
  test('search words, role words and the maker each narrow', () => {
    const cases: [Partial<{ search: string; role: string; manufacturer: string }>, string[]][] = [
      [{}, ['AEGS_Gladius', 'MISC_Prospector', 'ZZ_Unknown']],
      [{ search: 'BLADE' }, ['AEGS_Gladius']],
      [{ search: 'light altair' }, ['MISC_Prospector']],
      [{ role: 'Light' }, ['AEGS_Gladius', 'MISC_Prospector']],
      [{ role: 'Mining' }, ['MISC_Prospector']],
      [{ role: 'Fight' }, []], // a role is a whole word
      [{ manufacturer: 'MISC' }, ['MISC_Prospector']],
    ];
    for (const [f, want] of cases) assert.deepEqual(names(f), want, JSON.stringify(f));
  });
  test('unnamed ships get keys of their own', () => {
    assert.equal(ship_key(rows[0], 0), 'n:Blade');
    assert.notEqual(ship_key(rows[1], 1), ship_key({ ...rows[1] }, 2));
  });
});
