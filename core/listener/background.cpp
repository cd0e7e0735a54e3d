#include "core/listener/background.h"

#include <atomic>
#include <chrono>
#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

#include "core/log/log.h"

namespace hoardex::listener {
namespace {
std::atomic<size_t> g_running{0};
}  // namespace

bool spawn_background(std::string failure_prefix, std::function<void()> fn) {
  ++g_running;
  try {
    std::thread([prefix = std::move(failure_prefix), fn = std::move(fn)] {
      try {
        fn();
      } catch (const std::exception& e) {
        log::line(prefix + e.what());
      } catch (...) {
        log::line(prefix + "unknown error");
      }
      --g_running;
    }).detach();
    return true;
  } catch (const std::exception& e) {
    --g_running;
    log::line("[ERROR] Could not start background thread: " + std::string(e.what()));
    return false;
  }
}

bool wait_background_idle(double timeout_s) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  while (g_running.load() > 0) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace hoardex::listener
