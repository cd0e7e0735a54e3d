// Options: each character's home location, where rewards are booked and
// what the overlay's Set Home alert asks for. Homes already set are listed
// too, so a wrong one can be corrected.

import { useEffect, useState } from 'preact/hooks';
import { ApiError, call, call_or } from '../api';
import { CharacterPlacePick } from './character_place_pick';
import type { Place } from './character_place_pick';

interface Character {
  geid: string | number;
  nickname: string;
  home: string;
}
interface Answer {
  ok: boolean;
  error?: string;
}

type Status = { kind: 'idle' } | { kind: 'busy' } | { kind: 'saved' | 'error'; text: string };

const error_text = (e: unknown) => (e instanceof ApiError || e instanceof Error ? e.message : String(e));

export function HomeSection() {
  const [characters, set_characters] = useState<Character[] | null>(null);
  const [places, set_places] = useState<Place[]>([]);
  const [geid, set_geid] = useState('');
  const [place, set_place] = useState('');
  const [status, set_status] = useState<Status>({ kind: 'idle' });

  const load = async () => {
    const list = await call_or<Character[]>([], 'get_all_characters_for_home');
    set_characters(Array.isArray(list) ? list : []);
  };
  useEffect(() => {
    void load();
    void call_or<Place[]>([], 'get_home_locations').then((v) => set_places(Array.isArray(v) ? v : []));
  }, []);

  const name_of = (key: string) =>
    places.find((p) => p.location_key.toLowerCase() === key.toLowerCase())?.location_name ?? key;

  const choose = (g: string) => {
    set_geid(g);
    set_place(characters?.find((c) => String(c.geid) === g)?.home ?? '');
    set_status({ kind: 'idle' });
  };

  const save = async () => {
    set_status({ kind: 'busy' });
    try {
      const r = await call<Answer>('eel_set_home', geid, place);
      if (r?.ok) {
        const who = characters?.find((c) => String(c.geid) === geid)?.nickname ?? geid;
        set_status({ kind: 'saved', text: `Home of ${who} set to ${name_of(place)}.` });
        await load();
      } else {
        set_status({ kind: 'error', text: r?.error ?? 'Not saved.' });
      }
    } catch (e) {
      set_status({ kind: 'error', text: error_text(e) });
    }
  };

  return (
    <section class="panel">
      <h2>Home locations</h2>
      <p class="hint">Mission rewards are booked at a character's home.</p>
      <div id="home-list">
        {characters === null ? (
          <p class="muted">…</p>
        ) : characters.length === 0 ? (
          <p class="muted">No characters yet: they appear once the game log names them.</p>
        ) : (
          characters.map((c) => (
            <div class="kv" key={String(c.geid)} data-geid={String(c.geid)}>
              <span class="kv-label">{c.nickname}</span>
              <span class={c.home ? 'kv-value mono' : 'kv-value bad'}>{c.home ? name_of(c.home) : 'Not set'}</span>
            </div>
          ))
        )}
      </div>
      <CharacterPlacePick
        prefix="home"
        characters={characters ?? []}
        geid={geid}
        onCharacter={choose}
        no_character="Choose a character"
        places={places}
        place={place}
        onPlace={set_place}
        place_label="Home"
      />
      <div class="button-row">
        <button
          id="home-save"
          type="button"
          class="btn btn-primary"
          disabled={status.kind === 'busy' || !geid || !place}
          onClick={() => void save()}
        >
          Set home
        </button>
      </div>
      <p id="home-status" class={'status status-' + status.kind} role="status">
        {status.kind === 'saved' || status.kind === 'error' ? status.text : ''}
      </p>
    </section>
  );
}
