// Blueprint library: every blueprint a character owns, once per blueprint
// with its owners. Search and the category filter narrow it; an open line
// lists the owners, each with Remove; the toolbar adds a blueprint for a
// character, offering the catalogue names that character does not own yet.
// The back end pushes the whole library after every change.

import { useEffect, useMemo, useState } from 'preact/hooks';
import { call, call_edit, call_or } from '../api';
import { blueprint_data } from '../state';
import { use_store } from '../store';
import { LineButton } from '../table/line_button';
import { VirtualTable } from '../table/virtual_table';
import type { Column, LineContext } from '../table/virtual_table';
import type { BlueprintCharacter, BlueprintFilterGroup, BlueprintOwner } from '../wire';
import { clean_blueprints, clean_characters, clean_filter_groups, narrow_blueprints } from './blueprints_model';
import type { BlueprintEntry } from './blueprints_model';
import { ListToolbar } from './list_toolbar';
import '../styles/itemdb.css';

const owners_text = (e: BlueprintEntry) => e.citizens.join(', ');
const COLUMNS: Column<BlueprintEntry>[] = [
  {
    key: 'name',
    label: 'Blueprint',
    sort: 'text',
    width: 'minmax(220px, 2.2fr)',
    cls: 'bp-c-name',
    title: (e) => e.name,
    cell: (e, ctx) => (
      <>
        <span class="vt-caret" aria-hidden="true">
          {ctx.open ? '▾' : '▸'}
        </span>
        {e.name}
      </>
    ),
  },
  { key: 'category', label: 'Category', sort: 'text', width: 'minmax(160px, 1.4fr)', cls: 'bp-c-category', title: (e) => e.category },
  { key: 'owners', label: 'Owners', sort: 'text', value: owners_text, width: 'minmax(160px, 1.6fr)', cls: 'bp-c-owners', title: owners_text },
];
const entry_key = (e: BlueprintEntry) => e.class_name;
const entry_data = (e: BlueprintEntry) => ({ class: e.class_name });
const owners_of = (e: BlueprintEntry) => e.citizen_geids;
const owner_key = (_e: BlueprintEntry, o: BlueprintOwner) => o.geid;
const owner_class = () => 'bp-owner';
const owner_data = (_e: BlueprintEntry, o: BlueprintOwner) => ({ geid: o.geid });

