// Storage: every registered container that holds something, grouped by the
// place it was last seen, with its contents as the row's breakdown, and the
// edits on a box: label, relocate (place or ship suggestions), delete, and
// remove one stack. A push replaces the data and keeps sort, open rows and
// scroll.

import { useEffect, useMemo, useState } from 'preact/hooks';
import { call_edit, call_or } from '../api';
import type { EditAnswer } from '../api';
import { storage_data } from '../state';
import { use_store } from '../store';
import { VirtualTable } from '../table/virtual_table';
import type { Column, LineContext } from '../table/virtual_table';
import { compare_text } from '../table/sort';
import type { StorageContainer, StorageItem } from '../wire';
import { Modal, SuggestField } from './inventory_dialogs';
import type { Outcome } from './inventory_dialogs';
import { clean_containers, container_key, narrow_containers, places_of } from './storage_model';
import '../styles/inventory.css';
import '../styles/views.css';

type Request =
  | { kind: 'rename'; box: StorageContainer }
  | { kind: 'relocate'; box: StorageContainer }
  | { kind: 'delete'; box: StorageContainer }
  | { kind: 'remove'; box: StorageContainer; item: StorageItem };

const units = (c: StorageContainer) => c.items.reduce((n, i) => n + i.count, 0);

function columns(on_edit: (r: Request) => void): Column<StorageContainer>[] {
  const act = (r: Request) => (e: Event) => {
    e.stopPropagation();
    on_edit(r);
  };
  return [
    {
      key: 'display_name',
      label: 'Container',
      sort: 'text',
      width: 'minmax(220px, 2fr)',
      title: (c) => c.class_name + ' · ' + c.storage_id,
      cell: (c, ctx) => (
        <>
          <span class="vt-caret" aria-hidden="true">
            {ctx.open ? '▾' : '▸'}
          </span>
          {c.display_name}
          {c.box_name && <span class="sto-label">{c.box_name}</span>}
        </>
      ),
    },
    { key: 'location_name', label: 'Place', sort: 'text', width: 'minmax(160px, 1.6fr)', title: (c) => c.location_name },
    { key: 'citizen', label: 'Owner', sort: 'text', width: 'minmax(110px, 1fr)' },
    { key: 'units', label: 'Units', sort: 'number', width: '70px', align: 'end', value: units },
    {
      key: 'actions',
      label: 'Actions',
      csv: false,
      width: '270px',
      cell: (c, ctx) => (
        <span class="sto-actions">
          <button type="button" class="inv-act" tabIndex={ctx.current ? 0 : -1} onClick={act({ kind: 'rename', box: c })}>
            Label
          </button>
          <button type="button" class="inv-act" tabIndex={ctx.current ? 0 : -1} onClick={act({ kind: 'relocate', box: c })}>
            Relocate
          </button>
          <button type="button" class="inv-act inv-act-danger" tabIndex={ctx.current ? 0 : -1} onClick={act({ kind: 'delete', box: c })}>
            Delete
          </button>
        </span>
      ),
    },
  ];
}

const INITIAL_SORT = { key: 'location_name', descending: false };
const by_name = (a: StorageContainer, b: StorageContainer) => compare_text(a.display_name, b.display_name) || compare_text(a.box_name, b.box_name);
const items_of = (c: StorageContainer) => c.items;
const item_key = (_c: StorageContainer, i: StorageItem) => i.source + '\u001f' + i.class_name;
const box_data = (c: StorageContainer) => ({ id: c.storage_id, geid: c.geid });
const item_data = (c: StorageContainer, i: StorageItem) => ({ id: c.storage_id, cls: i.class_name });
const box_class = (_c: StorageContainer, open: boolean) => 'sto-line sto-box' + (open ? ' inv-open' : '');
const item_class = () => 'sto-line sto-item';

function item_cells(box: StorageContainer, item: StorageItem, ctx: LineContext, on_edit: (r: Request) => void) {
  return (
    <>
      <span role="cell" class="sto-item-name" title={item.class_name}>
        {item.display_name}
        {item.source === 'component' && <span class="inv-badge">Component</span>}
      </span>
      <span role="cell" />
      <span role="cell">{item.citizen}</span>
      <span role="cell" class="inv-qty">
        {item.count}
      </span>
      <span role="cell" class="sto-actions">
        <button
          type="button"
          class="inv-act inv-act-danger"
          tabIndex={ctx.current ? 0 : -1}
          onClick={(e) => {
            e.stopPropagation();
            on_edit({ kind: 'remove', box, item });
          }}
        >
          Remove
        </button>
      </span>
    </>
  );
}

