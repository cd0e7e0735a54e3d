#include "app/hooks.h"

#include "app/startup.h"
#include "core/bridge/refresh.h"
#include "core/patch/patch.h"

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

  return h;
}

}  // namespace hoardex::app
