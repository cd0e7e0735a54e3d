/*
 * Runs small jobs on a task group picked at each call: the installed one, or a fallback built on
 * first use. Spawned work is wrapped so that its exceptions become log lines, and the wait
 * functions watch whichever group is selected when they are called.
 */
#include "core/listener/background.h"

#include <atomic>
#include <chrono>
#include <exception>

#include "core/log/log.h"

namespace hoardex::listener {
namespace {
std::atomic<util::TaskGroup*> g_group{nullptr};

// Without a shell (tests, benchmarks): joined as the program ends.
util::TaskGroup& own_group() {
  static util::TaskGroup group;
  return group;
}

util::TaskGroup& group() {
  // Loaded once, so the null test and the use see the same pointer even if set_task_group runs in
  // between.
  util::TaskGroup* g = g_group.load();
  return g ? *g : own_group();
}
}  // namespace

bool spawn_background(std::string failure_prefix, std::function<void()> fn) {
  bool started = false;
  try {
    // Prefix and function are moved into the task because it can outlive this call.
    started = group().spawn([prefix = std::move(failure_prefix), fn = std::move(fn)](std::stop_token) {
      try {
        fn();
      } catch (const std::exception& e) {
        log::line(prefix + e.what());
      } catch (...) {
        log::line(prefix + "unknown error");
      }
    });
  } catch (const std::exception& e) {
    log::line("[ERROR] Could not start background thread: " + std::string(e.what()));
    return false;
  }
  if (!started) log::line("[ERROR] Could not start background thread: the program is stopping or out of threads");
  return started;
}

void set_task_group(util::TaskGroup* group) { g_group = group; }

namespace {
std::chrono::steady_clock::duration seconds(double s) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
}
}  // namespace

bool wait_background_idle(double timeout_s) { return group().wait_idle(seconds(timeout_s)); }

bool wait_background_until(double timeout_s, const std::function<bool()>& done) {
  return group().wait_until(std::chrono::steady_clock::now() + seconds(timeout_s), done);
}

}  // namespace hoardex::listener