function StorageDialog(props: { request: Request; onClose: () => void; onDone: (o: Outcome) => void }) {
  const { request } = props;
  const box = request.box;
  const [label, set_label] = useState(box.box_name);
  const [place, set_place] = useState(box.location_name === 'UNKNOWN' ? '' : box.location_name);
  const [ships, set_ships] = useState<string[]>([]);
  const [busy, set_busy] = useState(false);
  const [error, set_error] = useState('');
  useEffect(() => {
    if (request.kind === 'relocate') void call_or<string[]>([], 'get_storage_ship_names').then((r) => set_ships(Array.isArray(r) ? r.map(String) : []));
  }, []);
  const title = { rename: 'LABEL CONTAINER', relocate: 'RELOCATE CONTAINER', delete: 'DELETE CONTAINER', remove: 'REMOVE FROM CONTAINER' }[request.kind];
  const name = box.display_name + (box.box_name ? ' “' + box.box_name + '”' : '');

  const submit = async (e: Event) => {
    e.preventDefault();
    set_error('');
    if (request.kind === 'relocate' && !place.trim()) return set_error('Enter a place or choose a ship.');
    set_busy(true);
    try {
      let answer: EditAnswer;
      let done = '';
      if (request.kind === 'rename') {
        answer = await call_edit('rename_storage_container', box.geid, box.storage_id, label);
        done = label.trim() ? 'Labelled ' + box.display_name + ' “' + label.trim() + '”.' : 'Label of ' + box.display_name + ' cleared.';
      } else if (request.kind === 'relocate') {
        answer = await call_edit('relocate_storage_container', box.geid, box.storage_id, place.trim());
        done = name + ' is now at ' + place.trim() + '.';
      } else if (request.kind === 'delete') {
        answer = await call_edit('delete_storage_container', box.geid, box.storage_id);
        done = 'Deleted ' + name + ' and everything in it.';
      } else {
        answer = await call_edit('remove_storage_item', box.geid, request.item.class_name, box.storage_id);
        done = 'Removed ' + request.item.display_name + ' from ' + name + '.';
      }
      if (!answer.ok) {
        // The back end's reason, as it gives it.
        set_error(answer.reason || 'Nothing changed: the container or item is no longer recorded.');
        return;
      }
      props.onDone({ ok: true, text: done });
    } catch (err) {
      set_error(err instanceof Error ? err.message : String(err));
    } finally {
      set_busy(false);
    }
  };

  return (
    <Modal title={title} onClose={props.onClose} id="storage-dialog">
      <form class="inv-form" onSubmit={submit} noValidate>
        <dl class="inv-facts">
          <dt>Container</dt>
          <dd>{name}</dd>
          <dt>Place</dt>
          <dd>{box.location_name}</dd>
          {request.kind === 'remove' && (
            <>
              <dt>Item</dt>
              <dd>
                {request.item.display_name} × {request.item.count}
              </dd>
            </>
          )}
        </dl>
        {request.kind === 'rename' && (
          <label class="inv-field">
            <span>Label (empty clears it)</span>
            <input id="storage-dialog-label" type="text" value={label} maxLength={120} onInput={(e) => set_label((e.target as HTMLInputElement).value)} />
          </label>
        )}
        {request.kind === 'relocate' && (
          <>
            <SuggestField id="storage-dialog-place" label="New place" value={place} onInput={set_place} search="get_storage_location_suggestions" min={2} />
            {ships.length > 0 && (
              <label class="inv-field">
                <span>or a ship</span>
                <select id="storage-dialog-ship" value="" onChange={(e) => set_place((e.target as HTMLSelectElement).value)}>
                  <option value="">Choose a ship…</option>
                  {ships.map((s) => (
                    <option key={s} value={s}>
                      {s}
                    </option>
                  ))}
                </select>
              </label>
            )}
          </>
        )}
        {request.kind === 'delete' && <p class="inv-warning">The container and every item recorded in it are removed from the ledger.</p>}
        {request.kind === 'remove' && <p class="inv-warning">The whole stack goes, whatever its count.</p>}
        <p class="inv-dialog-error status-error" id="storage-dialog-error" role="alert">
          {error}
        </p>
        <div class="modal-footer inv-footer">
          <button type="button" class="btn" id="storage-dialog-cancel" onClick={props.onClose} disabled={busy}>
            Cancel
          </button>
          <button type="submit" class="btn btn-primary" id="storage-dialog-ok" disabled={busy}>
            {request.kind === 'rename' ? 'Save label' : request.kind === 'relocate' ? 'Relocate' : request.kind === 'delete' ? 'Delete' : 'Remove'}
          </button>
        </div>
      </form>
    </Modal>
  );
}

