// The component and commodity tables' edit dialogs: add, remove, move,
// delete a line, mount a component on a ship, and for commodities the box
// size. Each calls its edit operation and reports the answer; the refreshed
// table arrives as the view's push, which the edit sends before it answers.

import { useEffect, useState } from 'preact/hooks';
import { ApiError, call_edit, call_or } from '../api';
import type { EditAnswer } from '../api';
import type { CommodityBreakdown, CommodityStack, ComponentBreakdown, ComponentStack } from '../wire';
import { Modal, SuggestField, current_place } from './inventory_dialogs';
import type { Outcome } from './inventory_dialogs';
import { AmountOrDelete, CharacterField, FormEnd, LineFacts, MAX_AMOUNT, positive_whole } from './edit_form';
import type { Character } from './edit_form';
import { box_label } from './cargo_model';

export type CargoKind = 'component' | 'commodity';
export type CargoAction = 'add' | 'remove' | 'move' | 'mount' | 'delete';

export type CargoRequest =
  | { table: 'component'; kind: CargoAction; stack?: ComponentStack; entry?: ComponentBreakdown }
  | { table: 'commodity'; kind: CargoAction; stack?: CommodityStack; entry?: CommodityBreakdown };

const error_text = (e: unknown) => (e instanceof ApiError || e instanceof Error ? e.message : String(e));

interface Ship {
  ship_name: string;
  display_name: string | null;
}

const TITLES: Record<CargoAction, string> = {
  add: 'ADD',
  remove: 'REMOVE',
  move: 'MOVE',
  mount: 'MOUNT ON SHIP',
  delete: 'DELETE LINE',
};

