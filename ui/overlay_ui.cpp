/*
 * Holds the overlay window and the list of Set Home alerts, and keeps the page and the native
 * window in step with them. Each alert change runs under the alert lock: the list is edited, sent
 * whole to the page, and the window shown or hidden to match. Pushes are dropped until the page
 * has loaded; the loaded handler then sends the full state, so earlier alerts are not lost. The
 * window, lookup and mining settings locks may be taken while the alert lock is held, never the
 * other way round.
 */
#include "ui/overlay_ui.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <utility>

#include "core/log/log.h"
#include "core/platform/platform.h"
#include "core/util/mutex.h"
#include "ui/home_ui.h"
#include "ui/overlay_mining.h"

namespace hoardex::overlay_ui {
namespace {
using nlohmann::json;

// Guards only the pointer. Callers copy the shared_ptr and use it after the lock is released, so a
// window replaced meanwhile stays alive until they finish.
std::mutex g_window_mu;
std::shared_ptr<bridge::Window> g_window;
// Atomic because push() and is_ready() read it without a lock.
std::atomic<bool> g_ready{false};

// geid -> name in insertion order: few entries, so a vector keeps the order
// and a replacement keeps its place.
util::Mutex g_alert_mu;
std::vector<std::pair<std::string, std::string>> g_alerts GUARDED_BY(g_alert_mu);

std::mutex g_lookup_mu;
std::function<std::string(const std::string&)> g_home_lookup;  // tests only; else home_ui's

// The function is copied out so that the lookup itself runs without g_lookup_mu.
std::string character_home(const std::string& geid) {
  std::function<std::string(const std::string&)> lookup;
  {
    std::lock_guard lock(g_lookup_mu);
    lookup = g_home_lookup;
  }
  return lookup ? lookup(geid) : home_ui::get_character_home(geid);
}

std::vector<std::string> names_locked() REQUIRES(g_alert_mu) {
  std::vector<std::string> out;
  out.reserve(g_alerts.size());
  for (const auto& [geid, name] : g_alerts) out.push_back(name);
  return out;
}

// A native step that cannot find the window does nothing; a failure is logged
// with the step's name and the program goes on.
template <class F>
void native(const char* step, F&& fn) {
  // Nothing thrown leaves this function, so in a sequence such as on_loaded a failed step does not
  // stop the ones after it.
  try {
    fn();
  } catch (const std::exception& e) {
    log::line(std::string("[OVERLAY] ") + step + " error: " + e.what());
  } catch (...) {
    log::line(std::string("[OVERLAY] ") + step + " error: unknown failure");
  }
}

void apply_opacity() {
  native("_apply_window_opacity", [] { platform::set_window_alpha(kTitle, alpha_of(kOpacity)); });
}
void make_topmost() {
  native("_make_topmost", [] { platform::set_topmost(kTitle); });
}

// Needs the alert lock so that two threads cannot show and hide in an order that differs from
// their changes to the list. table_enabled() takes the mining settings lock inside it. All steps
// share one native() call, so a throw skips the remaining ones.
void sync_visibility_locked(size_t alerts) REQUIRES(g_alert_mu) {
  const bool content = alerts > 0 || overlay_mining::table_enabled();
  native("_sync_visibility", [content] {
    if (content) {
      if (auto w = get_overlay_window()) w->show_window();
      platform::show_window(kTitle, true);
      // Restores the alpha, which the hiding branch set to 0.
      platform::set_window_alpha(kTitle, alpha_of(kOpacity));
      platform::set_topmost(kTitle);
    } else {
      // Invisible at once, without destroying it, so the next alert needs no new window.
      platform::set_window_alpha(kTitle, 0);
      platform::show_window(kTitle, false);
    }
  });
}

// Sends the complete list rather than the change, so the page needs no history and a dropped push
// is made good by the next one. Sending under the lock keeps pushes in the order of the changes.
void push_alerts_locked() REQUIRES(g_alert_mu) {
  push("showHomeAlerts", json::array({names_locked()}));
  sync_visibility_locked(g_alerts.size());
}

// Keeps one entry per geid: a second alert for the same character only updates the name, at its
// old position.
void put_alert_locked(const std::string& geid, const std::string& name) REQUIRES(g_alert_mu) {
  auto it = std::find_if(g_alerts.begin(), g_alerts.end(), [&](const auto& a) { return a.first == geid; });
  if (it != g_alerts.end())
    it->second = name;
  else
    g_alerts.emplace_back(geid, name);
}

void drop_alert_locked(const std::string& geid) REQUIRES(g_alert_mu) {
  std::erase_if(g_alerts, [&](const auto& a) { return a.first == geid; });
}

// The ready flag must come first, because push() drops everything while it is false.
void on_loaded() {
  g_ready = true;
  log::line("[OVERLAY] Window loaded.");
  {
    // The lock covers both reading the names and sending them, so an alert changed at the same
    // moment cannot be overwritten by an older list. It ends before the steps below, as
    // apply_mining_table() and sync_visibility() take it themselves.
    util::MutexLock lock(g_alert_mu);
    push("applyState", json::array({appearance(), names_locked()}));
  }
  make_topmost();
  apply_opacity();
  // Starts as click-through; apply_mining_table() next lifts this if the table is enabled and
  // unlocked.
  _apply_click_through(true);
  overlay_mining::apply_mining_table();
  // A window opened on demand is already on screen: its state follows its content.
  sync_visibility();
}
}  // namespace

// For example 0.9 gives 229.5 and so 229, and 1.2 is limited to 255. NaN and both infinities give
// 0, which also keeps the cast defined.
int alpha_of(double opacity) {
  if (!std::isfinite(opacity)) return 0;
  double a = std::trunc(opacity * 255.0);
  return static_cast<int>(std::clamp(a, 0.0, 255.0));
}

json appearance() {
  return {{"opacity", kOpacity}, {"colors", {{"main", "#292929"}, {"border", "#B08512"}, {"font", "#B08512"}}}};
}

void set_overlay_window(std::shared_ptr<bridge::Window> window) {
  {
    std::lock_guard lock(g_window_mu);
    g_window = window;
  }
  // Cleared before subscribing, so a loaded event that arrives at once is not undone. The pointer
  // is stored earlier still, because on_loaded needs it for its pushes. A null window just leaves
  // the overlay unset and not ready.
  g_ready = false;
  if (window) window->subscribe_loaded(on_loaded);
}

std::shared_ptr<bridge::Window> get_overlay_window() {
  std::lock_guard lock(g_window_mu);
  return g_window;
}

bool is_ready() { return g_ready.load(); }

// Callers may hold the alert lock, so nothing here takes it. A failed evaluation is logged and not
// repeated.
void push(std::string_view func, const json& args) {
  if (!g_ready) return;
  auto w = get_overlay_window();
  if (!w) return;
  try {
    w->evaluate_js(bridge::push_text(func, args));
  } catch (const std::exception& e) {
    log::line(std::string("[OVERLAY] evaluate_js failed: ") + e.what());
  }
}

void show_set_home_alert(const std::string& geid, const std::string& name) {
  {
    util::MutexLock lock(g_alert_mu);
    put_alert_locked(geid, name);
    push_alerts_locked();
  }
  log::line("[OVERLAY] Set Home alert active: " + name);
}

// Pushes and syncs even when the character had no alert; the page then simply receives the same
// list again.
void hide_set_home_alert(const std::string& geid) {
  {
    util::MutexLock lock(g_alert_mu);
    drop_alert_locked(geid);
    push_alerts_locked();
  }
  log::line("[OVERLAY] Set Home alert cleared for GEID " + geid);
}

void notify_character_loaded(const std::string& geid, const std::string& nickname) {
  try {
    bool shown = false;
    {
      util::MutexLock lock(g_alert_mu);
      // Read under the lock: a home saved meanwhile hides after this, never before.
      shown = character_home(geid).empty();
      if (shown)
        put_alert_locked(geid, nickname);
      else
        drop_alert_locked(geid);
      push_alerts_locked();
    }
    if (shown)
      log::line("[OVERLAY] Set Home alert active: " + nickname);
    else
      log::line("[OVERLAY] Set Home alert cleared for GEID " + geid);
  } catch (const std::exception& e) {
    log::line(std::string("[OVERLAY_UI] notify_character_loaded error: ") + e.what());
  }
}

// Catches here so that a failure in the overlay does not reach the code that reports the home.
void notify_home_set(const std::string& geid) {
  try {
    hide_set_home_alert(geid);
  } catch (const std::exception& e) {
    log::line(std::string("[OVERLAY_UI] notify_home_set error: ") + e.what());
  }
}

std::vector<std::string> alert_names() {
  util::MutexLock lock(g_alert_mu);
  return names_locked();
}

size_t alert_count() {
  util::MutexLock lock(g_alert_mu);
  return g_alerts.size();
}

// Offsets lose their fraction toward zero: 3.7 moves by 3 and -3.7 by -3. The answer is also false
// when the platform call throws, because moved then keeps its initial value.
bool move_window_by(double dx, double dy) {
  constexpr double kLimit = 1e6;  // far beyond any screen; keeps the cast defined
  if (!std::isfinite(dx) || !std::isfinite(dy) || std::abs(dx) > kLimit || std::abs(dy) > kLimit) {
    log::line("[OVERLAY] move_window_by error: offsets must be finite numbers within a screen");
    return false;
  }
  bool moved = false;
  native("move_window_by", [&] {
    moved = platform::move_window_by(kTitle, static_cast<int>(std::trunc(dx)), static_cast<int>(std::trunc(dy)));
  });
  return moved;
}

void sync_visibility() {
  util::MutexLock lock(g_alert_mu);
  sync_visibility_locked(g_alerts.size());
}

void _apply_click_through(bool locked) {
  native("_apply_click_through", [locked] { platform::set_click_through(kTitle, locked); });
}

void set_home_lookup_for_tests(std::function<std::string(const std::string&)> lookup) {
  std::lock_guard lock(g_lookup_mu);
  g_home_lookup = std::move(lookup);
}

// Tests: back to the start (no window, no alerts).
void reset_for_tests() {
  set_home_lookup_for_tests(nullptr);
  set_overlay_window(nullptr);
  util::MutexLock lock(g_alert_mu);
  g_alerts.clear();
}

}  // namespace hoardex::overlay_ui
