// The tail loop and the monitoring switch.
#include <chrono>
#include <condition_variable>
#include <exception>
#include <thread>

#include "core/listener/catch_up.h"
#include "core/listener/listener.h"
#include "core/listener/recogniser.h"
#include "core/listener/stamp.h"
#include "core/listener/state.h"
#include "core/listener/tail.h"
#include "core/log/log.h"
#include "core/settings/settings.h"
#include "core/util/files.h"

namespace hoardex::listener {
namespace {

constexpr auto kIdlePause = std::chrono::milliseconds(100);
constexpr auto kAppearPoll = std::chrono::milliseconds(250);
constexpr double kKillswitchGrace = 2.0;

std::mutex g_ctl_mu;  // set_monitoring_state / shutdown
// Never destroyed: a joinable std::thread destroyed at exit would terminate.
std::thread* g_thread = new std::thread;
std::atomic<uint64_t> g_generation{0};

std::mutex g_wake_mu;
std::condition_variable g_wake;
bool g_loop_alive = false;  // guarded by g_wake_mu

bool running(uint64_t gen) { return state().monitoring_active.load() && g_generation.load() == gen; }

// Sleeps up to `d`; false when the loop should end.
bool pause(uint64_t gen, std::chrono::milliseconds d) {
  std::unique_lock lock(g_wake_mu);
  g_wake.wait_for(lock, d, [&] { return !running(gen); });
  return running(gen);
}

void wake_all() {
  std::lock_guard lock(g_wake_mu);
  g_wake.notify_all();
}

// Python's repr() of the first 120 characters, for the offending-line log.
std::string quoted(std::string_view text) {
  size_t cut = 0, chars = 0;
  while (cut < text.size() && chars < 120) {
    unsigned char c = static_cast<unsigned char>(text[cut]);
    cut += c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    ++chars;
  }
  text = text.substr(0, std::min(cut, text.size()));
  bool has_single = text.find('\'') != std::string_view::npos;
  bool has_double = text.find('"') != std::string_view::npos;
  char q = has_single && !has_double ? '"' : '\'';
  std::string out(1, q);
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (ch == '\\') out += "\\\\";
    else if (ch == q) out += std::string("\\") + q;
    else if (ch == '\n') out += "\\n";
    else if (ch == '\r') out += "\\r";
    else if (ch == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7f) {
      static const char* hex = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else out += ch;
  }
  out += q;
  return out;
}

struct LoopState {
  bool hwm_dirty = false;
};

void handle_line(std::string_view text, uint64_t end, LoopState& ls) {
  SessionState& s = state();
  const Table& t = table();
  Line line = t.prepare(text);
  if (catch_up::deferring()) {
    // A replay is booking the lines before this one: this one waits for it.
    std::lock_guard lock(process_lock());
    if (catch_up::defer_live_line(text)) return;
  }
  if (s.pu_gatekeeper.load() && t.may_be_killswitch(line) && check_killswitches(text)) {
    if (now() - s.pu_start_time.load() > kKillswitchGrace) _deactivate_pu_session();
    return;
  }
  {
    std::lock_guard lock(process_lock());
    if (catch_up::defer_live_line(text)) return;
    try {
      t.run(line);
    } catch (const std::exception& e) {
      log::line(std::string("[ERROR] process_log_line failed (line skipped): ") + e.what());
      log::line("[ERROR] Offending line: " + quoted(text));
    }
    catch_up::note_live_line_end(end);
  }
  if (s.pu_gatekeeper.load() && is_utc_stamp(line.stamp)) {
    std::string hwm = log_hwm();
    if (line.stamp > hwm) {
      set_log_hwm(std::string(line.stamp));
      ls.hwm_dirty = true;
    }
  }
}

void flush_hwm(LoopState& ls) {
  if (!ls.hwm_dirty) return;
  ls.hwm_dirty = false;
  settings::save_log_hwm(log_hwm());
}

void run_idle_steps() {
  for (const IdleStep& step : table().idle_steps()) {
    try {
      step.fn(now());
    } catch (const std::exception& e) {
      log::line("[ERROR] idle step " + step.name + " failed: " + e.what());
    }
  }
}

void tail_loop(uint64_t gen) {
  log::line("[SYSTEM] Log Listener Started (passive mode).");
  std::string path = settings::get_log_path();
  if (path.empty()) {
    log::line("[ERROR] No source folder configured. Set it in Options to enable monitoring.");
    if (g_generation.load() == gen) state().monitoring_active = false;
    return;
  }
  log::line("[SYSTEM] Log path: " + path);
  LoopState ls;
  try {
    TailReader reader(util::path_from_text(path));
    if (!reader.open_at_end()) {
      // Not there yet (the game has not been started in this folder): wait,
      // and read all of it when it comes, since all of it is new.
      log::line("[SYSTEM] Waiting for Game.log to appear: " + path);
      for (;;) {
        if (!pause(gen, kAppearPoll)) return;
        if (reader.open_at_start()) break;
      }
      log::line("[SYSTEM] Game.log appeared — reading from its start.");
    }
    catch_up::set_live_position(reader.position());
    LineFn on_line = [&ls, &reader](std::string_view l) { handle_line(l, reader.line_end(), ls); };
    while (running(gen)) {
      size_t got = reader.read_available(on_line);
      flush_hwm(ls);
      if (got > 0) continue;
      switch (reader.check()) {
        case TailReader::Change::Truncated:
          log::line("[SYSTEM] Game.log truncation detected (SC launched) — seeking to start.");
          reader.restart_truncated();
          catch_up::set_live_position(0);
          continue;
        case TailReader::Change::Replaced:
          if (reader.reopen_replaced()) {
            catch_up::set_live_position(0);
            log::line("[SYSTEM] Game.log replaced by a new file — reading it from the start.");
            continue;
          }
          break;
        case TailReader::Change::None:
          break;
      }
      run_idle_steps();
      if (!pause(gen, kIdlePause)) break;
    }
  } catch (const std::exception& e) {
    log::line(std::string("[ERROR] Listener Thread Fatal Crash: ") + e.what());
    if (g_generation.load() == gen) state().monitoring_active = false;
  }
  catch_up::clear_live_position();
  flush_hwm(ls);
}

void loop_thread(uint64_t gen) {
  tail_loop(gen);
  std::lock_guard lock(g_wake_mu);
  g_loop_alive = false;
  g_wake.notify_all();
}

// Ends the current loop (caller holds g_ctl_mu) and waits for it, up to
// `timeout`; a loop that does not end in time is detached.
void stop_loop(std::chrono::milliseconds timeout) {
  g_generation.fetch_add(1);
  wake_all();
  if (!g_thread->joinable()) return;
  bool ended;
  {
    std::unique_lock lock(g_wake_mu);
    ended = g_wake.wait_for(lock, timeout, [] { return !g_loop_alive; });
  }
  if (ended) g_thread->join();
  else g_thread->detach();
}

}  // namespace

void run_listener() { tail_loop(g_generation.load()); }

void set_monitoring_state(bool active) {
  std::lock_guard ctl(g_ctl_mu);
  SessionState& s = state();
  if (active) {
    if (s.monitoring_active.load()) return;
    // A loop switched off a moment ago may not have seen it yet: end it first,
    // so that only one loop ever reads the log.
    stop_loop(std::chrono::milliseconds(10'000));
    s.monitoring_active = true;
    reset_session_data();
    log::line("[SYSTEM] Log Listener Thread starting (passive mode)...");
    uint64_t gen = g_generation.load();
    {
      std::lock_guard lock(g_wake_mu);
      g_loop_alive = true;
    }
    try {
      *g_thread = std::thread(loop_thread, gen);
    } catch (const std::exception& e) {
      log::line(std::string("[ERROR] Listener Thread Fatal Crash: ") + e.what());
      s.monitoring_active = false;
      std::lock_guard lock(g_wake_mu);
      g_loop_alive = false;
    }
  } else {
    s.monitoring_active = false;
    wake_all();
    log::line("[SYSTEM] Log Listener stopped.");
  }
}

void run_log_listener() {
  log::line("[SYSTEM] Starting Log Listener (auto-start)...");
  set_monitoring_state(true);
}

void shutdown_listener(double timeout_s) {
  std::lock_guard ctl(g_ctl_mu);
  state().monitoring_active = false;
  stop_loop(std::chrono::milliseconds(static_cast<int64_t>(timeout_s * 1000)));
}

}  // namespace hoardex::listener
