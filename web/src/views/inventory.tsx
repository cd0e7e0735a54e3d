// Items: every personal item of every character, one stack per name, with
// its per-place breakdown, search, character and category filters, sorting
// and the manual edits. Only the lines in view are in the DOM, so the table
// stays smooth with tens of thousands of stacks; a push replaces the data
// and keeps the user's sort, filters, open stacks and scroll position.

import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { call_or } from '../api';
import { inventory_data } from '../state';
import type { ItemBreakdown, ItemStack } from '../state';
import { use_store } from '../store';
import { EditDialog, FilterDialog } from './inventory_dialogs';
import type { Character, DialogRequest, Outcome } from './inventory_dialogs';
import {
  clean_stacks,
  flatten,
  narrow,
  sort_stacks,
  tag_matcher,
  visible_range,
} from './inventory_model';
import type { FilterCategory, Line, SortKey, SortOrder } from './inventory_model';
import '../styles/inventory.css';

/** Every line (stack or breakdown) is this tall; the CSS agrees. */
export const LINE_HEIGHT = 36;

const COLUMNS: { key: SortKey; label: string; cls: string }[] = [
  { key: 'name', label: 'Item', cls: 'inv-c-name' },
  { key: 'qty', label: 'Qty', cls: 'inv-c-qty' },
  { key: 'location', label: 'Location', cls: 'inv-c-location' },
  { key: 'citizens', label: 'Citizens', cls: 'inv-c-citizens' },
  { key: 'flags', label: 'State', cls: 'inv-c-flags' },
];

function StackLine(props: { line: Extract<Line, { kind: 'stack' }>; top: number; onToggle: (name: string) => void }) {
  const { stack, open } = props.line;
  return (
    <div
      class={'inv-line inv-line-stack' + (open ? ' inv-open' : '')}
      role="row"
      aria-expanded={open}
      data-name={stack.name}
      style={{ transform: 'translateY(' + props.top + 'px)' }}
      onClick={() => props.onToggle(stack.name)}
    >
      <span class="inv-c-name" role="cell" title={stack.class_name + (stack.tags.length ? ' · ' + stack.tags.join(', ') : '')}>
        <span class="inv-caret" aria-hidden="true">
          {open ? '▾' : '▸'}
        </span>
        {stack.name}
      </span>
      <span class="inv-c-qty inv-qty" role="cell">
        {stack.qty}
      </span>
      <span class="inv-c-location" role="cell" title={stack.location}>
        {stack.location}
      </span>
      <span class="inv-c-citizens" role="cell" title={stack.citizens}>
        {stack.citizens}
      </span>
      <span class="inv-c-flags" role="cell">
        {stack.is_worn && <span class="inv-badge inv-badge-worn">Worn</span>}
        {stack.hangar && <span class="inv-badge">Hangar</span>}
      </span>
    </div>
  );
}

function EntryLine(props: {
  stack: ItemStack;
  entry: ItemBreakdown;
  top: number;
  onEdit: (r: DialogRequest) => void;
}) {
  const { stack, entry } = props;
  const worn = entry.raw_location === 'Equipped';
  const act = (kind: 'add' | 'remove' | 'move' | 'delete') => (e: Event) => {
    e.stopPropagation();
    props.onEdit({ kind, stack, entry });
  };
  return (
    <div
      class="inv-line inv-line-entry"
      role="row"
      data-name={stack.name}
      data-location={entry.location}
      data-citizen={entry.citizen}
      style={{ transform: 'translateY(' + props.top + 'px)' }}
    >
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
            <button type="button" class="inv-act" onClick={act('add')} title="Add">
              Add
            </button>
            <button type="button" class="inv-act" onClick={act('remove')} title="Remove">
              Remove
            </button>
            <button type="button" class="inv-act" onClick={act('move')} title="Move">
              Move
            </button>
            <button type="button" class="inv-act inv-act-danger" onClick={act('delete')} title="Delete this line">
              Delete
            </button>
          </>
        )}
      </span>
    </div>
  );
}

