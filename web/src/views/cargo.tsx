// Components and Commodities: every ship component and every cargo box or
// loose unit of every character, one stack per name with its breakdown,
// search, character and tag filters, sorting and the manual edits (mount on a
// ship for components; box size for commodities), on the shared virtual
// table: a push replaces the data and keeps sort, filters, open stacks and
// scroll.

import { useEffect, useMemo, useState } from 'preact/hooks';
import type { ComponentChildren } from 'preact';
import { call, call_or } from '../api';
import { commodity_data, component_data, session } from '../state';
import type { CommodityBreakdown, CommodityStack, ComponentBreakdown, ComponentStack } from '../wire';
import type { Store } from '../store';
import { use_store } from '../store';
import { VirtualTable } from '../table/virtual_table';
import type { Column, LineContext } from '../table/virtual_table';
import { compare_text } from '../table/sort';
import { FilterDialog } from './inventory_dialogs';
import type { Character, Outcome } from './inventory_dialogs';
import { tag_matcher } from './inventory_model';
import type { FilterCategory } from './inventory_model';
import { CargoDialog } from './cargo_dialogs';
import type { CargoAction, CargoRequest } from './cargo_dialogs';
import {
  box_label,
  citizens_of,
  clean_commodities,
  clean_components,
  commodity_categories,
  component_categories,
  narrow_commodities,
  narrow_components,
} from './cargo_model';
import '../styles/inventory.css';
import '../styles/cargo.css';

const name_cell = (name: string, ctx: LineContext) => (
  <>
    <span class="vt-caret" aria-hidden="true">
      {ctx.open ? '▾' : '▸'}
    </span>
    {name}
  </>
);

const COMPONENT_COLUMNS: Column<ComponentStack>[] = [
  { key: 'name', label: 'Component', sort: 'text', width: 'minmax(130px, 2fr)', cls: 'inv-c-name', title: (s) => s.tags.join(', '), cell: (s, ctx) => name_cell(s.name, ctx) },
  { key: 'qty', label: 'Qty', sort: 'number', width: '56px', cls: 'inv-c-qty', align: 'end' },
  { key: 'size', label: 'Size', sort: 'number', width: '48px', cls: 'inv-c-qty', align: 'end' },
  { key: 'grade', label: 'Grade', sort: 'text', width: '66px' },
  { key: 'comp_class', label: 'Class', sort: 'text', width: '76px', title: (s) => s.comp_class },
  { key: 'type', label: 'Type', sort: 'text', width: 'minmax(64px, 1fr)', title: (s) => s.type },
  { key: 'locations', label: 'Locations', sort: 'text', width: 'minmax(106px, 1.6fr)', title: (s) => s.locations },
  { key: 'citizens', label: 'Citizens', sort: 'text', width: 'minmax(86px, 1fr)', title: (s) => s.citizens },
  {
    key: 'state',
    label: 'State',
    sort: 'number',
    first: 'ascending',
    width: '92px',
    value: (s) => (s.is_mounted ? 2 : 0) + (s.hangar ? 1 : 0),
    csv: (s) => [s.is_mounted && 'Mounted', s.hangar && 'Hangar'].filter(Boolean).join(' '),
    cell: (s) => (
      <>
        {s.is_mounted && <span class="inv-badge inv-badge-worn">Mounted</span>}
        {s.hangar && <span class="inv-badge">Hangar</span>}
      </>
    ),
  },
];

const COMMODITY_COLUMNS: Column<CommodityStack>[] = [
  {
    key: 'name',
    label: 'Commodity',
    sort: 'text',
    width: 'minmax(160px, 2fr)',
    cls: 'inv-c-name',
    title: (s) => s.tags.join(', '),
    cell: (s, ctx) => (
      <>
        {name_cell(s.name, ctx)}
        {s.icon && (
          <span class={'cargo-icon' + (s.icon_red ? ' cargo-icon-red' : '')} data-icon={s.icon} title={s.icon}>
            ◆
          </span>
        )}
      </>
    ),
  },
  { key: 'qty', label: 'Boxes / units', sort: 'number', width: '136px', cls: 'inv-c-qty', align: 'end' },
  { key: 'total_scu', label: 'SCU', sort: 'number', width: '80px', cls: 'inv-c-qty', align: 'end' },
  { key: 'sizes', label: 'Box sizes', sort: 'text', width: 'minmax(110px, 1fr)', value: (s) => sizes_text(s), title: (s) => sizes_text(s) },
  { key: 'places', label: 'Locations', sort: 'text', width: 'minmax(280px, 1.6fr)', value: (s) => places_text(s), title: (s) => places_text(s) },
];

