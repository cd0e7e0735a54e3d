/*
 * Runs each job on its own detached thread and counts those not yet finished. One mutex guards the
 * count, and a finishing thread wakes whoever waits for it to reach zero.
 */
#include "core/util/background.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/log/log.h"

namespace hoardex::util {
namespace {
std::mutex g_mu;
std::condition_variable g_cv;
size_t g_running = 0;
}  // namespace

void run_in_background(std::string name, std::function<void()> job) {
  {
    // Counted before the thread exists, so a wait begun right after this call cannot find zero
    // while the job has yet to start.
    std::lock_guard lock(g_mu);
    ++g_running;
  }
  try {
    std::thread([name = std::move(name), job = std::move(job)] {
      try {
        job();
      } catch (const std::exception& e) {
        log::line("[ERROR] " + name + " failed: " + e.what());
      } catch (...) {
        log::line("[ERROR] " + name + " failed.");
      }
      std::lock_guard lock(g_mu);
      --g_running;
      g_cv.notify_all();
    }).detach();
  } catch (const std::exception& e) {
    // No thread will lower the count, so it is taken back here.
    std::lock_guard lock(g_mu);
    --g_running;
    log::line("[ERROR] " + std::string("could not start a background job: ") + e.what());
  }
}

size_t background_jobs_running() {
  std::lock_guard lock(g_mu);
  return g_running;
}

bool wait_background_idle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(g_mu);
  return g_cv.wait_for(lock, timeout, [] { return g_running == 0; });
}

}  // namespace hoardex::util
