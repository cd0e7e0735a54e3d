// A table's lines as CSV (RFC 4180: a header row, CRLF line ends, a field
// quoted when it holds a comma, a quote or a line break, or begins or ends
// with a blank), for the export and copy buttons under every table.

/** What an export needs of a column: its heading, and its value as shown. */
export interface CsvColumn<R> {
  key: string;
  label: string;
  /** The exported value; false leaves the column out (buttons, icons). */
  csv?: ((row: R) => string | number | null | undefined) | false;
  value?: (row: R) => string | number | null | undefined;
}

export function csv_field(text: string): string {
  const quote = /[",\r\n]/.test(text) || /^[ \t]|[ \t]$/.test(text);
  return quote ? '"' + text.replace(/"/g, '""') + '"' : text;
}

const as_text = (v: unknown): string => (v === null || v === undefined ? '' : String(v));

/** The columns an export holds: every one with a heading and a value. */
export function csv_columns<R>(columns: readonly CsvColumn<R>[]): CsvColumn<R>[] {
  return columns.filter((c) => c.csv !== false && c.label.trim() !== '');
}

export function to_csv<R>(columns: readonly CsvColumn<R>[], rows: readonly R[]): string {
  const cols = csv_columns(columns);
  const value = (c: CsvColumn<R>, row: R): unknown =>
    typeof c.csv === 'function' ? c.csv(row) : c.value ? c.value(row) : (row as Record<string, unknown>)[c.key];
  const lines = [cols.map((c) => csv_field(c.label)).join(',')];
  for (const row of rows) lines.push(cols.map((c) => csv_field(as_text(value(c, row)))).join(','));
  return lines.join('\r\n') + '\r\n';
}
