// A table's rows as the lines on screen: each row, followed by its
// breakdown lines while it is open, and which slice of them is in view.

export type TableLine<R, S> =
  | { kind: 'row'; row: R; key: string; open: boolean; expandable: boolean }
  | { kind: 'sub'; row: R; key: string; sub: S; parent: number };

/**
 * Rows, each followed by its sub-rows when its key is in `open`. With
 * `expandable`, the sub-rows of closed rows are never asked for (they may
 * be costly to make); without it a row opens when it has any.
 */
export function flatten<R, S>(
  rows: readonly R[],
  row_key: (row: R) => string,
  open: ReadonlySet<string>,
  sub_rows?: (row: R) => readonly S[],
  sub_key?: (row: R, sub: S, index: number) => string,
  expandable?: (row: R) => boolean,
): TableLine<R, S>[] {
  const lines: TableLine<R, S>[] = [];
  const none: readonly S[] = [];
  for (const row of rows) {
    const key = row_key(row);
    let subs = none;
    let can_open = false;
    if (sub_rows) {
      if (expandable) {
        can_open = expandable(row);
        if (can_open && open.has(key)) subs = sub_rows(row);
      } else {
        subs = sub_rows(row);
        can_open = subs.length > 0;
      }
    }
    const is_open = subs.length > 0 && open.has(key);
    const parent = lines.length;
    lines.push({ kind: 'row', row, key, open: is_open, expandable: can_open });
    if (is_open)
      subs.forEach((sub, i) =>
        lines.push({ kind: 'sub', row, sub, parent, key: key + '\u001f' + (sub_key ? sub_key(row, sub, i) : String(i)) }),
      );
  }
  return lines;
}

/** The slice [first, last) of `count` lines of `height` px that a viewport shows, with `spare` on each side. */
export function visible_range(scroll_top: number, viewport: number, height: number, count: number, spare = 8) {
  if (!(height > 0) || count <= 0) return { first: 0, last: 0 };
  const first = Math.min(count, Math.max(0, Math.floor(scroll_top / height) - spare));
  const last = Math.min(count, Math.max(first, Math.ceil((scroll_top + Math.max(0, viewport)) / height) + spare));
  return { first, last };
}

/** The scroll position that brings line `index` fully into view, or null when it already is. */
export function scroll_into_view(index: number, height: number, scroll_top: number, viewport: number): number | null {
  const top = index * height;
  if (top < scroll_top) return top;
  if (top + height > scroll_top + viewport) return Math.max(0, top + height - viewport);
  return null;
}

/** A set with `key` added or taken out. */
export function toggled(open: ReadonlySet<string>, key: string): Set<string> {
  const next = new Set(open);
  if (next.has(key)) next.delete(key);
  else next.add(key);
  return next;
}

/** The narrowest a column may get, in px: a fixed width, or the least of a minmax(). */
export function min_px(width: string): number {
  const m = /^\s*(?:minmax\(\s*)?(\d+(?:\.\d+)?)px/.exec(width);
  return m ? parseFloat(m[1]) : 0;
}
