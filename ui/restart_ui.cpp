#include "ui/restart_ui.h"

#include <chrono>
#include <thread>

#include "core/bridge/bridge.h"
#include "core/log/log.h"
#include "core/platform/platform.h"
#include "core/settings/paths.h"

namespace hoardex::restart_ui {

bool restart_now(const std::filesystem::path& exe, const std::filesystem::path& cwd, const Steps& steps) {
  auto spawned = platform::spawn_program(exe, cwd);
  if (!spawned.error.empty()) {
    log::line("[RESTART ERROR] " + spawned.error);
    return false;
  }
  log::line("[RESTART] Spawned PID: " + std::to_string(spawned.pid));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  try {
    if (steps.close_window) steps.close_window();
  } catch (...) {
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  steps.exit(0);
  return true;
}

void eel_restart_app() {
  std::thread([] {
    Steps steps{[] {
                  if (auto w = bridge::get_window()) w->close_window();
                },
                [](int code) { platform::exit_now(code); }};
    restart_now(platform::executable_path(), settings::paths().base_dir, steps);
  }).detach();
}

}  // namespace hoardex::restart_ui