function sizes_text(s: CommodityStack): string {
  return [...new Set(s.breakdown.map((b) => b.size))].sort((a, b) => a - b).map(box_label).join(', ');
}
function places_text(s: CommodityStack): string {
  return [...new Set(s.breakdown.map((b) => b.location))].sort().join(', ');
}

const INITIAL_SORT = { key: 'name', descending: false };
const component_tie = (a: ComponentStack, b: ComponentStack) => compare_text(a.name, b.name);
const commodity_tie = (a: CommodityStack, b: CommodityStack) => compare_text(a.name, b.name);
const stack_key = (s: { name: string }) => s.name;
const component_lines = (s: ComponentStack) => s.breakdown;
const commodity_lines = (s: CommodityStack) => s.breakdown;
const component_line_key = (_s: ComponentStack, e: ComponentBreakdown) => e.location + '\u001f' + e.citizen;
const commodity_line_key = (_s: CommodityStack, e: CommodityBreakdown) => e.class_name + '\u001f' + e.location + '\u001f' + e.citizen;
const stack_class = (_s: unknown, open: boolean) => 'inv-line inv-line-stack' + (open ? ' inv-open' : '');
const stack_data = (s: { name: string }) => ({ name: s.name });
const entry_class = () => 'inv-line inv-line-entry';
const entry_data = (s: { name: string }, e: { location: string; citizen: string }) => ({ name: s.name, location: e.location, citizen: e.citizen });

function actions(ctx: LineContext, kinds: CargoAction[], on: (k: CargoAction) => void) {
  const stop = ctx.current ? 0 : -1;
  const label: Record<CargoAction, string> = { add: 'Add', remove: 'Remove', move: 'Move', mount: 'Mount', delete: 'Delete' };
  return (
    <span class="inv-c-actions cargo-actions" role="cell">
      {kinds.map((k) => (
        <button
          key={k}
          type="button"
          class={'inv-act' + (k === 'delete' ? ' inv-act-danger' : '')}
          data-act={k}
          tabIndex={stop}
          onClick={(e) => {
            e.stopPropagation();
            on(k);
          }}
        >
          {label[k]}
        </button>
      ))}
    </span>
  );
}

/** What both tables share around the table: toolbar, filters, dialogs and the first fetch. */
function useCargo(opts: { store: Store<unknown[] | null>; fetch: string; filters: string; characters: string; to_categories: (o: unknown) => FilterCategory[] }) {
  const raw = use_store(opts.store);
  const [search, set_search] = useState('');
  const [citizen, set_citizen] = useState('');
  const [chosen, set_chosen] = useState<Set<string>>(() => new Set());
  const [categories, set_categories] = useState<FilterCategory[]>([]);
  const [characters, set_characters] = useState<Character[]>([]);
  const [dialog, set_dialog] = useState<CargoRequest | null>(null);
  const [filters_open, set_filters_open] = useState(false);
  const [outcome, set_outcome] = useState<Outcome | null>(null);
  const [error, set_error] = useState<string | null>(null);
  const [loaded, set_loaded] = useState(raw !== null);

  const load_characters = () =>
    void call_or<Character[]>([], opts.characters).then((r) =>
      set_characters(Array.isArray(r) ? r.filter((c) => c && c.geid).map((c) => ({ geid: String(c.geid), nickname: c.nickname ?? null })) : []),
    );
  useEffect(() => {
    const before = opts.store.get();
    call<unknown[] | null>(opts.fetch)
      .then((r) => {
        // A push that came first is newer than this answer.
        if (Array.isArray(r) && opts.store.get() === before) opts.store.set(r);
        set_error(null);
      })
      .catch((e: unknown) => set_error(e instanceof Error ? e.message : String(e)))
      .finally(() => set_loaded(true));
    void call_or<unknown>(null, opts.filters).then((r) => set_categories(opts.to_categories(r)));
    load_characters();
  }, []);
  useEffect(() => {
    if (raw !== null) {
      set_loaded(true);
      set_error(null);
    }
  }, [raw]);
  const matcher = useMemo(() => tag_matcher(categories, chosen), [categories, chosen]);
  const edit = (r: CargoRequest) => {
    set_outcome(null);
    load_characters();
    set_dialog(r);
  };
  return { raw, search, set_search, citizen, set_citizen, chosen, set_chosen, categories, characters, dialog, set_dialog, filters_open, set_filters_open, outcome, set_outcome, error, loaded, matcher, edit } as const;
}

