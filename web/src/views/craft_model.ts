// The Crafting tab's data: the resource table, the craft window's recipe,
// stocks and stat preview, and the queue, cleaned once as they arrive, and
// the pure steps the window takes over them.

import type { CraftPreview, CraftQueueEntry, CraftRecipe, CraftResource, CraftStat, CraftStock } from '../wire';

const text = (v: unknown): string => (v === null || v === undefined ? '' : typeof v === 'string' ? v : String(v));
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const num_or_null = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const is_record = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

export interface CraftEntry extends CraftResource {
  /** Name, category, places and owners in lower case: what a search reads. */
  haystack: string;
}

/** Rows of get_merged_crafting / "receiveCraftingData"; nameless records are dropped. */
export function clean_crafting(rows: unknown): CraftEntry[] {
  if (!Array.isArray(rows)) return [];
  const out: CraftEntry[] = [];
  for (const r of rows) {
    if (!is_record(r) || !text(r.name)) continue;
    const breakdown = (Array.isArray(r.breakdown) ? r.breakdown : []).filter(is_record).map((b) => ({
      scu: num(b.scu),
      qty: num(b.qty),
      quality: num(b.quality),
      location: text(b.location) || 'Unknown',
      citizen: text(b.citizen),
      geid: text(b.geid),
    }));
    const entry: CraftEntry = {
      name: text(r.name),
      category: text(r.category) === 'harvest' ? 'harvest' : 'mining',
      total_scu: num(r.total_scu),
      total_qty: num(r.total_qty),
      breakdown,
      haystack: '',
    };
    entry.haystack = [entry.name, entry.category, ...breakdown.map((b) => `${b.location}\n${b.citizen}`)].join('\n').toLowerCase();
    out.push(entry);
  }
  return out;
}

export function narrow_crafting(entries: CraftEntry[], search: string, category: string): CraftEntry[] {
  const words = search.toLowerCase().split(/\s+/).filter((w) => w);
  return entries.filter((e) => (!category || e.category === category) && words.every((w) => e.haystack.includes(w)));
}

/** An amount as the table shows it: SCU with up to 3 decimals, units whole. */
export function amount_text(harvest: boolean, scu: number, qty: number): string {
  if (harvest) return `${qty} ${qty === 1 ? 'unit' : 'units'}`;
  return `${Number(scu.toFixed(3))} SCU`;
}

export function clean_recipe(v: unknown): CraftRecipe {
  if (!is_record(v)) return { time_seconds: 0, resources: [] };
  const resources = (Array.isArray(v.resources) ? v.resources : []).filter(is_record).map((s) => ({
    name: text(s.name),
    qty: num(s.qty),
    is_harvest: s.is_harvest === true,
    slot_name: text(s.slot_name),
  }));
  return { time_seconds: Math.max(0, Math.floor(num(v.time_seconds))), resources: resources.filter((s) => s.name && s.qty > 0) };
}

/** get_crafting_stock_for_citizen: name -> stocks, best quality first. */
export function clean_stocks(v: unknown): Record<string, CraftStock[]> {
  const out: Record<string, CraftStock[]> = {};
  if (!is_record(v)) return out;
  for (const [name, list] of Object.entries(v)) {
    if (!Array.isArray(list)) continue;
    out[name] = list
      .filter(is_record)
      .map((s) => ({ scu: num(s.scu), qty: num(s.qty), quality: num(s.quality), location: text(s.location) }))
      .sort((a, b) => b.quality - a.quality || a.location.localeCompare(b.location));
  }
  return out;
}

/** How much of a stock one slot takes for `amount` crafts, as the back end takes it. */
export function need_of(harvest: boolean, per_craft: number, amount: number): number {
  const n = per_craft * Math.max(1, Math.floor(amount));
  return harvest ? Math.trunc(n) : n;
}

/** The stocks of a slot's resource that hold enough for `amount` crafts. */
export function stocks_for(stocks: Record<string, CraftStock[]>, slot: { name: string; qty: number; is_harvest: boolean }, amount: number): CraftStock[] {
  const need = need_of(slot.is_harvest, slot.qty, amount);
  return (stocks[slot.name] ?? []).filter((s) => (slot.is_harvest ? s.qty : s.scu) + 1e-9 >= need);
}