export function BlueprintsView() {
  const raw = use_store(blueprint_data);
  const [failed, set_failed] = useState('');
  const [search, set_search] = useState('');
  const [category, set_category] = useState('');
  const [groups, set_groups] = useState<BlueprintFilterGroup[]>([]);
  const [characters, set_characters] = useState<BlueprintCharacter[]>([]);
  const [geid, set_geid] = useState('');
  const [add_name, set_add_name] = useState('');
  const [suggestions, set_suggestions] = useState<string[]>([]);
  const [message, set_message] = useState<{ text: string; error: boolean } | null>(null);

  useEffect(() => {
    call<unknown>('get_blueprints')
      .then((rows) => blueprint_data.set(Array.isArray(rows) ? rows : []))
      .catch((e: unknown) => set_failed(e instanceof Error ? e.message : String(e)));
    void call_or<unknown>(null, 'get_blueprint_filter_options').then((v) => set_groups(clean_filter_groups(v)));
    void call_or<unknown>([], 'get_characters_blueprint').then((v) => {
      const list = clean_characters(v);
      set_characters(list);
      if (list.length) set_geid((g) => g || list[0].geid);
    });
  }, []);

  // Catalogue names the chosen character does not own yet.
  useEffect(() => {
    if (add_name.trim().length < 2 || !geid) {
      set_suggestions([]);
      return;
    }
    let gone = false;
    const timer = setTimeout(() => {
      void call_or<unknown>([], 'search_master_blueprints', add_name.trim(), geid).then((v) => {
        if (!gone) set_suggestions(Array.isArray(v) ? v.filter((s): s is string => typeof s === 'string') : []);
      });
    }, 150);
    return () => {
      gone = true;
      clearTimeout(timer);
    };
  }, [add_name, geid]);

  const entries = useMemo(() => clean_blueprints(raw ?? []), [raw]);
  const shown = useMemo(() => narrow_blueprints(entries, { search, category }), [entries, search, category]);

  async function add(e: Event) {
    e.preventDefault();
    const name = add_name.trim();
    if (!geid || !name) return;
    try {
      const done = await call<unknown>('add_blueprint', geid, name);
      set_message(done === true ? { text: `Added ${name}.`, error: false } : { text: `${name} was not added: already owned, or no blueprint of that name.`, error: true });
      if (done === true) set_add_name('');
    } catch (err) {
      set_message({ text: err instanceof Error ? err.message : String(err), error: true });
    }
  }

  async function remove(entry: BlueprintEntry, owner: BlueprintOwner) {
    try {
      const answer = await call_edit('remove_blueprint', owner.geid, entry.name);
      set_message(answer.ok ? { text: `Removed ${entry.name} from ${owner.name}.`, error: false } : { text: answer.reason || 'Nothing was removed.', error: true });
    } catch (err) {
      set_message({ text: err instanceof Error ? err.message : String(err), error: true });
    }
  }

  const owner_cells = (entry: BlueprintEntry, owner: BlueprintOwner, ctx: LineContext) => (
    <>
      <span class="bp-c-name bp-owner-name" role="cell" title={owner.name}>
        {owner.name}
      </span>
      <span role="cell" />
      <span class="bp-c-owners" role="cell">
        <LineButton class="inv-act inv-act-danger bp-remove" ctx={ctx} onClick={() => void remove(entry, owner)}>
          Remove
        </LineButton>
      </span>
    </>
  );

  return (
    <div class="idb">
      <ListToolbar
        id="blueprints"
        title="Blueprints"
        search={search}
        onSearch={set_search}
        search_hint="Search names, categories, owners…"
        search_label="Search the blueprint library"
        filter_id="blueprints-category"
        filter_label="Category"
        filter={category}
        onFilter={set_category}
        filter_all="All categories"
        options={groups.map((g) => (
          <optgroup key={g.id} label={g.label}>
            {g.options.map((o) => (
              <option key={o.id} value={o.tag}>
                {o.label}
              </option>
            ))}
          </optgroup>
        ))}
        count={`${shown.length} of ${entries.length} blueprints`}
      />
      <form class="idb-toolbar" id="blueprints-add" onSubmit={(e) => void add(e)}>
        <select id="blueprints-character" class="idb-select" value={geid} aria-label="Character" onChange={(e) => set_geid((e.target as HTMLSelectElement).value)}>
          {characters.map((c) => (
            <option key={c.geid} value={c.geid}>
              {c.nickname}
            </option>
          ))}
        </select>
        <input
          id="blueprints-add-name"
          class="idb-search"
          list="blueprints-suggestions"
          placeholder="Blueprint to add…"
          aria-label="Blueprint to add"
          value={add_name}
          onInput={(e) => set_add_name((e.target as HTMLInputElement).value)}
        />
        <datalist id="blueprints-suggestions">
          {suggestions.map((s) => (
            <option key={s} value={s} />
          ))}
        </datalist>
        <button id="blueprints-add-button" type="submit" class="btn btn-primary" disabled={!geid || !add_name.trim()}>
          Add
        </button>
        {message && (
          <span id="blueprints-message" class={message.error ? 'status-error' : 'muted'} role="status">
            {message.text}
          </span>
        )}
      </form>
      {failed && (
        <p id="blueprints-error" class="status-error" role="alert">
          The blueprint library could not be read: {failed}.
        </p>
      )}
      <VirtualTable
        id="blueprints"
        export_as="blueprints"
        label="Blueprint library"
        class="idb-table"
        rows={shown}
        columns={COLUMNS}
        row_key={entry_key}
        row_data={entry_data}
        sub_rows={owners_of}
        sub_key={owner_key}
        sub_class={owner_class}
        sub_data={owner_data}
        render_sub={owner_cells}
        empty={
          <p class="vt-empty muted" id="blueprints-empty">
            {raw === null ? 'Loading the library…' : entries.length ? 'Nothing matches.' : 'No blueprints yet.'}
          </p>
        }
      />
    </div>
  );
}
