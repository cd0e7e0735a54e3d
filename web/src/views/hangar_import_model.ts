// The HangarLink import review without the page: the preview's rows as the
// player corrects them, and the list a commit sends.
//
// Clean mode reviews `to_add` (every title of the file); refresh mode reviews
// `incoming` (the whole incoming hangar, with the rows it already holds
// marked), because a refresh commit keeps and removes by the confirmed list.

export type Kind = 'ships' | 'paints';
export type Mode = 'clean' | 'refresh';

export interface ReviewRow {
  title: string;
  ship_query: string;
  class_name: string | null;
  display_name: string;
  score: number;
  ambiguous: boolean;
  alt_class: string | null;
  alt_display_name: string;
  in_hangar: boolean;
  corrected: boolean;
}

export interface Review {
  rows: ReviewRow[];
  to_remove_count: number;
  error: string;
}

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const text_or_null = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);

/** The preview's answer as review rows; an `error` answer keeps its text. */
export function review_from_preview(answer: unknown, mode: Mode): Review {
  if (!answer || typeof answer !== 'object') return { rows: [], to_remove_count: 0, error: 'The preview gave no answer.' };
  const a = answer as Record<string, unknown>;
  if (typeof a.error === 'string') return { rows: [], to_remove_count: 0, error: a.error };
  const list = mode === 'refresh' && Array.isArray(a.incoming) ? a.incoming : a.to_add;
  const rows: ReviewRow[] = [];
  for (const r of Array.isArray(list) ? list : []) {
    if (!r || typeof r !== 'object') continue;
    const o = r as Record<string, unknown>;
    rows.push({
      title: text(o.title),
      ship_query: text(o.ship_query),
      class_name: text_or_null(o.class_name),
      display_name: text(o.display_name),
      score: typeof o.score === 'number' ? o.score : 0,
      ambiguous: o.ambiguous === true,
      alt_class: text_or_null(o.alt_class),
      alt_display_name: text(o.alt_display_name),
      in_hangar: o.in_hangar === true,
      corrected: false,
    });
  }
  const n = typeof a.to_remove_count === 'number' ? a.to_remove_count : 0;
  return { rows, to_remove_count: n, error: '' };
}

/** A row given another class by the player (null: leave the title out). */
export function correct(row: ReviewRow, class_name: string | null, display_name: string): ReviewRow {
  return { ...row, class_name, display_name: class_name ? display_name : row.title, ambiguous: false, corrected: true };
}

/** The runner-up taken instead of the best match; the best becomes the runner-up. */
export function take_alternative(row: ReviewRow): ReviewRow {
  if (!row.alt_class) return row;
  return {
    ...correct(row, row.alt_class, row.alt_display_name || row.alt_class),
    alt_class: row.class_name,
    alt_display_name: row.display_name,
  };
}

/** What Commit sends: every row with a class, in order. */
export function confirmed_list(rows: ReviewRow[], kind: Kind): Record<string, string>[] {
  const out: Record<string, string>[] = [];
  for (const r of rows) {
    if (!r.class_name) continue;
    out.push(kind === 'ships' ? { class_name: r.class_name, display_name: r.display_name } : { class_name: r.class_name });
  }
  return out;
}

/** The operations of one kind: previews by path and by text, and the commit. */
export function operations(kind: Kind) {
  return kind === 'ships'
    ? { by_path: 'preview_hangarlink_ships', by_text: 'preview_hangarlink_ships_text', commit: 'hangarlink_commit', search: 'search_master_ships' }
    : { by_path: 'preview_hangarlink_paints', by_text: 'preview_hangarlink_paints_text', commit: 'hangarlink_commit_paints', search: 'search_master_paints' };
}

/** The commit's answer as a line for the player. */
export function commit_summary(answer: unknown, kind: Kind): { ok: boolean; text: string } {
  const a = (answer && typeof answer === 'object' ? answer : {}) as Record<string, unknown>;
  if (a.success !== true) return { ok: false, text: `Not imported: ${text(a.error) || 'no answer'}` };
  const what = kind === 'ships' ? 'ships' : 'paints';
  return { ok: true, text: `Imported: ${Number(a.added) || 0} ${what} added, ${Number(a.removed) || 0} removed.` };
}
