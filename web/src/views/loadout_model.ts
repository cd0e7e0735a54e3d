// The character page's pure steps: the record cleaned, where each slot sits
// on the figure, and the figure's proportions for a gender and body model.

import type { LoadoutRecord, LoadoutSlot, SlotState } from '../wire';

const text = (v: unknown): string => (v === null || v === undefined ? '' : String(v));

export function clean_record(raw: unknown): LoadoutRecord | null {
  if (!raw || typeof raw !== 'object') return null;
  const r = raw as Record<string, unknown>;
  const slots: Record<string, LoadoutSlot> = {};
  if (r.slots && typeof r.slots === 'object' && !Array.isArray(r.slots)) {
    for (const [k, v] of Object.entries(r.slots as Record<string, unknown>)) {
      if (!v || typeof v !== 'object') continue;
      const s = v as Record<string, unknown>;
      const state: SlotState = s.state === 'active' || s.state === 'locked' ? s.state : 'empty';
      slots[k] = {
        state,
        name: text(s.name),
        description: text(s.description),
        icon: text(s.icon),
        ...(s.db_path !== undefined ? { db_path: text(s.db_path) } : {}),
      };
    }
  }
  return {
    type: r.type === 'clothing' ? 'clothing' : 'armor',
    slots,
    model: typeof r.model === 'string' && r.model ? r.model : null,
    gender: text(r.gender) || 'M',
  };
}

/** One slot's place on the figure: the marker and the body point it names. */
export interface SlotPlace {
  id: string;
  label: string;
  x: number;
  y: number;
  /** The body point the leader line runs to; none for the rows of small gear. */
  anchor?: [number, number];
  /** For an attachment: its weapon's slot. */
  parent?: string;
}

// The figure is drawn in a 480 x 600 box, centred on x = 240; markers sit in
// two columns beside it, attachments in a row under their weapon.
const L = 20;
const R = 392;
const ATT_W = 24;

function attachments(parent: string, ids: [string, string][], px: number, py: number): SlotPlace[] {
  return ids.map(([id, label], i) => ({ id, label, x: px + i * (ATT_W + 4), y: py + 34, parent }));
}

const row = (ids: [string, string][], y: number, x0 = L): SlotPlace[] => ids.map(([id, label], i) => ({ id, label, x: x0 + i * 38, y }));

const ARMOUR: SlotPlace[] = [
  { id: 'A', label: 'Helmet', x: L, y: 30, anchor: [240, 62] },
  { id: 'AA', label: 'Eyewear', x: R, y: 30, anchor: [252, 64] },
  { id: 'D', label: 'Backpack', x: L, y: 100, anchor: [205, 150] },
  { id: 'C', label: 'Core', x: R, y: 100, anchor: [240, 170] },
  { id: 'E', label: 'Arms', x: L, y: 170, anchor: [165, 200] },
  { id: 'J1', label: 'Primary', x: R, y: 170, anchor: [270, 140] },
  ...attachments('J1', [['J2', 'Barrel'], ['J3', 'Optics'], ['J4', 'Underbarrel']], R, 170),
  { id: 'S1', label: 'Gadget', x: L, y: 240, anchor: [225, 250] },
  { id: 'K1', label: 'Secondary', x: R, y: 240, anchor: [262, 200] },
  ...attachments('K1', [['K2', 'Barrel'], ['K3', 'Optics'], ['K4', 'Underbarrel']], R, 240),
  { id: 'B', label: 'Undersuit', x: L, y: 310, anchor: [222, 300] },
  { id: 'G1', label: 'Sidearm', x: R, y: 310, anchor: [282, 320] },
  ...attachments('G1', [['G2', 'Barrel'], ['G3', 'Optics'], ['G4', 'Underbarrel']], R, 310),
  { id: 'P1', label: 'Utility 1', x: L, y: 380, anchor: [208, 340] },
  ...attachments('P1', [['P2', 'Module']], L, 380),
  { id: 'H1', label: 'Utility 2', x: R, y: 380, anchor: [262, 360] },
  ...attachments('H1', [['H2', 'Module']], R, 380),
  { id: 'F', label: 'Legs', x: L, y: 450, anchor: [220, 440] },
  ...row([1, 2, 3, 4, 5, 6, 7, 8].map((i) => ['R' + i, 'Mag ' + i] as [string, string]), 530),
  ...row(
    [['L1', 'Grenade 1'], ['L2', 'Grenade 2'], ['L3', 'Grenade 3'], ['L4', 'Grenade 4'], ['M1', 'MedPen 1'], ['N1', 'OxyPen 1'], ['M2', 'MedPen 2'], ['N2', 'OxyPen 2']],
    566,
  ),
];

const CLOTHING: SlotPlace[] = [
  { id: 'cA', label: 'Hat', x: L, y: 30, anchor: [240, 40] },
  { id: 'cB', label: 'Eyewear', x: R, y: 30, anchor: [252, 64] },
  { id: 'cD', label: 'Jacket', x: L, y: 120, anchor: [212, 160] },
  { id: 'cE', label: 'Shirt', x: R, y: 120, anchor: [262, 180] },
  { id: 'cC', label: 'Gloves', x: L, y: 210, anchor: [150, 300] },
  { id: 'cH', label: 'Sidearm', x: R, y: 210, anchor: [282, 320] },
  ...attachments('cH', [['cH2', 'Barrel'], ['cH3', 'Optics'], ['cH4', 'Underbarrel']], R, 210),
  { id: 'cF', label: 'Legs', x: L, y: 330, anchor: [222, 420] },
  { id: 'cG', label: 'Utility', x: R, y: 330, anchor: [262, 350] },
  ...attachments('cG', [['cG2', 'Module']], R, 330),
  { id: 'cI', label: 'Feet', x: L, y: 450, anchor: [222, 560] },
];

export function slot_places(type: LoadoutRecord['type']): readonly SlotPlace[] {
  return type === 'clothing' ? CLOTHING : ARMOUR;
}

/** A slot as the figure shows it: a main slot without an item reads as empty. */
export function slot_state(record: LoadoutRecord, id: string): SlotState {
  return record.slots[id]?.state ?? 'empty';
}

/** The figure's half-widths and bulk for a gender and body model. */
export interface Figure {
  shoulder: number;
  hip: number;
  bulk: number;
  helmet: boolean;
}

const BULK: Record<string, number> = {
  light: 4,
  medium: 9,
  heavy: 14,
  superheavy: 20,
  fatsuit: 18,
  flightsuit: 2,
  undersuit: 0,
  clothing: 0,
};

export function figure_of(gender: string, model: string | null, helmet: boolean): Figure {
  const f = gender === 'F';
  return { shoulder: f ? 50 : 60, hip: f ? 46 : 38, bulk: model ? (BULK[model] ?? 0) : 0, helmet };
}

/** What the model key says, for the figure's caption. */
export function model_label(model: string | null): string {
  switch (model) {
    case 'light':
    case 'medium':
    case 'heavy':
      return model[0].toUpperCase() + model.slice(1) + ' armour';
    case 'superheavy':
      return 'Superheavy suit';
    case 'fatsuit':
      return 'Heavy one-piece suit';
    case 'flightsuit':
      return 'Flight suit';
    case 'undersuit':
      return 'Undersuit';
    case 'clothing':
      return 'Civilian clothing';
    default:
      return 'Body type unknown';
  }
}
