// Options: the game folder (shown, browsed, validated and saved by the back
// end) and the versions of this install.

import { useEffect, useState } from 'preact/hooks';
import { ApiError, call, call_or } from '../api';
import { listener_status, patch_applied } from '../state';
import { use_store } from '../store';
import { BackupScans } from './backup_scans';
import { BackupSection } from './backup_section';
import { ExportSection } from './export_section';
import { PurgeSection } from './purge_section';
import { OverlaySection } from './overlay_section';
import { UpdateSection } from './update_section';
import { LocalizationSection } from './localization_section';
import { HomeSection } from './home_section';

interface SaveResult {
  ok: boolean;
  error?: string;
  /** What the save did to the listener: it follows the saved folder at once. */
  monitoring?: 'restarted' | 'started' | 'running';
}

type SaveStatus =
  | { kind: 'idle' }
  | { kind: 'busy' }
  | { kind: 'saved'; text: string }
  | { kind: 'note'; text: string }
  | { kind: 'error'; text: string };

const SAVED_TEXT: Record<string, string> = {
  restarted: 'Game folder saved. Monitoring restarted on this folder.',
  started: 'Game folder saved. Monitoring started on this folder.',
  running: 'Game folder saved.',
};
const NO_PICKER_TEXT = 'No folder picker is available here: type the folder path and press Save.';

const error_text = (e: unknown) => (e instanceof ApiError || e instanceof Error ? e.message : String(e));

export function OptionsView() {
  const [source, set_source] = useState<string | null>(null);
  const [draft, set_draft] = useState('');
  const [status, set_status] = useState<SaveStatus>({ kind: 'idle' });
  const [log_exists, set_log_exists] = useState<boolean | null>(null);
  const [app_version, set_app_version] = useState<string | null>(null);
  const [applied_version, set_applied_version] = useState<string | null>(null);
  const [last_backup, set_last_backup] = useState<string | null>(null);

  const check_log = async () => {
    const r = await call_or<{ exists?: boolean } | null>(null, 'eel_check_log_exists');
    set_log_exists(r ? r.exists === true : null);
  };

  useEffect(() => {
    void (async () => {
      const page = await call_or<{ source?: string } | null>(null, 'load_options_page');
      const text = page?.source ?? '';
      set_source(text);
      set_draft(text);
    })();
    void check_log();
    void call_or('', 'get_hoardex_local_version').then((v) => set_app_version(String(v ?? '')));
    void call_or('', 'get_last_backup_date').then((v) => set_last_backup(String(v ?? '')));
  }, []);

  // The listener found the log (or lost it): the line below follows.
  const log_state = use_store(listener_status).log;
  useEffect(() => {
    if (log_state !== 'unknown') void check_log();
  }, [log_state]);

  // Read again after a payload was applied while the page was open.
  const patches = use_store(patch_applied);
  useEffect(() => {
    void call_or('', 'get_applied_version').then((v) => set_applied_version(String(v ?? '')));
  }, [patches]);

  const save = async (path: string) => {
    set_status({ kind: 'busy' });
    try {
      const r = await call<SaveResult>('eel_save_source', path);
      if (r && r.ok) {
        // The folder shown first, then the word that it was saved.
        const stored = await call_or<string>(path.trim(), 'eel_get_source');
        set_source(stored);
        set_draft(stored);
        set_status({ kind: 'saved', text: SAVED_TEXT[r.monitoring ?? 'running'] ?? SAVED_TEXT.running });
      } else {
        set_status({ kind: 'error', text: r?.error ?? 'Not saved.' });
      }
    } catch (e) {
      set_status({ kind: 'error', text: error_text(e) });
    }
    void check_log();
  };

  const browse = async () => {
    try {
      // An empty answer also means "cancelled": ask first whether a picker
      // can open at all, and keep what was typed either way.
      if (!(await call<boolean>('eel_has_folder_picker'))) {
        set_status({ kind: 'note', text: NO_PICKER_TEXT });
        return;
      }
      const chosen = await call<string>('eel_browse_for_folder');
      if (chosen) {
        set_draft(chosen);
        await save(chosen);
      }
    } catch (e) {
      set_status({ kind: 'error', text: error_text(e) });
    }
  };

  const log_line: [string, string] =
    log_exists === null || source === null
      ? ['…', 'muted']
      : log_exists
        ? ['Found', 'good']
        : source
          ? ['Not found in this folder', 'bad']
          : ['No game folder chosen', 'muted'];

  return (
    <div class="view-body options">
      <section class="panel">
        <h2>Game folder</h2>
        <p class="hint">
          The Star Citizen <code>LIVE</code> or <code>HOTFIX</code> folder, the one that holds <code>Game.log</code>.
        </p>
        <div class="kv">
          <span class="kv-label">Current</span>
          <span id="options-source" class={source ? 'kv-value mono' : 'kv-value muted'}>
            {source === null ? '…' : source || 'Not set'}
          </span>
        </div>
        <form
          class="folder-form"
          onSubmit={(e) => {
            e.preventDefault();
            void save(draft);
          }}
        >
          <input
            id="options-source-input"
            type="text"
            spellcheck={false}
            autocomplete="off"
            placeholder="C:\Program Files\Roberts Space Industries\StarCitizen\LIVE"
            value={draft}
            onInput={(e) => set_draft((e.currentTarget as HTMLInputElement).value)}
          />
          <button id="options-browse" type="button" class="btn" onClick={() => void browse()}>
            Browse
          </button>
          <button id="options-save" type="submit" class="btn btn-primary" disabled={status.kind === 'busy'}>
            Save
          </button>
        </form>
        <p id="options-save-status" class={'status status-' + status.kind} role="status">
          {status.kind === 'saved' || status.kind === 'note' || status.kind === 'error' ? status.text : ''}
        </p>
        <div class="kv">
          <span class="kv-label">Game.log</span>
          <span id="options-log-status" class={'kv-value ' + log_line[1]}>
            {log_line[0]}
          </span>
        </div>
      </section>

      <BackupSection
        last_backup={last_backup}
        on_backup={() => void call_or('', 'get_last_backup_date').then((v) => set_last_backup(String(v ?? '')))}
      />

      <ExportSection />

      <PurgeSection />

      <LocalizationSection />

      <HomeSection />

      <BackupScans />

      <OverlaySection />
      <UpdateSection />

      <section class="panel">
        <h2>About this install</h2>
        <Value id="options-app-version" label="Hoardex version" value={app_version} empty="Unknown" />
        <Value id="options-applied-version" label="Data patch applied" value={applied_version} empty="None" />
        <Value id="options-last-backup" label="Last backup" value={last_backup} empty="Never" />
      </section>
    </div>
  );
}

/** One labelled value; null while it loads, empty text shows the `empty` word. */
function Value(props: { id: string; label: string; value: string | null; empty: string }) {
  const { id, label, value, empty } = props;
  return (
    <div class="kv">
      <span class="kv-label">{label}</span>
      <span id={id} class={value ? 'kv-value mono' : 'kv-value muted'}>
        {value === null ? '…' : value || empty}
      </span>
    </div>
  );
}
