#pragma once
// Short background jobs (reward recording, seeding): each runs on its own
// detached thread that never keeps the program alive. A job's failure is
// logged, never thrown. Tests wait for the jobs they started.
#include <chrono>
#include <functional>
#include <string>

namespace hoardex::util {

void run_in_background(std::string name, std::function<void()> job);
size_t background_jobs_running();
// True when no job is running within the timeout.
bool wait_background_idle(std::chrono::milliseconds timeout);

}  // namespace hoardex::util
