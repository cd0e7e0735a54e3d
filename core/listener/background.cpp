#include "core/listener/background.h"

#include <exception>
#include <thread>

#include "core/log/log.h"

namespace hoardex::listener {

void spawn_background(std::string failure_prefix, std::function<void()> fn) {
  try {
    std::thread([prefix = std::move(failure_prefix), fn = std::move(fn)] {
      try {
        fn();
      } catch (const std::exception& e) {
        log::line(prefix + e.what());
      } catch (...) {
        log::line(prefix + "unknown error");
      }
    }).detach();
  } catch (const std::exception& e) {
    log::line("[ERROR] Could not start background thread: " + std::string(e.what()));
  }
}

}  // namespace hoardex::listener
