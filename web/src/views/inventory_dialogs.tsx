// The item table's edit dialogs: add, remove, move and delete. Each calls its
// edit operation and reports the answer; the refreshed table itself arrives
// as a "receiveInventoryData" push, which the edit sends before it answers.

import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { ComponentChildren } from 'preact';
import { ApiError, call, call_edit, call_or, type EditAnswer } from '../api';
import type { ItemBreakdown, ItemStack } from '../wire';
import type { FilterCategory } from './inventory_model';
import { AmountOrDelete, CharacterField, FormEnd, LineFacts, MAX_AMOUNT, positive_whole } from './edit_form';

export { MAX_AMOUNT } from './edit_form';
export type { Character } from './edit_form';
import type { Character } from './edit_form';

export type DialogRequest =
  | { kind: 'add'; stack?: ItemStack; entry?: ItemBreakdown }
  | { kind: 'remove' | 'move' | 'delete'; stack: ItemStack; entry: ItemBreakdown };

export interface Outcome {
  ok: boolean;
  text: string;
}

const error_text = (e: unknown) => (e instanceof ApiError || e instanceof Error ? e.message : String(e));

const FOCUSABLE = 'button:not([disabled]), input:not([disabled]), select:not([disabled]), [tabindex]:not([tabindex="-1"])';

/**
 * The dark, gold-edged box of the restart notice, for any of our dialogs.
 * Focus starts on `initial` (else the first field or the primary button),
 * Tab and Shift+Tab stay inside, and on close focus goes back to what had
 * it when the dialog opened (or to `onReturn` when that is gone).
 */
