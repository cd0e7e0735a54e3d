// The item table's edit dialogs: add, remove, move and delete. Each calls its
// edit operation and reports the answer; the refreshed table itself arrives
// as a "receiveInventoryData" push, which the edit sends before it answers.

import { useEffect, useRef, useState } from 'preact/hooks';
import type { ComponentChildren } from 'preact';
import { ApiError, call, call_or } from '../api';
import type { ItemBreakdown, ItemStack } from '../state';
import type { FilterCategory } from './inventory_model';

export interface Character {
  geid: string;
  nickname: string | null;
}

export type DialogRequest =
  | { kind: 'add'; stack?: ItemStack; entry?: ItemBreakdown }
  | { kind: 'remove' | 'move' | 'delete'; stack: ItemStack; entry: ItemBreakdown };

export interface Outcome {
  ok: boolean;
  text: string;
}

const error_text = (e: unknown) => (e instanceof ApiError || e instanceof Error ? e.message : String(e));
const citizen_name = (c: Character) => c.nickname || 'Citizen (' + c.geid.slice(-4) + ')';

/** The dark, gold-edged box of the restart notice, for any of our dialogs. */
function Modal(props: { title: string; children: ComponentChildren; onClose: () => void }) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    box.current?.querySelector<HTMLElement>('input, select, button.btn-primary')?.focus();
    const on_key = (e: KeyboardEvent) => {
      if (e.key === 'Escape') props.onClose();
    };
    window.addEventListener('keydown', on_key);
    return () => window.removeEventListener('keydown', on_key);
  }, []);
  return (
    <div class="modal-overlay inv-modal-overlay" role="dialog" aria-modal="true" id="inventory-dialog">
      <div class="modal-box inv-modal" ref={box}>
        <div class="modal-header">
          <h2>{props.title}</h2>
        </div>
        {props.children}
      </div>
    </div>
  );
}

/** A text field that offers the back end's suggestions as the user types. */
function SuggestField(props: {
  id: string;
  label: string;
  value: string;
  onInput: (v: string) => void;
  search: string; // the operation
  min: number;
}) {
  const [options, set_options] = useState<string[]>([]);
  const asked = useRef(0);
  useEffect(() => {
    const q = props.value;
    if (q.length < props.min) {
      set_options([]);
      return;
    }
    const ticket = ++asked.current;
    const timer = window.setTimeout(() => {
      void call_or<string[]>([], props.search, q).then((r) => {
        if (ticket === asked.current) set_options(Array.isArray(r) ? r.map(String) : []);
      });
    }, 150);
    return () => window.clearTimeout(timer);
  }, [props.value]);
  return (
    <label class="inv-field">
      <span>{props.label}</span>
      <input
        id={props.id}
        type="text"
        list={props.id + '-options'}
        value={props.value}
        autocomplete="off"
        onInput={(e) => props.onInput((e.target as HTMLInputElement).value)}
      />
      <datalist id={props.id + '-options'}>
        {options.map((o) => (
          <option key={o} value={o} />
        ))}
      </datalist>
    </label>
  );
}

function AmountField(props: { value: string; onInput: (v: string) => void; max?: number }) {
  return (
    <label class="inv-field">
      <span>Amount{props.max !== undefined ? ' (of ' + props.max + ')' : ''}</span>
      <input
        id="inventory-dialog-amount"
        type="number"
        min={1}
        max={props.max}
        step={1}
        value={props.value}
        onInput={(e) => props.onInput((e.target as HTMLInputElement).value)}
      />
    </label>
  );
}

const positive_whole = (text: string): number | null => {
  const n = Number(text);
  return Number.isInteger(n) && n > 0 ? n : null;
};

