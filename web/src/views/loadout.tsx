// Loadout: what the chosen character wears right now, on a body diagram,
// with the worn items listed (attachments under their weapon) and the
// figure's gender switch. The listener pushes a fresh record for the
// character shown whenever the game log says the loadout changed.

import { useEffect, useMemo, useState } from 'preact/hooks';
import { call, call_or } from '../api';
import { citizen_list, loadout_data } from '../state';
import type { CitizenEntry } from '../state';
import { use_store } from '../store';
import type { LoadoutRecord } from '../wire';
import { BodyDiagram } from './body_diagram';
import { clean_record, model_label, slot_places, slot_state } from './loadout_model';
import '../styles/inventory.css';
import '../styles/views.css';

function clean_citizens(raw: unknown): CitizenEntry[] {
  if (!Array.isArray(raw)) return [];
  return raw
    .filter((c) => c && typeof c === 'object' && c.geid !== null && c.geid !== undefined)
    .map((c) => ({ geid: String(c.geid), name: String(c.name ?? c.geid), gender: c.gender === 'F' ? 'F' : 'M' }))
    .sort((a, b) => a.name.localeCompare(b.name));
}

function WornList(props: { record: LoadoutRecord; selected: string; onSelect: (id: string) => void }) {
  const { record } = props;
  const places = slot_places(record.type);
  const mains = places.filter((p) => !p.parent && slot_state(record, p.id) === 'active');
  if (!mains.length) return <p class="muted" id="loadout-nothing">Nothing worn is recorded for this character.</p>;
  return (
    <ul class="lo-worn" id="loadout-worn">
      {mains.map((p) => {
        const slot = record.slots[p.id];
        const atts = places.filter((a) => a.parent === p.id);
        return (
          <li key={p.id} data-slot={p.id} class={props.selected === p.id ? 'lo-worn-selected' : ''}>
            <button type="button" class="lo-worn-item" onClick={() => props.onSelect(p.id)}>
              <span class="lo-worn-slot">{p.label}</span>
              <span class="lo-worn-name">{slot.name}</span>
            </button>
            {slot.description && props.selected === p.id && <p class="lo-worn-desc">{slot.description}</p>}
            {atts.length > 0 && (
              <ul class="lo-atts">
                {atts.map((a) => {
                  const s = record.slots[a.id];
                  const state = slot_state(record, a.id);
                  return (
                    <li key={a.id} data-slot={a.id} data-state={state} class={'lo-att lo-att-' + state}>
                      <span class="lo-worn-slot">{a.label}</span>
                      <span class="lo-worn-name">{state === 'active' ? s.name : 'empty'}</span>
                    </li>
                  );
                })}
              </ul>
            )}
          </li>
        );
      })}
    </ul>
  );
}

export function LoadoutView() {
  const raw_list = use_store(citizen_list);
  const raw_record = use_store(loadout_data);
  const citizens = useMemo(() => clean_citizens(raw_list), [raw_list]);
  const record = useMemo(() => clean_record(raw_record), [raw_record]);
  const [geid, set_geid] = useState('');
  const [selected, set_selected] = useState('');
  const [error, set_error] = useState('');

  useEffect(() => {
    void call_or<unknown>(null, 'get_available_citizens').then((r) => {
      if (r !== null) citizen_list.set(Array.isArray(r) ? (r as CitizenEntry[]) : []);
    });
  }, []);

  const show = (g: string) => {
    set_geid(g);
    set_selected('');
    set_error('');
    if (!g) return loadout_data.set(null);
    void call<unknown>('get_loadout_data', g)
      .then((r) => loadout_data.set(r))
      .catch((e: unknown) => set_error(e instanceof Error ? e.message : String(e)));
  };
  // The first character is shown once the list is there.
  useEffect(() => {
    if (!geid && citizens.length) show(citizens[0].geid);
  }, [citizens]);

  const set_gender = async (g: 'M' | 'F') => {
    if (!geid || !record || record.gender === g) return;
    try {
      await call('set_character_gender', geid, g);
      loadout_data.set({ ...record, gender: g });
      citizen_list.set(citizens.map((c) => (c.geid === geid ? { ...c, gender: g } : c)));
    } catch (e) {
      set_error(e instanceof Error ? e.message : String(e));
    }
  };

  return (
    <div class="lo">
      <div class="inv-toolbar">
        <h2 class="inv-title">Loadout</h2>
        <select id="loadout-citizen" class="inv-select" aria-label="Character" value={geid} onChange={(e) => show((e.target as HTMLSelectElement).value)}>
          {!citizens.length && <option value="">No character has worn anything yet</option>}
          {citizens.map((c) => (
            <option key={c.geid} value={c.geid}>
              {c.name}
            </option>
          ))}
        </select>
        <div class="lo-gender" role="group" aria-label="Figure">
          {(['M', 'F'] as const).map((g) => (
            <button
              key={g}
              type="button"
              id={'loadout-gender-' + g}
              class={'btn' + (record?.gender === g ? ' inv-btn-active' : '')}
              aria-pressed={record?.gender === g}
              disabled={!record || !geid}
              onClick={() => void set_gender(g)}
            >
              {g === 'M' ? 'Male' : 'Female'}
            </button>
          ))}
        </div>
        {record && (
          <span class="inv-count" id="loadout-model">
            {record.type === 'clothing' ? 'Clothing' : 'Armour'} · {model_label(record.model)}
          </span>
        )}
      </div>
      {error && (
        <p class="inv-status status-error" role="alert" id="loadout-error">
          {error}
        </p>
      )}
      {record && geid ? (
        <div class="lo-body">
          <BodyDiagram record={record} selected={selected} onSelect={set_selected} />
          <div class="lo-side">
            <div class="lo-legend" aria-hidden="true">
              <span class="lo-key lo-key-active">worn</span>
              <span class="lo-key lo-key-empty">empty</span>
              <span class="lo-key lo-key-locked">locked</span>
            </div>
            <WornList record={record} selected={selected} onSelect={set_selected} />
          </div>
        </div>
      ) : (
        <p class="muted" id="loadout-empty">
          {citizens.length ? 'Loading…' : 'No character has worn anything the game log reported yet.'}
        </p>
      )}
    </div>
  );
}
