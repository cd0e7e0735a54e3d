// The storage page's pure steps: what arrives is cleaned into containers,
// the places are listed with how many boxes each holds, and the boxes are
// narrowed by place and search.

import type { StorageContainer, StorageItem } from '../wire';

const text = (v: unknown): string => (v === null || v === undefined ? '' : String(v));
const whole = (v: unknown): number => {
  const n = Number(v);
  return Number.isFinite(n) ? Math.trunc(n) : 0;
};

function clean_item(v: unknown): StorageItem | null {
  if (!v || typeof v !== 'object') return null;
  const r = v as Record<string, unknown>;
  const class_name = text(r.class_name);
  if (!class_name) return null;
  return {
    display_name: text(r.display_name) || class_name,
    class_name,
    count: whole(r.count),
    citizen: text(r.citizen),
    source: r.source === 'component' ? 'component' : 'inventory',
  };
}

/** The containers of an answer or push; anything malformed is dropped. */
export function clean_containers(raw: unknown): StorageContainer[] {
  if (!Array.isArray(raw)) return [];
  const out: StorageContainer[] = [];
  for (const v of raw) {
    if (!v || typeof v !== 'object') continue;
    const r = v as Record<string, unknown>;
    const geid = text(r.geid);
    const storage_id = text(r.storage_id);
    if (!geid || !storage_id) continue;
    const items = Array.isArray(r.items) ? r.items.map(clean_item).filter((i): i is StorageItem => i !== null) : [];
    out.push({
      geid,
      storage_id,
      class_name: text(r.class_name),
      display_name: text(r.display_name) || text(r.class_name) || storage_id,
      location_name: text(r.location_name) || 'UNKNOWN',
      box_name: text(r.box_name),
      citizen: text(r.citizen),
      items,
    });
  }
  return out;
}

/** A container's key: ids are per owner. */
export const container_key = (c: StorageContainer): string => c.geid + '\u001f' + c.storage_id;

export interface Place {
  name: string;
  boxes: number;
  units: number;
}

/** Every place that holds a box, by name, "UNKNOWN" last. */
export function places_of(containers: readonly StorageContainer[]): Place[] {
  const by = new Map<string, Place>();
  for (const c of containers) {
    const p = by.get(c.location_name) ?? { name: c.location_name, boxes: 0, units: 0 };
    p.boxes += 1;
    p.units += c.items.reduce((n, i) => n + i.count, 0);
    by.set(c.location_name, p);
  }
  return [...by.values()].sort((a, b) =>
    a.name === 'UNKNOWN' ? 1 : b.name === 'UNKNOWN' ? -1 : a.name.localeCompare(b.name, undefined, { sensitivity: 'base' }),
  );
}

/**
 * The boxes at `place` (all when empty) whose name, label, owner, place or
 * any item's name or class holds `search`, case-blind.
 */
export function narrow_containers(containers: readonly StorageContainer[], place: string, search: string): StorageContainer[] {
  const q = search.trim().toLowerCase();
  return containers.filter((c) => {
    if (place && c.location_name !== place) return false;
    if (!q) return true;
    const own = [c.display_name, c.box_name, c.citizen, c.location_name, c.storage_id].some((t) => t.toLowerCase().includes(q));
    return own || c.items.some((i) => i.display_name.toLowerCase().includes(q) || i.class_name.toLowerCase().includes(q));
  });
}
