// Items: every personal item of every character, one stack per name, with
// its per-place breakdown, search, character and category filters, sorting
// and the manual edits. Only the lines in view are in the DOM, so the table
// stays smooth with tens of thousands of stacks; a push replaces the data
// and keeps the user's sort, filters, open stacks and scroll position.

import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { call, call_or } from '../api';
import { inventory_data, inventory_read_error, session } from '../state';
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

/** What every line takes for keyboard use: its index, whether it holds the table's one tab stop. */
interface Focusable {
  index: number;
  current: boolean;
  onFocusLine: (index: number) => void;
}

function StackLine(props: { line: Extract<Line, { kind: 'stack' }>; top: number; onToggle: (name: string) => void } & Focusable) {
  const { stack, open } = props.line;
  return (
    <div
      class={'inv-line inv-line-stack' + (open ? ' inv-open' : '')}
      role="row"
      aria-expanded={open}
      aria-rowindex={props.index + 1}
      tabIndex={props.current ? 0 : -1}
      data-index={props.index}
      data-name={stack.name}
      style={{ transform: 'translateY(' + props.top + 'px)' }}
      onClick={() => props.onToggle(stack.name)}
      onFocus={() => props.onFocusLine(props.index)}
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

function EntryLine(
  props: {
    stack: ItemStack;
    entry: ItemBreakdown;
    top: number;
    onEdit: (r: DialogRequest) => void;
  } & Focusable,
) {
  const { stack, entry } = props;
  const worn = entry.raw_location === 'Equipped';
  // Only the focused line's buttons are in the tab order.
  const stop = props.current ? 0 : -1;
  const act = (kind: 'add' | 'remove' | 'move' | 'delete') => (e: Event) => {
    e.stopPropagation();
    props.onEdit({ kind, stack, entry });
  };
  return (
    <div
      class="inv-line inv-line-entry"
      role="row"
      aria-rowindex={props.index + 1}
      tabIndex={props.current ? 0 : -1}
      data-index={props.index}
      onFocus={() => props.onFocusLine(props.index)}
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
    </div>
  );
}

export function InventoryView() {
  const raw = use_store(inventory_data);
  const read_error = use_store(inventory_read_error);
  const header = use_store(session);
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

  // Keyboard: the table is one tab stop (the focused line); arrows, Home,
  // End and the page keys move it, Enter or Space opens a stack, Right and
  // Left open and close it. Moving scrolls the line into view first, then
  // focuses it once it is drawn.
  const [focus, set_focus] = useState(0);
  const wants_focus = useRef(false);
  const current = Math.min(focus, Math.max(0, lines.length - 1));
  const move_to = (index: number) => {
    const i = Math.max(0, Math.min(lines.length - 1, index));
    const el = scroller.current;
    if (el) {
      const top = i * LINE_HEIGHT;
      if (top < el.scrollTop) el.scrollTop = top;
      else if (top + LINE_HEIGHT > el.scrollTop + el.clientHeight) el.scrollTop = top + LINE_HEIGHT - el.clientHeight;
      measure();
    }
    wants_focus.current = true;
    set_focus(i);
  };
  useLayoutEffect(() => {
    if (!wants_focus.current) return;
    const line = scroller.current?.querySelector<HTMLElement>('.inv-line[data-index="' + current + '"]');
    if (line) {
      wants_focus.current = false;
      line.focus({ preventScroll: true });
    }
  });
  const on_table_key = (e: KeyboardEvent) => {
    const target = e.target as HTMLElement;
    if (!target.classList.contains('inv-line')) return; // keys on a line's buttons are theirs
    const line = lines[current];
    const page = Math.max(1, Math.floor((scroller.current?.clientHeight ?? LINE_HEIGHT) / LINE_HEIGHT) - 1);
    const step: Record<string, number> = { ArrowDown: 1, ArrowUp: -1, PageDown: page, PageUp: -page };
    if (e.key in step) move_to(current + step[e.key]);
    else if (e.key === 'Home') move_to(0);
    else if (e.key === 'End') move_to(lines.length - 1);
    else if (line?.kind === 'stack' && (e.key === 'Enter' || e.key === ' ')) toggle(line.stack.name);
    else if (line?.kind === 'stack' && e.key === 'ArrowRight' && !line.open) toggle(line.stack.name);
    else if (line?.kind === 'stack' && e.key === 'ArrowLeft' && line.open) toggle(line.stack.name);
    else if (line?.kind === 'entry' && e.key === 'ArrowLeft')
      move_to(lines.findIndex((l) => l.kind === 'stack' && l.stack === line.stack));
    else return;
    e.preventDefault();
  };
  // After a dialog, when what opened it has gone (a deleted line): its
  // stack, else the table's first line, else (an empty table) the search.
  // Looked up when the dialog closes, in the table as it is then.
  const return_focus = (name?: string) => () => {
    const lines_now = scroller.current?.querySelectorAll<HTMLElement>('.inv-line-stack') ?? [];
    const stack = [...lines_now].find((el) => el.dataset.name === name);
    (stack ?? scroller.current?.querySelector<HTMLElement>('.inv-line') ?? document.getElementById('inventory-search'))?.focus();
  };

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
        <div class="inv-scroller" id="inventory-scroller" ref={scroller} onScroll={on_scroll} onKeyDown={on_table_key}>
          <div class="inv-spacer" style={{ height: lines.length * LINE_HEIGHT + 'px' }}>
            {lines.slice(first, last).map((line, i) => {
              const top = (first + i) * LINE_HEIGHT;
              return line.kind === 'stack' ? (
                <StackLine
                  key={'s:' + line.stack.name}
                  line={line}
                  top={top}
                  onToggle={(name) => {
                    set_focus(first + i);
                    toggle(name);
                  }}
                  index={first + i}
                  current={first + i === current}
                  onFocusLine={set_focus}
                />
              ) : (
                <EntryLine
                  key={'e:' + line.stack.name + '\u001f' + line.entry.location + '\u001f' + line.entry.citizen}
                  stack={line.stack}
                  entry={line.entry}
                  top={top}
                  onEdit={edit}
                  index={first + i}
                  current={first + i === current}
                  onFocusLine={set_focus}
                />
              );
            })}
          </div>
          {lines.length === 0 && (
            <p class="inv-empty muted" id="inventory-empty">
              {!loaded
                ? 'Loading…'
                : stacks.length
                  ? 'Nothing matches.'
                  : raw === null && read_error !== null
                    ? 'The item data could not be read.'
                    : 'No items recorded yet.'}
            </p>
          )}
        </div>
      </div>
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
