import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { progress_of, scan_result_text } from '../../../web/src/views/backup_scans';

describe('scan_result_text', () => {
  const cases: [string, 'blueprints' | 'rsi', unknown, { kind: string; text: string }][] = [
    ['blueprint counts', 'blueprints', { ok: true, scanned: 3, written: 2, skipped_date: 1, skipped_ptu: 0 },
      { kind: 'done', text: 'Files scanned: 3, blueprints written: 2, skipped by date: 1, test-server logs skipped: 0.' }],
    ['rsi counts', 'rsi', { ok: true, scanned: 1, granted: 4 }, { kind: 'done', text: 'Files scanned: 1, tiers newly granted: 4.' }],
    ['the back end says why', 'rsi', { ok: false, error: 'No source folder configured.' }, { kind: 'error', text: 'No source folder configured.' }],
    ['a count that is not a number', 'rsi', { ok: true, scanned: 'x', granted: null }, { kind: 'done', text: 'Files scanned: 0, tiers newly granted: 0.' }],
    ['not a record', 'blueprints', null, { kind: 'error', text: 'The scan failed.' }],
  ];
  for (const [name, kind, answer, want] of cases) test(name, () => assert.deepEqual(scan_result_text(kind, answer), want));
});

describe('progress_of', () => {
  const whole = { scan: 'rsi', files_done: 1, files_total: 2, bytes_done: 10, bytes_total: 30 };
  const cases: [string, 'blueprints' | 'rsi', unknown, unknown][] = [
    ['its own scan', 'rsi', whole, { files_done: 1, files_total: 2, bytes_done: 10, bytes_total: 30 }],
    ['the other scan', 'blueprints', whole, null],
    ['more done than all', 'rsi', { ...whole, bytes_done: 31 }, null],
    ['not a record', 'rsi', 'x', null],
  ];
  for (const [name, kind, push, want] of cases) test(name, () => assert.deepEqual(progress_of(kind, push), want));
});
