/*
 * Maps each view to a callback and runs the callbacks in groups, directly or after 0.8 seconds
 * without a further request. The debounce functions hand the execute functions to one of two
 * timers, so those pings run on a timer's thread and not on the requester's. A callback is copied
 * out under the state mutex and called after its release, so it may register or ping again without
 * deadlock.
 */
#include "core/bridge/refresh.h"

#include <map>
#include <mutex>

#include "core/bridge/debounce.h"
#include "core/log/log.h"

namespace hoardex::bridge {
namespace {
// Never destroyed: a timer may fire while the process is ending (and on
// Windows other threads are cut off before static destructors run), so
// neither the pings nor the timers may go away under it.
struct State {
  std::mutex mu;
  std::map<View, std::function<void()>> pings;
  std::function<void(const std::string&)> loadout_ping;
  // Separate timers, so a burst of one kind neither replaces nor postpones the other's pending
  // refresh.
  Debouncer inventory_timer{std::chrono::milliseconds(800)};
  Debouncer loadout_timer{std::chrono::milliseconds(800)};
};
State& state() {
  static State* s = new State;
  return *s;
}

// Runs one ping; a missing view or a failure is logged with `failure`.
void guarded(View view, const char* failure) {
  try {
    ping(view);
  } catch (const std::exception& e) {
    log::line(std::string(failure) + e.what());
  }
}
}  // namespace

void register_ping(View view, std::function<void()> fn) {
  auto& st = state();
  std::lock_guard lock(st.mu);
  st.pings[view] = std::move(fn);
}

void register_loadout_ping(std::function<void(const std::string&)> fn) {
  auto& st = state();
  std::lock_guard lock(st.mu);
  st.loadout_ping = std::move(fn);
}

bool ping(View view) {
  std::function<void()> fn;
  {
    auto& st = state();
    std::lock_guard lock(st.mu);
    auto it = st.pings.find(view);
    // An empty function counts as unregistered; calling it would throw std::bad_function_call.
    if (it == st.pings.end() || !it->second) return false;
    fn = it->second;
  }
  fn();
  return true;
}

bool ping_loadout(const std::string& geid) {
  std::function<void(const std::string&)> fn;
  {
    auto& st = state();
    std::lock_guard lock(st.mu);
    fn = st.loadout_ping;
  }
  if (!fn) return false;
  fn(geid);
  return true;
}

// Each view is guarded on its own, so an exception from one does not keep the later ones from
// refreshing.
void execute_inventory_pings() {
  log::line("[INVENTORY] Buffer expired. Pinging Inventory UI.");
  guarded(View::Inventory, "[DEBUG] Inventory UI notification failed: ");
  guarded(View::Component, "[DEBUG] Component UI notification failed: ");
  guarded(View::Commodity, "[DEBUG] Commodity UI notification failed: ");
  guarded(View::Ship, "[DEBUG] Ship UI notification failed: ");
  guarded(View::Storage, "[DEBUG] Storage UI notification failed: ");
}

void debounce_inventory_refresh() { state().inventory_timer.call(execute_inventory_pings); }

void execute_loadout_pings(const std::string& geid) {
  log::line("[LOADOUT] Buffer expired. Pinging UIs for GEID: " + geid);
  try {
    ping_loadout(geid);
  } catch (const std::exception& e) {
    log::line(std::string("[DEBUG] Loadout UI ping failed: ") + e.what());
  }
  guarded(View::Inventory, "[DEBUG] Inventory UI ping failed: ");
}

void debounce_ui_refresh(const std::string& geid) {
  // Captured by value, since the caller's string may be gone when the timer fires. Calls for A and
  // then B within 0.8 seconds ping only B.
  state().loadout_timer.call([geid] { execute_loadout_pings(geid); });
}

// Drops pending runs only: a ping already started carries on, and a later debounce call arms its
// timer again.
void cancel_refresh_timers() {
  state().inventory_timer.cancel();
  state().loadout_timer.cancel();
}

}  // namespace hoardex::bridge
