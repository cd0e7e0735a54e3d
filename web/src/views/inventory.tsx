// Items: every personal item of every character, one stack per name, with
// its per-place breakdown, search, character and category filters, sorting
// and the manual edits, on the shared virtual table: a push replaces the
// data and keeps the user's sort, filters, open stacks and scroll position.

import { useEffect, useMemo, useState } from 'preact/hooks';
import { call, call_or } from '../api';
import { inventory_data, inventory_read_error, session } from '../state';
import type { ItemBreakdown, ItemStack } from '../wire';
import { use_store } from '../store';
import { VirtualTable } from '../table/virtual_table';
import type { Column, LineContext } from '../table/virtual_table';
import { compare_text } from '../table/sort';
import { EditDialog, FilterDialog } from './inventory_dialogs';
import type { Character, DialogRequest, Outcome } from './inventory_dialogs';
import { clean_stacks, flag_rank, narrow, tag_matcher } from './inventory_model';
import type { FilterCategory } from './inventory_model';
import '../styles/inventory.css';

const COLUMNS: Column<ItemStack>[] = [
  {
    key: 'name',
    label: 'Item',
    sort: 'text',
    width: 'minmax(220px, 2.4fr)',
    cls: 'inv-c-name',
    title: (s) => s.class_name + (s.tags.length ? ' · ' + s.tags.join(', ') : ''),
    cell: (s, ctx) => (
      <>
        <span class="vt-caret" aria-hidden="true">
          {ctx.open ? '▾' : '▸'}
        </span>
        {s.name}
      </>
    ),
  },
  { key: 'qty', label: 'Qty', sort: 'number', width: '80px', cls: 'inv-c-qty inv-qty', align: 'end' },
  { key: 'location', label: 'Location', sort: 'text', width: 'minmax(160px, 2fr)', cls: 'inv-c-location', title: (s) => s.location },
  { key: 'citizens', label: 'Citizens', sort: 'text', width: 'minmax(120px, 1.3fr)', cls: 'inv-c-citizens', title: (s) => s.citizens },
  {
    key: 'flags',
    label: 'State',
    sort: 'number',
    first: 'ascending',
    value: flag_rank,
    csv: (s) => [s.is_worn && 'Worn', s.hangar && 'Hangar'].filter(Boolean).join(' '),
    width: '150px',
    cls: 'inv-c-flags',
    cell: (s) => (
      <>
        {s.is_worn && <span class="inv-badge inv-badge-worn">Worn</span>}
        {s.hangar && <span class="inv-badge">Hangar</span>}
      </>
    ),
  },
];
const INITIAL_SORT = { key: 'name', descending: false };
// Ties keep name order, so the table never shuffles under the user.
const by_name = (a: ItemStack, b: ItemStack) => compare_text(a.name, b.name);
const stack_key = (s: ItemStack) => s.name;
const breakdown_of = (s: ItemStack) => s.breakdown;
const entry_key = (_s: ItemStack, e: ItemBreakdown) => e.location + '\u001f' + e.citizen;
const stack_class = (_s: ItemStack, open: boolean) => 'inv-line inv-line-stack' + (open ? ' inv-open' : '');
const stack_data = (s: ItemStack) => ({ name: s.name });
const entry_class = () => 'inv-line inv-line-entry';
const entry_data = (s: ItemStack, e: ItemBreakdown) => ({ name: s.name, location: e.location, citizen: e.citizen });

