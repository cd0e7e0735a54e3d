// Collection: every collector contract by category, each with its rewards,
// its requirements as held / needed and a progress bar; complete contracts
// are marked. Narrowed to one character and to chosen categories; read
// again when the ledger's item table changes, since holdings may have.

import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { call, call_or } from '../api';
import { inventory_data } from '../state';
import { use_store } from '../store';
import type { CollectionCharacter, CollectionContract } from '../wire';
import { clean_contracts, group_by_category, progress_of } from './collection_model';
import '../styles/inventory.css';
import '../styles/views.css';

function Contract(props: { contract: CollectionContract }) {
  const c = props.contract;
  const p = progress_of(c);
  const rewards = c.items.filter((i) => i.item_type !== 'requirement');
  const needs = c.items.filter((i) => i.item_type === 'requirement');
  const percent = Math.round(p.fraction * 100);
  return (
    <article class={'col-card' + (c.complete ? ' col-complete' : '')} data-key={c.contract_key} data-complete={String(c.complete)}>
      <header class="col-head">
        <h4>{c.display_name}</h4>
        {c.complete && <span class="col-badge">Complete</span>}
      </header>
      <div class="col-bar" role="progressbar" aria-label={c.display_name + ' progress'} aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
        <span class="col-bar-fill" style={{ width: percent + '%' }} />
      </div>
      <p class="col-summary muted">
        {p.requirements ? `${p.met} of ${p.requirements} requirements met · ${percent}%` : 'No requirements listed'}
      </p>
      {needs.length > 0 && (
        <ul class="col-needs">
          {needs.map((i) => (
            <li key={'n' + i.class_name} class={i.qty >= i.amount ? 'col-met' : 'col-short'} data-class={i.class_name ?? ''}>
              <span class="col-name" title={i.class_name ?? ''}>
                {i.display_name}
              </span>
              <span class="col-qty">
                {i.qty} / {i.amount}
              </span>
            </li>
          ))}
        </ul>
      )}
      {rewards.length > 0 && (
        <p class="col-rewards">
          <span class="muted">Rewards: </span>
          {rewards.map((i) => (i.amount > 1 || i.item_type === 'reputation' ? `${i.amount} × ${i.display_name}` : i.display_name)).join(', ')}
        </p>
      )}
    </article>
  );
}

export function CollectionView() {
  const [contracts, set_contracts] = useState<CollectionContract[] | null>(null);
  const [categories, set_categories] = useState<string[]>([]);
  const [characters, set_characters] = useState<CollectionCharacter[]>([]);
  const [geid, set_geid] = useState('');
  const [chosen, set_chosen] = useState<Set<string>>(() => new Set());
  const [error, set_error] = useState('');
  const items = use_store(inventory_data);
  const asked = useRef(0);

  useEffect(() => {
    void call_or<string[]>([], 'get_collection_categories').then((r) => set_categories(Array.isArray(r) ? r.map(String) : []));
    void call_or<CollectionCharacter[]>([], 'get_characters_collection').then((r) =>
      set_characters(Array.isArray(r) ? r.filter((c) => c && c.geid).map((c) => ({ geid: String(c.geid), nickname: c.nickname ?? null })) : []),
    );
  }, []);

  useEffect(() => {
    // Only the latest request's answer is shown.
    const ticket = ++asked.current;
    const list = [...chosen];
    void call<unknown>('get_collection_data', geid || null, list.length ? list : null)
      .then((r) => {
        if (ticket !== asked.current) return;
        set_contracts(clean_contracts(r));
        set_error('');
      })
      .catch((e: unknown) => {
        if (ticket === asked.current) set_error(e instanceof Error ? e.message : String(e));
      });
  }, [geid, chosen, items]);

  const groups = useMemo(() => group_by_category(contracts ?? []), [contracts]);
  const done = useMemo(() => (contracts ?? []).filter((c) => c.complete).length, [contracts]);
  const toggle = (cat: string) =>
    set_chosen((s) => {
      const n = new Set(s);
      if (n.has(cat)) n.delete(cat);
      else n.add(cat);
      return n;
    });

  return (
    <div class="col">
      <div class="inv-toolbar">
        <h2 class="inv-title">Collection</h2>
        <select id="collection-citizen" class="inv-select" aria-label="Character" value={geid} onChange={(e) => set_geid((e.target as HTMLSelectElement).value)}>
          <option value="">All characters</option>
          {characters.map((c) => (
            <option key={c.geid} value={c.geid}>
              {c.nickname || 'Citizen (' + c.geid.slice(-4) + ')'}
            </option>
          ))}
        </select>
        <div class="col-cats" role="group" aria-label="Categories" id="collection-categories">
          {categories.map((cat) => (
            <button key={cat} type="button" class={'inv-chip col-cat' + (chosen.has(cat) ? ' col-cat-on' : '')} aria-pressed={chosen.has(cat)} onClick={() => toggle(cat)}>
              {cat}
            </button>
          ))}
        </div>
        <span class="inv-count" id="collection-count">
          {contracts ? `${done} of ${contracts.length} contracts complete` : ''}
        </span>
      </div>
      {error && (
        <p class="inv-status status-error" role="alert" id="collection-error">
          The contracts could not be read: {error}
        </p>
      )}
      <div class="col-groups" id="collection-groups">
        {contracts === null ? (
          <p class="muted">Loading…</p>
        ) : groups.length === 0 ? (
          <p class="muted" id="collection-empty">
            No contract matches.
          </p>
        ) : (
          groups.map((g) => (
            <section key={g.category} class="col-group" data-category={g.category}>
              <h3>
                {g.category || 'Other'} <span class="muted">{g.complete} / {g.contracts.length} complete</span>
              </h3>
              <div class="col-grid">
                {g.contracts.map((c) => (
                  <Contract key={c.contract_key} contract={c} />
                ))}
              </div>
            </section>
          ))
        )}
      </div>
    </div>
  );
}
