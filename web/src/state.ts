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

/** One place-and-character line of an item stack (the item view's breakdown). */
export interface ItemBreakdown {
  location: string;
  /** What the edit operations take back: the row's place name, "Equipped" or "Unknown". */
  raw_location: string;
  citizen: string;
  qty: number;
  is_storage: boolean;
  storage_id: string | null;
  geid: string;
}
/** One row of "receiveInventoryData" / get_merged_inventory. */
export interface ItemStack {
  name: string;
  class_name: string;
  qty: number;
  location: string;
  citizens: string;
  is_worn: boolean;
  hangar: boolean;
  tags: string[];
  breakdown: ItemBreakdown[];
}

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
  check_result: 'ok' | 'skip' | 'error' | null;
  progress: number | null;
  error: string | null;
}
export const update_state = create_store<UpdateState>({
  info: null,
  check_result: null,
  progress: null,
  error: null,
});
