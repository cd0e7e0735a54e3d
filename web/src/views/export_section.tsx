// Options: where CSV exports go, and the export of the whole ledger (one CSV
// file per table of tracked data) into a new folder there.

import { useEffect, useState } from 'preact/hooks';
import { call } from '../api';

interface LedgerAnswer {
  folder: string;
  tables: { table: string; rows: number }[];
}

type Status = { kind: 'idle' | 'busy' } | { kind: 'saved' | 'note' | 'error'; text: string };

const error_text = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function ledger_summary(answer: LedgerAnswer): string {
  const rows = answer.tables.reduce((n, t) => n + t.rows, 0);
  const tables = answer.tables.length;
  return `${tables} ${tables === 1 ? 'table' : 'tables'} (${rows.toLocaleString()} ${rows === 1 ? 'row' : 'rows'}) exported to ${answer.folder}`;
}

export function ExportSection() {
  const [folder, set_folder] = useState('');
  const [saved_folder, set_saved_folder] = useState<string | null>(null);
  const [folder_status, set_folder_status] = useState<Status>({ kind: 'idle' });
  const [status, set_status] = useState<Status>({ kind: 'idle' });

  useEffect(() => {
    call<{ folder: string }>('get_export_folder')
      .then((r) => {
        set_saved_folder(r.folder);
        set_folder(r.folder);
      })
      .catch((e: unknown) => set_folder_status({ kind: 'error', text: error_text(e) }));
  }, []);

  const browse = async () => {
    try {
      if (!(await call<boolean>('eel_has_folder_picker'))) {
        set_folder_status({ kind: 'note', text: 'No folder picker is available here: type the path.' });
        return;
      }
      const chosen = await call<string>('browse_export_folder');
      if (chosen) set_folder(chosen);
    } catch (e) {
      set_folder_status({ kind: 'error', text: error_text(e) });
    }
  };
  const save_folder = async () => {
    try {
      const r = await call<{ folder: string }>('set_export_folder', folder.trim());
      set_saved_folder(r.folder);
      set_folder(r.folder);
      set_folder_status({ kind: 'saved', text: 'Exports go to ' + r.folder });
    } catch (e) {
      set_folder_status({ kind: 'error', text: error_text(e) });
    }
  };
  const export_ledger = async () => {
    set_status({ kind: 'busy' });
    try {
      set_status({ kind: 'saved', text: ledger_summary(await call<LedgerAnswer>('export_ledger_csv')) });
    } catch (e) {
      set_status({ kind: 'error', text: 'Not exported: ' + error_text(e) });
    }
  };
  const line = (id: string, s: Status) => (
    <p id={id} class={'status status-' + s.kind} role="status">
      {s.kind === 'saved' || s.kind === 'note' || s.kind === 'error' ? s.text : s.kind === 'busy' ? 'Exporting…' : ''}
    </p>
  );

  return (
    <section class="panel">
      <h2>Export</h2>
      <p class="hint">Every table exports what it shows with the Export CSV button under it. Here: where the files go, and every tracked table at once.</p>
      <form
        class="folder-form"
        onSubmit={(e) => {
          e.preventDefault();
          void save_folder();
        }}
      >
        <input
          id="export-folder-input"
          type="text"
          spellcheck={false}
          autocomplete="off"
          placeholder="Folder for exported files"
          value={folder}
          onInput={(e) => set_folder((e.currentTarget as HTMLInputElement).value)}
        />
        <button id="export-browse" type="button" class="btn" onClick={() => void browse()}>
          Browse
        </button>
        <button id="export-folder-save" type="submit" class="btn" disabled={saved_folder !== null && folder.trim() === saved_folder}>
          Use this folder
        </button>
      </form>
      {line('export-folder-status', folder_status)}
      <div class="button-row">
        <button id="export-ledger" type="button" class="btn btn-primary" disabled={status.kind === 'busy'} onClick={() => void export_ledger()}>
          Export the whole ledger
        </button>
      </div>
      {line('export-ledger-status', status)}
    </section>
  );
}
