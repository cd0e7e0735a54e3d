// Ships: the registry as a table (which ships each character owns, under
// which name, with its links and hangar flag) and the edits on it: add,
// edit, rename, remove, and a name for a ship the listener found unnamed.
// The table reloads after each edit and on the registry's refresh ping.

import { useEffect, useMemo, useState } from 'preact/hooks';
import { call, call_edit, type EditAnswer } from '../api';
import { ship_refresh } from '../state';
import { use_store } from '../store';
import { VirtualTable } from '../table/virtual_table';
import type { Column } from '../table/virtual_table';
import { clean_ships, narrow_ships, ship_key } from './ships_model';
import { HangarImport } from './hangar_import';
import type { ShipRow } from './ships_model';
import { ShipEditor } from './ship_editor';
import '../styles/ships.css';

type Mode = 'add' | 'edit' | 'rename' | 'assign';
interface Form {
  mode: Mode;
  row: ShipRow | null;
  geid: string;
  className: string;
  shipName: string;
  spviewer: string;
  erkul: string;
  hangar: boolean;
}
interface Citizen {
  geid: string;
  nickname: string;
}
interface ClassHit {
  ClassName: string;
  DisplayName: string;
}

const TITLES: Record<Mode, string> = { add: 'Add a ship', edit: 'Edit ship', rename: 'Rename ship', assign: 'Name this ship' };

function blank_form(mode: Mode, row: ShipRow | null): Form {
  return {
    mode,
    row,
    geid: row?.geid ?? '',
    className: row?.className ?? '',
    shipName: mode === 'assign' ? '' : (row?.shipName ?? ''),
    spviewer: row?.spviewer ?? '',
    erkul: row?.erkul ?? '',
    hangar: row?.hangar === 'YES',
  };
}

async function submit(f: Form): Promise<EditAnswer> {
  const old = f.row?.shipName ?? '';
  switch (f.mode) {
    case 'add':
      return call_edit('update_ship_inventory', f.geid, f.className, f.shipName, f.spviewer, f.hangar, f.erkul);
    case 'edit':
      return call_edit('edit_ship_inventory', old, f.geid, f.className, f.shipName, f.spviewer, f.hangar, f.erkul);
    case 'rename':
      return call_edit('rename_ship', old, f.shipName);
    case 'assign':
      return call_edit('assign_ship_name', f.geid, f.className, f.shipName);
  }
}

