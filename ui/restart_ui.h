#pragma once
// Restarting the program (after a patch payload or a restore): the main
// loop starts one successor, which keeps this instance's address, and then
// ends this instance cleanly. The successor waits for it to be gone.
#include <filesystem>
#include <string>

namespace hoardex::restart_ui {

// Asks the main loop for a restart and returns at once; calls while one is
// asked for or under way change nothing, so only one successor is started.
void eel_restart_app();
// The main loop's side: true from the first call until a failed start.
bool restart_requested();

// Writes `handover` (the address for the successor, which reads and removes
// it) as a private file, then starts `exe` without arguments in `cwd`.
// False when it could not be started: the file is removed, the request is
// cleared (the page may ask again), this instance keeps running.
bool start_successor(const std::filesystem::path& exe, const std::filesystem::path& cwd,
                     const std::filesystem::path& handover_file, const std::string& handover);

}  // namespace hoardex::restart_ui
