// Sorting a table's rows by one column. Values are taken once per row
// before the sort, so a 15,000-row catalogue is not re-read per comparison.

export type SortKind = 'text' | 'number' | 'none';

export interface SortOrder {
  key: string;
  descending: boolean;
}

/** What sorting needs of a column. */
export interface SortColumn<R> {
  key: string;
  sort?: SortKind;
  value?: (row: R) => string | number | null | undefined;
  /** Which way the first click sorts; numbers start with the largest. */
  first?: 'ascending' | 'descending';
}

const collator = new Intl.Collator(undefined, { sensitivity: 'base', numeric: true });

/** Text order of the tables: case- and accent-blind, digits by value. */
export const compare_text = (a: string, b: string): number => collator.compare(a, b);

/** The order after a click on `column`'s heading; null when it does not sort. */
export function next_order<R>(current: SortOrder | null, column: SortColumn<R>): SortOrder | null {
  const kind = column.sort ?? 'none';
  if (kind === 'none') return current;
  if (current && current.key === column.key) return { key: column.key, descending: !current.descending };
  const first = column.first ?? (kind === 'number' ? 'descending' : 'ascending');
  return { key: column.key, descending: first === 'descending' };
}

/** aria-sort of a heading under `order`. */
export function aria_sort(order: SortOrder | null, key: string): 'ascending' | 'descending' | 'none' {
  if (!order || order.key !== key) return 'none';
  return order.descending ? 'descending' : 'ascending';
}

const as_number = (v: unknown): number => {
  const n = typeof v === 'number' ? v : Number(v);
  return Number.isFinite(n) ? n : 0;
};
const as_text = (v: unknown): string => (v === null || v === undefined ? '' : String(v));

/**
 * The rows in `order`. Ties fall back to `tie`, then to the order given, so
 * rows never shuffle under the user. No order (or an unknown or unsortable
 * column) keeps the rows as given. Never changes `rows`.
 */
export function sort_rows<R>(
  rows: readonly R[],
  columns: readonly SortColumn<R>[],
  order: SortOrder | null,
  tie?: (a: R, b: R) => number,
): R[] {
  const column = order ? columns.find((c) => c.key === order.key) : undefined;
  const kind = column?.sort ?? 'none';
  if (!order || !column || kind === 'none') return [...rows];
  const read = column.value ?? ((r: R) => (r as Record<string, unknown>)[column.key] as string | number | null | undefined);
  const sign = order.descending ? -1 : 1;
  const idx = rows.map((_, i) => i);
  if (kind === 'number') {
    const keys = rows.map((r) => as_number(read(r)));
    idx.sort((a, b) => sign * (keys[a] - keys[b]) || (tie ? tie(rows[a], rows[b]) : 0) || a - b);
  } else {
    const keys = rows.map((r) => as_text(read(r)));
    idx.sort((a, b) => sign * collator.compare(keys[a], keys[b]) || (tie ? tie(rows[a], rows[b]) : 0) || a - b);
  }
  return idx.map((i) => rows[i]);
}
