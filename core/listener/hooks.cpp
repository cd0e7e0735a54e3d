/*
 * Keeps six callback slots behind one mutex: setters replace a slot, and the start functions copy
 * it out and run the copy with the mutex free. Four of them hand the copy to spawn_background with
 * an error prefix, while the full scan and the storage reset run on the caller's thread. The
 * returned bool tells whether a callback was set, not whether its work succeeded.
 */
#include "core/listener/hooks.h"

#include <mutex>

#include "core/listener/background.h"

namespace hoardex::listener::hooks {
namespace {
std::mutex g_mu;
GeidFn g_seed;
GeidNameFn g_home;
VoidFn g_check;
PathFn g_scan;
VoidFn g_startup;
VoidFn g_storage;

template <class F>
F get(const F& f) {
  // Held only for the copy, so a running callback can itself set or clear hooks without
  // deadlocking.
  std::lock_guard lock(g_mu);
  return f;
}
// An empty function unsets the slot.
template <class F>
void put(F& slot, F fn) {
  std::lock_guard lock(g_mu);
  slot = std::move(fn);
}
}  // namespace

void set_seed_default_blueprints(GeidFn fn) { put(g_seed, std::move(fn)); }
void set_home_check(GeidNameFn fn) { put(g_home, std::move(fn)); }
void set_check_already_in_pu(VoidFn fn) { put(g_check, std::move(fn)); }
void set_retroactive_full_scan(PathFn fn) { put(g_scan, std::move(fn)); }
void set_delayed_startup_scan(VoidFn fn) { put(g_startup, std::move(fn)); }
void set_reset_storage_cache(VoidFn fn) { put(g_storage, std::move(fn)); }

bool start_seed_default_blueprints(const std::string& geid) {
  auto fn = get(g_seed);
  if (!fn) return false;
  // geid is captured by value because the caller's string may be gone when the thread runs.
  spawn_background("[ERROR] seed_default_blueprints failed: ", [fn, geid] { fn(geid); });
  return true;
}

bool start_home_check(const std::string& geid, const std::string& nickname) {
  auto fn = get(g_home);
  if (!fn) return false;
  spawn_background("[OVERLAY] Home check failed: ", [fn, geid, nickname] { fn(geid, nickname); });
  return true;
}

bool start_check_already_in_pu() {
  auto fn = get(g_check);
  if (!fn) return false;
  spawn_background("[GATEKEEPER] _check_already_in_pu error: ", [fn] { fn(); });
  return true;
}

bool start_retroactive_full_scan(const std::string& log_path) {
  auto fn = get(g_scan);
  if (!fn) return false;
  // Called directly, so an exception from fn reaches the caller.
  fn(log_path);
  return true;
}

bool start_delayed_startup_scan() {
  auto fn = get(g_startup);
  if (!fn) return false;
  spawn_background("[STARTUP] Delayed startup scan error: ", [fn] { fn(); });
  return true;
}

bool reset_storage_cache() {
  auto fn = get(g_storage);
  if (!fn) return false;
  fn();
  return true;
}

// A start call that has already copied its hook still runs it.
void clear_all() {
  std::lock_guard lock(g_mu);
  g_seed = nullptr;
  g_home = nullptr;
  g_check = nullptr;
  g_scan = nullptr;
  g_startup = nullptr;
  g_storage = nullptr;
}

}  // namespace hoardex::listener::hooks
