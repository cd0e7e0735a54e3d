#include "core/listener/catch_up.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/db/user_db.h"
#include "core/ledger/location_context.h"
#include "core/ledger/shop_commit.h"
#include "core/listener/background.h"
#include "core/listener/identity.h"
#include "core/listener/listener.h"
#include "core/listener/loadout_scan.h"
#include "core/listener/log_scan.h"
#include "core/listener/pattern.h"
#include "core/listener/recogniser.h"
#include "core/listener/stamp.h"
#include "core/listener/state.h"
#include "core/listener/tail.h"
#include "core/listener/trade_events.h"
#include "core/loadout/loadout.h"
#include "core/log/log.h"
#include "core/settings/settings.h"
#include "core/util/files.h"

namespace hoardex::listener {
namespace {

constexpr std::string_view kNoticeJoin = "[Notice] <Join PU>";
constexpr double kKillswitchGrace = 2.0;

std::mutex g_pu_check_lock;  // _PU_CHECK_LOCK: only ever tried

// Under process_lock():
std::deque<std::string> g_queue;  // live lines read while a replay runs
bool g_live_known = false;
uint64_t g_live_end = 0;

std::atomic<bool> g_deferring{false};
std::atomic<bool> g_replay_running{false};
std::atomic<bool> g_owns_scan{false};
std::atomic<uint64_t> g_stretch_bytes{uint64_t{32} << 20};  // a session longer than this is walked in parts

// What the gate opening fixed: replay [session start, end) after `hwm`.
struct Plan {
  std::string path;
  uint64_t end = kToEnd;
  std::string hwm;
  std::vector<MarkerLine> markers;  // from the check's pass, when it made one
  uint64_t markers_to = 0;          // the offset that pass reached
};

bool has(std::string_view s, std::string_view what) { return s.find(what) != std::string_view::npos; }

// Starts queuing live lines and fixes the replay's stretch. Caller holds
// process_lock(), so no live line is half handled.
Plan fix_plan_locked(const std::string& path) {
  Plan p;
  p.path = path;
  p.end = g_live_known ? g_live_end : kToEnd;
  p.hwm = log_hwm();
  g_deferring = true;
  return p;
}

void advance_hwm(std::string_view stamp, bool& dirty) {
  if (!state().pu_gatekeeper.load() || !is_utc_stamp(stamp)) return;
  if (stamp > log_hwm()) {
    set_log_hwm(std::string(stamp));
    dirty = true;
  }
}

// Parses the queued live lines as the tail loop would have, then lets live
// lines through again. The queue is emptied and the switch turned off under
// the lock in one step, so no live line passes a queued one.
// `finish`: turn the queuing off once the queue is empty.
void drain_queue(bool finish = true) {
  bool dirty = false;
  for (;;) {
    std::string text;
    {
      std::lock_guard lock(process_lock());
      if (g_queue.empty()) {
        if (finish) g_deferring = false;
        break;
      }
      text = std::move(g_queue.front());
      g_queue.pop_front();
    }
    SessionState& s = state();
    if (s.pu_gatekeeper.load() && check_killswitches(text)) {
      if (now() - s.pu_start_time.load() > kKillswitchGrace) _deactivate_pu_session();
      continue;
    }
    {
      std::lock_guard lock(process_lock());
      try {
        process_log_line(text);
      } catch (const std::exception& e) {
        log::line(std::string("[ERROR] process_log_line failed (line skipped): ") + e.what());
      }
    }
    advance_hwm(log_stamp(text), dirty);
  }
  if (dirty) settings::save_log_hwm(log_hwm());
}

std::string current_geid() {
  std::lock_guard lock(process_lock());
  return state().current_player_id;
}

void close_startup_scan() {
  g_owns_scan = false;
  state().startup_scan_active = false;
}

// The offset of the start of the last "[Notice] <Join PU>" line before `end`.
std::optional<uint64_t> last_session_start(const Plan& p) {
  std::optional<uint64_t> found;
  auto take = [&](const std::vector<MarkerLine>& ms) {
    for (const auto& m : ms)
      if (m.kind == Marker::NoticeJoin && m.start < p.end) found = m.start;
  };
  if (p.markers_to > 0) {
    take(p.markers);
    if (p.end > p.markers_to) {
      // The file grew after the check's pass: look at the new part too.
      std::optional<uint64_t> later;
      for_each_line(p.path, p.markers_to, p.end, [&](std::string_view line, uint64_t start) {
        if (has(line, kNoticeJoin)) later = start;
        return true;
      });
      if (later) found = later;
    }
  } else {
    take(find_marker_lines(p.path, p.end));
  }
  return found;
}

struct Collected {
  size_t total = 0;       // lines of the session before the first killswitch
  size_t dropped = 0;     // at or before the high-water mark
  size_t remaining = 0;   // to replay
  bool attachments = false;
  std::vector<std::string> lines;  // the remaining lines a recogniser may act on
  std::string preseed_id;
};

// One stretch of the session, walked on its own thread: the counts, and the
// lines some literal of the table occurs in (with which side of the mark).
struct Part {
  size_t total = 0, dropped = 0, remaining = 0;
  std::vector<std::pair<bool, std::string>> lines;  // (at or before the mark, text)
  std::optional<std::string> killswitch;            // the session ended here
};

Part walk(const Plan& p, uint64_t from, uint64_t to) {
  const Table& t = table();
  Part part;
  for_each_line(p.path, from, to, [&](std::string_view text, uint64_t) {
    // The literal scan on the raw bytes: every literal is ASCII, and only
    // the lines kept are repaired as the tail loop repairs them.
    Line line = t.prepare(text);
    if (t.may_be_killswitch(line) && is_killswitch_text(text)) {
      part.killswitch = std::string(text);
      return false;
    }
    ++part.total;
    bool old = !p.hwm.empty() && (line.stamp.empty() || line.stamp <= p.hwm);
    ++(old ? part.dropped : part.remaining);
    if (!line.present.none()) part.lines.emplace_back(old, text);
    return true;
  });
  return part;
}

// The first line start at or after `at` (a line end right before it counts).
uint64_t next_line_start(const std::string& path, uint64_t at) {
  if (at == 0) return 0;
  uint64_t found = kToEnd;
  // A line that starts before `at` is handed out whole; the one after it is
  // where the next stretch begins.
  for_each_line(path, at - 1, kToEnd, [&](std::string_view, uint64_t start) {
    if (start >= at) {
      found = start;
      return false;
    }
    return true;
  });
  return found;
}

Collected collect(const Plan& p, uint64_t from) {
  static const Pattern key_pattern(R"(Location\[([^\]]*+)(*SKIP)\])");
  static const Pattern id_pattern(R"(Inventory\[\d+:Location:(\d+)\])");
  // Large sessions are walked in a few stretches at once; the stretches are
  // put together in file order, so the result is the one walk's.
  uint64_t size = std::filesystem::file_size(util::path_from_text(p.path));
  uint64_t limit = std::min(p.end, size);
  const uint64_t stretch = std::max<uint64_t>(1, g_stretch_bytes.load());
  size_t n = limit > from ? static_cast<size_t>(std::min<uint64_t>(4, (limit - from) / stretch + 1)) : 1;
  std::vector<uint64_t> bounds{from};
  for (size_t i = 1; i < n; ++i)
    bounds.push_back(std::clamp(next_line_start(p.path, from + (limit - from) * i / n), bounds.back(), limit));
  bounds.push_back(p.end);
  std::vector<Part> parts(n);
  std::vector<std::exception_ptr> errors(n);
  std::vector<std::thread> workers;
  for (size_t i = 1; i < n; ++i)
    workers.emplace_back([&, i] {
      try {
        parts[i] = walk(p, bounds[i], bounds[i + 1]);
      } catch (...) {
        errors[i] = std::current_exception();
      }
    });
  try {
    parts[0] = walk(p, bounds[0], bounds[1]);
  } catch (...) {
    errors[0] = std::current_exception();
  }
  for (auto& w : workers) w.join();
  for (auto& e : errors)
    if (e) std::rethrow_exception(e);

  Collected c;
  std::string held_key;
  bool held = false;
  std::string scratch;
  for (Part& part : parts) {
    c.total += part.total;
    c.dropped += part.dropped;
    c.remaining += part.remaining;
    for (auto& [old, text] : part.lines) {
      if (old) {
        if (has(text, "RequestLocationInventory")) {
          if (Match m = key_pattern.search(text)) {
            held_key = m.name(1);
            held = true;
          }
        } else if (held && has(text, "RequestInventory") && has(text, "Location:")) {
          if (Match m = id_pattern.search(text)) {
            c.preseed_id = m.str(1);
            held = false;
          }
        }
        continue;
      }
      if (has(text, "<AttachmentReceived>")) c.attachments = true;
      c.lines.emplace_back(drop_invalid_utf8(text, scratch));
    }
    if (part.killswitch) {
      check_killswitches(*part.killswitch);  // logs which end it was
      break;
    }
  }
  return c;
}

void preseed(const std::string& id) {
  try {
    auto c = db::open_user_db();
    auto row = c.query_one("SELECT location_name FROM location WHERE inventory_id = ? LIMIT 1", {id});
    if (!row) return;
    std::string name = row->text("location_name");
    ledger::set_location_context(id, name);
    log::line("[STARTUP] Location pre-seeded: " + name + " (" + id + ")");
  } catch (const std::exception& e) {
    log::line(std::string("[STARTUP] Location pre-seed failed (non-critical): ") + e.what());
  }
}

void commit_pending_commodity() {
  std::optional<ledger::CommodityTransaction> tx;
  {
    std::lock_guard lock(process_lock());
    tx = take_pending_commodity();
  }
  if (tx) ledger::commit_commodity_to_db(*tx);
}

void replay(const Plan& p, const std::string& geid) {
  auto start = last_session_start(p);
  if (!start) {
    log::line("[STARTUP] Full retroactive scan: no <Join PU> in log — skipped.");
    return;
  }
  Collected c = collect(p, *start);
  if (c.total == 0) return;
  if (!c.preseed_id.empty()) preseed(c.preseed_id);
  if (!p.hwm.empty() && c.dropped > 0)
    log::line("[STARTUP] Full retroactive scan: skipped " + std::to_string(c.dropped) +
              " lines already processed (HWM " + p.hwm + ").");
  if (c.remaining == 0) {
    log::line("[STARTUP] Full retroactive scan: all lines already processed — nothing to replay.");
    return;
  }
  log::line("[STARTUP] Full retroactive scan: replaying " + std::to_string(c.remaining) + " lines.");
  if (c.attachments && !loadout::is_loadout_locked(geid)) {
    loadout::_clear_loadout(geid);
    std::lock_guard lock(process_lock());
    _activate_startup_scan();
    g_owns_scan = true;
  }
  bool dirty = false;
  for (const std::string& text : c.lines) {
    if (has(text, kNoticeJoin)) continue;  // the replay never starts a session
    if (has(text, "SendCommodityBuyRequest") || has(text, "SendCommoditySellRequest")) commit_pending_commodity();
    std::optional<ledger::ShopTransaction> shop;
    {
      std::lock_guard lock(process_lock());
      try {
        process_log_line(text);
      } catch (const std::exception& e) {
        log::line(std::string("[STARTUP] Full retroactive scan line error: ") + e.what());
      }
      shop = take_validated_shop();
    }
    if (shop) ledger::commit_shop_to_db(*shop);
    // Booked lines move the mark, so a later start does not book them again.
    advance_hwm(log_stamp(text), dirty);
  }
  commit_pending_commodity();
  if (dirty) settings::save_log_hwm(log_hwm());
  {
    std::lock_guard lock(process_lock());
    close_startup_scan();
  }
  log::line("[STARTUP] Full retroactive scan complete.");
  notify_loadout_update(geid);
}

// The replay's thread body: owns the queue until it has drained it.
void run_replay(Plan p) {
  try {
    std::string geid;
    for (int i = 0; i <= 20; ++i) {
      geid = current_geid();
      if (!geid.empty()) break;
      // Live lines that came meanwhile may be the identity we wait for; they
      // lie after the replay's stretch, so parsing them now books them once.
      drain_queue(false);
      if (i < 20) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    if (geid.empty()) {
      log::line("[STARTUP] Full retroactive scan: no player ID after 5 s — skipped.");
    } else {
      replay(p, geid);
    }
  } catch (const std::exception& e) {
    log::line(std::string("[STARTUP] Full retroactive scan error: ") + e.what());
    std::lock_guard lock(process_lock());
    close_startup_scan();
  }
  drain_queue();
  g_replay_running = false;
}

// Opens the gate for a replay and starts it, unless one is running.
// Caller holds process_lock().
bool begin_replay_locked(Plan& plan, const std::string& path) {
  if (g_replay_running.exchange(true)) return false;
  plan = fix_plan_locked(path);
  return true;
}

// The same for a scan asked for by a line, which says so when refused.
bool begin_scan_locked(Plan& plan, const std::string& path) {
  if (begin_replay_locked(plan, path)) return true;
  log::line("[STARTUP] Full retroactive scan already running — not started again.");
  return false;
}

}  // namespace

void _check_already_in_pu() {
  SessionState& s = state();
  if (s.pu_gatekeeper.load()) return;
  std::unique_lock check(g_pu_check_lock, std::try_to_lock);
  if (!check.owns_lock()) return;
  try {
    std::string path = settings::get_log_path();
    if (path.empty() || !std::filesystem::exists(util::path_from_text(path))) return;
    auto file = util::path_from_text(path);
    uint64_t scanned_to = std::filesystem::file_size(file);
    auto markers = find_marker_lines(file, scanned_to);
    bool joined = false, ended = false;
    for (const auto& m : markers) {
      if (m.kind == Marker::Killswitch) {
        if (check_killswitches(m.text) && joined) ended = true;
      } else {
        joined = true;
        ended = false;
      }
    }
    if (!joined || ended) {
      log::line("[GATEKEEPER] Log scan: no active PU session found.");
      return;
    }
    Plan plan;
    bool opened = false;
    {
      std::lock_guard lock(process_lock());
      if (!s.pu_gatekeeper.load() && !g_replay_running.load()) {
        // The start time first: an identity line seeing the gate open with no
        // start time would start a second replay.
        s.pu_start_time = now();
        s.pu_gatekeeper = true;
        opened = begin_replay_locked(plan, path);
      }
    }
    if (!opened) return;
    plan.markers = std::move(markers);
    plan.markers_to = std::max<uint64_t>(scanned_to, 1);
    if (plan.end != kToEnd && plan.markers_to > plan.end) plan.markers_to = plan.end;
    ui_signal("receiveMonitoringState", nlohmann::json::array({true}));
    log::line("[GATEKEEPER] Already-in-PU confirmed via log scan — active monitoring engaged.");
    if (!spawn_background("[STARTUP] Full retroactive scan error: ", [plan = std::move(plan)] { run_replay(plan); })) {
      drain_queue();  // no replay: the live lines held for it go through
      g_replay_running = false;
    }
  } catch (const std::exception& e) {
    log::line(std::string("[GATEKEEPER] _check_already_in_pu error: ") + e.what());
  }
}

void _retroactive_full_scan(const std::string& log_path) {
  Plan plan;
  {
    std::lock_guard lock(process_lock());
    if (!begin_scan_locked(plan, log_path)) return;
  }
  run_replay(std::move(plan));
}

void _start_retroactive_full_scan_locked(const std::string& log_path) {
  Plan plan;
  if (!begin_scan_locked(plan, log_path)) return;
  if (!spawn_background("[STARTUP] Full retroactive scan error: ", [plan = std::move(plan)] { run_replay(plan); })) {
    g_deferring = false;  // nothing was queued yet: the lock is still held
    g_replay_running = false;
  }
}

namespace catch_up {

bool defer_live_line(std::string_view text) {
  if (!g_deferring.load()) return false;
  g_queue.emplace_back(text);
  return true;
}

void note_live_line_end(uint64_t end) {
  g_live_end = end;
  g_live_known = true;
}

void set_live_position(uint64_t position) {
  std::lock_guard lock(process_lock());
  g_live_end = position;
  g_live_known = true;
}

void clear_live_position() {
  std::lock_guard lock(process_lock());
  g_live_known = false;
}

bool deferring() { return g_deferring.load(); }

bool replay_owns_startup_scan() { return g_owns_scan.load(); }

bool wait_replay_idle(double timeout_s) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  while (g_replay_running.load()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void set_stretch_bytes_for_tests(uint64_t bytes) { g_stretch_bytes = bytes ? bytes : (uint64_t{32} << 20); }

void reset_for_tests() {
  g_stretch_bytes = uint64_t{32} << 20;
  std::lock_guard lock(process_lock());
  g_queue.clear();
  g_live_known = false;
  g_live_end = 0;
  g_deferring = false;
  g_replay_running = false;
  g_owns_scan = false;
}

}  // namespace catch_up
}  // namespace hoardex::listener
