// What the back end has pushed into the main page. Views that are not built
// yet still receive their pushes: the data waits here until a view shows it.

import { create_store } from './store';

export interface Session {
  /** null until the listener first reports its mode. */
  monitoring: boolean | null;
  character: string;
  location: string;
}

export const session = create_store<Session>({
  monitoring: null,
  character: 'AWAITING SESSION...',
  location: 'OFFLINE',
});

/** The listener as the back end reports it ("receiveListenerStatus"). */
export interface ListenerStatus {
  /** Whether the tail loop runs; null until the back end first says. */
  monitoring: boolean | null;
  /** present: Game.log is read; missing: the folder has none (yet); not_set: no game folder. */
  log: 'present' | 'missing' | 'not_set' | 'unknown';
  log_path: string;
  /** When the listener last read a line (ms since 1970 UTC), or null. */
  last_line: number | null;
}

export const listener_status = create_store<ListenerStatus>({
  monitoring: null,
  log: 'unknown',
  log_path: '',
  last_line: null,
});

/** Takes a listener record as it comes, keeping only what has the right type. */
export function listener_from(value: unknown): ListenerStatus {
  const r = (value ?? {}) as Record<string, unknown>;
  const log = r.log === 'present' || r.log === 'missing' || r.log === 'not_set' ? r.log : 'unknown';
  return {
    monitoring: typeof r.monitoring === 'boolean' ? r.monitoring : null,
    log,
    log_path: typeof r.log_path === 'string' ? r.log_path : '',
    last_line: typeof r.last_line === 'number' && Number.isFinite(r.last_line) ? r.last_line : null,
  };
}

// The row types of the pushes are in wire.ts.
export type { ItemBreakdown, ItemStack } from './wire';

/** The last value of each data push; null until the first push. */
export const inventory_data = create_store<unknown[] | null>(null);
/** Why the item table could not be read last time; null once a table arrives. */
export const inventory_read_error = create_store<string | null>(null);
export const component_data = create_store<unknown[] | null>(null);
export const commodity_data = create_store<unknown[] | null>(null);
export const storage_data = create_store<unknown>(null);
export const blueprint_data = create_store<unknown[] | null>(null);
export const crafting_data = create_store<unknown[] | null>(null);
export const craft_queue_data = create_store<unknown[] | null>(null);
/** The last "receiveScanProgress" of a log backup scan; null before one. */
export const scan_progress = create_store<unknown>(null);

export interface CitizenEntry {
  geid: string;
  name: string;
  gender: string;
}
export const citizen_list = create_store<CitizenEntry[] | null>(null);
export const loadout_data = create_store<unknown>(null);

/** Counts restart notices: a payload was applied while the page was open. */
export const patch_applied = create_store(0);

/** Counts the ship registry's refresh pings; the ship view refetches when it moves. */
export const ship_refresh = create_store(0);

export interface UpdateState {
  info: { version: string; url: string } | null;
  /** Counts "receiveUpdateInfo" pushes, so a check that offers the same version again is seen. */
  offers: number;
  check_result: 'ok' | 'skip' | 'error' | null;
  progress: number | null;
  error: string | null;
}
export const update_state = create_store<UpdateState>({
  info: null,
  offers: 0,
  check_result: null,
  progress: null,
  error: null,
});