/** The cells of one breakdown line: place, amount, character and its edits. */
function entry_cells(stack: ItemStack, entry: ItemBreakdown, ctx: LineContext, on_edit: (r: DialogRequest) => void) {
  const worn = entry.raw_location === 'Equipped';
  // Only the focused line's buttons are in the tab order.
  const stop = ctx.current ? 0 : -1;
  const act = (kind: 'add' | 'remove' | 'move' | 'delete') => (e: Event) => {
    e.stopPropagation();
    on_edit({ kind, stack, entry });
  };
  return (
    <>
      <span class="inv-c-name inv-entry-place" role="cell" title={entry.location}>
        {entry.is_storage && <span class="inv-box" aria-label="storage container">▣</span>}
        {entry.location}
      </span>
      <span class="inv-c-qty inv-qty" role="cell">
        {entry.qty}
      </span>
      <span class="inv-c-location inv-entry-citizen" role="cell">
        {entry.citizen}
      </span>
      <span class="inv-c-actions" role="cell">
        {worn ? (
          <span class="muted inv-worn-note">worn: changes come from the game log</span>
        ) : (
          <>
            <button type="button" class="inv-act" tabIndex={stop} onClick={act('add')} title="Add">
              Add
            </button>
            <button type="button" class="inv-act" tabIndex={stop} onClick={act('remove')} title="Remove">
              Remove
            </button>
            <button type="button" class="inv-act" tabIndex={stop} onClick={act('move')} title="Move">
              Move
            </button>
            <button type="button" class="inv-act inv-act-danger" tabIndex={stop} onClick={act('delete')} title="Delete this line">
              Delete
            </button>
          </>
        )}
      </span>
    </>
  );
}

