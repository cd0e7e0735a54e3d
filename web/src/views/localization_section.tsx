// Options: the patched localization file. The player ticks the
// customisations; the back end writes global.ini into the game folder, or
// into a folder of their choice when "Save to custom location" is ticked.

import { useState } from 'preact/hooks';
import { ApiError, call } from '../api';

interface Answer {
  ok: boolean;
  error?: string;
}

type Status = { kind: 'idle' } | { kind: 'busy' } | { kind: 'saved' | 'note' | 'error'; text: string };

export const LOCALIZATION_OPTIONS: { id: string; label: string }[] = [
  { id: 'small_fixes', label: 'Small text fixes' },
  { id: 'scrip_viewer', label: 'Scrip rewards in mission texts' },
  { id: 'blueprint_hunter', label: 'Blueprint rewards in mission texts' },
  { id: 'component_enhanced', label: 'Size, grade and class in ship component names' },
  { id: 'enhanced_item_data', label: 'More item data in descriptions' },
];

const NO_PICKER_TEXT = 'No folder picker is available here: type the folder path.';
const error_text = (e: unknown) => (e instanceof ApiError || e instanceof Error ? e.message : String(e));

export function LocalizationSection() {
  const [chosen, set_chosen] = useState<string[]>([]);
  const [custom, set_custom] = useState(false);
  const [folder, set_folder] = useState('');
  const [status, set_status] = useState<Status>({ kind: 'idle' });

  const browse = async () => {
    try {
      if (!(await call<boolean>('eel_has_folder_picker'))) {
        set_status({ kind: 'note', text: NO_PICKER_TEXT });
        return;
      }
      const picked = await call<string>('browse_export_folder');
      if (picked) set_folder(picked);
    } catch (e) {
      set_status({ kind: 'error', text: error_text(e) });
    }
  };

  const apply = async () => {
    set_status({ kind: 'busy' });
    try {
      // In the order of the list, whatever order they were ticked in.
      const options = LOCALIZATION_OPTIONS.map((o) => o.id).filter((id) => chosen.includes(id));
      const r = await call<Answer>('apply_global_ini', options, custom ? folder.trim() : '');
      set_status(
        r?.ok
          ? {
              kind: 'saved',
              text: custom ? 'global.ini and user.cfg exported.' : 'global.ini written into the game folder.',
            }
          : { kind: 'error', text: r?.error ?? 'Nothing was written.' },
      );
    } catch (e) {
      set_status({ kind: 'error', text: error_text(e) });
    }
  };

  const busy = status.kind === 'busy';
  return (
    <section class="panel">
      <h2>Localization patch</h2>
      <p class="hint">
        Writes a customised <code>global.ini</code>. Only the lines of the chosen customisations change; the game must be
        restarted to show them.
      </p>
      <fieldset class="purge-tables" id="localization-options">
        <legend>Customisations</legend>
        {LOCALIZATION_OPTIONS.map((o) => (
          <label key={o.id} class="check">
            <input
              type="checkbox"
              value={o.id}
              checked={chosen.includes(o.id)}
              onChange={(e) => {
                const on = (e.currentTarget as HTMLInputElement).checked;
                set_chosen((c) => (on ? [...c, o.id] : c.filter((x) => x !== o.id)));
              }}
            />
            {o.label}
          </label>
        ))}
      </fieldset>
      <label class="check">
        <input
          id="localization-custom"
          type="checkbox"
          checked={custom}
          onChange={(e) => set_custom((e.currentTarget as HTMLInputElement).checked)}
        />
        Save to custom location
      </label>
      {custom && (
        <div class="folder-form">
          <input
            id="localization-folder-input"
            type="text"
            spellcheck={false}
            autocomplete="off"
            placeholder="Folder to export into"
            value={folder}
            onInput={(e) => set_folder((e.currentTarget as HTMLInputElement).value)}
          />
          <button id="localization-browse" type="button" class="btn" onClick={() => void browse()}>
            Browse
          </button>
        </div>
      )}
      <div class="button-row">
        <button
          id="localization-apply"
          type="button"
          class="btn btn-primary"
          disabled={busy || chosen.length === 0 || (custom && !folder.trim())}
          onClick={() => void apply()}
        >
          {custom ? 'Export global.ini' : 'Patch global.ini'}
        </button>
      </div>
      <p id="localization-status" class={'status status-' + status.kind} role="status">
        {status.kind === 'saved' || status.kind === 'note' || status.kind === 'error' ? status.text : ''}
      </p>
    </section>
  );
}
