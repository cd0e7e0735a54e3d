// The loadout editor's pure steps: the layout answer cleaned into nodes, a
// swapped housing's child ports turned into slots, and the changes a save
// sends (only the slots whose choice differs from what they hold).

export interface SlotOption {
  value: string;
  label: string;
  badge?: string;
  location?: string;
}

export interface ChildPort {
  name: string;
  types: unknown[];
  min_size: number | null;
  max_size: number | null;
  required_port_tags: string[];
  uneditable: boolean;
  default_class: string;
}

export interface MountRecord {
  componentType: string;
  componentSubtype: string;
  childPorts: ChildPort[];
}

export interface LayoutNode {
  kind: 'dropdown' | 'fixed';
  hardpointPath: string;
  label: string;
  isMount: boolean;
  dynamicChildren: boolean;
  subtitle: string;
  icon: string;
  options: SlotOption[];
  baseline: string;
  value: string;
  mountData: Record<string, MountRecord>;
  children: LayoutNode[];
}

export interface Section {
  key: string;
  label: string;
  rows: LayoutNode[];
}

export interface Layout {
  className: string;
  displayName: string;
  image: string;
  paint: LayoutNode | null;
  flightBlade: LayoutNode | null;
  sections: Section[];
}

export interface Selection {
  source: string;
  className: string;
  location: string | null;
}

export interface Change {
  hardpointPath: string;
  old: Selection | null;
  new: Selection | null;
}

const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');
const rec = (v: unknown): Record<string, unknown> => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {});
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
const size = (v: unknown): number | null => (typeof v === 'number' && Number.isInteger(v) ? v : null);

function clean_option(v: unknown): SlotOption | null {
  const o = rec(v);
  if (typeof o.value !== 'string') return null;
  const out: SlotOption = { value: o.value, label: text(o.label) || o.value };
  if (typeof o.badge === 'string') out.badge = o.badge;
  if (typeof o.location === 'string') out.location = o.location;
  return out;
}

function clean_port(v: unknown): ChildPort {
  const p = rec(v);
  return {
    name: text(p.name),
    types: list(p.types),
    min_size: size(p.min_size),
    max_size: size(p.max_size),
    required_port_tags: list(p.required_port_tags).filter((t): t is string => typeof t === 'string'),
    uneditable: p.uneditable === true,
    default_class: text(p.default_class).trim(),
  };
}

export function clean_node(v: unknown): LayoutNode | null {
  const n = rec(v);
  if (typeof n.hardpointPath !== 'string') return null;
  const mounts: Record<string, MountRecord> = {};
  for (const [cls, m] of Object.entries(rec(n.mountData))) {
    const r = rec(m);
    mounts[cls] = { componentType: text(r.componentType), componentSubtype: text(r.componentSubtype), childPorts: list(r.childPorts).map(clean_port) };
  }
  return {
    kind: n.kind === 'dropdown' ? 'dropdown' : 'fixed',
    hardpointPath: n.hardpointPath,
    label: text(n.label),
    isMount: n.isMount === true,
    dynamicChildren: n.dynamicChildren === true,
    subtitle: text(n.subtitle),
    icon: text(n.icon),
    options: list(n.options).map(clean_option).filter((o): o is SlotOption => o !== null),
    baseline: typeof n.baseline === 'string' ? n.baseline : 'none',
    value: text(n.value),
    mountData: mounts,
    children: list(n.children).map(clean_node).filter((c): c is LayoutNode => c !== null),
  };
}

/** The layout answer, or its error text. */
export function clean_layout(v: unknown): Layout | { error: string } {
  const r = rec(v);
  if (typeof r.error === 'string') return { error: r.error };
  if (!Array.isArray(r.sections)) return { error: 'The ship layout could not be read.' };
  return {
    className: text(r.className),
    displayName: text(r.displayName) || text(r.className),
    image: text(r.image),
    paint: clean_node(r.paint),
    flightBlade: clean_node(r.flightBlade),
    sections: r.sections.map((s) => {
      const x = rec(s);
      return { key: text(x.key), label: text(x.label), rows: list(x.rows).map(clean_node).filter((c): c is LayoutNode => c !== null) };
    }),
  };
}

