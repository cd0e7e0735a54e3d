// Options: the location patch, the location nuke and the purges, each for one
// character or for everyone, each behind a confirmation that names what goes.

import { useEffect, useState } from 'preact/hooks';
import { ApiError, call, call_or } from '../api';
import { CharacterPlacePick } from './character_place_pick';
import type { Place } from './character_place_pick';

interface Citizen {
  geid: string;
  nickname: string;
}
interface Answer {
  ok: boolean;
  error?: string;
}
interface Pending {
  text: string;
  op: string;
  args: unknown[];
  done: string;
  label: string;
}

type Status = { kind: 'idle' } | { kind: 'busy' } | { kind: 'saved' | 'error'; text: string };

const TABLE_WORDS: Record<string, string> = {
  inventory: 'personal items',
  component: 'ship components (and the slot records of those ships)',
  commodity: 'commodities',
  storage: 'storage containers with everything in them',
  ship: 'ships (and their slot records)',
  loadout: 'worn equipment',
  blueprint: 'blueprints',
  crafting: 'crafting materials',
  rsi_discovery_reward: 'discovery reward claims',
};
const error_text = (e: unknown) => (e instanceof ApiError || e instanceof Error ? e.message : String(e));

export function PurgeSection() {
  const [citizens, set_citizens] = useState<Citizen[]>([]);
  const [places, set_places] = useState<Place[]>([]);
  const [tables, set_tables] = useState<string[]>([]);
  const [geid, set_geid] = useState('');
  const [place, set_place] = useState('');
  const [chosen, set_chosen] = useState<string[]>([]);
  const [pending, set_pending] = useState<Pending | null>(null);
  const [status, set_status] = useState<Status>({ kind: 'idle' });

  useEffect(() => {
    void call_or<Citizen[]>([], 'get_options_citizens').then((v) => set_citizens(Array.isArray(v) ? v : []));
    void call_or<Place[]>([], 'get_purge_locations').then((v) => set_places(Array.isArray(v) ? v : []));
    void call_or<string[]>([], 'get_purge_tables').then((v) => set_tables(Array.isArray(v) ? v : []));
  }, []);

  const who = geid ? (citizens.find((c) => c.geid === geid)?.nickname ?? geid) : 'every character';
  const place_name = places.find((p) => p.location_key === place)?.location_name ?? place;
  const who_arg = geid || null;

  const ask = (p: Pending) => {
    set_status({ kind: 'idle' });
    set_pending(p);
  };

  const run = async (p: Pending) => {
    set_pending(null);
    set_status({ kind: 'busy' });
    try {
      const r = await call<Answer>(p.op, ...p.args);
      set_status(r?.ok ? { kind: 'saved', text: p.done } : { kind: 'error', text: r?.error ?? 'Nothing was changed.' });
    } catch (e) {
      set_status({ kind: 'error', text: error_text(e) });
    }
  };

  const busy = status.kind === 'busy';
  return (
    <section class="panel">
      <h2>Data purge and location patch</h2>
      <CharacterPlacePick
        prefix="purge"
        characters={citizens}
        geid={geid}
        onCharacter={set_geid}
        no_character="All characters"
        places={places}
        place={place}
        onPlace={set_place}
        place_label="Location"
      />
      <div class="button-row">
        <button
          id="purge-patch-location"
          type="button"
          class="btn"
          disabled={busy || !place}
          onClick={() =>
            ask({
              text: `Rename the rows of ${who} booked at ${place_name} to the place's current name? Nothing is deleted.`,
              op: 'eel_run_patch_location',
              args: [place, who_arg],
              done: `Rows at ${place_name} renamed.`,
              label: 'Rename',
            })
          }
        >
          Patch location names
        </button>
        <button
          id="purge-nuke-location"
          type="button"
          class="btn btn-danger"
          disabled={busy || !place}
          onClick={() =>
            ask({
              text: `Delete every item, component, commodity and storage container (with its contents) of ${who} at ${place_name}? Components mounted on ships stay.`,
              op: 'eel_run_patch_nuke',
              args: [place, who_arg],
              done: `Everything of ${who} at ${place_name} deleted.`,
              label: 'Delete',
            })
          }
        >
          Delete everything here
        </button>
      </div>
      <fieldset class="purge-tables">
        <legend>Tables to purge</legend>
        {tables.map((t) => (
          <label key={t} class="check">
            <input
              type="checkbox"
              value={t}
              checked={chosen.includes(t)}
              onChange={(e) => {
                const on = (e.currentTarget as HTMLInputElement).checked;
                set_chosen((c) => (on ? [...c, t] : c.filter((x) => x !== t)));
              }}
            />
            {TABLE_WORDS[t] ?? t}
          </label>
        ))}
      </fieldset>
      <div class="button-row">
        <button
          id="purge-custom"
          type="button"
          class="btn btn-danger"
          disabled={busy || chosen.length === 0}
          onClick={() =>
            ask({
              text: `Delete all ${chosen.map((t) => TABLE_WORDS[t] ?? t).join(', ')} of ${who}?`,
              op: 'eel_run_purge_custom',
              args: [chosen, who_arg],
              done: 'The chosen tables were purged.',
              label: 'Delete',
            })
          }
        >
          Purge chosen tables
        </button>
        <button
          id="purge-all"
          type="button"
          class="btn btn-danger"
          disabled={busy}
          onClick={() =>
            ask({
              text: `Delete all tracked data of ${who}: items, components, commodities, containers, ships and their slot records, worn equipment, blueprints, crafting materials and reward claims? Characters and their homes stay.`,
              op: 'eel_run_purge_all',
              args: [who_arg],
              done: `All tracked data of ${who} deleted.`,
              label: 'Delete',
            })
          }
        >
          Purge all data
        </button>
      </div>
      {pending && (
        <div id="purge-confirm" class="confirm" role="alertdialog" aria-label="Confirm">
          <p id="purge-confirm-text">{pending.text}</p>
          <button id="purge-confirm-ok" type="button" class="btn btn-danger" onClick={() => void run(pending)}>
            {pending.label}
          </button>
          <button id="purge-confirm-cancel" type="button" class="btn" onClick={() => set_pending(null)}>
            Cancel
          </button>
        </div>
      )}
      <p id="purge-status" class={'status status-' + status.kind} role="status">
        {status.kind === 'saved' || status.kind === 'error' ? status.text : ''}
      </p>
    </section>
  );
}
