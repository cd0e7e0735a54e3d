// The craft window: pick a character and one of their blueprints, see the
// recipe's materials and time, pick a stock of each material by quality,
// watch the stat preview change, and put the craft in the queue. The back
// end takes the stocks and pushes the tables; the window closes on success.

import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { call, call_or } from '../api';
import type { CraftPreview, CraftRecipe, CraftStock } from '../wire';
import { Modal, SuggestField } from './inventory_dialogs';
import {
  amount_text,
  clean_preview,
  clean_recipe,
  clean_stocks,
  duration_text,
  need_of,
  stat_label,
  stat_texts,
  stock_key,
  stocks_for,
} from './craft_model';

interface Character {
  geid: string;
  nickname: string | null;
}
interface Blueprint {
  class_name: string;
  display_name: string;
  description: string;
}

const OUTPUTS = ['Local Inventory', 'Ship Cargo'];
const label_of = (c: Character) => c.nickname || 'Citizen (' + c.geid.slice(-4) + ')';

export function CraftWindow(props: { onClose: () => void; onQueued: (text: string) => void }) {
  const [characters, set_characters] = useState<Character[]>([]);
  const [geid, set_geid] = useState('');
  const [blueprints, set_blueprints] = useState<Blueprint[]>([]);
  const [bp_class, set_bp_class] = useState('');
  const [recipe, set_recipe] = useState<CraftRecipe>({ time_seconds: 0, resources: [] });
  const [stocks, set_stocks] = useState<Record<string, CraftStock[]>>({});
  const [picks, set_picks] = useState<Record<number, string>>({});
  const [amount, set_amount] = useState(1);
  const [output, set_output] = useState(OUTPUTS[0]);
  const [place, set_place] = useState('');
  const [preview, set_preview] = useState<CraftPreview>({ item_type: '', stats: [] });
  const [error, set_error] = useState('');
  const [busy, set_busy] = useState(false);

  useEffect(() => {
    void call_or<unknown>([], 'get_characters_crafting').then((v) => {
      const list = (Array.isArray(v) ? v : []).filter((c): c is Character => !!c && typeof c === 'object' && 'geid' in c).map((c) => ({ geid: String(c.geid), nickname: c.nickname ?? null }));
      set_characters(list);
      if (list.length) set_geid((g) => g || list[0].geid);
    });
  }, []);

  // A character's blueprints and stocks.
  useEffect(() => {
    if (!geid) return;
    set_bp_class('');
    void call_or<unknown>([], 'get_blueprints_for_citizen', geid).then((v) =>
      set_blueprints((Array.isArray(v) ? v : []).filter((b): b is Blueprint => !!b && typeof b === 'object' && typeof b.class_name === 'string')),
    );
    void call_or<unknown>({}, 'get_crafting_stock_for_citizen', geid).then((v) => set_stocks(clean_stocks(v)));
  }, [geid]);

  const blueprint = blueprints.find((b) => b.class_name === bp_class) ?? null;
  useEffect(() => {
    set_picks({});
    if (!blueprint) {
      set_recipe({ time_seconds: 0, resources: [] });
      return;
    }
    void call_or<unknown>(null, 'get_blueprint_resources', blueprint.description).then((v) => set_recipe(clean_recipe(v)));
  }, [bp_class, blueprints]);

  // The stocks each slot can take from; the best quality is picked first.
  const options = useMemo(() => recipe.resources.map((slot) => stocks_for(stocks, slot, amount)), [recipe, stocks, amount]);
  useEffect(() => {
    set_picks((old) => {
      const next: Record<number, string> = {};
      options.forEach((list, i) => {
        const keep = list.find((s) => stock_key(s) === old[i]);
        if (keep || list.length) next[i] = stock_key(keep ?? list[0]);
      });
      return next;
    });
  }, [options]);
  const picked = (i: number) => options[i]?.find((s) => stock_key(s) === picks[i]) ?? null;

  // Slot name -> the picked stock's quality; the preview follows every change.
  const qualities = useMemo(() => {
    const q: Record<string, number> = {};
    recipe.resources.forEach((slot, i) => {
      const s = picked(i);
      if (s) q[slot.slot_name] = s.quality;
    });
    return q;
  }, [recipe, picks, options]);
  const asked = useRef(0);
  useEffect(() => {
    if (!bp_class) {
      set_preview({ item_type: '', stats: [] });
      return;
    }
    const ticket = ++asked.current;
    void call_or<unknown>(null, 'get_crafting_stat_preview', bp_class, Object.keys(qualities).length ? qualities : null).then((v) => {
      if (ticket === asked.current) set_preview(clean_preview(v));
    });
  }, [bp_class, JSON.stringify(qualities)]);

  const every_slot = recipe.resources.length > 0 && recipe.resources.every((_s, i) => picked(i));
  const local = output === 'Local Inventory';
  const ready = !!blueprint && every_slot && amount >= 1 && (!local || place.trim() !== '') && !busy;

  async function submit(e: Event) {
    e.preventDefault();
    if (!ready || !blueprint) return;
    const selections = recipe.resources.map((slot, i) => {
      const s = picked(i)!;
      return { name: slot.name, quality: s.quality, location: s.location, qty_to_deduct: slot.qty, is_harvest: slot.is_harvest };
    });
    set_busy(true);
    set_error('');
    try {
      const done = await call<unknown>('submit_to_queue', geid, blueprint.class_name, blueprint.display_name, amount, output, place.trim() || null, recipe.time_seconds * amount, selections);
      if (done === true) {
        props.onQueued(`Queued ${amount} × ${blueprint.display_name}.`);
        props.onClose();
      } else {
        set_error('The craft was not queued: a chosen stock is gone. Pick again.');
        void call_or<unknown>({}, 'get_crafting_stock_for_citizen', geid).then((v) => set_stocks(clean_stocks(v)));
      }
    } catch (err) {
      set_error(err instanceof Error ? err.message : String(err));
    } finally {
      set_busy(false);
    }
  }

  return (
    <Modal title="Craft" id="craft-window" onClose={props.onClose}>
      <form class="craft-form" onSubmit={(e) => void submit(e)}>
        <div class="craft-row">
          <label class="inv-field">
            <span>Character</span>
            <select id="craft-character" value={geid} onChange={(e) => set_geid((e.target as HTMLSelectElement).value)}>
              {characters.map((c) => (
                <option key={c.geid} value={c.geid}>
                  {label_of(c)}
                </option>
              ))}
            </select>
          </label>
          <label class="inv-field craft-grow">
            <span>Blueprint</span>
            <select id="craft-blueprint" value={bp_class} onChange={(e) => set_bp_class((e.target as HTMLSelectElement).value)}>
              <option value="">{blueprints.length ? 'Pick a blueprint…' : 'No blueprints'}</option>
              {blueprints.map((b) => (
                <option key={b.class_name} value={b.class_name}>
                  {b.display_name}
                </option>
              ))}
            </select>
          </label>
        </div>
        {blueprint && (
          <>
            <p class="craft-time muted" id="craft-time">
              Time {duration_text(recipe.time_seconds)} per item{amount > 1 ? `, ${duration_text(recipe.time_seconds * amount)} for ${amount}` : ''}
            </p>
            <div class="craft-slots" id="craft-slots" role="table" aria-label="Materials">
              {recipe.resources.length === 0 && <p class="muted">This blueprint lists no materials.</p>}
              {recipe.resources.map((slot, i) => (
                <div class="craft-slot" role="row" key={i} data-slot={slot.slot_name} data-resource={slot.name}>
                  <span role="cell" class="craft-slot-name" title={slot.slot_name}>
                    {slot.slot_name || '—'}
                  </span>
                  <span role="cell" class="craft-slot-need">
                    {slot.name} {amount_text(slot.is_harvest, need_of(false, slot.qty, amount), need_of(true, slot.qty, amount))}
                  </span>
                  <span role="cell">
                    {options[i].length ? (
                      <select
                        class="craft-stock"
                        aria-label={`Stock of ${slot.name}`}
                        value={picks[i] ?? ''}
                        onChange={(e) => set_picks({ ...picks, [i]: (e.target as HTMLSelectElement).value })}
                      >
                        {options[i].map((s) => (
                          <option key={stock_key(s)} value={stock_key(s)}>
                            {`Q${s.quality} · ${s.location} · ${amount_text(slot.is_harvest, s.scu, s.qty)}`}
                          </option>
                        ))}
                      </select>
                    ) : (
                      <span class="status-error craft-missing">No stock holds enough</span>
                    )}
                  </span>
                </div>
              ))}
            </div>
            <table class="craft-preview" id="craft-preview" aria-label="Stat preview">
              <thead>
                <tr>
                  <th>Stat</th>
                  <th>Value</th>
                  <th>Change</th>
                </tr>
              </thead>
              <tbody>
                {preview.stats.length === 0 && (
                  <tr>
                    <td colSpan={3} class="muted">
                      No stat changes are known for this blueprint.
                    </td>
                  </tr>
                )}
                {preview.stats.map((r) => {
                  const t = stat_texts(r);
                  return (
                    <tr key={r.gpp_key + '\u0000' + r.mode_name} data-stat={r.gpp_key} data-mode={r.mode_name}>
                      <td>
                        {stat_label(r.gpp_key)}
                        {r.mode_name ? <span class="muted"> ({r.mode_name})</span> : null}
                      </td>
                      <td class="craft-value">{t.value}</td>
                      <td class={'craft-change ' + (t.better === null ? 'muted' : t.better ? 'good' : 'bad')}>{t.change}</td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
            <div class="craft-row">
              <label class="inv-field">
                <span>Amount</span>
                <input id="craft-amount" type="number" min={1} step={1} value={amount} onInput={(e) => set_amount(Math.max(1, Math.floor(Number((e.target as HTMLInputElement).value) || 1)))} />
              </label>
              <label class="inv-field">
                <span>Output</span>
                <select id="craft-output" value={output} onChange={(e) => set_output((e.target as HTMLSelectElement).value)}>
                  {OUTPUTS.map((o) => (
                    <option key={o} value={o}>
                      {o}
                    </option>
                  ))}
                </select>
              </label>
              <div class="craft-grow">
                <SuggestField id="craft-place" label={local ? 'Deliver to' : 'Place (optional)'} value={place} onInput={set_place} search="search_locations_crafting" min={1} />
              </div>
            </div>
          </>
        )}
        {error && (
          <p class="status-error" role="alert" id="craft-error">
            {error}
          </p>
        )}
        <div class="modal-footer craft-footer">
          <button type="button" class="btn" onClick={props.onClose}>
            Close
          </button>
          <button type="submit" id="craft-submit" class="btn btn-primary" disabled={!ready}>
            Queue craft
          </button>
        </div>
      </form>
    </Modal>
  );
}
