// The overlay settings' pure steps: reading the back end's record and the
// modes the page offers (the back end looks only for "custom" and "sig").

export interface MiningSettings {
  enabled: boolean;
  locked: boolean;
  mode: string;
  columns: number;
  custom_minerals: string[];
  all_minerals: string[];
}

export const MINING_MODES: { value: string; label: string }[] = [
  { value: 'full_alpha', label: 'All minerals, by name' },
  { value: 'full_sig', label: 'All minerals, by signature (highest first)' },
  { value: 'custom_alpha', label: 'Chosen minerals, by name' },
  { value: 'custom_sig', label: 'Chosen minerals, by signature (highest first)' },
];

export function clamp_columns(n: unknown): number {
  const v = Math.trunc(Number(n));
  return Number.isFinite(v) ? Math.max(1, Math.min(20, v)) : 5;
}

const names = (list: unknown): string[] =>
  Array.isArray(list) ? list.filter((x): x is string => typeof x === 'string') : [];

export function read_mining_settings(record: unknown): MiningSettings {
  const r = (record ?? {}) as Record<string, unknown>;
  return {
    enabled: r.enabled === true,
    locked: r.locked !== false,
    mode: typeof r.mode === 'string' && r.mode ? r.mode : 'full_alpha',
    columns: clamp_columns(r.columns),
    custom_minerals: names(r.custom_minerals),
    all_minerals: names(r.all_minerals),
  };
}
