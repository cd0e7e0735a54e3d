/*
 * Passes a restart request through one process-wide atomic flag: a request sets it and wakes the
 * main loop, and a failed start clears it. A successful start leaves it set, so later requests are
 * only logged and start nothing new.
 */
#include "ui/restart_ui.h"

#include <atomic>

#include "core/log/log.h"
#include "core/platform/platform.h"

namespace hoardex::restart_ui {
namespace {
std::atomic<bool> g_requested{false};
}  // namespace

void eel_restart_app() {
  if (g_requested.exchange(true)) log::line("[RESTART] A restart is already under way.");
  platform::nudge_main_loop();
}

bool restart_requested() { return g_requested.load(); }

bool start_successor(const std::filesystem::path& exe, const std::filesystem::path& cwd,
                     const std::filesystem::path& handover_file, const std::string& handover) {
  auto fail = [&](const std::string& why) {
    log::line("[RESTART ERROR] " + why);
    // The error_code overload does not throw over a file that cannot be removed.
    std::error_code ec;
    std::filesystem::remove(handover_file, ec);
    g_requested = false;
    return false;
  };
  try {
    platform::write_private_file(handover_file, handover);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  auto spawned = platform::spawn_program(exe, cwd);
  if (!spawned.error.empty()) return fail(spawned.error);
  log::line("[RESTART] Spawned PID: " + std::to_string(spawned.pid));
  return true;
}

}  // namespace hoardex::restart_ui
