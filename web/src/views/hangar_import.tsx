// HangarLink import: the player's pledge export brought in as hangar ships
// or paints of one character. The export comes from the system's file
// dialog (a path the back end reads), or from the page's own file input or a
// drop on the dialog (its text, since a page cannot hand over a path). The
// preview lists every matched title with its score; an uncertain match is
// marked with its runner-up, and any row can be given another class or left
// out before Commit sends the corrected list.

import { Fragment } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { call } from '../api';
import { commit_summary, confirmed_list, correct, operations, review_from_preview, take_alternative } from './hangar_import_model';
import type { Kind, Mode, Review, ReviewRow } from './hangar_import_model';
import '../styles/hangar_import.css';

interface Citizen {
  geid: string;
  nickname: string;
}
interface Hit {
  ClassName: string;
  DisplayName: string;
}
// Where the export came from: a path for the back end, or the file's text.
type Source = { path: string } | { name: string; text: string };

const MAX_TEXT = 16 * 1024 * 1024;

function Picker({ kind, onPick, onClose }: { kind: Kind; onPick: (h: Hit | null) => void; onClose: () => void }) {
  const [query, set_query] = useState('');
  const [hits, set_hits] = useState<Hit[]>([]);
  useEffect(() => {
    let gone = false;
    const t = setTimeout(() => {
      call<Hit[]>(operations(kind).search, query)
        .then((h) => !gone && set_hits(Array.isArray(h) ? h : []))
        .catch(() => !gone && set_hits([]));
    }, 120);
    return () => {
      gone = true;
      clearTimeout(t);
    };
  }, [query, kind]);
  return (
    <div class="hi-picker" role="dialog" aria-label={kind === 'ships' ? 'Pick a ship' : 'Pick a paint'}>
      <input
        class="hi-input hi-picker-search"
        type="search"
        autoFocus
        placeholder={kind === 'ships' ? 'Search ships…' : 'Search paints…'}
        aria-label="Search the catalogue"
        value={query}
        onInput={(e) => set_query((e.target as HTMLInputElement).value)}
        onKeyDown={(e) => e.key === 'Escape' && onClose()}
      />
      <ul class="hi-picker-list">
        {hits.map((h) => (
          <li key={h.ClassName}>
            <button type="button" class="hi-pick" data-class={h.ClassName} onClick={() => onPick(h)}>
              {h.DisplayName || h.ClassName} <span class="muted">{h.ClassName}</span>
            </button>
          </li>
        ))}
        {!hits.length && <li class="muted">Nothing found.</li>}
      </ul>
      <button type="button" class="hi-btn" data-act="skip" onClick={() => onPick(null)}>
        Leave this title out
      </button>
      <button type="button" class="hi-btn" onClick={onClose}>
        Cancel
      </button>
    </div>
  );
}