export function InventoryView() {
  const raw = use_store(inventory_data);
  const read_error = use_store(inventory_read_error);
  const header = use_store(session);
  const stacks = useMemo(() => clean_stacks(raw ?? []), [raw]);

  const [search, set_search] = useState('');
  const [citizen, set_citizen] = useState('');
  const [chosen, set_chosen] = useState<Set<string>>(() => new Set());
  const [categories, set_categories] = useState<FilterCategory[]>([]);
  const [characters, set_characters] = useState<Character[]>([]);
  const [dialog, set_dialog] = useState<DialogRequest | null>(null);
  const [filters_open, set_filters_open] = useState(false);
  const [outcome, set_outcome] = useState<Outcome | null>(null);
  const [loaded, set_loaded] = useState(raw !== null);

  const load_characters = () =>
    void call_or<Character[]>([], 'get_characters_inventory').then((r) =>
      set_characters(Array.isArray(r) ? r.filter((c) => c && c.geid !== null).map((c) => ({ geid: String(c.geid), nickname: c.nickname ?? null })) : []),
    );

  useEffect(() => {
    const before = inventory_data.get();
    call<unknown[] | null>('get_merged_inventory')
      .then((r) => {
        // A push that came first is newer than this answer.
        if (r !== null && inventory_data.get() === before) {
          inventory_data.set(r);
          inventory_read_error.set(null);
        }
      })
      .catch((e: unknown) => {
        // Not an empty inventory: the table (if any) stays and says why.
        if (inventory_data.get() === before) inventory_read_error.set(e instanceof Error ? e.message : String(e));
      })
      .finally(() => set_loaded(true));
    void call_or<{ categories?: FilterCategory[] } | null>(null, 'get_inventory_filter_options').then((r) =>
      set_categories(Array.isArray(r?.categories) ? r!.categories : []),
    );
    load_characters();
  }, []);
  useEffect(() => {
    if (raw !== null) set_loaded(true);
  }, [raw]);

  const matcher = useMemo(() => tag_matcher(categories, chosen), [categories, chosen]);
  const shown = useMemo(() => narrow(stacks, { search, citizen, matcher }), [stacks, search, citizen, matcher]);
  const citizens = useMemo(() => {
    const names = new Set<string>();
    for (const s of stacks) for (const b of s.breakdown) names.add(b.citizen);
    for (const c of characters) if (c.nickname) names.add(c.nickname);
    return [...names].sort((a, b) => a.localeCompare(b));
  }, [stacks, characters]);
  const total_units = useMemo(() => shown.reduce((n, s) => n + s.qty, 0), [shown]);

  // After a dialog, when what opened it has gone (a deleted line): its
  // stack, else the table's first line, else (an empty table) the search.
  // Looked up when the dialog closes, in the table as it is then.
  const return_focus = (name?: string) => () => {
    const scroller = document.getElementById('inventory-scroller');
    const lines_now = scroller?.querySelectorAll<HTMLElement>('.inv-line-stack') ?? [];
    const stack = [...lines_now].find((el) => el.dataset.name === name);
    (stack ?? scroller?.querySelector<HTMLElement>('.inv-line') ?? document.getElementById('inventory-search'))?.focus();
  };

  const edit = (r: DialogRequest) => {
    set_outcome(null);
    load_characters();
    set_dialog(r);
  };
  const active_filters = useMemo(() => {
    const labels: string[] = [];
    for (const c of categories) for (const g of c.groups) for (const o of g.options) if (chosen.has(o.id)) labels.push(o.label);
    return labels;
  }, [categories, chosen]);

  return (
    <div class="inv">
      <div class="inv-toolbar">
        <h2 class="inv-title">Items</h2>
        <input
          id="inventory-search"
          class="inv-search"
          type="search"
          placeholder="Search items, places, characters…"
          value={search}
          onInput={(e) => set_search((e.target as HTMLInputElement).value)}
        />
        <select
          id="inventory-citizen"
          class="inv-select"
          value={citizen}
          onChange={(e) => set_citizen((e.target as HTMLSelectElement).value)}
          aria-label="Character"
        >
          <option value="">All characters</option>
          {citizens.map((c) => (
            <option key={c} value={c}>
              {c}
            </option>
          ))}
        </select>
        <button type="button" class={'btn' + (chosen.size ? ' inv-btn-active' : '')} id="inventory-filters-btn" onClick={() => set_filters_open(true)}>
          Filters{chosen.size ? ' (' + active_filters.length + ')' : ''}
        </button>
        <button type="button" class="btn btn-primary" id="inventory-add-btn" onClick={() => edit({ kind: 'add' })}>
          Add item
        </button>
        <span class="inv-count" id="inventory-count">
          {shown.length} of {stacks.length} stacks · {total_units} units
        </span>
      </div>
      {active_filters.length > 0 && (
        <div class="inv-chips" id="inventory-active-filters">
          {active_filters.map((l) => (
            <span key={l} class="inv-chip">
              {l}
            </span>
          ))}
          <button type="button" class="inv-chip-clear" onClick={() => set_chosen(new Set())}>
            clear
          </button>
        </div>
      )}
      {read_error !== null && (
        <p id="inventory-read-error" class="inv-status status-error" role="alert">
          The item data could not be read: {read_error}.{' '}
          {raw !== null ? 'The table shows the last data read.' : 'Nothing is shown until it can be read.'}
        </p>
      )}
      {outcome && (
        <p id="inventory-status" class={outcome.ok ? 'inv-status status-saved' : 'inv-status status-error'} role="status">
          {outcome.text}
        </p>
      )}
      <VirtualTable
        id="inventory"
        export_as="items"
        label="Items"
        class="inv-table"
        rows={shown}
        columns={COLUMNS}
        row_key={stack_key}
        initial_sort={INITIAL_SORT}
        tie={by_name}
        row_class={stack_class}
        row_data={stack_data}
        sub_rows={breakdown_of}
        sub_key={entry_key}
        sub_class={entry_class}
        sub_data={entry_data}
        render_sub={(stack, entry, ctx) => entry_cells(stack, entry, ctx, edit)}
        empty={
          <p class="vt-empty muted" id="inventory-empty">
            {!loaded
              ? 'Loading…'
              : stacks.length
                ? 'Nothing matches.'
                : raw === null && read_error !== null
                  ? 'The item data could not be read.'
                  : 'No items recorded yet.'}
          </p>
        }
      />
      {dialog && (
        <EditDialog
          request={dialog}
          characters={characters}
          active={{ character: header.character, location: header.location }}
          onReturn={return_focus(dialog.stack?.name)}
          onClose={() => set_dialog(null)}
          onDone={(o) => {
            set_dialog(null);
            set_outcome(o);
          }}
        />
      )}
      {filters_open && (
        <FilterDialog categories={categories} chosen={chosen} onChange={set_chosen} onClose={() => set_filters_open(false)} />
      )}
    </div>
  );
}