type Cargo = ReturnType<typeof useCargo>;

function Frame(props: {
  id: string;
  title: string;
  add_label: string;
  cargo: Cargo;
  citizens: string[];
  count: string;
  children: ComponentChildren;
}) {
  const c = props.cargo;
  const header = use_store(session);
  const active = useMemo(() => {
    const labels: string[] = [];
    for (const cat of c.categories) for (const g of cat.groups) for (const o of g.options) if (c.chosen.has(o.id)) labels.push(o.label);
    return labels;
  }, [c.categories, c.chosen]);
  const return_focus = (name?: string) => () => {
    const scroller = document.getElementById(props.id + '-scroller');
    const lines = scroller?.querySelectorAll<HTMLElement>('.inv-line-stack') ?? [];
    const stack = [...lines].find((el) => el.dataset.name === name);
    (stack ?? scroller?.querySelector<HTMLElement>('.inv-line') ?? document.getElementById(props.id + '-search'))?.focus();
  };
  return (
    <div class="inv" id={props.id + '-view'}>
      <div class="inv-toolbar">
        <h2 class="inv-title">{props.title}</h2>
        <input
          id={props.id + '-search'}
          class="inv-search"
          type="search"
          placeholder="Search names, places, characters…"
          value={c.search}
          onInput={(e) => c.set_search((e.target as HTMLInputElement).value)}
        />
        <select id={props.id + '-citizen'} class="inv-select" value={c.citizen} aria-label="Character" onChange={(e) => c.set_citizen((e.target as HTMLSelectElement).value)}>
          <option value="">All characters</option>
          {props.citizens.map((n) => (
            <option key={n} value={n}>
              {n}
            </option>
          ))}
        </select>
        <button type="button" class={'btn' + (c.chosen.size ? ' inv-btn-active' : '')} id={props.id + '-filters-btn'} onClick={() => c.set_filters_open(true)}>
          Filters{active.length ? ' (' + active.length + ')' : ''}
        </button>
        <button type="button" class="btn btn-primary" id={props.id + '-add-btn'} onClick={() => c.edit({ table: props.id === 'components' ? 'component' : 'commodity', kind: 'add' } as CargoRequest)}>
          {props.add_label}
        </button>
        <span class="inv-count" id={props.id + '-count'}>
          {props.count}
        </span>
      </div>
      {active.length > 0 && (
        <div class="inv-chips" id={props.id + '-active-filters'}>
          {active.map((l) => (
            <span key={l} class="inv-chip">
              {l}
            </span>
          ))}
          <button type="button" class="inv-chip-clear" onClick={() => c.set_chosen(new Set())}>
            clear
          </button>
        </div>
      )}
      {c.error !== null && (
        <p id={props.id + '-read-error'} class="inv-status status-error" role="alert">
          The data could not be read: {c.error}. {c.raw !== null ? 'The table shows the last data read.' : ''}
        </p>
      )}
      {c.outcome && (
        <p id={props.id + '-status'} class={c.outcome.ok ? 'inv-status status-saved' : 'inv-status status-error'} role="status">
          {c.outcome.text}
        </p>
      )}
      {props.children}
      {c.dialog && (
        <CargoDialog
          request={c.dialog}
          characters={c.characters}
          active={{ character: header.character, location: header.location }}
          onReturn={return_focus(c.dialog.stack?.name)}
          onClose={() => c.set_dialog(null)}
          onDone={(o) => {
            c.set_dialog(null);
            c.set_outcome(o);
          }}
        />
      )}
      {c.filters_open && <FilterDialog categories={c.categories} chosen={c.chosen} onChange={c.set_chosen} onClose={() => c.set_filters_open(false)} />}
    </div>
  );
}

const empty_text = (c: Cargo, any: boolean, what: string) => (!c.loaded ? 'Loading…' : any ? 'Nothing matches.' : 'No ' + what + ' recorded yet.');