export function InventoryView() {
  const raw = use_store(inventory_data);
  const stacks = useMemo(() => clean_stacks(raw ?? []), [raw]);

  const [search, set_search] = useState('');
  const [citizen, set_citizen] = useState('');
  const [order, set_order] = useState<SortOrder>({ key: 'name', descending: false });
  const [open, set_open] = useState<Set<string>>(() => new Set());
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
    void call_or<unknown[] | null>(null, 'get_merged_inventory').then((r) => {
      // A push that came first is newer than this answer.
      if (r !== null && inventory_data.get() === before) inventory_data.set(r);
      set_loaded(true);
    });
    void call_or<{ categories?: FilterCategory[] } | null>(null, 'get_inventory_filter_options').then((r) =>
      set_categories(Array.isArray(r?.categories) ? r!.categories : []),
    );
    load_characters();
  }, []);
  useEffect(() => {
    if (raw !== null) set_loaded(true);
  }, [raw]);

  const matcher = useMemo(() => tag_matcher(categories, chosen), [categories, chosen]);
  const shown = useMemo(
    () => sort_stacks(narrow(stacks, { search, citizen, matcher }), order),
    [stacks, search, citizen, matcher, order],
  );
  const lines = useMemo(() => flatten(shown, open), [shown, open]);
  const citizens = useMemo(() => {
    const names = new Set<string>();
    for (const s of stacks) for (const b of s.breakdown) names.add(b.citizen);
    for (const c of characters) if (c.nickname) names.add(c.nickname);
    return [...names].sort((a, b) => a.localeCompare(b));
  }, [stacks, characters]);
  const total_units = useMemo(() => shown.reduce((n, s) => n + s.qty, 0), [shown]);

  // Virtual scrolling: only the lines inside the viewport (and a few spare) are drawn.
  const scroller = useRef<HTMLDivElement>(null);
  const [view, set_view] = useState({ top: 0, height: 600 });
  const frame = useRef(0);
  const measure = () => {
    const el = scroller.current;
    if (el) set_view((v) => (v.top === el.scrollTop && v.height === el.clientHeight ? v : { top: el.scrollTop, height: el.clientHeight }));
  };
  const on_scroll = () => {
    if (frame.current) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = 0;
      measure();
    });
  };
  useLayoutEffect(() => {
    measure();
    const el = scroller.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);
  // A shorter list after a push or a filter: the browser clamps scrollTop; follow it.
  useLayoutEffect(measure, [lines.length]);

  const { first, last } = visible_range(view.top, view.height, LINE_HEIGHT, lines.length);

  const sort_by = (key: SortKey) =>
    set_order((o) => (o.key === key ? { key, descending: !o.descending } : { key, descending: key === 'qty' }));
  const toggle = (name: string) =>
    set_open((s) => {
      const next = new Set(s);
      if (next.has(name)) next.delete(name);
      else next.add(name);
      return next;
    });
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
      {outcome && (
        <p id="inventory-status" class={outcome.ok ? 'inv-status status-saved' : 'inv-status status-error'} role="status">
          {outcome.text}
        </p>
      )}
      <div class="inv-table" role="table" aria-label="Items" aria-rowcount={lines.length}>
        <div class="inv-head" role="row">
          {COLUMNS.map((c) => (
            <div
              key={c.key}
              role="columnheader"
              class={c.cls + ' inv-head-cell'}
              aria-sort={order.key === c.key ? (order.descending ? 'descending' : 'ascending') : 'none'}
            >
              <button
                type="button"
                id={'inventory-sort-' + c.key}
                class={'inv-sort' + (order.key === c.key ? ' inv-sorted' : '')}
                onClick={() => sort_by(c.key)}
              >
                {c.label}
                <span class="inv-sort-mark" aria-hidden="true">
                  {order.key === c.key ? (order.descending ? '▼' : '▲') : ''}
                </span>
              </button>
            </div>
          ))}
        </div>
        <div class="inv-scroller" id="inventory-scroller" ref={scroller} onScroll={on_scroll}>
          <div class="inv-spacer" style={{ height: lines.length * LINE_HEIGHT + 'px' }}>
            {lines.slice(first, last).map((line, i) => {
              const top = (first + i) * LINE_HEIGHT;
              return line.kind === 'stack' ? (
                <StackLine key={'s:' + line.stack.name} line={line} top={top} onToggle={toggle} />
              ) : (
                <EntryLine
                  key={'e:' + line.stack.name + '\u001f' + line.entry.location + '\u001f' + line.entry.citizen}
                  stack={line.stack}
                  entry={line.entry}
                  top={top}
                  onEdit={edit}
                />
              );
            })}
          </div>
          {lines.length === 0 && (
            <p class="inv-empty muted" id="inventory-empty">
              {!loaded ? 'Loading…' : stacks.length ? 'Nothing matches.' : 'No items recorded yet.'}
            </p>
          )}
        </div>
      </div>
      {dialog && (
        <EditDialog
          request={dialog}
          characters={characters}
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
