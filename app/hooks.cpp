#include "app/hooks.h"

#include "app/startup.h"
#include "core/bridge/refresh.h"
#include "core/ledger/rewards.h"
#include "core/listener/catch_up.h"
#include "core/listener/hooks.h"
#include "core/db/schema.h"
#include "core/db/user_db.h"
#include "core/listener/loadout_scan.h"
#include "ui/loadout_ui.h"
#include "ui/blueprints_ui.h"
#include "ui/craft_queue.h"
#include "ui/craft_ui.h"
#include "core/patch/patch.h"
#include "core/listener/listener.h"
#include "core/listener/reward_data.h"
#include "core/listener/state.h"
#include "ui/commodity_ui.h"
#include "ui/component_ui.h"
#include "ui/inventory_ui.h"
#include "ui/itemdb_ui.h"
#include "ui/options_ui.h"
#include "ui/storage_ui.h"
#include "ui/ship_ui.h"
#include "ui/ship_loadout.h"
#include "ui/home_ui.h"
#include "ui/overlay_mining.h"
#include "ui/overlay_ui.h"
#include "core/update/updater.h"

namespace hoardex::app {

Hooks component_hooks() {
  Hooks h;

  // bridge: the refresh timers end with the program.
  h.shutdown.push_back({"refresh timers", bridge::cancel_refresh_timers});

  // ledger: drops old copied catalogue columns once loaded; the loadout view's
  // push hangs on the loadout writer's refresh; the startup scan and the storage
  // cache reset hang on the listener.
  h.load.push_back({"ledger columns", [] { db::_migrate_remove_denorm_columns(db::user_db_path()); }});
  h.load.push_back({"loadout view push", loadout_ui::register_pings});
  h.load.push_back({"blueprint library push", blueprints_ui::register_pings});
  // crafting: its two tables exist before the guardian runs; its pushes hang on its pings.
  h.load.push_back({"crafting tables", crafting_ui::_ensure_table});
  h.load.push_back({"crafting pushes", [] {
                      crafting_ui::register_pings();
                      crafting_ui::register_queue_pings();
                    }});
  h.load.push_back({"ship registry push", ship_ui::register_ship_view});
  h.load.push_back({"ship default loadout", ship_loadout::install_default_seeder});
  h.load.push_back({"ledger listener hooks", listener::install_ledger_hooks});

  // patch: guardian, payload and collection seeding once the window is shown;
  // the task waits for the check, so the shell's join covers its thread.
  h.shown.push_back({"start-up check", [](std::stop_token) {
                       patch::run_startup_check(show_patch_restart_dialog);
                       patch::wait_for_startup_check();
                     }});

  // listener: the high-water mark is read at load; the tail loop starts once
  // the windows exist (it runs on its own thread, so the task returns at
  // once) and is stopped and joined at the end.
  h.load.push_back({"listener", listener::load_log_hwm});
  h.background.push_back({"listener", [](std::stop_token) { listener::run_log_listener(); }});
  h.shutdown.push_back({"listener", [] { listener::shutdown_listener(1.0); }});

  // trades and rewards: the three reward data files are read once at load;
  // each new identity seeds the default blueprints through the ledger; the
  // catch-up runs when the program starts in the middle of a PU session.
  h.load.push_back({"rewards", [] {
                      listener::load_reward_data();
                      listener::hooks::set_seed_default_blueprints(&ledger::seed_default_blueprints);
                      listener::hooks::set_check_already_in_pu(&listener::_check_already_in_pu);
                      listener::hooks::set_retroactive_full_scan(&listener::_start_retroactive_full_scan_locked);
                    }});
  // options: a saved game folder switches the listener to it.
  h.load.push_back({"options monitoring", [] {
                      options_ui::set_monitoring_control({listener::get_monitoring_status, listener::set_monitoring_state});
                    }});
  // item inventory view: its refresh ping, for the ledger's debounced refresh.
  h.load.push_back({"inventory view", inventory_ui::register_inventory_view});
  // component and commodity views: their refresh pings, pinged after the item view's.
  h.load.push_back({"component view", component_ui::register_component_view});
  h.load.push_back({"commodity view", commodity_ui::register_commodity_view});
  // storage view: its label column, and its refresh ping for the same refresh.
  h.load.push_back({"storage view", storage_ui::register_storage_view});
  // item database view: nothing to prepare; it says it is there.
  h.load.push_back({"item database view", itemdb_ui::register_itemdb_view});
  // overlay: the mining settings are read at load; it receives its window;
  // each identity runs the home check, and a saved home hides its alert.
  h.load.push_back({"overlay", [] {
                      overlay_mining::load();
                      listener::hooks::set_home_check(&overlay_ui::notify_character_loaded);
                      home_ui::set_home_alert_hider(&overlay_ui::hide_set_home_alert);
                    }});
  h.overlay_window.push_back(overlay_ui::set_overlay_window);
  // A table enabled at start is content already: the window opens with the main one.
  h.shown.push_back({"overlay", [](std::stop_token) { overlay_ui::sync_visibility(); }});
  // updater: the update check starts when the main window is first shown
  // (on its own thread; the task returns at once); its threads are ended
  // and joined at the end.
  h.shown.push_back({"update check", [](std::stop_token) { update::run_update_check(); }});
  h.shutdown.push_back({"updater", update::shutdown_updater});

  return h;
}

}  // namespace hoardex::app