export function EditDialog(props: {
  request: DialogRequest;
  characters: Character[];
  onDone: (outcome: Outcome) => void;
  onClose: () => void;
}) {
  const { request } = props;
  const entry = request.entry;
  const [name, set_name] = useState(request.stack?.name ?? '');
  const [geid, set_geid] = useState(entry?.geid ?? props.characters[0]?.geid ?? '');
  const [place, set_place] = useState(entry ? entry.raw_location : '');
  const [target, set_target] = useState('');
  const [amount, set_amount] = useState('1');
  const [busy, set_busy] = useState(false);
  const [error, set_error] = useState('');

  useEffect(() => {
    if (!geid && props.characters[0]) set_geid(props.characters[0].geid);
  }, [props.characters]);

  const where = entry ? (entry.is_storage ? entry.location : entry.raw_location) : place;
  const fixed = entry !== undefined;
  const title =
    request.kind === 'add' ? 'ADD ITEM' : request.kind === 'remove' ? 'REMOVE ITEM' : request.kind === 'move' ? 'MOVE ITEM' : 'DELETE LINE';

  const submit = async (e: Event) => {
    e.preventDefault();
    set_error('');
    const n = request.kind === 'delete' ? 0 : positive_whole(amount);
    if (request.kind !== 'delete' && n === null) return set_error('Enter a whole number of at least 1.');
    if (!name.trim()) return set_error('Choose an item.');
    if (!geid) return set_error('Choose a character.');
    if (request.kind === 'add' && !fixed && !place.trim()) return set_error('Choose a place.');
    if (request.kind === 'move' && !target.trim()) return set_error('Choose where to move it.');
    const storage = entry?.storage_id ?? null;
    set_busy(true);
    try {
      let ok = false;
      let done = '';
      if (request.kind === 'add') {
        ok = await call<boolean>('edit_inventory_add', name, geid, fixed ? entry!.raw_location : place.trim(), n, storage);
        done = 'Added ' + n + ' × ' + name + ' at ' + (fixed ? where : place.trim()) + '.';
      } else if (request.kind === 'remove') {
        ok = await call<boolean>('edit_inventory_delete', name, geid, entry!.raw_location, n, storage);
        done = 'Removed ' + n + ' × ' + name + ' from ' + where + '.';
      } else if (request.kind === 'move') {
        ok = await call<boolean>('edit_inventory_move_location', name, geid, entry!.raw_location, target.trim(), n, storage);
        done = 'Moved ' + n + ' × ' + name + ' from ' + where + ' to ' + target.trim() + '.';
      } else {
        ok = await call<boolean>('delete_inventory_row', name, entry!.citizen, entry!.raw_location, storage);
        done = 'Deleted ' + name + ' for ' + entry!.citizen + ' at ' + where + '.';
      }
      if (ok === true) {
        props.onDone({ ok: true, text: done });
      } else {
        set_error(
          request.kind === 'move'
            ? 'Not moved: there are not enough of this item at ' + where + '.'
            : request.kind === 'delete'
              ? 'Not deleted: no stored line matches (worn items change only from the game log).'
              : request.kind === 'remove'
                ? 'Not removed: nothing of this item is held there.'
                : 'Not added: the item is not in the catalogue.',
        );
      }
    } catch (e) {
      set_error('Failed: ' + error_text(e));
    } finally {
      set_busy(false);
    }
  };

  return (
    <Modal title={title} onClose={props.onClose}>
      <form class="inv-form" onSubmit={submit} noValidate>
        {fixed ? (
          <dl class="inv-facts">
            <dt>Item</dt>
            <dd>{name}</dd>
            <dt>Character</dt>
            <dd>{entry!.citizen}</dd>
            <dt>Place</dt>
            <dd>{where}</dd>
            <dt>Held here</dt>
            <dd id="inventory-dialog-held">{entry!.qty}</dd>
          </dl>
        ) : (
          <>
            <SuggestField
              id="inventory-dialog-name"
              label="Item"
              value={name}
              onInput={set_name}
              search="search_inventory_items"
              min={3}
            />
            <label class="inv-field">
              <span>Character</span>
              <select id="inventory-dialog-citizen" value={geid} onChange={(e) => set_geid((e.target as HTMLSelectElement).value)}>
                {props.characters.map((c) => (
                  <option key={c.geid} value={c.geid}>
                    {citizen_name(c)}
                  </option>
                ))}
              </select>
            </label>
            <SuggestField
              id="inventory-dialog-place"
              label="Place"
              value={place}
              onInput={set_place}
              search="search_locations_inventory"
              min={1}
            />
          </>
        )}
        {request.kind === 'move' && (
          <SuggestField
            id="inventory-dialog-target"
            label="Move to"
            value={target}
            onInput={set_target}
            search="search_locations_inventory"
            min={1}
          />
        )}
        {request.kind !== 'delete' ? (
          <AmountField
            value={amount}
            onInput={(v) => {
              set_amount(v);
              set_error('');
            }}
            max={request.kind === 'add' ? undefined : entry?.qty} />
        ) : (
          <p class="inv-warning">Every unit of this line is removed from the ledger.</p>
        )}
        <p class="inv-dialog-error status-error" id="inventory-dialog-error" role="alert">
          {error}
        </p>
        <div class="modal-footer inv-footer">
          <button type="button" class="btn" onClick={props.onClose} disabled={busy}>
            Cancel
          </button>
          <button type="submit" class="btn btn-primary" id="inventory-dialog-ok" disabled={busy}>
            {request.kind === 'delete' ? 'Delete' : request.kind === 'move' ? 'Move' : request.kind === 'remove' ? 'Remove' : 'Add'}
          </button>
        </div>
      </form>
    </Modal>
  );
}

/** The filter dialog: the categories of get_inventory_filter_options with their groups. */
export function FilterDialog(props: {
  categories: FilterCategory[];
  chosen: Set<string>;
  onChange: (chosen: Set<string>) => void;
  onClose: () => void;
}) {
  const toggle = (cat_id: string, id: string, select_all: boolean) => {
    const next = new Set(props.chosen);
    const cat = props.categories.find((c) => c.id === cat_id);
    const ids = cat ? cat.groups.flatMap((g) => g.options.map((o) => o.id)) : [];
    if (next.has(id)) {
      next.delete(id);
      if (select_all) for (const o of ids) next.delete(o);
    } else {
      next.add(id);
      if (select_all) for (const o of ids) next.add(o);
    }
    props.onChange(next);
  };
  return (
    <Modal title="FILTERS" onClose={props.onClose}>
      <div class="inv-filter-grid" id="inventory-filter-options">
        {props.categories.map((cat) => (
          <fieldset key={cat.id} class="inv-filter-cat">
            <legend>{cat.label}</legend>
            {cat.groups.map((g, gi) => (
              <div key={gi} class="inv-filter-group">
                {g.label && <div class="inv-filter-group-label">{g.label}</div>}
                {g.options.map((o) => (
                  <label key={o.id} class={o.select_all ? 'inv-check inv-check-all' : 'inv-check'}>
                    <input
                      type="checkbox"
                      id={'inventory-filter-' + o.id}
                      checked={props.chosen.has(o.id)}
                      onChange={() => toggle(cat.id, o.id, o.select_all === true)}
                    />
                    {o.label}
                  </label>
                ))}
              </div>
            ))}
          </fieldset>
        ))}
      </div>
      <div class="modal-footer inv-footer">
        <button type="button" class="btn" id="inventory-filter-clear" onClick={() => props.onChange(new Set())}>
          Clear
        </button>
        <button type="button" class="btn btn-primary" id="inventory-filter-done" onClick={props.onClose}>
          Done
        </button>
      </div>
    </Modal>
  );
}
