#pragma once
// The one place that knows which operating system it runs on. Everything here
// has a POSIX half (platform_posix.cpp) and a Win32 half (platform_win32.cpp);
// no other file includes a system header.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace hoardex::platform {

// Full path of the running executable.
std::filesystem::path executable_path();

// An environment variable, or nothing when unset.
std::optional<std::string> env(const char* name);

// The per-user data folder used when APPDATA is unset: on Linux
// $XDG_DATA_HOME, else ~/.local/share; on Windows %LOCALAPPDATA%.
std::filesystem::path default_user_data_root();

// Renames `from` over `to` in one step, replacing `to` if it exists.
// Throws std::filesystem::filesystem_error on failure.
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Fills a buffer from the system's cryptographic random source. Throws on failure.
void random_bytes(void* out, size_t n);

// Switches the console to UTF-8 where that is a setting (Windows); else nothing.
void set_utf8_console();

}  // namespace hoardex::platform
