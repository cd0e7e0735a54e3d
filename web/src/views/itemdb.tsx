// Item database: every catalogued item (some 15,000), for looking things up
// whatever the character owns. The back end answers the whole catalogue
// once, when the tab is first opened; searching, filtering and paging
// happen here, on the shared virtual table. An open entry shows its
// description line by line.

import { useEffect, useMemo, useState } from 'preact/hooks';
import { call } from '../api';
import { VirtualTable } from '../table/virtual_table';
import type { Column } from '../table/virtual_table';
import { categories_of, clean_itemdb, details_of, narrow_itemdb, NO_CATEGORY } from './itemdb_model';
import type { ItemDbEntry } from './itemdb_model';
import '../styles/itemdb.css';

const kind = (e: ItemDbEntry) => [e.Type, e.SubType].filter((t) => t).join(' · ');
const COLUMNS: Column<ItemDbEntry>[] = [
  {
    key: 'DisplayName',
    label: 'Name',
    sort: 'text',
    width: 'minmax(220px, 2.4fr)',
    cls: 'idb-c-name',
    title: (e) => e.DisplayName,
    cell: (e, ctx) => (
      <>
        <span class="vt-caret" aria-hidden="true">
          {e.has_details ? (ctx.open ? '▾' : '▸') : ''}
        </span>
        {e.DisplayName}
      </>
    ),
  },
  { key: 'UI_Category', label: 'Category', sort: 'text', width: 'minmax(140px, 1.2fr)', cls: 'idb-c-category', title: (e) => e.UI_Category ?? '' },
  { key: 'kind', label: 'Type', sort: 'text', value: kind, width: 'minmax(140px, 1.4fr)', cls: 'idb-c-type', title: kind },
  { key: 'ClassName', label: 'Class', sort: 'text', width: 'minmax(160px, 1.6fr)', cls: 'idb-c-class', title: (e) => e.ClassName },
];
const entry_key = (e: ItemDbEntry) => e.ClassName;
const has_details = (e: ItemDbEntry) => e.has_details;
const entry_data = (e: ItemDbEntry) => ({ class: e.ClassName });
const detail_class = () => 'idb-detail';
const detail_cells = (_e: ItemDbEntry, line: string) => (
  <span class="idb-detail-text" role="cell" title={line}>
    {line}
  </span>
);

/** Entries cleaned between two turns of the page. */
const CLEAN_SLICE = 2000;

type Load = { state: 'loading' } | { state: 'loaded'; entries: ItemDbEntry[] } | { state: 'failed'; message: string };

export function ItemDbView() {
  const [load, set_load] = useState<Load>({ state: 'loading' });
  const [search, set_search] = useState('');
  const [category, set_category] = useState('');

  useEffect(() => {
    let gone = false;
    call<unknown>('get_itemdb_data')
      .then(async (r) => {
        // Cleaned a slice at a time, giving the page its turn in between.
        const entries: ItemDbEntry[] = [];
        const count = Array.isArray(r) ? r.length : 0;
        for (let i = 0; i === 0 || i < count; i += CLEAN_SLICE) {
          if (i) await new Promise((next) => setTimeout(next, 0));
          if (gone) return;
          for (const e of clean_itemdb(r, i, i + CLEAN_SLICE)) entries.push(e);
        }
        set_load({ state: 'loaded', entries });
      })
      .catch((e: unknown) => {
        if (!gone) set_load({ state: 'failed', message: e instanceof Error ? e.message : String(e) });
      });
    return () => {
      gone = true;
    };
  }, []);

  const entries = load.state === 'loaded' ? load.entries : [];
  const categories = useMemo(() => categories_of(entries), [entries]);
  const shown = useMemo(() => narrow_itemdb(entries, { search, category }), [entries, search, category]);

  return (
    <div class="idb">
      <div class="idb-toolbar">
        <h2 class="idb-title">Item database</h2>
        <input
          id="itemdb-search"
          class="idb-search"
          type="search"
          placeholder="Search names, classes, types…"
          aria-label="Search the item database"
          value={search}
          onInput={(e) => set_search((e.target as HTMLInputElement).value)}
        />
        <select
          id="itemdb-category"
          class="idb-select"
          value={category}
          aria-label="Category"
          onChange={(e) => set_category((e.target as HTMLSelectElement).value)}
        >
          <option value="">All categories</option>
          {categories.map((c) => (
            <option key={c} value={c}>
              {c === NO_CATEGORY ? 'No category' : c}
            </option>
          ))}
        </select>
        <span class="idb-count" id="itemdb-count">
          {load.state === 'loaded' ? `${shown.length} of ${entries.length} entries` : ''}
        </span>
      </div>
      {load.state === 'failed' && (
        <p id="itemdb-error" class="status-error" role="alert">
          The item database could not be read: {load.message}.
        </p>
      )}
      <VirtualTable
        id="itemdb"
        export_as="item_database"
        label="Item database"
        class="idb-table"
        rows={shown}
        columns={COLUMNS}
        row_key={entry_key}
        row_data={entry_data}
        sub_rows={details_of}
        expandable={has_details}
        sub_class={detail_class}
        render_sub={detail_cells}
        empty={
          <p class="vt-empty muted" id="itemdb-empty">
            {load.state === 'loading'
              ? 'Loading the catalogue…'
              : load.state === 'failed'
                ? 'Nothing to show.'
                : entries.length
                  ? 'Nothing matches.'
                  : 'The catalogue is empty.'}
          </p>
        }
      />
    </div>
  );
}