export function ShipsView() {
  const refresh = use_store(ship_refresh);
  const [reload, set_reload] = useState(0);
  const [rows, set_rows] = useState<ShipRow[]>([]);
  const [error, set_error] = useState('');
  const [search, set_search] = useState('');
  const [role, set_role] = useState('');
  const [maker, set_maker] = useState('');
  const [roles, set_roles] = useState<string[]>([]);
  const [makers, set_makers] = useState<string[]>([]);
  const [citizens, set_citizens] = useState<Citizen[]>([]);
  const [form, set_form] = useState<Form | null>(null);
  const [form_error, set_form_error] = useState('');
  const [hits, set_hits] = useState<ClassHit[]>([]);
  const [removing, set_removing] = useState('');
  const [editing, set_editing] = useState<ShipRow | null>(null);
  const [importing, set_importing] = useState(false);

  useEffect(() => {
    let gone = false;
    call<unknown>('get_merged_ships')
      .then((r) => !gone && (set_rows(clean_ships(r)), set_error('')))
      .catch((e: unknown) => !gone && set_error(e instanceof Error ? e.message : String(e)));
    return () => {
      gone = true;
    };
  }, [refresh, reload]);

  useEffect(() => {
    call<{ roles?: string[]; manufacturers?: string[] }>('get_ship_filter_options')
      .then((o) => {
        set_roles(Array.isArray(o?.roles) ? o.roles : []);
        set_makers(Array.isArray(o?.manufacturers) ? o.manufacturers : []);
      })
      .catch(() => {});
    call<Citizen[]>('get_citizens_for_dropdown')
      .then((c) => set_citizens(Array.isArray(c) ? c : []))
      .catch(() => {});
  }, []);

  // Class suggestions follow what is typed in the class box.
  const class_query = form && (form.mode === 'add' || form.mode === 'edit') ? form.className : null;
  useEffect(() => {
    if (class_query === null) return;
    let gone = false;
    call<ClassHit[]>('search_master_ships', class_query)
      .then((h) => !gone && set_hits(Array.isArray(h) ? h : []))
      .catch(() => {});
    return () => {
      gone = true;
    };
  }, [class_query]);

  const open = (mode: Mode, row: ShipRow | null) => {
    set_form(blank_form(mode, row));
    set_form_error('');
    set_removing('');
  };
  const save = async () => {
    if (!form) return;
    try {
      const answer = await submit(form);
      if (answer.ok) {
        set_form(null);
        set_reload((n) => n + 1);
      } else {
        set_form_error(`Not saved: ${answer.reason}`);
      }
    } catch (e) {
      set_form_error(e instanceof Error ? e.message : String(e));
    }
  };
  const remove = async (row: ShipRow) => {
    if (removing !== row.shipName) {
      set_removing(row.shipName);
      return;
    }
    set_removing('');
    try {
      const answer = await call_edit('remove_ship', row.shipName);
      if (!answer.ok) set_error(`${row.shipName} was not removed: ${answer.reason}`);
    } catch (e) {
      set_error(e instanceof Error ? e.message : String(e));
    }
    set_reload((n) => n + 1);
  };

  const columns = useMemo<Column<ShipRow>[]>(
    () => [
      { key: 'shipName', label: 'Name', sort: 'text', width: 'minmax(150px, 1.4fr)', cell: (r) => r.shipName || <em class="muted">unnamed</em>, title: (r) => r.shipName },
      { key: 'displayName', label: 'Class', sort: 'text', width: 'minmax(150px, 1.4fr)', title: (r) => r.className },
      { key: 'role', label: 'Role', sort: 'text', width: 'minmax(110px, 1fr)' },
      { key: 'manufacturer', label: 'Manufacturer', sort: 'text', width: 'minmax(160px, 1fr)' },
      { key: 'citizen', label: 'Character', sort: 'text', width: 'minmax(114px, 0.9fr)' },
      { key: 'hangar', label: 'Hangar', sort: 'text', width: '80px', cell: (r) => (r.hangar === 'YES' ? 'Yes' : ''), csv: (r) => (r.hangar === 'YES' ? 'Yes' : '') },
      {
        key: 'links',
        label: 'Links',
        sort: 'none',
        csv: (r) => [r.erkul, r.spviewer].filter(Boolean).join(' '),
        width: '110px',
        cell: (r, ctx) => (
          <>
            {r.erkul && (
              <a href={r.erkul} target="_blank" rel="noopener noreferrer" tabIndex={ctx.current ? 0 : -1}>
                Erkul
              </a>
            )}{' '}
            {r.spviewer && (
              <a href={r.spviewer} target="_blank" rel="noopener noreferrer" tabIndex={ctx.current ? 0 : -1}>
                SPViewer
              </a>
            )}
          </>
        ),
      },
      {
        key: 'actions',
        label: '',
        sort: 'none',
        width: '310px',
        cell: (r, ctx) => {
          const t = ctx.current ? 0 : -1;
          if (!r.shipName)
            return (
              <button class="ships-btn" data-act="assign" tabIndex={t} onClick={() => open('assign', r)}>
                Name
              </button>
            );
          return (
            <>
              <button class="ships-btn" data-act="loadout" tabIndex={t} onClick={() => set_editing(r)}>
                Loadout
              </button>
              <button class="ships-btn" data-act="edit" tabIndex={t} onClick={() => open('edit', r)}>
                Edit
              </button>
              <button class="ships-btn" data-act="rename" tabIndex={t} onClick={() => open('rename', r)}>
                Rename
              </button>
              <button class="ships-btn" data-act="remove" tabIndex={t} onClick={() => void remove(r)}>
                {removing === r.shipName ? 'Confirm' : 'Remove'}
              </button>
            </>
          );
        },
      },
    ],
    [removing],
  );
  const keyed = useMemo(() => rows.map((r, i) => ({ r, k: ship_key(r, i) })), [rows]);
  const keys = useMemo(() => new Map(keyed.map(({ r, k }) => [r, k])), [keyed]);
  const row_key = useMemo(() => (r: ShipRow) => keys.get(r) ?? r.className, [keys]);
  const row_data = (r: ShipRow) => ({ ship: r.shipName, cls: r.className });
  const shown = useMemo(() => narrow_ships(rows, { search, role, manufacturer: maker }), [rows, search, role, maker]);
  const set = (patch: Partial<Form>) => form && set_form({ ...form, ...patch });
  const full = form && (form.mode === 'add' || form.mode === 'edit');

  return (
    <div class="ships">
      <div class="ships-toolbar">
        <h2 class="ships-title">Ships</h2>
        <input id="ships-search" class="ships-input" type="search" placeholder="Search ships…" aria-label="Search ships" value={search} onInput={(e) => set_search((e.target as HTMLInputElement).value)} />
        <select id="ships-role" class="ships-input" aria-label="Role" value={role} onChange={(e) => set_role((e.target as HTMLSelectElement).value)}>
          <option value="">All roles</option>
          {roles.map((r) => (
            <option key={r} value={r}>
              {r}
            </option>
          ))}
        </select>
        <select id="ships-maker" class="ships-input" aria-label="Manufacturer" value={maker} onChange={(e) => set_maker((e.target as HTMLSelectElement).value)}>
          <option value="">All manufacturers</option>
          {makers.map((m) => (
            <option key={m} value={m}>
              {m}
            </option>
          ))}
        </select>
        <button id="ships-add" class="ships-btn" onClick={() => open('add', null)}>
          Add ship
        </button>
        <button id="ships-import" class="ships-btn" onClick={() => set_importing(true)}>
          Import from HangarLink
        </button>
      </div>
      {importing && <HangarImport onClose={() => set_importing(false)} onDone={() => set_reload((n) => n + 1)} />}
      {error && (
        <p id="ships-error" class="status-error" role="alert">
          {error}
        </p>
      )}
      {form && (
        <form
          id="ships-form"
          class="ships-form"
          aria-label={TITLES[form.mode]}
          onSubmit={(e) => {
            e.preventDefault();
            void save();
          }}
        >
          <strong>{TITLES[form.mode]}</strong>
          {full && (
            <>
              <select id="ships-form-citizen" class="ships-input" aria-label="Character" value={form.geid} onChange={(e) => set({ geid: (e.target as HTMLSelectElement).value })}>
                <option value="">Character…</option>
                {citizens.map((c) => (
                  <option key={c.geid} value={c.geid}>
                    {c.nickname || c.geid}
                  </option>
                ))}
              </select>
              <input id="ships-form-class" class="ships-input" list="ships-classes" placeholder="Ship class" aria-label="Ship class" value={form.className} onInput={(e) => set({ className: (e.target as HTMLInputElement).value })} />
              <datalist id="ships-classes">
                {hits.map((h) => (
                  <option key={h.ClassName} value={h.ClassName}>
                    {h.DisplayName}
                  </option>
                ))}
              </datalist>
            </>
          )}
          <input id="ships-form-name" class="ships-input" placeholder="Ship name" aria-label="Ship name" value={form.shipName} onInput={(e) => set({ shipName: (e.target as HTMLInputElement).value })} />
          {full && (
            <>
              <input id="ships-form-erkul" class="ships-input" placeholder="Erkul link" aria-label="Erkul link" value={form.erkul} onInput={(e) => set({ erkul: (e.target as HTMLInputElement).value })} />
              <input id="ships-form-spviewer" class="ships-input" placeholder="SPViewer link" aria-label="SPViewer link" value={form.spviewer} onInput={(e) => set({ spviewer: (e.target as HTMLInputElement).value })} />
              <label class="ships-check">
                <input id="ships-form-hangar" type="checkbox" checked={form.hangar} onChange={(e) => set({ hangar: (e.target as HTMLInputElement).checked })} /> Hangar
              </label>
            </>
          )}
          <button id="ships-form-save" class="ships-btn" type="submit">
            Save
          </button>
          <button class="ships-btn" type="button" onClick={() => set_form(null)}>
            Cancel
          </button>
          {form_error && (
            <span id="ships-form-error" class="status-error" role="alert">
              {form_error}
            </span>
          )}
        </form>
      )}
      {editing && <ShipEditor key={editing.shipName} ship={editing} on_close={() => set_editing(null)} />}
      <VirtualTable
        id="ships"
        export_as="ships"
        label="Ships"
        class="ships-table"
        rows={shown}
        columns={columns}
        row_key={row_key}
        row_data={row_data}
        initial_sort={{ key: 'shipName', descending: false }}
        empty={
          <p class="vt-empty muted" id="ships-empty">
            {rows.length ? 'Nothing matches.' : 'No ships registered yet.'}
          </p>
        }
      />
    </div>
  );
}
