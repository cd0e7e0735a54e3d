#include "app/hooks.h"

#include "core/bridge/refresh.h"

namespace hoardex::app {

Hooks component_hooks() {
  Hooks h;

  // bridge: the refresh timers end with the program.
  h.shutdown.push_back({"refresh timers", bridge::cancel_refresh_timers});

  return h;
}

}  // namespace hoardex::app
