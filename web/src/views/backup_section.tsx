// Options: backup of the tracked data into a folder of the player's choice,
// and the restore of such a file, which restarts the program when it is done.

import { useState } from 'preact/hooks';
import { ApiError, call } from '../api';
import { cancel_restart, expect_restart } from '../connection';

interface BackupAnswer {
  ok: boolean;
  error?: string;
  path?: string;
}

type Status = { kind: 'idle' } | { kind: 'busy' } | { kind: 'saved' | 'note' | 'error'; text: string };

const NO_PICKER_TEXT = 'No file picker is available here: type the path.';
const error_text = (e: unknown) => (e instanceof ApiError || e instanceof Error ? e.message : String(e));

export function BackupSection(props: { last_backup: string | null; on_backup: () => void }) {
  const [folder, set_folder] = useState('');
  const [file, set_file] = useState('');
  const [backup_status, set_backup_status] = useState<Status>({ kind: 'idle' });
  const [restore_status, set_restore_status] = useState<Status>({ kind: 'idle' });
  const [confirming, set_confirming] = useState(false);

  // Empty means cancelled only when a picker can open at all.
  const pick = async (op: string, set: (v: string) => void, status: (s: Status) => void) => {
    try {
      if (!(await call<boolean>('eel_has_folder_picker'))) {
        status({ kind: 'note', text: NO_PICKER_TEXT });
        return;
      }
      const chosen = await call<string>(op);
      if (chosen) set(chosen);
    } catch (e) {
      status({ kind: 'error', text: error_text(e) });
    }
  };

  const back_up = async () => {
    set_backup_status({ kind: 'busy' });
    try {
      const r = await call<BackupAnswer>('create_backup', folder.trim());
      if (r?.ok) {
        set_backup_status({ kind: 'saved', text: 'Backup saved: ' + (r.path ?? '') });
        props.on_backup();
      } else {
        set_backup_status({ kind: 'error', text: r?.error ?? 'Not saved.' });
      }
    } catch (e) {
      set_backup_status({ kind: 'error', text: error_text(e) });
    }
  };

  const restore = async () => {
    set_confirming(false);
    set_restore_status({ kind: 'busy' });
    try {
      const r = await call<BackupAnswer>('restore_backup', file.trim());
      if (!r?.ok) {
        set_restore_status({ kind: 'error', text: r?.error ?? 'Not restored.' });
        return;
      }
      set_restore_status({ kind: 'saved', text: 'Backup restored. Hoardex restarts now.' });
      // Every component must start again from the restored data.
      expect_restart();
      call('eel_restart_app').catch((e: unknown) => {
        if (e instanceof ApiError && e.status !== 0) cancel_restart();
      });
    } catch (e) {
      set_restore_status({ kind: 'error', text: error_text(e) });
    }
  };

  const line = (id: string, s: Status) => (
    <p id={id} class={'status status-' + s.kind} role="status">
      {s.kind === 'saved' || s.kind === 'note' || s.kind === 'error' ? s.text : ''}
    </p>
  );

  return (
    <section class="panel">
      <h2>Backup and restore</h2>
      <p class="hint">Saves every character's tracked data into one file. Reference data comes back with each release.</p>
      <div class="kv">
        <span class="kv-label">Last backup</span>
        <span id="backup-last" class={props.last_backup ? 'kv-value mono' : 'kv-value muted'}>
          {props.last_backup === null ? '…' : props.last_backup || 'Never'}
        </span>
      </div>
      <form
        class="folder-form"
        onSubmit={(e) => {
          e.preventDefault();
          void back_up();
        }}
      >
        <input
          id="backup-folder-input"
          type="text"
          spellcheck={false}
          autocomplete="off"
          placeholder="Folder for the backup file"
          value={folder}
          onInput={(e) => set_folder((e.currentTarget as HTMLInputElement).value)}
        />
        <button id="backup-browse" type="button" class="btn" onClick={() => void pick('browse_backup_folder', set_folder, set_backup_status)}>
          Browse
        </button>
        <button id="backup-create" type="submit" class="btn btn-primary" disabled={backup_status.kind === 'busy'}>
          Back up
        </button>
      </form>
      {line('backup-status', backup_status)}
      <form
        class="folder-form"
        onSubmit={(e) => {
          e.preventDefault();
          if (file.trim()) set_confirming(true);
        }}
      >
        <input
          id="restore-file-input"
          type="text"
          spellcheck={false}
          autocomplete="off"
          placeholder="Hoardex_Backup_….json"
          value={file}
          onInput={(e) => {
            set_file((e.currentTarget as HTMLInputElement).value);
            set_confirming(false);
          }}
        />
        <button id="restore-browse" type="button" class="btn" onClick={() => void pick('browse_restore_file', set_file, set_restore_status)}>
          Browse
        </button>
        <button id="restore-start" type="submit" class="btn" disabled={restore_status.kind === 'busy' || !file.trim()}>
          Restore
        </button>
      </form>
      {confirming && (
        <div id="restore-confirm" class="confirm" role="alertdialog" aria-label="Confirm restore">
          <p>
            The tracked data of every character is replaced by the file's. A copy of the current data is kept in the
            Hoardex folder first. Hoardex restarts afterwards.
          </p>
          <button id="restore-confirm-ok" type="button" class="btn btn-primary" onClick={() => void restore()}>
            Restore
          </button>
          <button id="restore-confirm-cancel" type="button" class="btn" onClick={() => set_confirming(false)}>
            Cancel
          </button>
        </div>
      )}
      {line('restore-status', restore_status)}
    </section>
  );
}
