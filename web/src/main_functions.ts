// Every front-end function the back end calls in the main window. Each one
// only records what it receives; components render from the stores.

import { define_frontend_function } from './registry';
import { show_patch_restart_dialog } from './dialogs/restart';
import { expect_restart } from './connection';
import * as state from './state';
import type { Store } from './store';

const as_text = (value: unknown): string => (value === null || value === undefined ? '' : String(value));
const as_list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

function keep_list(name: string, store: Store<unknown[] | null>): void {
  define_frontend_function(name, (rows: unknown) => store.set(as_list(rows)));
}

export function install_main_functions(): void {
  define_frontend_function('receiveMonitoringState', (active: unknown) =>
    state.session.update((s) => ({ ...s, monitoring: active === true })),
  );
  define_frontend_function('receiveCharacterName', (name: unknown) =>
    state.session.update((s) => ({ ...s, character: as_text(name) })),
  );
  define_frontend_function('receiveLocationUpdate', (location: unknown) =>
    state.session.update((s) => ({ ...s, location: as_text(location) })),
  );
  define_frontend_function('receiveListenerStatus', (record: unknown) => state.listener_status.set(state.listener_from(record)));

  define_frontend_function('receiveInventoryData', (rows: unknown) => {
    state.inventory_data.set(as_list(rows));
    state.inventory_read_error.set(null);
  });
  // The back end could not read the table: the last one stays, marked as such.
  define_frontend_function('receiveInventoryReadError', (text: unknown) =>
    state.inventory_read_error.set(as_text(text) || 'the database could not be read'),
  );
  keep_list('receiveComponentData', state.component_data);
  keep_list('receiveCommodityData', state.commodity_data);
  keep_list('receiveBlueprintData', state.blueprint_data);
  define_frontend_function('receiveScanProgress', (record: unknown) => state.scan_progress.set(record ?? null));
  keep_list('receiveCraftingData', state.crafting_data);
  keep_list('receiveCraftQueueData', state.craft_queue_data);
  define_frontend_function('receiveStorageData', (data: unknown) => state.storage_data.set(data ?? null));
  define_frontend_function('triggerShipRefresh', () => state.ship_refresh.update((n) => n + 1));
  define_frontend_function('receiveCitizenList', (list: unknown) =>
    state.citizen_list.set(as_list(list) as state.CitizenEntry[]),
  );
  define_frontend_function('receiveLoadoutData', (record: unknown) => state.loadout_data.set(record ?? null));

  define_frontend_function('receiveUpdateInfo', (info: unknown) => {
    const record = (info ?? {}) as { version?: unknown; url?: unknown };
    state.update_state.update((u) => ({
      ...u,
      info: { version: as_text(record.version), url: as_text(record.url) },
      offers: u.offers + 1,
    }));
  });
  define_frontend_function('receiveUpdateCheckResult', (result: unknown) => {
    const r = result === 'ok' || result === 'skip' || result === 'error' ? result : 'error';
    state.update_state.update((u) => ({ ...u, check_result: r }));
  });
  define_frontend_function('receiveDownloadProgress', (percent: unknown) => {
    const n = Math.max(0, Math.min(100, Math.trunc(Number(percent) || 0)));
    state.update_state.update((u) => ({ ...u, progress: n }));
  });
  define_frontend_function('receiveUpdateError', (text: unknown) =>
    state.update_state.update((u) => ({ ...u, error: as_text(text) })),
  );

  // The back end is restarting. A browser does not let a page close a tab it
  // did not open, and the new process serves this same address: the page
  // waits for it and reconnects.
  define_frontend_function('closeWindow', () => expect_restart());

  define_frontend_function('showPatchRestartDialog', () => {
    show_patch_restart_dialog();
    state.patch_applied.update((n) => n + 1);
  });
}
