#pragma once
// Short background threads (character checks, seeding, scans, the catch-up
// replay): tasks of the group the program's shell owns and joins at its end
// (set_task_group), or of the listener's own group when no shell runs (tests,
// benchmarks). Guarded, so nothing they throw ends the process;
// `failure_prefix` starts the log line of an escaped failure. A task that
// waits for something waits with util::pause_unless_stopped(), so the end of
// the program is never held up by it.
#include <functional>
#include <string>

#include "core/util/task_group.h"

namespace hoardex::listener {

// False when the thread could not be started (logged), also once the
// group is stopping.
bool spawn_background(std::string failure_prefix, std::function<void()> fn);

// The shell's group from now on (nullptr: the listener's own again). The
// group must outlive its use here: the shell sets it back before it dies.
void set_task_group(util::TaskGroup* group);

// Tests: true once none of these threads is running, within the timeout.
bool wait_background_idle(double timeout_s);
// True once `done()` holds, tested now and as each of these threads ends,
// within the timeout. `done` reads atomics only.
bool wait_background_until(double timeout_s, const std::function<bool()>& done);

}  // namespace hoardex::listener