export function HangarImport({ onClose, onDone }: { onClose: () => void; onDone: () => void }) {
  const [citizens, set_citizens] = useState<Citizen[]>([]);
  const [geid, set_geid] = useState('');
  const [kind, set_kind] = useState<Kind>('ships');
  const [mode, set_mode] = useState<Mode>('refresh');
  const [source, set_source] = useState<Source | null>(null);
  const [review, set_review] = useState<Review | null>(null);
  const [picking, set_picking] = useState(-1);
  const [busy, set_busy] = useState(false);
  const [status, set_status] = useState<{ ok: boolean; text: string } | null>(null);
  const [dragging, set_dragging] = useState(false);

  useEffect(() => {
    call<Citizen[]>('get_citizens_for_dropdown')
      .then((c) => {
        const list = Array.isArray(c) ? c : [];
        set_citizens(list);
        if (list.length === 1) set_geid(String(list[0].geid));
      })
      .catch(() => {});
  }, []);

  // A new source, character, kind or mode means a new preview.
  useEffect(() => {
    if (!source || !geid) return;
    let gone = false;
    const ops = operations(kind);
    set_busy(true);
    set_status(null);
    const answer = 'path' in source ? call(ops.by_path, geid, source.path, mode) : call(ops.by_text, geid, source.text, mode);
    answer
      .then((a) => !gone && set_review(review_from_preview(a, mode)))
      .catch((e: unknown) => !gone && set_review({ rows: [], to_remove_count: 0, error: e instanceof Error ? e.message : String(e) }))
      .finally(() => !gone && set_busy(false));
    return () => {
      gone = true;
    };
  }, [source, geid, kind, mode]);

  const read_file = (file: File | undefined | null) => {
    if (!file) return;
    if (file.size > MAX_TEXT) {
      set_review({ rows: [], to_remove_count: 0, error: 'Could not read file: the file is larger than 16 MB; a HangarLink export is far smaller' });
      return;
    }
    file
      .text()
      .then((text) => set_source({ name: file.name, text }))
      .catch((e: unknown) => set_review({ rows: [], to_remove_count: 0, error: `Could not read file: ${e instanceof Error ? e.message : String(e)}` }));
  };
  const browse = async () => {
    try {
      const path = await call<string>('browse_for_json');
      if (path) set_source({ path });
    } catch (e) {
      set_status({ ok: false, text: e instanceof Error ? e.message : String(e) });
    }
  };
  const update_row = (i: number, row: ReviewRow) => {
    if (!review) return;
    const rows = review.rows.slice();
    rows[i] = row;
    set_review({ ...review, rows });
  };
  const commit = async () => {
    if (!review || !source) return;
    set_busy(true);
    try {
      const path = 'path' in source ? source.path : '';
      const answer = await call(operations(kind).commit, geid, path, mode, confirmed_list(review.rows, kind));
      const s = commit_summary(answer, kind);
      set_status(s);
      if (s.ok) {
        set_review(null);
        set_source(null);
        onDone();
      }
    } catch (e) {
      set_status({ ok: false, text: e instanceof Error ? e.message : String(e) });
    } finally {
      set_busy(false);
    }
  };

  const source_name = source ? ('path' in source ? source.path : source.name) : '';
  const matched = review ? review.rows.filter((r) => r.class_name).length : 0;
  const columns = 4 + (kind === 'paints' ? 1 : 0) + (mode === 'refresh' ? 1 : 0);

  return (
    <div class="modal-overlay" id="hangar-import">
      <div
        class={`modal-box hi-box${dragging ? ' hi-dragging' : ''}`}
        role="dialog"
        aria-label="Import from HangarLink"
        onDragOver={(e) => {
          e.preventDefault();
          set_dragging(true);
        }}
        onDragLeave={() => set_dragging(false)}
        onDrop={(e) => {
          e.preventDefault();
          set_dragging(false);
          read_file(e.dataTransfer?.files?.[0]);
        }}
      >
        <div class="modal-header">
          <h2>Import from HangarLink</h2>
        </div>
        <div class="hi-controls">
          <select id="hi-citizen" class="hi-input" aria-label="Character" value={geid} onChange={(e) => set_geid((e.target as HTMLSelectElement).value)}>
            <option value="">Character…</option>
            {citizens.map((c) => (
              <option key={c.geid} value={String(c.geid)}>
                {c.nickname || c.geid}
              </option>
            ))}
          </select>
          <div class="hi-toggle" role="radiogroup" aria-label="What to import">
            {(['ships', 'paints'] as Kind[]).map((k) => (
              <label key={k}>
                <input type="radio" name="hi-kind" value={k} checked={kind === k} onChange={() => set_kind(k)} /> {k === 'ships' ? 'Ships' : 'Paints'}
              </label>
            ))}
          </div>
          <div class="hi-toggle" role="radiogroup" aria-label="Mode">
            <label title="Add what is new, remove what is gone, keep the rest">
              <input type="radio" name="hi-mode" value="refresh" checked={mode === 'refresh'} onChange={() => set_mode('refresh')} /> Refresh
            </label>
            <label title="Replace every hangar entry of this character">
              <input type="radio" name="hi-mode" value="clean" checked={mode === 'clean'} onChange={() => set_mode('clean')} /> Clean
            </label>
          </div>
        </div>
        <div class="hi-source">
          <button type="button" id="hi-browse" class="hi-btn" onClick={() => void browse()}>
            Browse…
          </button>
          <label class="hi-btn hi-file">
            Choose file
            <input id="hi-file" type="file" accept=".json,application/json" onChange={(e) => read_file((e.target as HTMLInputElement).files?.[0])} />
          </label>
          <span class="muted">or drop the export here</span>
          {source_name && (
            <span id="hi-source-name" class="hi-source-name" title={source_name}>
              {source_name}
            </span>
          )}
        </div>
        {!geid && source && <p class="muted">Choose the character to import for.</p>}
        {busy && <p class="muted">Working…</p>}
        {review?.error && (
          <p id="hi-error" class="status-error" role="alert">
            {review.error}
          </p>
        )}
        {review && !review.error && (
          <>
            <p id="hi-summary" class="hi-summary">
              {review.rows.length} title(s), {matched} matched.{' '}
              {review.to_remove_count > 0 && <strong>{review.to_remove_count} hangar entr{review.to_remove_count === 1 ? 'y' : 'ies'} will be removed.</strong>}
            </p>
            <div class="hi-table-wrap">
              <table id="hi-table" class="hi-table">
                <thead>
                  <tr>
                    <th>Title</th>
                    {kind === 'paints' && <th>Ship</th>}
                    <th>Match</th>
                    <th>Score</th>
                    {mode === 'refresh' && <th>Hangar</th>}
                    <th />
                  </tr>
                </thead>
                <tbody>
                  {review.rows.map((r, i) => (
                    <Fragment key={i}>
                    <tr data-row={i} class={`${r.ambiguous ? 'hi-ambiguous' : ''}${!r.class_name ? ' hi-unmatched' : ''}`}>
                      <td>{r.title}</td>
                      {kind === 'paints' && <td>{r.ship_query}</td>}
                      <td class="hi-match">
                        {r.class_name ? (
                          <>
                            {r.display_name} <span class="muted">{r.class_name}</span>
                          </>
                        ) : (
                          <em class="muted">no match: left out</em>
                        )}
                        {r.ambiguous && r.alt_class && (
                          <div class="hi-alt">
                            Uncertain; or{' '}
                            <button type="button" class="hi-link" data-act="alt" onClick={() => update_row(i, take_alternative(r))}>
                              {r.alt_display_name || r.alt_class}
                            </button>{' '}
                            {r.alt_display_name && <span class="muted">{r.alt_class}</span>}
                          </div>
                        )}
                      </td>
                      <td class="hi-score">{r.corrected ? 'set' : r.score.toFixed(1)}</td>
                      {mode === 'refresh' && <td>{r.class_name ? (r.in_hangar ? 'kept' : 'new') : ''}</td>}
                      <td class="hi-actions">
                        <button type="button" class="hi-btn" data-act="change" onClick={() => set_picking(picking === i ? -1 : i)}>
                          Change
                        </button>
                      </td>
                    </tr>
                    {picking === i && (
                      // A row of its own under the title, so the scrolling table never clips it.
                      <tr class="hi-picker-row">
                        <td colSpan={columns}>
                          <Picker
                            kind={kind}
                            onClose={() => set_picking(-1)}
                            onPick={(h) => {
                              update_row(i, correct(r, h ? h.ClassName : null, h ? h.DisplayName : ''));
                              set_picking(-1);
                            }}
                          />
                        </td>
                      </tr>
                    )}
                    </Fragment>
                  ))}
                </tbody>
              </table>
            </div>
          </>
        )}
        {status && (
          <p id="hi-status" class={status.ok ? 'hi-ok' : 'status-error'} role="status">
            {status.text}
          </p>
        )}
        <div class="hi-footer">
          <button type="button" id="hi-commit" class="hi-btn hi-primary" disabled={busy || !review || !!review.error || !geid} onClick={() => void commit()}>
            Commit
          </button>
          <button type="button" id="hi-close" class="hi-btn" onClick={onClose}>
            Close
          </button>
        </div>
      </div>
    </div>
  );
}
