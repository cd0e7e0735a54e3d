// The component and commodity tables' data and the pure steps between the
// pushed lists and the rows the tables show: clean the rows, turn the back
// end's filter structures into the filter dialog's categories, and narrow
// (search, character, filter tags). Sorting and drawing are the shared
// table's (../table).

import type { CommodityBreakdown, CommodityStack, ComponentBreakdown, ComponentStack } from '../wire';
import type { FilterCategory, FilterOption } from './inventory_model';

const text = (v: unknown): string => (typeof v === 'string' ? v : v === null || v === undefined ? '' : String(v));
const whole = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : Number(v) || 0);
const text_or_null = (v: unknown): string | null => (v === null || v === undefined ? null : text(v));
const list = (v: unknown): Record<string, unknown>[] =>
  Array.isArray(v) ? (v.filter((x) => x && typeof x === 'object') as Record<string, unknown>[]) : [];

/** The tag a mounted line adds to its stack, so the ship filter is a tag filter too. */
export const ship_tag = (ship: string) => 'SHIP:' + ship;

export function clean_components(rows: unknown): ComponentStack[] {
  return list(rows).map((s) => {
    const breakdown: ComponentBreakdown[] = list(s.breakdown).map((e) => ({
      location: text(e.location),
      raw_location: text(e.raw_location),
      citizen: text(e.citizen),
      qty: whole(e.qty),
      is_mounted: e.is_mounted === true,
      is_storage: e.is_storage === true,
      storage_id: text_or_null(e.storage_id),
      geid: text_or_null(e.geid),
    }));
    const tags = Array.isArray(s.tags) ? s.tags.map(text) : [];
    for (const b of breakdown) if (b.is_mounted && !tags.includes(ship_tag(b.location))) tags.push(ship_tag(b.location));
    return {
      name: text(s.name),
      qty: whole(s.qty),
      locations: text(s.locations),
      citizens: text(s.citizens),
      size: whole(s.size),
      grade: text(s.grade),
      comp_class: text(s.comp_class),
      type: text(s.type),
      is_mounted: s.is_mounted === true,
      hangar: s.hangar === true,
      tags,
      breakdown,
    };
  });
}

export function clean_commodities(rows: unknown): CommodityStack[] {
  return list(rows).map((s) => ({
    name: text(s.name),
    qty: whole(s.qty),
    total_scu: whole(s.total_scu),
    tags: Array.isArray(s.tags) ? s.tags.map(text) : [],
    icon: text_or_null(s.icon),
    icon_red: s.icon_red === true,
    breakdown: list(s.breakdown).map(
      (e): CommodityBreakdown => ({
        class_name: text(e.class_name),
        size: whole(e.size),
        qty: whole(e.qty),
        total_scu: whole(e.total_scu),
        location: text(e.location),
        raw_location: text(e.raw_location),
        citizen: text(e.citizen),
        geid: text_or_null(e.geid),
      }),
    ),
  }));
}

const options_of = (v: unknown, prefix = ''): FilterOption[] =>
  list(v).map((o) => ({ id: prefix + text(o.id), label: text(o.label), tag: text(o.tag) }));

/**
 * get_component_filter_options as one filter category: each group narrows
 * the others (a grade and a size: components of both), the options of a
 * group widen each other. The ships group filters on the mounted lines.
 */
export function component_categories(options: unknown): FilterCategory[] {
  const r = (options ?? {}) as Record<string, unknown>;
  const top = (r.top ?? {}) as Record<string, unknown>;
  const groups = [
    { label: 'Grade', options: options_of(top.grades) },
    { label: 'Class', options: options_of(top.classes) },
    { label: 'Size', options: options_of(top.sizes) },
    ...list(r.categories).map((c) => ({ label: text(c.label), options: options_of(c.options) })),
  ];
  const ships = Array.isArray(r.ships) ? r.ships.map(text).filter((s) => s) : [];
  if (ships.length)
    groups.push({ label: 'Mounted on', options: ships.map((s) => ({ id: 'ship_' + s, label: s, tag: ship_tag(s) })) });
  return [{ id: 'components', label: 'Components', groups: groups.filter((g) => g.options.length) }];
}

/** get_commodity_filter_options as one filter category (groups narrow each other). */
export function commodity_categories(options: unknown): FilterCategory[] {
  const r = (options ?? {}) as Record<string, unknown>;
  const groups = list(r.groups).map((g) => ({ label: text(g.label), options: options_of(g.options) }));
  return [{ id: 'commodities', label: 'Commodities', groups: groups.filter((g) => g.options.length) }];
}

interface Narrowing {
  search: string;
  citizen: string; // '' for everyone
  matcher: ((tags: string[]) => boolean) | null;
}

/** A component stack reduced to one character's share; null when they hold none. */
function component_for(stack: ComponentStack, citizen: string): ComponentStack | null {
  const breakdown = stack.breakdown.filter((b) => b.citizen === citizen);
  if (!breakdown.length) return null;
  return {
    ...stack,
    qty: breakdown.reduce((n, b) => n + b.qty, 0),
    locations: [...new Set(breakdown.map((b) => b.location))].sort().join(', '),
    citizens: citizen,
    is_mounted: breakdown.some((b) => b.is_mounted),
    breakdown,
  };
}

function commodity_for(stack: CommodityStack, citizen: string): CommodityStack | null {
  const breakdown = stack.breakdown.filter((b) => b.citizen === citizen);
  if (!breakdown.length) return null;
  return {
    ...stack,
    qty: breakdown.reduce((n, b) => n + b.qty, 0),
    total_scu: breakdown.reduce((n, b) => n + b.total_scu, 0),
    breakdown,
  };
}

export function narrow_components(stacks: ComponentStack[], n: Narrowing): ComponentStack[] {
  const needle = n.search.trim().toLowerCase();
  const out: ComponentStack[] = [];
  for (const s of stacks) {
    if (n.matcher && !n.matcher(s.tags)) continue;
    const mine = n.citizen ? component_for(s, n.citizen) : s;
    if (!mine) continue;
    if (needle && ![mine.name, mine.locations, mine.citizens, mine.type].some((t) => t.toLowerCase().includes(needle)))
      continue;
    out.push(mine);
  }
  return out;
}

export function narrow_commodities(stacks: CommodityStack[], n: Narrowing): CommodityStack[] {
  const needle = n.search.trim().toLowerCase();
  const out: CommodityStack[] = [];
  for (const s of stacks) {
    if (n.matcher && !n.matcher(s.tags)) continue;
    const mine = n.citizen ? commodity_for(s, n.citizen) : s;
    if (!mine) continue;
    if (
      needle &&
      !mine.name.toLowerCase().includes(needle) &&
      !mine.breakdown.some((b) => b.location.toLowerCase().includes(needle) || b.citizen.toLowerCase().includes(needle))
    )
      continue;
    out.push(mine);
  }
  return out;
}

/** "8 SCU" for a box size, "loose" for units. */
export const box_label = (size: number) => (size > 0 ? size + ' SCU' : 'loose');

/** The distinct citizens of some stacks' lines and of the known characters, sorted. */
export function citizens_of(stacks: { breakdown: { citizen: string }[] }[], nicknames: (string | null)[]): string[] {
  const names = new Set<string>();
  for (const s of stacks) for (const b of s.breakdown) names.add(b.citizen);
  for (const n of nicknames) if (n) names.add(n);
  return [...names].sort((a, b) => a.localeCompare(b));
}
