#pragma once
// Restarting the program (after a patch payload or a restore): a new instance
// is started, this window closes, and this process ends.
#include <filesystem>
#include <functional>

namespace hoardex::restart_ui {

// Returns at once; the restart runs on its own thread.
void eel_restart_app();

// The steps, for tests: start the new instance, then close and end.
struct Steps {
  std::function<void()> close_window;
  std::function<void(int)> exit;
};
// Runs the restart on the calling thread; false when the new instance could
// not be started (this one keeps running).
bool restart_now(const std::filesystem::path& exe, const std::filesystem::path& cwd, const Steps& steps);

}  // namespace hoardex::restart_ui