export function Modal(props: {
  title: string;
  children: ComponentChildren;
  onClose: () => void;
  initial?: string;
  onReturn?: () => void;
  /** The dialog element's id. */
  id?: string;
}) {
  const box = useRef<HTMLDivElement>(null);
  const close = useRef(props.onClose);
  close.current = props.onClose;
  // Before the box is painted: a key pressed as soon as it shows (Esc, Tab)
  // must already find its handler and the focus inside.
  useLayoutEffect(() => {
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const root = box.current;
    (
      (props.initial ? root?.querySelector<HTMLElement>(props.initial) : null) ??
      root?.querySelector<HTMLElement>('input, select, button.btn-primary')
    )?.focus();
    const on_key = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        close.current();
        return;
      }
      if (e.key !== 'Tab' || !root) return;
      const stops = [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => el.offsetParent !== null);
      if (!stops.length) return;
      const at = stops.indexOf(document.activeElement as HTMLElement);
      const next = e.shiftKey ? (at <= 0 ? stops.length - 1 : at - 1) : at === stops.length - 1 || at < 0 ? 0 : at + 1;
      e.preventDefault();
      stops[next].focus();
    };
    // Focus that leaves the box by other means (a click outside) is pulled back.
    const on_focus = (e: FocusEvent) => {
      if (root && e.target instanceof Node && !root.contains(e.target)) root.querySelector<HTMLElement>(FOCUSABLE)?.focus();
    };
    window.addEventListener('keydown', on_key);
    document.addEventListener('focusin', on_focus);
    return () => {
      window.removeEventListener('keydown', on_key);
      document.removeEventListener('focusin', on_focus);
      // After the dialog is gone from the page, so nothing pulls focus back.
      window.setTimeout(() => {
        if (opener?.isConnected) opener.focus();
        else props.onReturn?.();
      }, 0);
    };
  }, []);
  return (
    <div class="modal-overlay inv-modal-overlay" role="dialog" aria-modal="true" aria-label={props.title} id={props.id ?? 'inventory-dialog'}>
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
export function SuggestField(props: {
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

/** Whether a place name is one the location table knows (exactly, as the back end resolves it). */
async function known_place(name: string): Promise<boolean> {
  const found = await call<unknown>('search_locations_inventory', name);
  return Array.isArray(found) && found.some((f) => f === name);
}

/** What the header shows when no real place or character is known yet. */
const NO_PLACE = new Set(['', 'OFFLINE', 'AWAITING SESSION...', 'UNKNOWN']);
export function current_place(location: string): string {
  return NO_PLACE.has(location.trim().toUpperCase()) ? '' : location.trim();
}

export function EditDialog(props: {
  request: DialogRequest;
  characters: Character[];
  /** The header's character and place: what Add starts with. */
  active?: { character: string; location: string };
  onDone: (outcome: Outcome) => void;
  onClose: () => void;
  onReturn?: () => void;
}) {
  const { request } = props;
  const entry = request.entry;
  const active_geid = () =>
    props.characters.find((c) => props.active?.character && c.nickname === props.active.character)?.geid ??
    props.characters[0]?.geid ??
    '';
  const [name, set_name] = useState(request.stack?.name ?? '');
  const [geid, set_geid] = useState(entry?.geid ?? active_geid());
  const [place, set_place] = useState(entry ? entry.raw_location : current_place(props.active?.location ?? ''));
  const [target, set_target] = useState('');
  const [amount, set_amount] = useState('1');
  const [busy, set_busy] = useState(false);
  const [error, set_error] = useState('');
  // A place name the location table does not know, confirmed once.
  const [confirm, set_confirm] = useState('');
  const [chose_geid, set_chose_geid] = useState(false);

  useEffect(() => {
    if (!entry && !chose_geid) set_geid(active_geid());
  }, [props.characters]);

  const where = entry ? (entry.is_storage ? entry.location : entry.raw_location) : place;
  const fixed = entry !== undefined;
  const title =
    request.kind === 'add' ? 'ADD ITEM' : request.kind === 'remove' ? 'REMOVE ITEM' : request.kind === 'move' ? 'MOVE ITEM' : 'DELETE LINE';
  const held = entry?.qty;

  const submit = async (e: Event) => {
    e.preventDefault();
    set_error('');
    const n = request.kind === 'delete' ? 0 : positive_whole(amount);
    if (request.kind !== 'delete' && n === null) return set_error('Enter a whole number of at least 1.');
    if (n !== null && n > MAX_AMOUNT) return set_error('At most ' + MAX_AMOUNT.toLocaleString('en') + ' in one edit.');
    if (!name.trim()) return set_error('Choose an item.');
    if (!geid) return set_error('Choose a character.');
    if (request.kind === 'add' && !fixed && !place.trim()) return set_error('Choose a place.');
    if (request.kind === 'move' && !target.trim()) return set_error('Choose where to move it.');
    if (request.kind === 'move' && held !== undefined && n! > held)
      return set_error('Not moved: only ' + held + ' held at ' + where + '.');
    const storage = entry?.storage_id ?? null;
    // The breakdown line the page shows: the back end changes exactly it.
    const line = entry?.location ?? null;
    set_busy(true);
    try {
      // A new place name becomes a manual place: say so and ask once.
      const new_place = request.kind === 'move' ? target.trim() : request.kind === 'add' && !fixed ? place.trim() : '';
      if (new_place && confirm !== new_place && !(await known_place(new_place))) {
        set_confirm(new_place);
        return;
      }
      let answer: EditAnswer;
      let done = '';
      if (request.kind === 'add') {
        answer = await call_edit('edit_inventory_add', name, geid, fixed ? entry!.raw_location : place.trim(), n, storage, line);
        done = 'Added ' + n + ' × ' + name + ' at ' + (fixed ? where : place.trim()) + '.';
      } else if (request.kind === 'remove') {
        // The field is capped at what the line holds, so this is what goes.
        answer = await call_edit('edit_inventory_delete', name, geid, entry!.raw_location, n, storage, line);
        done = 'Removed ' + n + ' × ' + name + ' from ' + where + (n === held ? ' (all of this line).' : '.');
      } else if (request.kind === 'move') {
        answer = await call_edit('edit_inventory_move_location', name, geid, entry!.raw_location, target.trim(), n, storage, line);
        done = 'Moved ' + n + ' × ' + name + ' from ' + where + ' to ' + target.trim() + '.';
      } else {
        answer = await call_edit('delete_inventory_row', name, entry!.citizen, entry!.raw_location, storage, line);
        done = 'Deleted ' + name + ' for ' + entry!.citizen + ' at ' + where + '.';
      }
      if (answer.ok) {
        props.onDone({ ok: true, text: done });
      } else {
        // The back end's own reason, as it wrote it.
        set_error(answer.reason || 'Nothing was changed; the back end gave no reason.');
      }
    } catch (e) {
      set_error('Failed: ' + error_text(e));
    } finally {
      set_busy(false);
    }
  };

  const ok_label =
    confirm && (request.kind === 'move' ? target.trim() : place.trim()) === confirm
      ? request.kind === 'move'
        ? 'Create place and move'
        : 'Create place and add'
      : request.kind === 'delete'
        ? 'Delete'
        : request.kind === 'move'
          ? 'Move'
          : request.kind === 'remove'
            ? 'Remove'
            : 'Add';

  return (
    <Modal
      title={title}
      onClose={props.onClose}
      onReturn={props.onReturn}
      initial={request.kind === 'delete' ? '#inventory-dialog-cancel' : undefined}
    >
      <form class="inv-form" onSubmit={submit} noValidate>
        {fixed ? (
          <LineFacts prefix="inventory-dialog" what="Item" name={name} citizen={entry!.citizen} where={where} held={entry!.qty} />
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
            <CharacterField
              id="inventory-dialog-citizen"
              characters={props.characters}
              value={geid}
              onChange={(g) => {
                set_chose_geid(true);
                set_geid(g);
              }}
            />
            <SuggestField
              id="inventory-dialog-place"
              label="Place"
              value={place}
              onInput={(v) => {
                set_place(v);
                set_confirm('');
              }}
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
            onInput={(v) => {
              set_target(v);
              set_confirm('');
            }}
            search="search_locations_inventory"
            min={1}
          />
        )}
        <AmountOrDelete
          prefix="inventory-dialog"
          deleting={request.kind === 'delete'}
          value={amount}
          onInput={(v) => {
            set_amount(v);
            set_error('');
          }}
          held={request.kind === 'add' ? undefined : held}
          max={request.kind === 'add' ? undefined : held}
          cap={request.kind === 'remove'}
        />
        {confirm && (
          <p class="inv-warning" id="inventory-dialog-confirm" role="alert">
            “{confirm}” is not a known place. {request.kind === 'move' ? 'Moving' : 'Adding'} there creates a manual
            place of that name. Press “{ok_label}” to go on.
          </p>
        )}
        <FormEnd prefix="inventory-dialog" error={error} busy={busy} ok_label={ok_label} onCancel={props.onClose} />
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
