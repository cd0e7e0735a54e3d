// Under a table: the rows it shows (as sorted and filtered) exported as a
// CSV file through the back end, or copied as CSV.

import { useState } from 'preact/hooks';
import { ApiError, call } from '../api';
import { to_csv } from './csv';
import type { CsvColumn } from './csv';

interface Props<R> {
  id: string;
  /** The export's name: lower-case letters, digits and "_". */
  name: string;
  columns: readonly CsvColumn<R>[];
  rows: readonly R[];
}

type Outcome = { ok: boolean; text: string } | null;

const rows_text = (n: number) => n.toLocaleString() + (n === 1 ? ' row' : ' rows');

async function copy_text(text: string): Promise<void> {
  if (navigator.clipboard?.writeText) return navigator.clipboard.writeText(text);
  // Without the clipboard API (an older web view): a selected text area.
  const area = document.createElement('textarea');
  area.value = text;
  document.body.appendChild(area);
  area.select();
  const ok = document.execCommand('copy');
  area.remove();
  if (!ok) throw new Error('the clipboard refused the text');
}

export function TableFooter<R>({ id, name, columns, rows }: Props<R>) {
  const [busy, set_busy] = useState(false);
  const [outcome, set_outcome] = useState<Outcome>(null);

  const save = async () => {
    set_busy(true);
    set_outcome(null);
    try {
      const answer = await call<{ path: string }>('export_view_csv', name, to_csv(columns, rows));
      set_outcome({ ok: true, text: rows_text(rows.length) + ' saved to ' + answer.path });
    } catch (e) {
      const why = e instanceof ApiError && e.status === 413 ? 'the table is too large to export' : e instanceof Error ? e.message : String(e);
      set_outcome({ ok: false, text: 'Not exported: ' + why + '.' });
    } finally {
      set_busy(false);
    }
  };
  const copy = async () => {
    set_outcome(null);
    try {
      await copy_text(to_csv(columns, rows));
      set_outcome({ ok: true, text: rows_text(rows.length) + ' copied as CSV.' });
    } catch (e) {
      set_outcome({ ok: false, text: 'Not copied: ' + (e instanceof Error ? e.message : String(e)) + '.' });
    }
  };

  return (
    <div class="vt-foot" id={id + '-foot'}>
      {outcome && (
        <span id={id + '-export-status'} class={'vt-export-status ' + (outcome.ok ? 'status-saved' : 'status-error')} role="status" title={outcome.text}>
          {outcome.text}
        </span>
      )}
      <span class="vt-foot-actions">
        <button type="button" id={id + '-export'} class="vt-foot-button" disabled={busy || rows.length === 0} onClick={save}>
          {busy ? 'Exporting…' : 'Export CSV'}
        </button>
        <button type="button" id={id + '-copy'} class="vt-foot-button" disabled={rows.length === 0} onClick={copy}>
          Copy
        </button>
      </span>
    </div>
  );
}