export function StorageView() {
  const raw = use_store(storage_data);
  const boxes = useMemo(() => clean_containers(raw), [raw]);
  const [search, set_search] = useState('');
  const [place, set_place] = useState('');
  const [dialog, set_dialog] = useState<Request | null>(null);
  const [outcome, set_outcome] = useState<Outcome | null>(null);
  const [loaded, set_loaded] = useState(raw !== null);

  const load = () => {
    const before = storage_data.get();
    return call_or<unknown>(null, 'get_storage_data')
      .then((r) => {
        // A push that came meanwhile is newer than this answer.
        if (r !== null && storage_data.get() === before) storage_data.set(r);
      })
      .finally(() => set_loaded(true));
  };
  useEffect(() => void load(), []);

  const places = useMemo(() => places_of(boxes), [boxes]);
  // A place whose last box went is no longer offered.
  useEffect(() => {
    if (place && !places.some((p) => p.name === place)) set_place('');
  }, [places]);
  const shown = useMemo(() => narrow_containers(boxes, place, search), [boxes, place, search]);
  const cols = useMemo(
    () =>
      columns((r) => {
        set_outcome(null);
        set_dialog(r);
      }),
    [],
  );

  return (
    <div class="inv sto">
      <div class="inv-toolbar">
        <h2 class="inv-title">Storage</h2>
        <input
          id="storage-search"
          class="inv-search"
          type="search"
          placeholder="Search containers, labels, items…"
          value={search}
          onInput={(e) => set_search((e.target as HTMLInputElement).value)}
        />
        <span class="inv-count" id="storage-count">
          {shown.length} of {boxes.length} containers
        </span>
      </div>
      {outcome && (
        <p id="storage-status" class={outcome.ok ? 'inv-status status-saved' : 'inv-status status-error'} role="status">
          {outcome.text}
        </p>
      )}
      <div class="sto-body">
        <nav class="sto-places" aria-label="Places" id="storage-places">
          <button type="button" class={'sto-place' + (place === '' ? ' sto-place-current' : '')} aria-pressed={place === ''} onClick={() => set_place('')}>
            <span>All places</span>
            <span class="sto-place-n">{boxes.length}</span>
          </button>
          {places.map((p) => (
            <button
              type="button"
              key={p.name}
              data-place={p.name}
              class={'sto-place' + (place === p.name ? ' sto-place-current' : '')}
              aria-pressed={place === p.name}
              onClick={() => set_place(p.name)}
              title={p.units + ' units'}
            >
              <span>{p.name === 'UNKNOWN' ? 'Place unknown' : p.name}</span>
              <span class="sto-place-n">{p.boxes}</span>
            </button>
          ))}
        </nav>
        <VirtualTable
          id="storage"
          export_as="storage"
          label="Storage containers"
          class="sto-table"
          rows={shown}
          columns={cols}
          row_key={container_key}
          initial_sort={INITIAL_SORT}
          tie={by_name}
          row_class={box_class}
          row_data={box_data}
          sub_rows={items_of}
          sub_key={item_key}
          sub_class={item_class}
          sub_data={item_data}
          render_sub={(box, item, ctx) =>
            item_cells(box, item, ctx, (r) => {
              set_outcome(null);
              set_dialog(r);
            })
          }
          empty={
            <p class="vt-empty muted" id="storage-empty">
              {!loaded ? 'Loading…' : boxes.length ? 'Nothing matches.' : 'No container holds anything yet.'}
            </p>
          }
        />
      </div>
      {dialog && (
        <StorageDialog
          request={dialog}
          onClose={() => set_dialog(null)}
          onDone={(o) => {
            set_dialog(null);
            set_outcome(o);
            void load();
          }}
        />
      )}
    </div>
  );
}
