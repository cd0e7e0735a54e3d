// Crafting: every character's material stocks by resource, quality and
// place, with add/subtract, move and delete; the craft window; and the craft
// queue with its countdown, complete and cancel. The back end pushes the
// material table and the queue after every change.

import { useEffect, useMemo, useState } from 'preact/hooks';
import { call, call_or } from '../api';
import { craft_queue_data, crafting_data } from '../state';
import { use_store } from '../store';
import { LineButton } from '../table/line_button';
import { VirtualTable } from '../table/virtual_table';
import type { Column, LineContext } from '../table/virtual_table';
import type { CraftBreakdown } from '../wire';
import { SuggestField } from './inventory_dialogs';
import { CraftWindow } from './craft_window';
import { amount_text, clean_crafting, clean_queue, duration_text, narrow_crafting, seconds_left } from './craft_model';
import type { CraftEntry } from './craft_model';
import { ListToolbar } from './list_toolbar';
import '../styles/itemdb.css';
import '../styles/craft.css';

const total_text = (e: CraftEntry) => amount_text(e.category === 'harvest', e.total_scu, e.total_qty);
const COLUMNS: Column<CraftEntry>[] = [
  {
    key: 'name',
    label: 'Resource',
    sort: 'text',
    width: 'minmax(200px, 2fr)',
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
  { key: 'category', label: 'Kind', sort: 'text', width: 'minmax(120px, 1fr)', value: (e) => (e.category === 'harvest' ? 'Harvested' : 'Mined') },
  { key: 'place', label: 'Place', width: 'minmax(160px, 1.4fr)', value: (e) => `${e.breakdown.length} ${e.breakdown.length === 1 ? 'stock' : 'stocks'}` },
  { key: 'total', label: 'Total', sort: 'number', align: 'end', width: 'minmax(120px, 1fr)', value: (e) => (e.category === 'harvest' ? e.total_qty : e.total_scu), csv: (e) => (e.category === 'harvest' ? `${e.total_qty} units` : `${e.total_scu} SCU`), cell: total_text },
  { key: 'actions', label: '', width: 'minmax(150px, 1.2fr)', value: () => '' },
];
const entry_key = (e: CraftEntry) => e.name;
const entry_data = (e: CraftEntry) => ({ resource: e.name });
const stocks_of = (e: CraftEntry) => e.breakdown;
const stock_key = (_e: CraftEntry, b: CraftBreakdown) => `${b.geid}\u0000${b.quality}\u0000${b.location}`;
const stock_class = () => 'craft-stock-line';
const stock_data = (_e: CraftEntry, b: CraftBreakdown) => ({ geid: b.geid, quality: String(b.quality), location: b.location });

interface Character {
  geid: string;
  nickname: string | null;
}
const label_of = (c: Character) => c.nickname || 'Citizen (' + c.geid.slice(-4) + ')';

export function CraftView() {
  const raw = use_store(crafting_data);
  const raw_queue = use_store(craft_queue_data);
  const [failed, set_failed] = useState('');
  const [search, set_search] = useState('');
  const [kind, set_kind] = useState('');
  const [message, set_message] = useState<{ text: string; error: boolean } | null>(null);
  const [characters, set_characters] = useState<Character[]>([]);
  const [geid, set_geid] = useState('');
  const [name, set_name] = useState('');
  const [quality, set_quality] = useState(500);
  const [place, set_place] = useState('');
  const [amount, set_amount] = useState('');
  const [suggestions, set_suggestions] = useState<{ name: string; category: string }[]>([]);
  const [moving, set_moving] = useState<{ entry: CraftEntry; stock: CraftBreakdown } | null>(null);
  const [move_to, set_move_to] = useState('');
  const [crafting, set_crafting] = useState(false);
  const [now, set_now] = useState(Date.now());

  useEffect(() => {
    call<unknown>('get_merged_crafting')
      .then((rows) => crafting_data.set(Array.isArray(rows) ? rows : []))
      .catch((e: unknown) => set_failed(e instanceof Error ? e.message : String(e)));
    void call_or<unknown>([], 'get_craft_queue').then((rows) => craft_queue_data.set(Array.isArray(rows) ? rows : []));
    void call_or<unknown>([], 'get_characters_crafting').then((v) => {
      const list = (Array.isArray(v) ? v : []).filter((c): c is Character => !!c && typeof c === 'object' && 'geid' in c).map((c) => ({ geid: String(c.geid), nickname: c.nickname ?? null }));
      set_characters(list);
      if (list.length) set_geid((g) => g || list[0].geid);
    });
    const timer = window.setInterval(() => set_now(Date.now()), 1000);
    return () => window.clearInterval(timer);
  }, []);

  useEffect(() => {
    if (name.trim().length < 2) {
      set_suggestions([]);
      return;
    }
    let gone = false;
    const timer = setTimeout(() => {
      void call_or<unknown>([], 'search_craftable_resources', name.trim()).then((v) => {
        if (!gone) set_suggestions(Array.isArray(v) ? (v as { name: string; category: string }[]) : []);
      });
    }, 150);
    return () => {
      gone = true;
      clearTimeout(timer);
    };
  }, [name]);

  const entries = useMemo(() => clean_crafting(raw ?? []), [raw]);
  const shown = useMemo(() => narrow_crafting(entries, search, kind), [entries, search, kind]);
  const queue = useMemo(() => clean_queue(raw_queue ?? []), [raw_queue]);

  // The name's kind: the resource list's, else the table's, else mined.
  const harvest_name = (n: string) =>
    (suggestions.find((s) => s.name === n)?.category ?? entries.find((e) => e.name === n)?.category) === 'harvest';
  const is_harvest = harvest_name(name.trim());

  const report = (ok: boolean, text: string) => set_message({ text, error: !ok });
  const failure = (err: unknown) => report(false, err instanceof Error ? err.message : String(err));

  async function change(sign: 1 | -1) {
    const n = name.trim();
    const a = Number(amount);
    if (!geid || !n || !place.trim() || !(a > 0)) return;
    const units = is_harvest ? Math.floor(a) : 0;
    if (is_harvest && units < 1) return report(false, 'Harvested resources are counted in whole units.');
    try {
      const done = await call<unknown>('update_crafting_inventory', n, is_harvest ? 0 : sign * a, sign * units, Math.round(quality), geid, place.trim());
      report(done === true, done === true ? `${sign > 0 ? 'Added' : 'Took'} ${amount_text(is_harvest, a, units)} of ${n}.` : `Nothing changed: there is no such stock of ${n}.`);
    } catch (err) {
      failure(err);
    }
  }

  async function move(e: Event) {
    e.preventDefault();
    if (!moving || !move_to.trim()) return;
    const { entry, stock } = moving;
    try {
      const done = await call<unknown>('move_crafting_resource', entry.name, stock.geid, stock.quality, stock.location, move_to.trim());
      report(done === true, done === true ? `Moved ${entry.name} to ${move_to.trim()}.` : 'That stock is no longer there.');
      if (done === true) set_moving(null);
    } catch (err) {
      failure(err);
    }
  }

  async function remove(entry: CraftEntry, stock: CraftBreakdown) {
    try {
      const done = await call<unknown>('delete_crafting_row', entry.name, stock.geid, stock.quality, stock.location);
      report(done === true, done === true ? `Deleted ${entry.name} Q${stock.quality} at ${stock.location}.` : 'The stock could not be deleted.');
    } catch (err) {
      failure(err);
    }
  }

  async function complete(id: number) {
    try {
      const done = await call<unknown>('complete_queue_item', id);
      report(done === true, done === true ? 'Craft completed.' : 'That craft is already completed or gone.');
    } catch (err) {
      failure(err);
    }
  }

  async function cancel(id: number) {
    try {
      const done = await call<unknown>('cancel_queue_item', id);
      report(done === true, done === true ? 'Removed from the queue (materials are not given back).' : 'The entry could not be removed.');
    } catch (err) {
      failure(err);
    }
  }

  const stock_cells = (entry: CraftEntry, stock: CraftBreakdown, ctx: LineContext) => (
    <>
      <span role="cell" class="craft-owner" title={stock.citizen}>
        {stock.citizen}
      </span>
      <span role="cell">{`Q${stock.quality}`}</span>
      <span role="cell" title={stock.location}>
        {stock.location}
      </span>
      <span role="cell" class="vt-cell vt-end">
        {amount_text(entry.category === 'harvest', stock.scu, stock.qty)}
      </span>
      <span role="cell" class="craft-actions">
        <LineButton
          class="inv-act craft-move"
          ctx={ctx}
          onClick={() => {
            set_moving({ entry, stock });
            set_move_to('');
          }}
        >
          Move
        </LineButton>
        <LineButton class="inv-act inv-act-danger craft-delete" ctx={ctx} onClick={() => void remove(entry, stock)}>
          Delete
        </LineButton>
      </span>
    </>
  );

  return (
    <div class="idb craft">
      <ListToolbar
        id="craft"
        title="Crafting"
        search={search}
        onSearch={set_search}
        search_hint="Search resources, places, owners…"
        search_label="Search the materials"
        filter_id="craft-kind"
        filter_label="Kind"
        filter={kind}
        onFilter={set_kind}
        filter_all="All kinds"
        options={
          <>
            <option value="mining">Mined (SCU)</option>
            <option value="harvest">Harvested (units)</option>
          </>
        }
        count={`${shown.length} of ${entries.length} resources`}
      >
        <button type="button" id="craft-open" class="btn btn-primary" onClick={() => set_crafting(true)}>
          Craft…
        </button>
      </ListToolbar>
      <form class="idb-toolbar craft-add" id="craft-add" onSubmit={(e) => {
        e.preventDefault();
        void change(1);
      }}>
        <label class="inv-field">
          <span>Character</span>
          <select id="craft-add-character" class="idb-select" value={geid} onChange={(e) => set_geid((e.target as HTMLSelectElement).value)}>
            {characters.map((c) => (
              <option key={c.geid} value={c.geid}>
                {label_of(c)}
              </option>
            ))}
          </select>
        </label>
        <label class="inv-field craft-grow">
          <span>Resource</span>
          <input id="craft-add-name" class="idb-search" list="craft-add-names" placeholder="Iron, Quantainium…" value={name} autocomplete="off" onInput={(e) => set_name((e.target as HTMLInputElement).value)} />
        </label>
        <datalist id="craft-add-names">
          {suggestions.map((s) => (
            <option key={s.name} value={s.name} />
          ))}
        </datalist>
        <label class="inv-field">
          <span>Quality</span>
          <input id="craft-add-quality" class="idb-select craft-narrow" type="number" min={1} max={1000} step={1} title="Quality (1–1000)" value={quality} onInput={(e) => set_quality(Math.min(1000, Math.max(1, Math.floor(Number((e.target as HTMLInputElement).value) || 1))))} />
        </label>
        <div class="craft-place">
          <SuggestField id="craft-add-place" label="Place" value={place} onInput={set_place} search="search_locations_crafting" min={1} />
        </div>
        <label class="inv-field">
          <span>{is_harvest ? 'Units' : 'SCU'}</span>
          <input id="craft-add-amount" class="idb-select craft-narrow" type="number" min={0} step={is_harvest ? 1 : "any"} placeholder={is_harvest ? 'units' : 'SCU'} value={amount} onInput={(e) => set_amount((e.target as HTMLInputElement).value)} />
        </label>
        <button id="craft-add-button" type="submit" class="btn btn-primary" disabled={!geid || !name.trim() || !place.trim() || !(Number(amount) > 0)}>
          Add
        </button>
        <button id="craft-take-button" type="button" class="btn" disabled={!geid || !name.trim() || !place.trim() || !(Number(amount) > 0)} onClick={() => void change(-1)}>
          Subtract
        </button>
      </form>
      {moving && (
        <form class="idb-toolbar craft-move-form" id="craft-move" onSubmit={(e) => void move(e)}>
          <span>{`Move ${moving.entry.name} Q${moving.stock.quality} of ${moving.stock.citizen} from ${moving.stock.location} to`}</span>
          <div class="craft-place">
            <SuggestField id="craft-move-place" label="New place" value={move_to} onInput={set_move_to} search="search_locations_crafting" min={1} />
          </div>
          <button id="craft-move-button" type="submit" class="btn btn-primary" disabled={!move_to.trim()}>
            Move
          </button>
          <button type="button" class="btn" onClick={() => set_moving(null)}>
            Cancel
          </button>
        </form>
      )}
      {message && (
        <p id="craft-message" class={message.error ? 'status-error' : 'muted'} role="status">
          {message.text}
        </p>
      )}
      {failed && (
        <p id="craft-read-error" class="status-error" role="alert">
          The materials could not be read: {failed}.
        </p>
      )}
      <div class="craft-body">
        <VirtualTable
          id="crafting"
          export_as="crafting"
          label="Crafting materials"
          class="idb-table"
          rows={shown}
          columns={COLUMNS}
          row_key={entry_key}
          row_data={entry_data}
          sub_rows={stocks_of}
          sub_key={stock_key}
          sub_class={stock_class}
          sub_data={stock_data}
          render_sub={stock_cells}
          empty={
            <p class="vt-empty muted" id="crafting-empty">
              {raw === null ? 'Loading the materials…' : entries.length ? 'Nothing matches.' : 'No materials yet: add what a character holds.'}
            </p>
          }
        />
        <section class="panel craft-queue" id="craft-queue" aria-label="Craft queue">
          <h2>Queue</h2>
          {queue.length === 0 && <p class="muted">Nothing queued.</p>}
          <ul>
            {queue.map((e) => {
              const left = seconds_left(e, now);
              const who = characters.find((c) => c.geid === e.geid);
              return (
                <li key={e.id} class={'craft-entry' + (e.completed ? ' craft-done' : '')} data-id={String(e.id)}>
                  <div class="craft-entry-head">
                    <strong>{`${e.amount} × ${e.display_name}`}</strong>
                    <span class="muted">{who ? label_of(who) : e.geid}</span>
                  </div>
                  <div class="craft-entry-state">
                    {e.completed ? 'Completed' : left > 0 ? `${duration_text(left)} left` : 'Ready'}
                    {e.output_type ? <span class="muted">{` · ${e.output_type}${e.output_location ? ' · ' + e.output_location : ''}`}</span> : null}
                  </div>
                  <div class="craft-entry-actions">
                    {!e.completed && (
                      <button type="button" class="inv-act craft-complete" onClick={() => void complete(e.id)}>
                        Complete
                      </button>
                    )}
                    <button type="button" class="inv-act inv-act-danger craft-cancel" title="Consumed materials are not given back" onClick={() => void cancel(e.id)}>
                      {e.completed ? 'Remove' : 'Cancel'}
                    </button>
                  </div>
                </li>
              );
            })}
          </ul>
        </section>
      </div>
      {crafting && <CraftWindow onClose={() => set_crafting(false)} onQueued={(t) => report(true, t)} />}
    </div>
  );
}
