#include "core/listener/status.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <random>

#include "core/listener/listener.h"
#include "core/listener/state.h"

namespace hoardex::listener::status {
namespace {

// The page shows seconds; more than one push a second would only cost.
constexpr double kLineTimeInterval = 1.0;

util::Mutex g_mu;  // leaf lock: the fields below and the order of the pushes
std::string g_log GUARDED_BY(g_mu) = "unknown";
std::string g_log_path GUARDED_BY(g_mu);
std::optional<int64_t> g_last_line_ms GUARDED_BY(g_mu);
nlohmann::json g_pushed GUARDED_BY(g_mu);  // the record last pushed; null before the first
double g_pushed_at GUARDED_BY(g_mu) = 0;
std::atomic<bool> g_line_seen{false};

nlohmann::json record_locked() REQUIRES(g_mu) {
  return {{"monitoring", state().monitoring_active.load()},
          {"log", g_log},
          {"log_path", g_log_path},
          {"last_line", g_last_line_ms ? nlohmann::json(*g_last_line_ms) : nlohmann::json(nullptr)}};
}

// Pushes the record when it changed. A change of the line time alone waits
// until a second has passed since the last push (the next idle call sends
// it); lines are read only after the loop reported the log, which pushes.
void publish_locked(bool line_time_only, double t) REQUIRES(g_mu) {
  nlohmann::json r = record_locked();
  if (r == g_pushed) return;
  if (line_time_only && (g_pushed.is_null() || t - g_pushed_at < kLineTimeInterval)) return;
  g_pushed = r;
  g_pushed_at = t;
  ui_signal("receiveListenerStatus", nlohmann::json::array({r}));
}

void set_log(const char* log, const std::string& path) {
  util::MutexLock lock(g_mu);
  g_log = log;
  g_log_path = path;
  publish_locked(false, now());
}

}  // namespace

void log_not_set() { set_log("not_set", ""); }
void log_missing(const std::string& path) { set_log("missing", path); }
void log_present(const std::string& path) { set_log("present", path); }

void monitoring_changed() {
  util::MutexLock lock(g_mu);
  publish_locked(false, now());
}

void line_read() { g_line_seen.store(true, std::memory_order_relaxed); }

void idle(double t) {
  util::MutexLock lock(g_mu);
  if (g_line_seen.exchange(false, std::memory_order_relaxed)) g_last_line_ms = std::llround(t * 1000.0);
  publish_locked(true, t);
}

bool push_held() {
  if (g_line_seen.load(std::memory_order_relaxed)) return true;
  util::MutexLock lock(g_mu);
  return !g_pushed.is_null() && record_locked() != g_pushed;
}

void session_opened() { ui_signal("receiveMonitoringState", nlohmann::json::array({true})); }
void character_set(const std::string& nickname) { ui_signal("receiveCharacterName", nlohmann::json::array({nickname})); }
void location_set(const std::string& name) { ui_signal("receiveLocationUpdate", nlohmann::json::array({name})); }
void gate_closed_by_reset() { ui_signal("receiveMonitoringState", nlohmann::json::array({false})); }

nlohmann::json record() {
  util::MutexLock lock(g_mu);
  return record_locked();
}

const std::string& instance() {
  static const std::string id = [] {
    std::random_device rd;
    char buf[20];
    std::snprintf(buf, sizeof buf, "%08x%08x", static_cast<unsigned>(rd()), static_cast<unsigned>(rd()));
    return std::string(buf);
  }();
  return id;
}

// For tests only (declared in tests/unit/support/test_knobs.h, never in a header of ours).
void reset_for_tests() {
  util::MutexLock lock(g_mu);
  g_log = "unknown";
  g_log_path.clear();
  g_last_line_ms.reset();
  g_pushed = nullptr;
  g_pushed_at = 0;
  g_line_seen = false;
}

}  // namespace hoardex::listener::status