export function ComponentsView() {
  const c = useCargo({ store: component_data, fetch: 'get_merged_component', filters: 'get_component_filter_options', characters: 'get_characters', to_categories: component_categories });
  const stacks = useMemo(() => clean_components(c.raw ?? []), [c.raw]);
  const shown = useMemo(() => narrow_components(stacks, { search: c.search, citizen: c.citizen, matcher: c.matcher }), [stacks, c.search, c.citizen, c.matcher]);
  const citizens = useMemo(() => citizens_of(stacks, c.characters.map((x) => x.nickname)), [stacks, c.characters]);
  const units = useMemo(() => shown.reduce((n, s) => n + s.qty, 0), [shown]);
  const render_sub = (stack: ComponentStack, e: ComponentBreakdown, ctx: LineContext) => (
    <>
      <span class="inv-c-name inv-entry-place" role="cell" title={e.raw_location || e.location}>
        {e.is_storage && <span class="inv-box" aria-label="storage container">▣</span>}
        {e.is_mounted && <span class="inv-box" aria-label="mounted on a ship">⚙</span>}
        {e.location}
      </span>
      <span class="inv-c-qty" role="cell">
        {e.qty}
      </span>
      <span class="cargo-entry-citizen" role="cell">
        {e.citizen}
      </span>
      {actions(ctx, e.is_mounted ? ['add', 'remove', 'move', 'delete'] : ['add', 'remove', 'move', 'mount', 'delete'], (kind) =>
        c.edit({ table: 'component', kind, stack, entry: e }),
      )}
    </>
  );
  return (
    <Frame id="components" title="Components" add_label="Add component" cargo={c} citizens={citizens} count={`${shown.length} of ${stacks.length} stacks · ${units} units`}>
      <VirtualTable
        id="components"
        export_as="components"
        label="Components"
        class="inv-table cargo-table cargo-components"
        rows={shown}
        columns={COMPONENT_COLUMNS}
        row_key={stack_key}
        initial_sort={INITIAL_SORT}
        tie={component_tie}
        row_class={stack_class}
        row_data={stack_data}
        sub_rows={component_lines}
        sub_key={component_line_key}
        sub_class={entry_class}
        sub_data={entry_data}
        render_sub={render_sub}
        empty={
          <p class="vt-empty muted" id="components-empty">
            {empty_text(c, stacks.length > 0, 'components')}
          </p>
        }
      />
    </Frame>
  );
}

export function CommoditiesView() {
  const c = useCargo({ store: commodity_data, fetch: 'get_merged_commodity', filters: 'get_commodity_filter_options', characters: 'get_characters_commodity', to_categories: commodity_categories });
  const stacks = useMemo(() => clean_commodities(c.raw ?? []), [c.raw]);
  const shown = useMemo(() => narrow_commodities(stacks, { search: c.search, citizen: c.citizen, matcher: c.matcher }), [stacks, c.search, c.citizen, c.matcher]);
  const citizens = useMemo(() => citizens_of(stacks, c.characters.map((x) => x.nickname)), [stacks, c.characters]);
  const scu = useMemo(() => shown.reduce((n, s) => n + s.total_scu, 0), [shown]);
  const render_sub = (stack: CommodityStack, e: CommodityBreakdown, ctx: LineContext) => (
    <>
      <span class="inv-c-name inv-entry-place" role="cell" title={e.class_name}>
        {e.location}
      </span>
      <span class="inv-c-qty" role="cell">
        {e.qty}
      </span>
      <span class="inv-c-qty" role="cell">
        {e.total_scu}
      </span>
      <span class="cargo-entry-citizen" role="cell">
        {box_label(e.size)} · {e.citizen}
      </span>
      {actions(ctx, ['add', 'remove', 'move', 'delete'], (kind) => c.edit({ table: 'commodity', kind, stack, entry: e }))}
    </>
  );
  return (
    <Frame id="commodities" title="Commodities" add_label="Add commodity" cargo={c} citizens={citizens} count={`${shown.length} of ${stacks.length} stacks · ${scu} SCU`}>
      <VirtualTable
        id="commodities"
        export_as="commodities"
        label="Commodities"
        class="inv-table cargo-table cargo-commodities"
        rows={shown}
        columns={COMMODITY_COLUMNS}
        row_key={stack_key}
        initial_sort={INITIAL_SORT}
        tie={commodity_tie}
        row_class={stack_class}
        row_data={stack_data}
        sub_rows={commodity_lines}
        sub_key={commodity_line_key}
        sub_class={entry_class}
        sub_data={entry_data}
        render_sub={render_sub}
        empty={
          <p class="vt-empty muted" id="commodities-empty">
            {empty_text(c, stacks.length > 0, 'commodities')}
          </p>
        }
      />
    </Frame>
  );
}
