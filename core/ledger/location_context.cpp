/*
 * Holds the current place for the whole process behind a mutex and hands it out as a copy. Logging
 * and the refresh request run after the lock is released.
 */
#include "core/ledger/location_context.h"

#include <mutex>

#include "core/bridge/refresh.h"
#include "core/log/log.h"

namespace hoardex::ledger {
namespace {
std::mutex g_mu;
LocationContext g_ctx;
}  // namespace

void set_location_context(const std::string& id, const std::string& name) {
  {
    std::lock_guard lock(g_mu);
    g_ctx = {id, name};
  }
  log::line("[INVENTORY] Context set to: " + name + " (" + id + ")");
  bridge::debounce_inventory_refresh();
}

LocationContext location_context() {
  std::lock_guard lock(g_mu);
  return g_ctx;
}

}  // namespace hoardex::ledger
