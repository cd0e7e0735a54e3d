import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { commit_summary, confirmed_list, correct, review_from_preview, take_alternative } from '../../../web/src/views/hangar_import_model';

const titan = { title: 'Avenger', class_name: 'AEGS_Avenger_Stalker', display_name: 'Aegis Avenger Stalker', score: 80, ambiguous: true, alt_class: 'AEGS_Avenger_Titan', alt_display_name: 'Aegis Avenger Titan' };
const unmatched = { title: 'Quantum Teapot', class_name: null, display_name: 'Quantum Teapot', score: 0, ambiguous: false, alt_class: null };
const aurora = { title: 'Aurora MR', class_name: 'RSI_Aurora_MR', display_name: 'RSI Aurora MR', score: 100, ambiguous: false, alt_class: null };

describe('review_from_preview', () => {
  test('clean reviews to_add, refresh the whole incoming list with its hangar marks', () => {
    const answer = { to_add: [titan], to_remove_count: 2, incoming: [{ ...aurora, in_hangar: true }, { ...titan, in_hangar: false }] };
    assert.deepEqual(review_from_preview(answer, 'clean').rows.map((r) => r.title), ['Avenger']);
    const refresh = review_from_preview(answer, 'refresh');
    assert.deepEqual(refresh.rows.map((r) => [r.title, r.in_hangar]), [['Aurora MR', true], ['Avenger', false]]);
    assert.equal(refresh.to_remove_count, 2);
    // A refresh answer without `incoming` (an older back end) still reviews to_add.
    assert.equal(review_from_preview({ to_add: [aurora], to_remove_count: 0 }, 'refresh').rows.length, 1);
  });
  test('an error answer keeps its text; junk gives no rows', () => {
    assert.equal(review_from_preview({ error: 'Could not read file: the file is not JSON' }, 'clean').error, 'Could not read file: the file is not JSON');
    assert.notEqual(review_from_preview(null, 'clean').error, '');
    assert.deepEqual(review_from_preview({ to_add: [null, 3, unmatched] }, 'clean').rows.map((r) => r.class_name), [null]);
  });
});

describe('corrections and the confirmed list', () => {
  const rows = review_from_preview({ to_add: [titan, unmatched, aurora] }, 'clean').rows;
  test('the runner-up swaps places with the best match', () => {
    const swapped = take_alternative(rows[0]);
    assert.equal(swapped.class_name, 'AEGS_Avenger_Titan');
    assert.equal(swapped.display_name, 'Aegis Avenger Titan');
    assert.equal(swapped.alt_class, 'AEGS_Avenger_Stalker');
    assert.equal(swapped.ambiguous, false);
    assert.equal(take_alternative(rows[2]), rows[2]); // nothing to swap to
  });
  test('a picked class fills an unmatched title; leaving a title out drops it', () => {
    const list = [rows[0], correct(rows[1], 'DRAK_Cutlass_Black', 'Drake Cutlass Black'), correct(rows[2], null, '')];
    assert.deepEqual(confirmed_list(list, 'ships'), [
      { class_name: 'AEGS_Avenger_Stalker', display_name: 'Aegis Avenger Stalker' },
      { class_name: 'DRAK_Cutlass_Black', display_name: 'Drake Cutlass Black' },
    ]);
    assert.deepEqual(confirmed_list(list, 'paints'), [{ class_name: 'AEGS_Avenger_Stalker' }, { class_name: 'DRAK_Cutlass_Black' }]);
    assert.equal(list[2].display_name, 'Aurora MR');
  });
});

test('commit_summary', () => {
  const cases: [unknown, string, boolean][] = [
    [{ success: true, added: 3, removed: 1 }, 'Imported: 3 ships added, 1 removed.', true],
    [{ success: false, error: 'Database connection failed.' }, 'Not imported: Database connection failed.', false],
    [null, 'Not imported: no answer', false],
  ];
  for (const [answer, text, ok] of cases) assert.deepEqual(commit_summary(answer, 'ships'), { ok, text });
  assert.equal(commit_summary({ success: true, added: 2, removed: 0 }, 'paints').text, 'Imported: 2 paints added, 0 removed.');
});
