// Options: the in-game overlay's mining-assist table: shown or not, locked
// (mouse passes through to the game) or draggable, which minerals in which
// order, and how many counts as columns.

import { useEffect, useState } from 'preact/hooks';
import '../styles/overlay_section.css';
import { ApiError, call } from '../api';
import {
  MINING_MODES,
  clamp_columns,
  read_mining_settings,
  type MiningSettings,
} from './overlay_section_model';

type Status = { kind: 'idle' } | { kind: 'busy' } | { kind: 'saved' | 'error'; text: string };

const error_text = (e: unknown) => (e instanceof ApiError || e instanceof Error ? e.message : String(e));

export function OverlaySection() {
  const [settings, set_settings] = useState<MiningSettings | null>(null);
  const [status, set_status] = useState<Status>({ kind: 'idle' });

  useEffect(() => {
    call<unknown>('get_mine_assist_settings')
      .then((r) => set_settings(read_mining_settings(r)))
      .catch((e: unknown) => set_status({ kind: 'error', text: error_text(e) }));
  }, []);

  if (!settings)
    return (
      <section class="panel" id="overlay-settings">
        <h2>In-game overlay</h2>
        <p class="hint">{status.kind === 'error' ? status.text : '…'}</p>
      </section>
    );

  const change = (patch: Partial<MiningSettings>) => {
    set_settings({ ...settings, ...patch });
    set_status({ kind: 'idle' });
  };
  const toggle_mineral = (name: string, on: boolean) =>
    change({
      custom_minerals: on
        ? [...settings.custom_minerals.filter((n) => n !== name), name]
        : settings.custom_minerals.filter((n) => n !== name),
    });

  const save = async () => {
    set_status({ kind: 'busy' });
    const { all_minerals: _all, ...record } = settings;
    try {
      const ok = await call<boolean>('save_mine_assist_settings', { ...record, columns: clamp_columns(record.columns) });
      set_status(
        ok
          ? { kind: 'saved', text: 'Overlay settings saved.' }
          : { kind: 'error', text: 'Not saved: the settings file could not be written.' },
      );
      if (ok) set_settings({ ...settings, columns: clamp_columns(settings.columns) });
    } catch (e) {
      set_status({ kind: 'error', text: error_text(e) });
    }
  };

  const custom = settings.mode.includes('custom');
  return (
    <section class="panel" id="overlay-settings">
      <h2>In-game overlay</h2>
      <p class="hint">
        The mining-assist table sits over the game: one row per mineral, one column per rock count, each cell the
        scanner signature to look for.
      </p>
      <form
        class="overlay-form"
        // The count is clamped to 1..20 on save, here and in the back end.
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        <label class="check">
          <input
            id="overlay-enabled"
            type="checkbox"
            checked={settings.enabled}
            onChange={(e) => change({ enabled: (e.currentTarget as HTMLInputElement).checked })}
          />
          Show the mining table
        </label>
        <label class="check">
          <input
            id="overlay-locked"
            type="checkbox"
            checked={settings.locked}
            onChange={(e) => change({ locked: (e.currentTarget as HTMLInputElement).checked })}
          />
          Locked (clicks go through to the game; unlock to drag the table)
        </label>
        <label class="field">
          <span class="kv-label">Rows</span>
          <select
            id="overlay-mode"
            value={settings.mode}
            onChange={(e) => change({ mode: (e.currentTarget as HTMLSelectElement).value })}
          >
            {MINING_MODES.some((m) => m.value === settings.mode) ? null : (
              <option value={settings.mode}>{settings.mode}</option>
            )}
            {MINING_MODES.map((m) => (
              <option key={m.value} value={m.value}>
                {m.label}
              </option>
            ))}
          </select>
        </label>
        <label class="field">
          <span class="kv-label">Columns</span>
          <input
            id="overlay-columns"
            type="number"
            min={1}
            max={20}
            step={1}
            value={settings.columns}
            onInput={(e) => change({ columns: Number((e.currentTarget as HTMLInputElement).value) })}
          />
        </label>
        {custom && (
          <fieldset id="overlay-minerals" class="overlay-minerals">
            <legend>Minerals shown</legend>
            {settings.all_minerals.length === 0 && <p class="hint">The release's signature file lists no minerals.</p>}
            {settings.all_minerals.map((name) => (
              <label key={name} class="check">
                <input
                  type="checkbox"
                  value={name}
                  checked={settings.custom_minerals.includes(name)}
                  onChange={(e) => toggle_mineral(name, (e.currentTarget as HTMLInputElement).checked)}
                />
                {name}
              </label>
            ))}
          </fieldset>
        )}
        <button id="overlay-save" type="submit" class="btn btn-primary" disabled={status.kind === 'busy'}>
          Save
        </button>
      </form>
      <p id="overlay-save-status" class={'status status-' + status.kind} role="status">
        {status.kind === 'saved' || status.kind === 'error' ? status.text : ''}
      </p>
    </section>
  );
}
