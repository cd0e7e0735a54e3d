import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { clamp_columns, read_mining_settings } from '../../../web/src/views/overlay_section_model';

describe('read_mining_settings', () => {
  test('takes the record, and the defaults for what is missing or mistyped', () => {
    assert.deepEqual(
      read_mining_settings({ enabled: true, locked: false, mode: 'custom_sig', columns: 7, custom_minerals: ['Gold', 3], all_minerals: ['Gold', 'Tin'] }),
      { enabled: true, locked: false, mode: 'custom_sig', columns: 7, custom_minerals: ['Gold'], all_minerals: ['Gold', 'Tin'] },
    );
    const defaults = { enabled: false, locked: true, mode: 'full_alpha', columns: 5, custom_minerals: [], all_minerals: [] };
    for (const bad of [null, undefined, 'x', { enabled: 'yes', locked: 0, mode: '', columns: 'many', custom_minerals: 'Gold' }])
      assert.deepEqual(read_mining_settings(bad), defaults);
  });
});

describe('clamp_columns', () => {
  test('a whole count from 1 to 20', () => {
    const cases: [unknown, number][] = [[5, 5], [0, 1], [-3, 1], [25, 20], [7.9, 7], ['12', 12], ['', 1], ['x', 5], [NaN, 5], [Infinity, 5]];
    for (const [given, want] of cases) assert.equal(clamp_columns(given), want, String(given));
  });
});
