// The blueprint library's data: the rows as the back end sends them, cleaned
// once, and the search and category filter over them.

import type { BlueprintCharacter, BlueprintFilterGroup, BlueprintOwner, BlueprintRow } from '../wire';

export interface BlueprintEntry extends BlueprintRow {
  /** Name, class, category and owners in lower case: what a search reads. */
  haystack: string;
}

const text = (v: unknown): string => (v === null || v === undefined ? '' : typeof v === 'string' ? v : String(v));
const is_record = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** Well-formed entries of an answer or push; anything without a class is dropped. */
export function clean_blueprints(rows: unknown): BlueprintEntry[] {
  if (!Array.isArray(rows)) return [];
  const out: BlueprintEntry[] = [];
  for (const r of rows) {
    if (!is_record(r)) continue;
    const class_name = text(r.class_name);
    if (!class_name) continue;
    const owners: BlueprintOwner[] = [];
    for (const o of Array.isArray(r.citizen_geids) ? r.citizen_geids : []) {
      if (is_record(o) && text(o.geid)) owners.push({ geid: text(o.geid), name: text(o.name) || text(o.geid) });
    }
    const entry = {
      name: text(r.name) || class_name,
      class_name,
      type: text(r.type),
      tags: text(r.tags),
      description: text(r.description),
      category: text(r.category),
      citizens: owners.map((o) => o.name),
      citizen_geids: owners,
      haystack: '',
    };
    entry.haystack = [entry.name, class_name, entry.category, ...entry.citizens].join('\n').toLowerCase();
    out.push(entry);
  }
  return out;
}

export interface BlueprintFilter {
  /** Words that must all occur (any case) in the name, class, category or owners. */
  search: string;
  /** A category label, or '' for all. */
  category: string;
}

export function narrow_blueprints(entries: BlueprintEntry[], f: BlueprintFilter): BlueprintEntry[] {
  const words = f.search.toLowerCase().split(/\s+/).filter((w) => w);
  return entries.filter((e) => (!f.category || e.category === f.category) && words.every((w) => e.haystack.includes(w)));
}

export function clean_filter_groups(v: unknown): BlueprintFilterGroup[] {
  const groups = is_record(v) && Array.isArray(v.categories) ? v.categories : [];
  const out: BlueprintFilterGroup[] = [];
  for (const g of groups) {
    if (!is_record(g)) continue;
    const options = (Array.isArray(g.options) ? g.options : [])
      .filter(is_record)
      .map((o) => ({ id: text(o.id), label: text(o.label), tag: text(o.tag) }))
      .filter((o) => o.tag);
    out.push({ id: text(g.id), label: text(g.label), options });
  }
  return out;
}

export function clean_characters(v: unknown): BlueprintCharacter[] {
  if (!Array.isArray(v)) return [];
  return v.filter(is_record).map((c) => ({ geid: text(c.geid), nickname: text(c.nickname) })).filter((c) => c.geid);
}
