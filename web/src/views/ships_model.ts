// The ship table's data: the registry as the back end answers it, cleaned
// once, and the search and filters over it.

export interface ShipRow {
  geid: string;
  className: string;
  displayName: string;
  vehicleClass: string;
  role: string;
  /** Empty for a ship the listener found but nobody has named yet. */
  shipName: string;
  spviewer: string;
  erkul: string;
  hangar: string;
  citizen: string;
  manufacturer: string;
  /** Lower-case text a search reads. */
  haystack: string;
}

const text = (v: unknown): string => (v === null || v === undefined ? '' : typeof v === 'string' ? v : String(v));

/** Well-formed rows of the answer; anything that is not a record is dropped. */
export function clean_ships(rows: unknown): ShipRow[] {
  if (!Array.isArray(rows)) return [];
  const out: ShipRow[] = [];
  for (const r of rows) {
    if (!r || typeof r !== 'object') continue;
    const s = r as Record<string, unknown>;
    const row = {
      geid: text(s.geid),
      className: text(s.className),
      displayName: text(s.displayName) || text(s.className),
      vehicleClass: text(s.vehicleClass),
      role: text(s.role),
      shipName: text(s.shipName),
      spviewer: text(s.spviewer),
      erkul: text(s.erkul),
      hangar: text(s.hangar),
      citizen: text(s.citizen),
      manufacturer: text(s.manufacturer),
    };
    if (!row.className) continue;
    const haystack = [row.shipName, row.displayName, row.className, row.role, row.manufacturer, row.citizen].join('\n').toLowerCase();
    out.push({ ...row, haystack });
  }
  return out;
}

export interface ShipFilter {
  search: string;
  /** A role of the filter list: matches a ship whose role holds it as a word. */
  role: string;
  manufacturer: string;
}

export function narrow_ships(rows: ShipRow[], f: ShipFilter): ShipRow[] {
  const words = f.search.toLowerCase().split(/\s+/).filter((w) => w);
  const role = f.role.toLowerCase();
  return rows.filter(
    (r) =>
      words.every((w) => r.haystack.includes(w)) &&
      (!role || r.role.toLowerCase().split(/[\s/]+/).includes(role)) &&
      (!f.manufacturer || r.manufacturer === f.manufacturer),
  );
}

/** A stable key per line: the name, or for unnamed ships their owner and place in the answer. */
export function ship_key(r: ShipRow, index: number): string {
  return r.shipName ? 'n:' + r.shipName : `u:${r.geid}:${r.className}:${index}`;
}
