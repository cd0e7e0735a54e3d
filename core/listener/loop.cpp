// The tail loop and the monitoring switch.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <optional>
#include <stop_token>
#include <thread>

#include "core/listener/catch_up.h"
#include "core/listener/listener.h"
#include "core/listener/recogniser.h"
#include "core/listener/stamp.h"
#include "core/listener/state.h"
#include "core/listener/status.h"
#include "core/listener/tail.h"
#include "core/listener/tail_sink.h"
#include "core/listener/trade_events.h"
#include "core/log/log.h"
#include "core/platform/watch.h"
#include "core/settings/settings.h"
#include "core/util/files.h"

namespace hoardex::listener {
namespace {

constexpr auto kIdlePause = std::chrono::milliseconds(100);
constexpr auto kAppearPoll = std::chrono::milliseconds(250);
// With a watch on the log's folder the loop wakes when the log changes; this
// look on a timer is only for file systems that send no notification.
constexpr auto kFallbackPoll = std::chrono::milliseconds(1000);
std::atomic<int64_t> g_fallback_ms{kFallbackPoll.count()};
constexpr size_t kReadMax = size_t{1} << 20;  // one read of the log at most

util::Mutex g_ctl_mu;  // set_monitoring_state / shutdown
// The one tail loop. Joined by stop_loop (also at the program's end, from
// the shell's shutdown step); a thread left at exit is asked to stop and
// joined by its destructor.
std::jthread g_thread GUARDED_BY(g_ctl_mu);
std::atomic<uint64_t> g_generation{0};

util::Mutex g_wake_mu;
std::condition_variable g_wake;
bool g_loop_alive GUARDED_BY(g_wake_mu) = false;
// The running loop's watch, so that a stop ends its wait.
platform::FileWatch* g_watch GUARDED_BY(g_wake_mu) = nullptr;

bool running(uint64_t gen, const std::stop_token& stop) {
  return state().monitoring_active.load() && g_generation.load() == gen && !stop.stop_requested();
}

// Sleeps up to `d`; false when the loop should end. Woken at once by
// wake_all(), which every stop calls after it has asked.
bool pause(uint64_t gen, const std::stop_token& stop, std::chrono::milliseconds d) {
  util::MutexLock lock(g_wake_mu);
  lock.wait_for(g_wake, d, [&] { return !running(gen, stop); });
  return running(gen, stop);
}

void wake_all() {
  util::MutexLock lock(g_wake_mu);
  g_wake.notify_all();
  if (g_watch) g_watch->wake();
}

// The loop's watch on the log's folder, known to wake_all() while it exists.
class Watch {
 public:
  ~Watch() { close(); }
  // Opens it when there is none yet (the folder may come later).
  void open(const std::filesystem::path& file) {
    if (watch_) return;
    watch_ = platform::FileWatch::open(file);
    if (!watch_) return;
    util::MutexLock lock(g_wake_mu);
    g_watch = &*watch_;
  }
  void close() {
    if (!watch_) return;
    {
      util::MutexLock lock(g_wake_mu);
      g_watch = nullptr;
    }
    watch_.reset();
  }
  bool open() const { return watch_.has_value(); }
  // The look on a timer while watching: long where a growing log is
  // reported at once, the short pause where the report may lag.
  std::chrono::milliseconds fallback() const {
    return watch_ && watch_->prompt() ? std::chrono::milliseconds(g_fallback_ms.load()) : kIdlePause;
  }
  // Waits for a change of the log, at most `d`; false when the loop should end.
  bool pause(uint64_t gen, const std::stop_token& stop, std::chrono::milliseconds d) {
    // A stop asked before this point has woken the watch already, so the wait ends at once.
    if (!running(gen, stop)) return false;
    watch_->wait(d);
    return running(gen, stop);
  }

