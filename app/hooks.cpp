#include "app/hooks.h"

#include "app/startup.h"
#include "core/bridge/refresh.h"
#include "core/ledger/rewards.h"
#include "core/listener/hooks.h"
#include "core/patch/patch.h"
#include "core/listener/listener.h"
#include "core/listener/reward_data.h"
#include "core/listener/state.h"

namespace hoardex::app {

Hooks component_hooks() {
  Hooks h;

  // bridge: the refresh timers end with the program.
  h.shutdown.push_back({"refresh timers", bridge::cancel_refresh_timers});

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
  // each new identity seeds the default blueprints through the ledger.
  h.load.push_back({"rewards", [] {
                      listener::load_reward_data();
                      listener::hooks::set_seed_default_blueprints(&ledger::seed_default_blueprints);
                    }});

  return h;
}

}  // namespace hoardex::app