/** A stock's key in the window's pick list. */
export const stock_key = (s: CraftStock): string => `${s.quality}\u0000${s.location}`;

/** 5400 -> "1h 30m", 150 -> "2m 30s", 0 -> "0s". */
export function duration_text(seconds: number): string {
  let s = Math.max(0, Math.floor(seconds));
  const parts: string[] = [];
  for (const [unit, size] of [['d', 86400], ['h', 3600], ['m', 60]] as const) {
    if (s >= size) {
      parts.push(`${Math.floor(s / size)}${unit}`);
      s %= size;
    }
  }
  if (s || !parts.length) parts.push(`${s}s`);
  return parts.join(' ');
}

export function clean_preview(v: unknown): CraftPreview {
  if (!is_record(v)) return { item_type: '', stats: [] };
  const stats: CraftStat[] = (Array.isArray(v.stats) ? v.stats : []).filter(is_record).map((r) => ({
    gpp_key: text(r.gpp_key),
    mode_name: text(r.mode_name),
    is_additive: r.is_additive === true,
    has_absolute: r.has_absolute === true,
    additive_delta: num_or_null(r.additive_delta),
    base_value: num_or_null(r.base_value),
    result_value: num_or_null(r.result_value),
    pct_change: num_or_null(r.pct_change),
    unit: text(r.unit),
    favor_high: r.favor_high !== false,
  }));
  return { item_type: text(v.item_type), stats };
}

/** "gpp_weapon_damage" -> "Weapon damage"; "__dps__" -> "Damage per second". */
export function stat_label(key: string): string {
  if (key === '__dps__') return 'Damage per second';
  const words = key.replace(/^gpp_/, '').split('_').filter((w) => w);
  const s = words.join(' ');
  return s ? s[0].toUpperCase() + s.slice(1) : key;
}

const fixed = (n: number) => String(Number(n.toFixed(2)));
const signed = (n: number) => (n > 0 ? '+' : n < 0 ? '−' : '±') + fixed(Math.abs(n));

/** The value column and the change column of one preview row. */
export function stat_texts(r: CraftStat): { value: string; change: string; better: boolean | null } {
  const unit = r.unit ? ` ${r.unit}` : '';
  if (r.is_additive) {
    const d = r.additive_delta ?? 0;
    const value = r.has_absolute && r.base_value !== null && r.result_value !== null ? `${fixed(r.base_value)} → ${fixed(r.result_value)}${unit}` : 'no base value';
    return { value, change: signed(d), better: d === 0 ? null : d > 0 };
  }
  const pct = r.pct_change;
  const value = r.has_absolute && r.result_value !== null ? (r.base_value !== null ? `${fixed(r.base_value)} → ${fixed(r.result_value)}${unit}` : `${fixed(r.result_value)}${unit}`) : 'no base value';
  if (pct === null) return { value, change: 'no base', better: null };
  const rounded = Number(pct.toFixed(2));
  return { value, change: `${signed(rounded)} %`, better: rounded === 0 ? null : rounded > 0 === r.favor_high };
}

export function clean_queue(v: unknown): CraftQueueEntry[] {
  if (!Array.isArray(v)) return [];
  return v.filter(is_record).map((e) => ({
    id: num(e.id),
    geid: text(e.geid),
    class_name: text(e.class_name),
    display_name: text(e.display_name) || text(e.class_name),
    amount: Math.max(1, num(e.amount)),
    output_type: text(e.output_type),
    output_location: text(e.output_location),
    start_time: text(e.start_time),
    duration_seconds: Math.max(0, num(e.duration_seconds)),
    completed: num(e.completed) === 1,
  }));
}

/** Seconds left of an entry at `now_ms`; 0 once done (and when the start cannot be read). */
export function seconds_left(e: CraftQueueEntry, now_ms: number): number {
  const start = Date.parse(e.start_time);
  if (e.completed || !Number.isFinite(start)) return 0;
  return Math.max(0, Math.ceil((start + e.duration_seconds * 1000 - now_ms) / 1000));
}
