#pragma once
// Short background threads (character checks, seeding, scans): detached, so
// they never keep the program alive, and guarded, so nothing they throw ends
// the process. `name` tags the log line of an escaped failure.
#include <functional>
#include <string>

namespace hoardex::listener {

// False when the thread could not be started (logged).
bool spawn_background(std::string failure_prefix, std::function<void()> fn);

// Tests: true once none of these threads is running, within the timeout.
bool wait_background_idle(double timeout_s);

}  // namespace hoardex::listener
