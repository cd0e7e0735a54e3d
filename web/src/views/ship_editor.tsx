// The loadout editor of one ship: its hardpoints by section as a tree, each
// editable slot a dropdown of what could go there (nothing, the fitted unit,
// the character's units elsewhere, fresh catalogue picks), fixed slots as
// text. A housing whose children depend on it shows the new housing's ports
// as soon as it is swapped. Save sends only the changed slots, shows the
// back end's error text as it is, and reads the tree again.

import { useEffect, useMemo, useState } from 'preact/hooks';
import { call } from '../api';
import {
  changes_of,
  chosen_class,
  clean_layout,
  clean_node,
  displaced_by_swaps,
  option_text,
  port_node,
  visible_nodes,
} from './ship_editor_model';
import type { Layout, LayoutNode, SlotOption } from './ship_editor_model';
import '../styles/ship_editor.css';

export interface EditedShip {
  geid: string;
  className: string;
  shipName: string;
  displayName: string;
}

interface Props {
  ship: EditedShip;
  on_close: () => void;
}

export function ShipEditor({ ship, on_close }: Props) {
  const [layout, set_layout] = useState<Layout | null>(null);
  const [error, set_error] = useState('');
  const [save_error, set_save_error] = useState('');
  const [saved, set_saved] = useState('');
  const [choices, set_choices] = useState<Record<string, string>>({});
  const [swapped, set_swapped] = useState<Record<string, LayoutNode[]>>({});
  const [reload, set_reload] = useState(0);
  const [busy, set_busy] = useState(false);

  useEffect(() => {
    let gone = false;
    set_layout(null);
    call<unknown>('get_ship_hardpoint_layout', ship.className, ship.geid, ship.shipName)
      .then((r) => {
        if (gone) return;
        const l = clean_layout(r);
        if ('error' in l) {
          set_error(l.error);
          return;
        }
        set_error('');
        set_layout(l);
        set_choices({});
        set_swapped({});
      })
      .catch((e: unknown) => !gone && set_error(e instanceof Error ? e.message : String(e)));
    return () => {
      gone = true;
    };
  }, [ship.className, ship.geid, ship.shipName, reload]);

  const nodes = useMemo(() => (layout ? visible_nodes(layout, swapped) : []), [layout, swapped]);
  const changes = useMemo(
    () => (layout ? [...changes_of(nodes, choices), ...displaced_by_swaps(layout, swapped)] : []),
    [layout, nodes, choices, swapped],
  );

  // A housing swapped for another with other ports: its children are the
  // new housing's ports, each asking the back end for its own options.
  const swap_housing = async (node: LayoutNode, value: string) => {
    const cls = chosen_class(value);
    const baseline_cls = chosen_class(node.baseline);
    const mount = node.mountData[cls];
    if (!cls || cls === baseline_cls || !mount) {
      const { [node.hardpointPath]: _, ...rest } = swapped;
      set_swapped(rest);
      return;
    }
    const kids = await Promise.all(
      mount.childPorts.map(async (port) => {
        if (port.uneditable) return port_node(node.hardpointPath, port, null);
        const options = await call<unknown[]>(
          'get_component_options',
          JSON.stringify(port.types),
          port.min_size,
          port.max_size,
          port.required_port_tags[0] ?? '',
          ship.geid,
          ship.shipName,
          null,
        ).catch(() => []);
        const cleaned = clean_node({ hardpointPath: 'x', options })?.options ?? [];
        return port_node(node.hardpointPath, port, cleaned.length ? cleaned : null);
      }),
    );
    set_swapped((s) => ({ ...s, [node.hardpointPath]: kids }));
  };

  const choose = (node: LayoutNode, value: string) => {
    set_choices((c) => ({ ...c, [node.hardpointPath]: value }));
    set_saved('');
    if (node.dynamicChildren) void swap_housing(node, value);
  };

  const save = async () => {
    set_busy(true);
    set_save_error('');
    try {
      const r = await call<{ success?: boolean; error?: string }>('save_ship_loadout', ship.shipName, ship.geid, ship.className, changes);
      if (r && r.success) {
        set_saved(`Saved ${changes.length} change(s).`);
        set_reload((n) => n + 1);
      } else {
        set_save_error(r?.error || 'The loadout was not saved.');
      }
    } catch (e) {
      set_save_error(e instanceof Error ? e.message : String(e));
    } finally {
      set_busy(false);
    }
  };

  const slot = (node: LayoutNode, depth: number) => {
    const kids = swapped[node.hardpointPath] ?? node.children;
    const chosen = choices[node.hardpointPath] ?? node.baseline;
    return (
      <li key={node.hardpointPath} class="se-slot" data-path={node.hardpointPath} data-depth={depth}>
        <div class="se-row">
          {node.icon && <span class="se-icon" data-icon={node.icon} aria-hidden="true" />}
          <span class="se-label">
            {node.label}
            {node.subtitle && <small class="se-subtitle">{node.subtitle}</small>}
          </span>
          {node.kind === 'dropdown' ? (
            <select
              class={`se-select${chosen !== node.baseline ? ' se-changed' : ''}`}
              aria-label={node.label}
              value={chosen}
              onChange={(e) => choose(node, (e.target as HTMLSelectElement).value)}
            >
              {node.options.map((o: SlotOption) => (
                <option key={o.value} value={o.value}>
                  {option_text(o)}
                </option>
              ))}
            </select>
          ) : (
            <span class="se-fixed">{node.value}</span>
          )}
        </div>
        {kids.length > 0 && <ul class="se-children">{kids.map((k) => slot(k, depth + 1))}</ul>}
      </li>
    );
  };

  return (
    <section class="ship-editor" id="ship-editor" aria-label={`Loadout of ${ship.shipName}`}>
      <div class="se-head">
        <h3 class="se-title">
          {ship.shipName} <small>{layout?.displayName ?? ship.displayName}</small>
        </h3>
        <button id="se-save" class="ships-btn" disabled={busy || changes.length === 0} onClick={() => void save()}>
          Save{changes.length ? ` (${changes.length})` : ''}
        </button>
        <button id="se-close" class="ships-btn" onClick={on_close}>
          Close
        </button>
        {saved && (
          <span id="se-saved" class="muted" role="status">
            {saved}
          </span>
        )}
      </div>
      {error && (
        <p id="se-error" class="status-error" role="alert">
          {error}
        </p>
      )}
      {save_error && (
        <p id="se-save-error" class="status-error" role="alert">
          {save_error}
        </p>
      )}
      {layout && (
        <>
          {layout.image && <img class="se-image" src={`graphic/${layout.image}`} alt="" />}
          {(layout.paint || layout.flightBlade) && (
            <ul class="se-top">
              {layout.paint && slot(layout.paint, 0)}
              {layout.flightBlade && slot(layout.flightBlade, 0)}
            </ul>
          )}
          <div class="se-sections">
            {layout.sections.map((s) => (
              <div key={s.key} class="se-section" data-section={s.key}>
                <h4 class="se-section-title">{s.label}</h4>
                <ul class="se-tree">{s.rows.map((r) => slot(r, 0))}</ul>
              </div>
            ))}
          </div>
        </>
      )}
      {!layout && !error && <p class="muted">Loading the loadout…</p>}
    </section>
  );
}