 private:
  std::optional<platform::FileWatch> watch_;
};

// Work of the idle steps that falls due at a time, not on a line: a trade's
// commit, an attachment context's end, a status push held back.
bool timed_work_pending() {
  if (status::push_held()) return true;
  util::MutexLock lock(process_lock());
  const SessionState& s = state();
  return (s.pending_shop_tx && s.shop_validation_deadline != 0) ||
         (s.pending_commodity_tx && s.commodity_validation_deadline != 0) || s.attachment_context.has_value();
}

// The loop's wait between reads: on the watch when there is one (the short
// pause while work falls due soon), else the short pause on a timer.
bool idle_wait(Watch& watch, uint64_t gen, const std::stop_token& stop) {
  if (!watch.open() || timed_work_pending()) {
    if (watch.open()) return watch.pause(gen, stop, kIdlePause);
    return pause(gen, stop, kIdlePause);
  }
  return watch.pause(gen, stop, watch.fallback());
}

void run_idle_steps(double t) {
  for (const IdleStep& step : table().idle_steps()) {
    try {
      step.fn(t);
    } catch (const std::exception& e) {
      log::line("[ERROR] idle step " + step.name + " failed: " + e.what());
    }
  }
}

void tail_loop(uint64_t gen, const std::stop_token& stop) {
  log::line("[SYSTEM] Log Listener Started (passive mode).");
  std::string path = settings::get_log_path();
  if (path.empty()) {
    log::line("[ERROR] No source folder configured. Set it in Options to enable monitoring.");
    status::log_not_set();
    if (g_generation.load() == gen) state().monitoring_active = false;
    return;
  }
  log::line("[SYSTEM] Log path: " + path);
  TailSink sink;
  Watch watch;
  try {
    TailReader reader(util::path_from_text(path));
    // Before the first look at the file, so a change right after it wakes the loop.
    watch.open(reader.path());
    bool began_at_end = true;
    if (!reader.open_at_end()) {
      // Not there yet (the game has not been started in this folder): wait,
      // and read all of it when it comes, since all of it is new.
      log::line("[SYSTEM] Waiting for Game.log to appear: " + path);
      status::log_missing(path);
      for (;;) {
        bool go = watch.open() ? watch.pause(gen, stop, watch.fallback()) : pause(gen, stop, kAppearPoll);
        if (!go) return;
        watch.open(reader.path());
        if (reader.open_at_start()) break;
      }
      log::line("[SYSTEM] Game.log appeared — reading from its start.");
      began_at_end = false;
    }
    status::log_present(path);
    catch_up::set_live_position(reader.position());
    // What is already in the log may be a session still open: look now, not
    // when the game next names the character or the place.
    if (began_at_end) catch_up::check_at_start(reader.position());
    sink.set_file(log_file_identity(reader.path()));
    // Another program holds the write lock: try again soon, but end at once
    // when the loop is stopped.
    sink.set_keep_waiting([gen, &stop] { return pause(gen, stop, std::chrono::milliseconds(50)); });
    LineFn on_line = [&sink, &reader](std::string_view l) { sink.line(l, reader.line_end()); status::line_read(); };
    while (running(gen, stop)) {
      size_t got = reader.read_available(on_line, kReadMax);
      // A full read has more behind it: its group goes on into the next read
      // up to its own bounds (lines, milliseconds), instead of a commit per read.
      // Caught up with the file: the group commits and the burst's connection
      // closes, as the next line may be minutes away (and a database switch
      // must not wait for it).
      if (got < kReadMax) sink.idle();
      if (got > 0) continue;
      switch (reader.check()) {
        case TailReader::Change::Truncated:
          log::line("[SYSTEM] Game.log truncation detected (SC launched) — seeking to start.");
          reader.restart_truncated();
          catch_up::set_live_position(0);
          sink.set_file(log_file_identity(reader.path()));
          continue;
        case TailReader::Change::Replaced:
          if (reader.reopen_replaced()) {
            catch_up::set_live_position(0);
            sink.set_file(log_file_identity(reader.path()));
            log::line("[SYSTEM] Game.log replaced by a new file — reading it from the start.");
            continue;
          }
          break;
        case TailReader::Change::None:
          break;
      }
      // One clock reading for the test and the steps: a deadline passing in
      // between would commit a purchase outside the group that moves the mark.
      double t = now();
      if (trades_due(t)) sink.run_in_group([t] { run_idle_steps(t); });
      else run_idle_steps(t);
      watch.open(reader.path());
      if (!idle_wait(watch, gen, stop)) break;
    }
  } catch (const std::exception& e) {
    log::line(std::string("[ERROR] Listener Thread Fatal Crash: ") + e.what());
    if (g_generation.load() == gen) state().monitoring_active = false;
  }
  catch_up::clear_live_position();
  sink.flush();
  sink.idle();
}

void loop_thread(std::stop_token stop, uint64_t gen) {
  tail_loop(gen, stop);
  status::monitoring_changed();
  util::MutexLock lock(g_wake_mu);
  g_loop_alive = false;
  g_wake.notify_all();
}

// Ends the current loop and joins it. Every wait of the loop ends on the
// stop request, so this is quick; past `budget` it says that it still waits.
void stop_loop(std::chrono::milliseconds budget) REQUIRES(g_ctl_mu) {
  g_generation.fetch_add(1);
  if (!g_thread.joinable()) return;
  g_thread.request_stop();
  wake_all();
  bool ended;
  {
    util::MutexLock lock(g_wake_mu);
    ended = lock.wait_for(g_wake, budget, []() REQUIRES(g_wake_mu) { return !g_loop_alive; });
  }
  if (!ended) log::line("[LISTENER] The tail loop has not ended yet — waiting for it.");
  g_thread.join();
}

}  // namespace

void set_fallback_poll_for_tests(std::chrono::milliseconds d) { g_fallback_ms = d.count(); }

void run_listener() { tail_loop(g_generation.load(), std::stop_token{}); }

void set_monitoring_state(bool active) {
  util::MutexLock ctl(g_ctl_mu);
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
      util::MutexLock lock(g_wake_mu);
      g_loop_alive = true;
    }
    try {
      g_thread = std::jthread(loop_thread, gen);
    } catch (const std::exception& e) {
      log::line(std::string("[ERROR] Listener Thread Fatal Crash: ") + e.what());
      s.monitoring_active = false;
      util::MutexLock lock(g_wake_mu);
      g_loop_alive = false;
    }
  } else {
    s.monitoring_active = false;
    wake_all();
    log::line("[SYSTEM] Log Listener stopped.");
  }
  status::monitoring_changed();
}

void run_log_listener() {
  log::line("[SYSTEM] Starting Log Listener (auto-start)...");
  set_monitoring_state(true);
}

void shutdown_listener(double timeout_s) {
  util::MutexLock ctl(g_ctl_mu);
  state().monitoring_active = false;
  stop_loop(std::chrono::milliseconds(static_cast<int64_t>(timeout_s * 1000)));
}

}  // namespace hoardex::listener
