#pragma once
// One instance per user folder. The instance that holds the folder's lock
// follows the log; a second start hands over to it and ends. A restart
// hands the address (port and token) to its successor in a private file.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/platform/platform.h"

namespace hoardex::app {

// Files in the per-user folder.
inline constexpr const char* kLockFile = "hoardex.lock";
// The running instance's address, for a second start (private file).
inline constexpr const char* kInstanceFile = "instance.json";
// The address a restarting instance leaves its successor (private file;
// the successor reads and removes it).
inline constexpr const char* kHandoverFile = "restart.json";

struct Address {
  int port = 0;
  std::string token;
  long pid = 0;
  bool window = false;  // the instance had launched a main window
};

std::string address_json(const Address& a);
// Nothing unless the text is an object with a port in 1..65535 and a token
// of 64 lower-case hex digits.
std::optional<Address> parse_address(std::string_view text);
// Written as a private file; throws on failure.
void write_address(const std::filesystem::path& file, const Address& a);
std::optional<Address> read_address(const std::filesystem::path& file);
// A restart's hand-over in `user_dir`, read and removed (it is used once);
// nothing when there is none or it is stale (its instance died before a
// successor came).
std::optional<Address> take_handover(const std::filesystem::path& user_dir);

// Takes the folder's instance lock. When another instance holds it and a
// fresh hand-over is waiting (a restart under way), waits up to
// `restart_wait` for the old instance to end. Nothing when another instance
// keeps it. Throws std::system_error when the lock file cannot be opened.
std::optional<platform::InstanceLock> claim_instance(const std::filesystem::path& user_dir,
                                                     std::chrono::milliseconds restart_wait);

// A second start: asks the running instance (over its loopback server, with
// the token of its instance file) to bring its window up, trying for up to
// `wait` while it is still starting. Returns the line to print.
std::string hand_over_to_running(const std::filesystem::path& user_dir, std::chrono::milliseconds wait);

// The running instance's side of that call (startup.cpp): opens the main
// window again where there is a display; false when it serves without one.
bool raise_main_window();

}  // namespace hoardex::app
