// The collection page's pure steps: answers cleaned into contracts, each
// contract's progress, and contracts grouped by category.

import type { CollectionContract, CollectionItem } from '../wire';

const text = (v: unknown): string => (v === null || v === undefined ? '' : String(v));
const whole = (v: unknown): number => {
  const n = Number(v);
  return Number.isFinite(n) ? Math.trunc(n) : 0;
};

export function clean_contracts(raw: unknown): CollectionContract[] {
  if (!Array.isArray(raw)) return [];
  const out: CollectionContract[] = [];
  for (const v of raw) {
    if (!v || typeof v !== 'object') continue;
    const r = v as Record<string, unknown>;
    const key = text(r.contract_key);
    if (!key) continue;
    const items: CollectionItem[] = [];
    for (const i of Array.isArray(r.items) ? r.items : []) {
      if (!i || typeof i !== 'object') continue;
      const x = i as Record<string, unknown>;
      const type = x.item_type === 'requirement' || x.item_type === 'reputation' ? x.item_type : 'reward';
      items.push({
        item_type: type,
        class_name: x.class_name === null || x.class_name === undefined ? null : text(x.class_name),
        display_name: text(x.display_name) || text(x.class_name),
        amount: whole(x.amount),
        qty: whole(x.qty),
      });
    }
    out.push({ contract_key: key, display_name: text(r.display_name) || key, category: text(r.category), complete: r.complete === true, items });
  }
  return out;
}

export interface Progress {
  /** Requirement units held, each requirement counted at most to its amount. */
  held: number;
  needed: number;
  /** 0..1; 1 for a complete contract, 0 for one without requirements. */
  fraction: number;
  met: number;
  requirements: number;
}

export function progress_of(c: CollectionContract): Progress {
  let held = 0;
  let needed = 0;
  let met = 0;
  let requirements = 0;
  for (const i of c.items) {
    if (i.item_type !== 'requirement') continue;
    requirements += 1;
    const amount = Math.max(0, i.amount);
    needed += amount;
    held += Math.min(Math.max(0, i.qty), amount);
    if (i.qty >= i.amount) met += 1;
  }
  const fraction = c.complete ? 1 : needed > 0 ? held / needed : requirements > 0 ? met / requirements : 0;
  return { held, needed, fraction: Math.min(1, fraction), met, requirements };
}

export interface CategoryGroup {
  category: string;
  contracts: CollectionContract[];
  complete: number;
}

/** Contracts by category, in the order they came (the back end sorts). */
export function group_by_category(contracts: readonly CollectionContract[]): CategoryGroup[] {
  const groups: CategoryGroup[] = [];
  const at = new Map<string, CategoryGroup>();
  for (const c of contracts) {
    let g = at.get(c.category);
    if (!g) {
      g = { category: c.category, contracts: [], complete: 0 };
      at.set(c.category, g);
      groups.push(g);
    }
    g.contracts.push(c);
    if (c.complete) g.complete += 1;
  }
  return groups;
}