/** A selection value's record; null for "none" or a text that is not one. */
export function parse_selection(value: string): Selection | null {
  if (value === 'none') return null;
  try {
    const r = rec(JSON.parse(value));
    if (typeof r.source !== 'string' || typeof r.className !== 'string') return null;
    return { source: r.source, className: r.className, location: typeof r.location === 'string' ? r.location : null };
  } catch {
    return null;
  }
}

/** The selected housing's class, when a choice names one. */
export function chosen_class(value: string): string {
  return parse_selection(value)?.className ?? '';
}

/** The label an option shows: where an owned unit is. */
export function option_text(o: SlotOption): string {
  if (o.badge === 'inv') return `${o.label} — in ${o.location ?? ''}`;
  if (o.badge === 'ship') return `${o.label} — on ${o.location ?? ''}`;
  if (o.value.startsWith('{"source": "current"')) return `${o.label} (fitted)`;
  return o.label;
}

/** The synthetic path of a housing's child port, as the back end keys it. */
export function child_path(parent: string, port: ChildPort): string {
  return `${parent}::child::${port.name}`;
}

/** A swapped housing's fixed ports as nodes; dropdown ports get their options later. */
export function port_node(parent: string, port: ChildPort, options: SlotOption[] | null): LayoutNode {
  const base: LayoutNode = {
    kind: port.uneditable ? 'fixed' : 'dropdown',
    hardpointPath: child_path(parent, port),
    label: port_label(port),
    isMount: false,
    dynamicChildren: false,
    subtitle: '',
    icon: '',
    options: options ?? [{ value: 'none', label: '— NONE —' }],
    baseline: 'none',
    value: port.uneditable ? port.default_class || '— NONE —' : '',
    mountData: {},
    children: [],
  };
  return base;
}

function port_label(port: ChildPort): string {
  const mining = port.types.some((t) => rec(t).type === 'MiningModifier');
  if (mining) {
    const digits = /(\d+)$/.exec(port.name);
    return digits ? `Mining Module ${digits[1]}` : 'Mining Module';
  }
  const words = port.name.split('hardpoint_').join('').replace(/_/g, ' ').trim();
  return words.replace(/[A-Za-z]+/g, (w) => w[0].toUpperCase() + w.slice(1).toLowerCase());
}

/** Every node of the layout with its current children (a swapped housing's replace its own). */
export function visible_nodes(layout: Layout, swapped: Record<string, LayoutNode[]>): LayoutNode[] {
  const out: LayoutNode[] = [];
  const walk = (n: LayoutNode) => {
    out.push(n);
    for (const c of swapped[n.hardpointPath] ?? n.children) walk(c);
  };
  if (layout.paint) walk(layout.paint);
  if (layout.flightBlade) walk(layout.flightBlade);
  for (const s of layout.sections) for (const r of s.rows) walk(r);
  return out;
}

/**
 * The slots a swapped housing takes away: every filled dropdown below it in
 * the loaded tree, emptied, so their units leave the ship with the housing
 * instead of staying mounted on a slot the window no longer shows.
 */
export function displaced_by_swaps(layout: Layout, swapped: Record<string, LayoutNode[]>): Change[] {
  const out: Change[] = [];
  const below = (n: LayoutNode) => {
    for (const c of n.children) {
      if (c.kind === 'dropdown' && c.baseline !== 'none') out.push({ hardpointPath: c.hardpointPath, old: parse_selection(c.baseline), new: null });
      below(c);
    }
  };
  const walk = (n: LayoutNode) => {
    if (swapped[n.hardpointPath]) below(n);
    else n.children.forEach(walk);
  };
  if (layout.paint) walk(layout.paint);
  if (layout.flightBlade) walk(layout.flightBlade);
  for (const s of layout.sections) s.rows.forEach(walk);
  return out;
}

/** The changes of a save: each shown dropdown whose choice is not its baseline. */
export function changes_of(nodes: LayoutNode[], choices: Record<string, string>): Change[] {
  const out: Change[] = [];
  for (const n of nodes) {
    if (n.kind !== 'dropdown') continue;
    const chosen = choices[n.hardpointPath];
    if (chosen === undefined || chosen === n.baseline) continue;
    out.push({ hardpointPath: n.hardpointPath, old: parse_selection(n.baseline), new: parse_selection(chosen) });
  }
  return out;
}
