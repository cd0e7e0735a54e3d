// The item table's data and the pure steps between the pushed list and the
// rows the table shows: clean the rows and narrow them (search, character,
// filter tags). Sorting and drawing are the shared table's (../table).

import type { ItemBreakdown, ItemStack } from '../wire';

export interface FilterOption {
  id: string;
  label: string;
  tag: string | null;
  select_all?: boolean;
}
export interface FilterGroup {
  label: string | null;
  options: FilterOption[];
}
export interface FilterCategory {
  id: string;
  label: string;
  groups: FilterGroup[];
}

const text = (v: unknown): string => (typeof v === 'string' ? v : v === null || v === undefined ? '' : String(v));
const whole = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : Number(v) || 0);

/** The pushed list as well-formed stacks; anything malformed is dropped or defaulted. */
export function clean_stacks(rows: unknown): ItemStack[] {
  if (!Array.isArray(rows)) return [];
  const out: ItemStack[] = [];
  for (const r of rows) {
    if (!r || typeof r !== 'object') continue;
    const s = r as Record<string, unknown>;
    const breakdown: ItemBreakdown[] = [];
    for (const b of Array.isArray(s.breakdown) ? s.breakdown : []) {
      if (!b || typeof b !== 'object') continue;
      const e = b as Record<string, unknown>;
      breakdown.push({
        location: text(e.location),
        raw_location: text(e.raw_location),
        citizen: text(e.citizen),
        qty: whole(e.qty),
        is_storage: e.is_storage === true,
        storage_id: e.storage_id === null || e.storage_id === undefined ? null : text(e.storage_id),
        geid: text(e.geid),
      });
    }
    out.push({
      name: text(s.name),
      class_name: text(s.class_name),
      qty: whole(s.qty),
      location: text(s.location),
      citizens: text(s.citizens),
      is_worn: s.is_worn === true,
      hangar: s.hangar === true,
      tags: Array.isArray(s.tags) ? s.tags.map(text) : [],
      breakdown,
    });
  }
  return out;
}

/**
 * Which stacks the chosen filter options let through. Within a category the
 * option groups narrow each other (Heavy and Head: heavy helmets), options of
 * one group widen each other (Pistol or SMG); categories widen each other.
 */
export function tag_matcher(categories: FilterCategory[], chosen: Set<string>): ((tags: string[]) => boolean) | null {
  const tests: ((tags: Set<string>) => boolean)[] = [];
  for (const cat of categories) {
    const groups: string[][] = [];
    let all = false;
    for (const g of cat.groups) {
      const picked = g.options.filter((o) => chosen.has(o.id));
      if (picked.some((o) => o.select_all || o.tag === null)) all = true;
      const tags = picked.filter((o) => o.tag !== null).map((o) => o.tag as string);
      if (tags.length) groups.push(tags);
    }
    if (all) {
      // "All ..." of a category without a tag of its own: any tag the category offers.
      const every = cat.groups.flatMap((g) => g.options.filter((o) => o.tag !== null).map((o) => o.tag as string));
      tests.push((t) => every.some((x) => t.has(x)));
    } else if (groups.length) {
      tests.push((t) => groups.every((g) => g.some((x) => t.has(x))));
    }
  }
  if (!tests.length) return null;
  return (tags) => {
    const set = new Set(tags);
    return tests.some((test) => test(set));
  };
}

/** A stack reduced to one character's share; null when they hold none of it. */
export function for_citizen(stack: ItemStack, citizen: string): ItemStack | null {
  const breakdown = stack.breakdown.filter((b) => b.citizen === citizen);
  if (!breakdown.length) return null;
  const places = [...new Set(breakdown.filter((b) => b.location !== 'Equipped').map((b) => b.location))].sort();
  return {
    ...stack,
    qty: breakdown.reduce((n, b) => n + b.qty, 0),
    location: places.length ? places.join(', ') : 'Equipped',
    citizens: citizen,
    is_worn: breakdown.some((b) => b.location === 'Equipped'),
    breakdown,
  };
}

export interface Narrowing {
  search: string;
  citizen: string; // '' for everyone
  matcher: ((tags: string[]) => boolean) | null;
}

export function narrow(stacks: ItemStack[], n: Narrowing): ItemStack[] {
  const needle = n.search.trim().toLowerCase();
  const out: ItemStack[] = [];
  for (const s of stacks) {
    if (n.matcher && !n.matcher(s.tags)) continue;
    const mine = n.citizen ? for_citizen(s, n.citizen) : s;
    if (!mine) continue;
    if (
      needle &&
      !mine.name.toLowerCase().includes(needle) &&
      !mine.class_name.toLowerCase().includes(needle) &&
      !mine.location.toLowerCase().includes(needle) &&
      !mine.citizens.toLowerCase().includes(needle)
    )
      continue;
    out.push(mine);
  }
  return out;
}

/** How a stack sorts by its state: worn above hangar above neither. */
export const flag_rank = (s: ItemStack) => (s.is_worn ? 2 : 0) + (s.hangar ? 1 : 0);