export function CargoDialog(props: {
  request: CargoRequest;
  characters: Character[];
  active?: { character: string; location: string };
  onDone: (outcome: Outcome) => void;
  onClose: () => void;
  onReturn?: () => void;
}) {
  const { request } = props;
  const commodity = request.table === 'commodity';
  const entry = request.entry;
  const fixed = entry !== undefined;
  const active_geid = () =>
    props.characters.find((c) => props.active?.character && c.nickname === props.active.character)?.geid ??
    props.characters[0]?.geid ??
    '';
  const [name, set_name] = useState(request.stack?.name ?? '');
  const [geid, set_geid] = useState(entry?.geid ?? active_geid());
  const [place, set_place] = useState(entry ? entry.raw_location : current_place(props.active?.location ?? ''));
  const [target, set_target] = useState('');
  const [amount, set_amount] = useState('1');
  const [box, set_box] = useState(commodity && entry ? String((entry as CommodityBreakdown).size) : '0');
  const [boxes, set_boxes] = useState<number[]>([]);
  const [ships, set_ships] = useState<Ship[]>([]);
  const [busy, set_busy] = useState(false);
  const [error, set_error] = useState('');

  useEffect(() => {
    if (!entry) set_geid(active_geid());
  }, [props.characters]);
  // The box sizes the catalogue has for the name (commodities being added).
  useEffect(() => {
    if (!commodity || fixed) return;
    void call_or<number[]>([], 'get_commodity_scu_options_for_name', name).then((r) => {
      const sizes = Array.isArray(r) ? r.filter((n) => typeof n === 'number') : [];
      set_boxes(sizes);
      if (sizes.length && !sizes.includes(Number(box))) set_box(String(sizes[0]));
    });
  }, [name]);
  // The named ships of the line's character (components being mounted).
  useEffect(() => {
    if (request.kind !== 'mount') return;
    void call_or<Ship[]>([], 'get_ships_for_citizen', geid ?? '').then((r) => {
      const list = Array.isArray(r) ? r.filter((s) => s && typeof s.ship_name === 'string') : [];
      set_ships(list);
      if (list.length) set_target(list[0].ship_name);
    });
  }, [geid]);

  const where = entry ? entry.location : place;
  const held = entry?.qty;
  const storage = !commodity && entry ? (entry as ComponentBreakdown).storage_id : null;
  const size = Number(box);

  const submit = async (e: Event) => {
    e.preventDefault();
    set_error('');
    const n = request.kind === 'delete' ? 0 : positive_whole(amount);
    if (request.kind !== 'delete' && n === null) return set_error('Enter a whole number of at least 1.');
    if (n !== null && n > MAX_AMOUNT) return set_error('At most ' + MAX_AMOUNT.toLocaleString('en') + ' in one edit.');
    if (!name.trim()) return set_error(commodity ? 'Choose a commodity.' : 'Choose a component.');
    if (!geid) return set_error('Choose a character.');
    if (request.kind === 'add' && !fixed && !place.trim()) return set_error('Choose a place.');
    if ((request.kind === 'move' || request.kind === 'mount') && !target.trim())
      return set_error(request.kind === 'mount' ? 'Choose a ship.' : 'Choose where to move it.');
    if ((request.kind === 'move' || request.kind === 'mount' || request.kind === 'remove') && held !== undefined && n! > held)
      return set_error('Only ' + held + ' held at ' + where + '.');
    const at = fixed ? entry!.raw_location : place.trim();
    set_busy(true);
    try {
      let answer: EditAnswer;
      let done = '';
      const what = commodity ? name + ' (' + box_label(size) + ')' : name;
      if (request.kind === 'add') {
        answer = commodity
          ? await call_edit('edit_commodity_add', name, size, geid, at, n)
          : await call_edit('edit_component_add', name, geid, at, n, storage);
        done = 'Added ' + n + ' × ' + what + ' at ' + (fixed ? where : at) + '.';
      } else if (request.kind === 'remove') {
        answer = commodity
          ? await call_edit('edit_commodity_delete', name, size, geid, at, n)
          : await call_edit('edit_component_delete', name, geid, at, n, storage);
        done = 'Removed ' + n + ' × ' + what + ' from ' + where + '.';
      } else if (request.kind === 'move') {
        answer = commodity
          ? await call_edit('edit_commodity_move_location', name, size, geid, at, target.trim(), n)
          : await call_edit('edit_component_move_location', name, geid, at, target.trim(), n, storage);
        done = 'Moved ' + n + ' × ' + what + ' from ' + where + ' to ' + target.trim() + '.';
      } else if (request.kind === 'mount') {
        answer = await call_edit('edit_component_move_ship', name, geid, at, target, n, storage);
        done = 'Mounted ' + n + ' × ' + name + ' on ' + target + '.';
      } else {
        answer = commodity
          ? await call_edit('delete_commodity_row', name, entry!.citizen, at, size)
          : await call_edit('delete_component_row', name, entry!.citizen, at, storage);
        done = 'Deleted ' + what + ' for ' + entry!.citizen + ' at ' + where + '.';
      }
      if (answer.ok) props.onDone({ ok: true, text: done });
      // The back end's own reason, as it wrote it.
      else set_error(answer.reason || 'Nothing was changed; the back end gave no reason.');
    } catch (err) {
      set_error('Failed: ' + error_text(err));
    } finally {
      set_busy(false);
    }
  };

  const ok_label = { add: 'Add', remove: 'Remove', move: 'Move', mount: 'Mount', delete: 'Delete' }[request.kind];
  return (
    <Modal
      title={TITLES[request.kind] + (commodity ? ' COMMODITY' : ' COMPONENT')}
      onClose={props.onClose}
      onReturn={props.onReturn}
      initial={request.kind === 'delete' ? '#cargo-dialog-cancel' : undefined}
    >
      <form class="inv-form" onSubmit={submit} noValidate id="cargo-dialog">
        {fixed ? (
          <LineFacts
            prefix="cargo-dialog"
            what={commodity ? 'Commodity' : 'Component'}
            name={name}
            citizen={entry!.citizen}
            where={where}
            held={entry!.qty}
          >
            {commodity && (
              <>
                <dt>Box</dt>
                <dd id="cargo-dialog-box-fixed">{box_label(size)}</dd>
              </>
            )}
          </LineFacts>
        ) : (
          <>
            <SuggestField
              id="cargo-dialog-name"
              label={commodity ? 'Commodity' : 'Component'}
              value={name}
              onInput={set_name}
              search={commodity ? 'search_master_commodities' : 'search_master_components'}
              min={commodity ? 3 : 1}
            />
            {commodity && (
              <label class="inv-field">
                <span>Box size</span>
                <select id="cargo-dialog-box" value={box} onChange={(e) => set_box((e.target as HTMLSelectElement).value)}>
                  {boxes.map((b) => (
                    <option key={b} value={String(b)}>
                      {box_label(b)}
                    </option>
                  ))}
                  <option value="0">{box_label(0)}</option>
                </select>
              </label>
            )}
            <CharacterField id="cargo-dialog-citizen" characters={props.characters} value={geid ?? ''} onChange={set_geid} />
            <SuggestField
              id="cargo-dialog-place"
              label="Place"
              value={place}
              onInput={set_place}
              search={commodity ? 'search_locations_commodity' : 'search_locations'}
              min={1}
            />
          </>
        )}
        {request.kind === 'move' && (
          <SuggestField
            id="cargo-dialog-target"
            label="Move to"
            value={target}
            onInput={set_target}
            search={commodity ? 'search_locations_commodity' : 'search_locations'}
            min={1}
          />
        )}
        {request.kind === 'mount' && (
          <label class="inv-field">
            <span>Ship</span>
            <select id="cargo-dialog-ship" value={target} onChange={(e) => set_target((e.target as HTMLSelectElement).value)}>
              {ships.map((s) => (
                <option key={s.ship_name} value={s.ship_name}>
                  {s.ship_name + (s.display_name ? ' (' + s.display_name + ')' : '')}
                </option>
              ))}
            </select>
          </label>
        )}
        <AmountOrDelete
          prefix="cargo-dialog"
          deleting={request.kind === 'delete'}
          value={amount}
          onInput={(v) => {
            set_amount(v);
            set_error('');
          }}
          held={request.kind === 'add' ? undefined : held}
        />
        <FormEnd prefix="cargo-dialog" error={error} busy={busy} ok_label={ok_label} onCancel={props.onClose} />
      </form>
    </Modal>
  );
}
