#include "core/listener/state.h"

#include <bit>
#include <chrono>
#include <cstring>

#include "core/listener/listener.h"
#include "core/listener/mark.h"
#include "core/listener/stamp.h"
#include "core/listener/status.h"
#include "core/log/log.h"
#include "core/settings/settings.h"

namespace hoardex::listener {
namespace {
std::mutex g_view_mu;  // leaf lock: identity and location for other threads
// The high-water mark: taken on nearly every line while active, so a spin
// lock (held for a string compare and copy) rather than a mutex.
class CAPABILITY("mutex") SpinLock {
 public:
  void lock() ACQUIRE() {
    while (flag_.test_and_set(std::memory_order_acquire))
      while (flag_.test(std::memory_order_relaxed)) {
      }
  }
  void unlock() RELEASE() { flag_.clear(std::memory_order_release); }

 private:
  std::atomic_flag flag_;
};
class SCOPED_CAPABILITY SpinGuard {
 public:
  explicit SpinGuard(SpinLock& l) ACQUIRE(l) : l_(l) { l_.lock(); }
  ~SpinGuard() RELEASE() { l_.unlock(); }
  SpinGuard(const SpinGuard&) = delete;
  SpinGuard& operator=(const SpinGuard&) = delete;

 private:
  SpinLock& l_;
};
SpinLock g_hwm_mu;
std::string g_hwm GUARDED_BY(g_hwm_mu);
bool g_hwm_utc GUARDED_BY(g_hwm_mu) = false;  // g_hwm has the UTC stamp shape
std::atomic<bool> g_hwm_loaded{false};  // set under g_hwm_mu

// The saved mark, or nothing when the file holds no log time: an older
// build could save any "<...>" text, which sorts after every real time and
// would hold the mark where it is for good.
std::string read_saved_mark() {
  std::string v = settings::get_log_hwm();
  if (v.empty() || is_utc_stamp(v)) return v;
  log::line("[SYSTEM] log_hwm.txt holds no log time (" + v.substr(0, 40) + ") — ignored.");
  return {};
}

// Caller holds g_hwm_mu. The one place that sets the mark and what is known
// of its shape.
void store_mark_locked(std::string v) REQUIRES(g_hwm_mu) {
  g_hwm = std::move(v);
  g_hwm_utc = is_utc_stamp(g_hwm);
  g_hwm_loaded = true;
}

// Reads log_hwm.txt once, outside the spin lock.
void ensure_hwm_loaded() {
  if (g_hwm_loaded.load(std::memory_order_acquire)) return;
  std::string v = read_saved_mark();
  SpinGuard lock(g_hwm_mu);
  if (!g_hwm_loaded) store_mark_locked(std::move(v));
}

std::atomic<double> g_clock_offset{0.0};
}  // namespace

SessionState& state() {
  static SessionState s;
  return s;
}

util::Mutex& process_lock() {
  static util::Mutex m;
  return m;
}

void set_identity(const std::string& nickname, const std::string& geid) {
  std::lock_guard lock(g_view_mu);
  state().current_player_name = nickname;
  state().current_player_id = geid;
}

void set_location(const std::string& id, const std::string& name) {
  std::lock_guard lock(g_view_mu);
  state().current_location_id = id;
  state().current_location_name = name;
}

void clear_identity_and_location() {
  std::lock_guard lock(g_view_mu);
  auto& s = state();
  s.current_player_name.clear();
  s.current_player_id.clear();
  s.current_location_id.clear();
  s.current_location_name.clear();
}

// The page's threads read identity and location under the leaf lock alone:
// every writer holds both locks (set_identity() and the others), which the
// analysis cannot express, so these four readers are exempt from it.
std::string get_current_geid() NO_THREAD_SAFETY_ANALYSIS {
  std::lock_guard lock(g_view_mu);
  return state().current_player_id;
}
std::string get_current_name() NO_THREAD_SAFETY_ANALYSIS {
  std::lock_guard lock(g_view_mu);
  return state().current_player_name;
}
std::string get_current_location_id() NO_THREAD_SAFETY_ANALYSIS {
  std::lock_guard lock(g_view_mu);
  return state().current_location_id;
}
std::string get_current_location_name() NO_THREAD_SAFETY_ANALYSIS {
  std::lock_guard lock(g_view_mu);
  return state().current_location_name;
}
bool get_monitoring_status() { return state().monitoring_active.load(); }
bool get_pu_status() { return state().pu_gatekeeper.load(); }

std::string log_hwm() {
  ensure_hwm_loaded();
  SpinGuard lock(g_hwm_mu);
  return g_hwm;
}

void set_log_hwm(const std::string& stamp) {
  SpinGuard lock(g_hwm_mu);
  store_mark_locked(stamp);
}

bool advance_log_hwm(std::string_view stamp, bool known_utc) {
  ensure_hwm_loaded();
  SpinGuard lock(g_hwm_mu);
  size_t k = first_mismatch(stamp, g_hwm);
  bool greater = k < stamp.size() && (k == g_hwm.size() || static_cast<unsigned char>(stamp[k]) >
                                                               static_cast<unsigned char>(g_hwm[k]));
  // The bytes before k equal the mark's: when the mark has the shape, only
  // the rest of the stamp needs the check.
  if (!greater || (!known_utc && !is_utc_stamp_from(stamp, g_hwm_utc ? k : 0))) return false;
  g_hwm.assign(stamp.data(), stamp.size());
  g_hwm_utc = true;  // just checked (store_mark_locked would check it again)
  return true;
}

void load_log_hwm() {
  forget_committed_hwm();
  std::string v = read_saved_mark();
  SpinGuard lock(g_hwm_mu);
  store_mark_locked(std::move(v));
}

double now() {
  using namespace std::chrono;
  double t = duration<double>(system_clock::now().time_since_epoch()).count();
  return t + g_clock_offset.load();
}

// For tests only (declared in tests/unit/support/test_knobs.h, never in a header of ours).
void advance_clock_for_tests(double seconds) { g_clock_offset.store(g_clock_offset.load() + seconds); }

void clear_session_fields() {
  auto& s = state();
  s.pu_gatekeeper = false;
  s.startup_scan_active = false;
  clear_identity_and_location();
  s.pending_location_key.clear();
  s.pending_equips.clear();
  s.pending_removal_classes.clear();
  s.pending_open_nested.clear();
  s.attachment_context.reset();
  s.startup_placed_ports.clear();
  s.startup_last_weapon_path.clear();
  s.startup_last_utility_path.clear();
  s.pending_commodity_tx.reset();
  s.commodity_validation_deadline = 0;
  s.recent_blueprints.clear();
  s.mission_reward_cooldowns.clear();
}

namespace status {
void reset_for_tests();  // status.cpp, for tests only as this is
}  // namespace status

// For tests only (declared in tests/unit/support/test_knobs.h, never in a header of ours).
void reset_state_for_tests() {
  util::MutexLock lock(process_lock());
  auto& s = state();
  clear_session_fields();
  // The fields the session reset keeps.
  s.monitoring_active = false;
  s.pu_start_time = 0.0;
  s.pending_shop_tx.reset();
  s.shop_validation_deadline = 0;
  g_clock_offset = 0.0;
  {
    SpinGuard h(g_hwm_mu);
    g_hwm.clear();
    g_hwm_utc = false;
    g_hwm_loaded = false;
  }
  forget_committed_hwm();
  status::reset_for_tests();
}

}  // namespace hoardex::listener
