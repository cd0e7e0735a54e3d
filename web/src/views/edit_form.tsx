// The parts of an edit dialog's form that every table's dialogs share: the
// facts of the line being edited, the character picker, the amount field,
// the error line and the Cancel / OK footer. Each dialog keeps its own ids
// ("{prefix}-held", "{prefix}-amount", ...).

import type { ComponentChildren } from 'preact';

export interface Character {
  geid: string;
  nickname: string | null;
}

/** The largest amount one edit may carry (the back end refuses more). */
export const MAX_AMOUNT = 1_000_000;

export const citizen_name = (c: Character) => c.nickname || 'Citizen (' + c.geid.slice(-4) + ')';

export const positive_whole = (text: string): number | null => {
  const n = Number(text);
  return Number.isInteger(n) && n > 0 ? n : null;
};

/** What the line is: its name (under `what`), any extra facts, character, place, how many are held. */
export function LineFacts(props: {
  prefix: string;
  what: string;
  name: string;
  citizen: string;
  where: string;
  held: number;
  children?: ComponentChildren;
}) {
  return (
    <dl class="inv-facts">
      <dt>{props.what}</dt>
      <dd>{props.name}</dd>
      {props.children}
      <dt>Character</dt>
      <dd>{props.citizen}</dd>
      <dt>Place</dt>
      <dd>{props.where}</dd>
      <dt>Held here</dt>
      <dd id={props.prefix + '-held'}>{props.held}</dd>
    </dl>
  );
}

export function CharacterField(props: {
  id: string;
  characters: Character[];
  value: string;
  onChange: (geid: string) => void;
}) {
  return (
    <label class="inv-field">
      <span>Character</span>
      <select id={props.id} value={props.value} onChange={(e) => props.onChange((e.target as HTMLSelectElement).value)}>
        {props.characters.map((c) => (
          <option key={c.geid} value={c.geid}>
            {citizen_name(c)}
          </option>
        ))}
      </select>
    </label>
  );
}

/**
 * The amount field, or for a deletion the warning that the whole line goes.
 * `held` shows in the label; `max` (at most MAX_AMOUNT) limits the field, and
 * with `cap` a larger number typed is brought down to it.
 */
export function AmountOrDelete(props: {
  prefix: string;
  deleting: boolean;
  value: string;
  onInput: (v: string) => void;
  held?: number;
  max?: number;
  cap?: boolean;
}) {
  if (props.deleting) return <p class="inv-warning">Every unit of this line is removed from the ledger.</p>;
  const limit = Math.min(props.max ?? MAX_AMOUNT, MAX_AMOUNT);
  return (
    <label class="inv-field">
      <span>Amount{props.held !== undefined ? ' (of ' + props.held + ')' : ''}</span>
      <input
        id={props.prefix + '-amount'}
        type="number"
        min={1}
        max={limit}
        step={1}
        value={props.value}
        onInput={(e) => {
          const input = e.target as HTMLInputElement;
          const n = Number(input.value);
          if (props.cap && input.value !== '' && Number.isFinite(n) && n > limit) {
            input.value = String(limit);
            props.onInput(String(limit));
          } else props.onInput(input.value);
        }}
      />
    </label>
  );
}

/** The error line and the Cancel / OK buttons. */
export function FormEnd(props: { prefix: string; error: string; busy: boolean; ok_label: string; onCancel: () => void }) {
  return (
    <>
      <p class="inv-dialog-error status-error" id={props.prefix + '-error'} role="alert">
        {props.error}
      </p>
      <div class="modal-footer inv-footer">
        <button type="button" class="btn" id={props.prefix + '-cancel'} onClick={props.onCancel} disabled={props.busy}>
          Cancel
        </button>
        <button type="submit" class="btn btn-primary" id={props.prefix + '-ok'} disabled={props.busy}>
          {props.ok_label}
        </button>
      </div>
    </>
  );
}
