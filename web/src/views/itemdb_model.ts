// The item database's data: the catalogue as the back end answers it,
// cleaned once, and the search and category filter over it. The catalogue
// is some 15,000 entries, so what a search reads is prepared at cleaning.

import type { ItemDbRow } from '../wire';

export interface ItemDbEntry extends ItemDbRow {
  /** Name, class, category, type and sub-type in lower case: what a search reads. */
  haystack: string;
  /** Whether the entry opens (it has a description or a UUID). */
  has_details: boolean;
}

/** The filter value of entries without a category (the back end sends null). */
export const NO_CATEGORY = '(none)';

const text_or_null = (v: unknown): string | null => (v === null || v === undefined ? null : typeof v === 'string' ? v : String(v));
const text = (v: unknown): string => text_or_null(v) ?? '';

/**
 * Entries `from` to `to` of the answer as well-formed entries; anything that
 * is not a record, or has no name, is dropped. The page cleans the catalogue
 * a slice at a time, so it is never busy for long.
 */
export function clean_itemdb(rows: unknown, from = 0, to = Infinity): ItemDbEntry[] {
  if (!Array.isArray(rows)) return [];
  const out: ItemDbEntry[] = [];
  const end = Math.min(rows.length, to);
  for (let i = Math.max(0, from); i < end; i++) {
    const r: unknown = rows[i];
    if (!r || typeof r !== 'object') continue;
    const s = r as Record<string, unknown>;
    const name = text(s.DisplayName);
    if (!name) continue;
    const entry: ItemDbRow = {
      ClassName: text(s.ClassName),
      UUID: text_or_null(s.UUID),
      DisplayName: name,
      Type: text_or_null(s.Type),
      SubType: text_or_null(s.SubType),
      UI_Category: text_or_null(s.UI_Category),
      Description: text_or_null(s.Description),
    };
    out.push({
      ...entry,
      haystack: [entry.DisplayName, entry.ClassName, entry.UI_Category ?? '', entry.Type ?? '', entry.SubType ?? '']
        .join('\u001f')
        .toLowerCase(),
      has_details: !!entry.UUID || /\S/.test(entry.Description ?? ''),
    });
  }
  return out;
}

const details_cache = new WeakMap<ItemDbEntry, string[]>();
const NONE: string[] = [];

/** The lines an open entry shows: its description's lines (blank ones left out), then its UUID. */
export function details_of(e: ItemDbEntry): string[] {
  if (!e.has_details) return NONE;
  let lines = details_cache.get(e);
  if (!lines) {
    lines = (e.Description ?? '')
      .split(/\r\n|\r|\n/)
      .map((l) => l.trim())
      .filter((l) => l !== '');
    if (e.UUID) lines.push('UUID ' + e.UUID);
    details_cache.set(e, lines);
  }
  return lines;
}

/** The categories the entries have, sorted, with NO_CATEGORY first when some have none. */
export function categories_of(entries: readonly ItemDbEntry[]): string[] {
  const seen = new Set<string>();
  let none = false;
  for (const e of entries) {
    if (e.UI_Category === null || e.UI_Category === '') none = true;
    else seen.add(e.UI_Category);
  }
  const list = [...seen].sort((a, b) => a.localeCompare(b));
  return none ? [NO_CATEGORY, ...list] : list;
}

export interface ItemDbNarrowing {
  /** Words that must all occur (in name, class, category, type or sub-type), any case. */
  search: string;
  /** '' for every category, NO_CATEGORY for entries without one. */
  category: string;
}

export function narrow_itemdb(entries: readonly ItemDbEntry[], n: ItemDbNarrowing): readonly ItemDbEntry[] {
  const words = n.search.toLowerCase().split(/\s+/).filter((w) => w !== '');
  if (!words.length && !n.category) return entries;
  const none = n.category === NO_CATEGORY;
  return entries.filter((e) => {
    if (n.category) {
      const cat = e.UI_Category ?? '';
      if (none ? cat !== '' : cat !== n.category) return false;
    }
    for (const w of words) if (!e.haystack.includes(w)) return false;
    return true;
  });
}
