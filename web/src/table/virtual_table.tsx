// The tables' one virtual table: rows given as data, a sort header, only
// the lines in view in the DOM, keyboard use, and rows that open into
// breakdown lines. The view keeps its own search and filters and hands the
// narrowed rows in; sort, open rows, focus and scroll stay across updates.
// The steps themselves are plain modules beside this one (sort, lines, keys).

import type { ComponentChildren } from 'preact';
import { useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { key_action, page_lines } from './keys';
import { flatten, min_px, scroll_into_view, toggled, visible_range } from './lines';
import type { TableLine } from './lines';
import { aria_sort, next_order, sort_rows } from './sort';
import type { SortColumn, SortOrder } from './sort';
import { TableFooter } from './table_footer';
import '../styles/table.css';

/** Passed to every cell and breakdown renderer. */
export interface LineContext {
  /** The line's index among the lines (rows and open breakdowns). */
  index: number;
  /** Whether the line holds the table's tab stop: its buttons take tabIndex 0 only then. */
  current: boolean;
  /** Whether the row is open (always false for a breakdown line). */
  open: boolean;
}

export interface Column<R> extends SortColumn<R> {
  label: string;
  /** A grid track: '80px', 'minmax(220px, 2fr)'. */
  width: string;
  /** The cell's content; the value as text when not given. */
  cell?: (row: R, ctx: LineContext) => ComponentChildren;
  /** The cell's tooltip (long texts end in an ellipsis). */
  title?: (row: R) => string;
  /** Extra class on the heading and every cell of the column. */
  cls?: string;
  /** Numbers and counts line up on the right. */
  align?: 'end';
  /** The value an export writes (the sort value or the field when not given); false leaves the column out. */
  csv?: ((row: R) => string | number | null | undefined) | false;
}

export interface VirtualTableProps<R, S = never> {
  /** Prefix of the element ids: `{id}-scroller`, `{id}-sort-{key}`. */
  id: string;
  /** The table's accessible name. */
  label: string;
  rows: readonly R[];
  columns: readonly Column<R>[];
  row_key: (row: R) => string;
  /** The order at first; none keeps the rows as given until a heading is clicked. */
  initial_sort?: SortOrder | null;
  /** Order of rows that sort equal. */
  tie?: (a: R, b: R) => number;
  /** Extra classes of a row line. */
  row_class?: (row: R, open: boolean) => string;
  /** data-* attributes of a row line, by name without the prefix. */
  row_data?: (row: R) => Record<string, string>;
  /** Enter, Space or a click on a row that does not open. */
  on_activate?: (row: R) => void;
  /** A row's breakdown lines; a row with none does not open. */
  sub_rows?: (row: R) => readonly S[];
  /** Whether a row opens, when that is cheaper to tell than making its lines: then only open rows' lines are made. */
  expandable?: (row: R) => boolean;
  /** Tells breakdown lines of one row apart (their index when not given). */
  sub_key?: (row: R, sub: S, index: number) => string;
  /** The cells of one breakdown line (it is a grid row with the table's columns). */
  render_sub?: (row: R, sub: S, ctx: LineContext) => ComponentChildren;
  sub_class?: (row: R, sub: S) => string;
  sub_data?: (row: R, sub: S) => Record<string, string>;
  /** Shown in place of the lines when there are none. */
  empty?: ComponentChildren;
  /** Extra class of the table's outer element. */
  class?: string;
  /** Names an export of the lines shown (sorted and filtered): a footer with the count, Export CSV and Copy. */
  export_as?: string;
}

const FALLBACK_HEIGHT = 36;

/** The row height the CSS gives (`--vt-row-height`), in px. */
function row_height_of(el: HTMLElement | null): number {
  if (!el) return FALLBACK_HEIGHT;
  const v = parseFloat(getComputedStyle(el).getPropertyValue('--vt-row-height'));
  return Number.isFinite(v) && v > 0 ? v : FALLBACK_HEIGHT;
}

const data_attrs = (d: Record<string, string> | undefined) => {
  const out: Record<string, string> = {};
  if (d) for (const k in d) out['data-' + k] = d[k];
  return out;
};

const cell_text = <R,>(c: Column<R>, row: R): ComponentChildren => {
  const v = c.value ? c.value(row) : (row as Record<string, unknown>)[c.key];
  return v === null || v === undefined ? '' : String(v);
};

export function VirtualTable<R, S = never>(props: VirtualTableProps<R, S>) {
  const { columns, row_key, sub_rows, sub_key, expandable } = props;
  const [order, set_order] = useState<SortOrder | null>(props.initial_sort ?? null);
  const [open, set_open] = useState<ReadonlySet<string>>(() => new Set());

  const sorted = useMemo(() => sort_rows(props.rows, columns, order, props.tie), [props.rows, columns, order, props.tie]);
  const lines = useMemo(
    () => flatten(sorted, row_key, open, sub_rows, sub_key, expandable),
    [sorted, row_key, open, sub_rows, sub_key, expandable],
  );

  const root = useRef<HTMLDivElement>(null);
  const head = useRef<HTMLDivElement>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const [view, set_view] = useState({ top: 0, height: 600, row: FALLBACK_HEIGHT });
  const frame = useRef(0);
  // The row height is read from the CSS at mount and on a resize only: reading it forces a style pass.
  const row_height = useRef(FALLBACK_HEIGHT);
  const measure = (read_height = false) => {
    const el = scroller.current;
    if (!el) return;
    if (read_height) row_height.current = row_height_of(root.current);
    const row = row_height.current;
    set_view((v) =>
      v.top === el.scrollTop && v.height === el.clientHeight && v.row === row ? v : { top: el.scrollTop, height: el.clientHeight, row },
    );
  };
  const on_scroll = () => {
    // A table wider than its window scrolls sideways; the headings follow at once.
    if (head.current && scroller.current) head.current.scrollLeft = scroller.current.scrollLeft;
    if (frame.current) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = 0;
      measure();
    });
  };
  useLayoutEffect(() => {
    measure(true);
    const el = scroller.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(() => measure(true));
    ro.observe(el);
    return () => {
      ro.disconnect();
      if (frame.current) cancelAnimationFrame(frame.current);
    };
  }, []);
  // A shorter list after an update or a filter: the browser clamps scrollTop; follow it.
  useLayoutEffect(() => measure(), [lines.length]);

  const height = view.row;
  const { first, last } = visible_range(view.top, view.height, height, lines.length);

  // Keyboard: moving scrolls the line into view first, then focuses it once drawn.
  const [focus, set_focus] = useState(0);
  const wants_focus = useRef(false);
  const current = Math.min(focus, Math.max(0, lines.length - 1));
  const move_to = (i: number) => {
    const el = scroller.current;
    if (el) {
      const top = scroll_into_view(i, height, el.scrollTop, el.clientHeight);
      if (top !== null) el.scrollTop = top;
      measure();
    }
    wants_focus.current = true;
    set_focus(i);
  };
  useLayoutEffect(() => {
    if (!wants_focus.current) return;
    const line = scroller.current?.querySelector<HTMLElement>('.vt-row[data-index="' + current + '"]');
    if (line) {
      wants_focus.current = false;
      line.focus({ preventScroll: true });
    }
  });

  const toggle = (key: string) => set_open((s) => toggled(s, key));
  const press = (line: TableLine<R, S> | undefined) => {
    if (line?.kind !== 'row') return;
    if (line.expandable) toggle(line.key);
    else props.on_activate?.(line.row);
  };
  const on_key = (e: KeyboardEvent) => {
    const target = e.target as HTMLElement;
    if (!target.classList.contains('vt-row')) return; // keys on a line's buttons are theirs
    const line = lines[current];
    const action = key_action(e.key, line, current, lines.length, page_lines(scroller.current?.clientHeight ?? height, height));
    if (!action) return;
    e.preventDefault();
    if ('move' in action) move_to(action.move);
    else press(line);
  };
  const sort_by = (c: Column<R>) => set_order((o) => next_order(o, c));

  const template = columns.map((c) => c.width).join(' ');
  const least = columns.reduce((n, c) => n + min_px(c.width), 0);
  const style: Record<string, string> = {
    '--vt-columns': template,
    // Below this the columns would overlap: the lines scroll sideways instead.
    '--vt-min-width': `calc(${least}px + ${Math.max(0, columns.length - 1)} * var(--vt-gap) + 2 * var(--vt-pad))`,
  };

  return (
    <div
      ref={root}
      class={'vt-table' + (props.class ? ' ' + props.class : '')}
      role="table"
      aria-label={props.label}
      aria-rowcount={lines.length}
      style={style}
    >
      <div class="vt-head-clip" ref={head}>
        <div class="vt-head" role="row">
          {columns.map((c) => {
            const sorts = (c.sort ?? 'none') !== 'none';
            const sorted_here = order?.key === c.key;
            const cls = 'vt-head-cell' + (c.cls ? ' ' + c.cls : '') + (c.align === 'end' ? ' vt-end' : '');
            return (
              <div key={c.key} role="columnheader" class={cls} aria-sort={sorts ? aria_sort(order, c.key) : undefined}>
                {sorts ? (
                  <button type="button" id={props.id + '-sort-' + c.key} class={'vt-sort' + (sorted_here ? ' vt-sorted' : '')} onClick={() => sort_by(c)}>
                    {c.label}
                    <span class="vt-sort-mark" aria-hidden="true">
                      {sorted_here ? (order!.descending ? '▼' : '▲') : ''}
                    </span>
                  </button>
                ) : (
                  <span class="vt-head-label">{c.label}</span>
                )}
              </div>
            );
          })}
        </div>
      </div>
      <div class="vt-scroller" id={props.id + '-scroller'} ref={scroller} onScroll={on_scroll} onKeyDown={on_key}>
        <div class="vt-spacer" style={{ height: lines.length * height + 'px' }}>
          {lines.slice(first, last).map((line, i) => {
            const index = first + i;
            const ctx: LineContext = { index, current: index === current, open: line.kind === 'row' && line.open };
            const common = {
              role: 'row' as const,
              'aria-rowindex': index + 1,
              tabIndex: ctx.current ? 0 : -1,
              'data-index': index,
              style: { transform: 'translateY(' + index * height + 'px)' },
              onFocus: () => set_focus(index),
            };
            if (line.kind === 'row') {
              const extra = props.row_class?.(line.row, line.open);
              return (
                <div
                  key={'r:' + line.key}
                  class={'vt-row vt-main' + (line.expandable ? ' vt-expandable' : '') + (line.open ? ' vt-open' : '') + (extra ? ' ' + extra : '')}
                  aria-expanded={line.expandable ? line.open : undefined}
                  {...common}
                  {...data_attrs(props.row_data?.(line.row))}
                  onClick={() => {
                    set_focus(index);
                    press(line);
                  }}
                >
                  {columns.map((c) => (
                    <span
                      key={c.key}
                      role="cell"
                      class={'vt-cell' + (c.cls ? ' ' + c.cls : '') + (c.align === 'end' ? ' vt-end' : '')}
                      title={c.title?.(line.row)}
                    >
                      {c.cell ? c.cell(line.row, ctx) : cell_text(c, line.row)}
                    </span>
                  ))}
                </div>
              );
            }
            const extra = props.sub_class?.(line.row, line.sub);
            return (
              <div key={'s:' + line.key} class={'vt-row vt-sub' + (extra ? ' ' + extra : '')} {...common} {...data_attrs(props.sub_data?.(line.row, line.sub))}>
                {props.render_sub?.(line.row, line.sub, ctx)}
              </div>
            );
          })}
        </div>
        {lines.length === 0 && props.empty}
      </div>
      {props.export_as && <TableFooter id={props.id} name={props.export_as} columns={columns} rows={sorted} />}
    </div>
  );
}
