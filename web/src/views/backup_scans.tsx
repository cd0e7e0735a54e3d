// Options: the log backup scanners. Each reads the game's rotated logs to
// book what the listener did not see live, and reports its counts; a
// scan that finds nothing new writes nothing.

import { useState } from 'preact/hooks';
import { call } from '../api';
import { scan_progress } from '../state';
import { use_store } from '../store';

type ScanState = { kind: 'idle' } | { kind: 'busy' } | { kind: 'done'; text: string } | { kind: 'error'; text: string };

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** The result line of a scan record; the back end's own error text when it says not ok. */
export function scan_result_text(kind: 'blueprints' | 'rsi', r: unknown): ScanState {
  const rec = (typeof r === 'object' && r !== null ? r : {}) as Record<string, unknown>;
  if (rec.ok !== true) return { kind: 'error', text: typeof rec.error === 'string' && rec.error ? rec.error : 'The scan failed.' };
  if (kind === 'blueprints')
    return {
      kind: 'done',
      text: `Files scanned: ${num(rec.scanned)}, blueprints written: ${num(rec.written)}, skipped by date: ${num(rec.skipped_date)}, test-server logs skipped: ${num(rec.skipped_ptu)}.`,
    };
  return { kind: 'done', text: `Files scanned: ${num(rec.scanned)}, tiers newly granted: ${num(rec.granted)}.` };
}

export interface ScanProgress {
  files_done: number;
  files_total: number;
  bytes_done: number;
  bytes_total: number;
}

/** A progress push of this scan, well-formed, or null. */
export function progress_of(kind: 'blueprints' | 'rsi', v: unknown): ScanProgress | null {
  const rec = (typeof v === 'object' && v !== null ? v : {}) as Record<string, unknown>;
  if (rec.scan !== kind) return null;
  const p = { files_done: num(rec.files_done), files_total: num(rec.files_total), bytes_done: num(rec.bytes_done), bytes_total: num(rec.bytes_total) };
  return p.bytes_done <= p.bytes_total && p.files_done <= p.files_total ? p : null;
}

const mb = (n: number) => (n / (1024 * 1024)).toFixed(1);

function ScanRow(props: { id: string; label: string; op: string; kind: 'blueprints' | 'rsi' }) {
  const [state, set_state] = useState<ScanState>({ kind: 'idle' });
  const progress = progress_of(props.kind, use_store(scan_progress));
  const run = async () => {
    set_state({ kind: 'busy' });
    try {
      set_state(scan_result_text(props.kind, await call<unknown>(props.op)));
    } catch (e) {
      set_state({ kind: 'error', text: e instanceof Error ? e.message : String(e) });
    }
  };
  return (
    <div class="kv">
      <button id={props.id} type="button" class="btn" disabled={state.kind === 'busy'} onClick={() => void run()}>
        {props.label}
      </button>
      <span id={props.id + '-status'} class={'status status-' + (state.kind === 'done' ? 'saved' : state.kind)} role="status">
        {state.kind === 'busy' ? 'Scanning…' : state.kind === 'done' || state.kind === 'error' ? state.text : ''}
      </span>
      {state.kind === 'busy' && progress && (
        <span class="muted" id={props.id + '-progress'}>
          <progress max={progress.bytes_total || 1} value={progress.bytes_done} aria-label="Bytes read" />{' '}
          {`files ${progress.files_done} of ${progress.files_total}, ${mb(progress.bytes_done)} of ${mb(progress.bytes_total)} MB`}
        </span>
      )}
    </div>
  );
}

export function BackupScans() {
  return (
    <section class="panel" id="options-backup-scans">
      <h2>Log backups</h2>
      <p class="muted">Reads the game's older logs (logbackups of LIVE and HOTFIX) for blueprints and rewards received while Hoardex was not running.</p>
      <ScanRow id="options-scan-blueprints" label="Scan for blueprints" op="scan_blueprint_logs" kind="blueprints" />
      <ScanRow id="options-scan-rsi" label="Scan for RSI discovery rewards" op="scan_rsi_discovery_rewards" kind="rsi" />
    </section>
  );
}
