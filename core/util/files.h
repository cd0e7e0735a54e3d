#pragma once
// Whole-file reads and crash-safe whole-file writes.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace hoardex::util {

// The file's bytes, or nothing when it is missing, cannot be read or is not
// a regular file (a folder, FIFO or device is never opened for waiting).
std::optional<std::string> read_file(const std::filesystem::path& path);

// Writes the bytes to a temporary file beside `path`, then renames it over
// `path`, so a reader (or a crash) sees the old content or the new, never a
// part. Creates the parent folder. Throws std::runtime_error on failure.
void write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// Appends bytes; throws on failure.
void append_file(const std::filesystem::path& path, std::string_view bytes);

std::string_view trim(std::string_view s);
std::string lower(std::string_view s);
bool iequals(std::string_view a, std::string_view b);

// A path as UTF-8 text, for logs and JSON.
std::string path_text(const std::filesystem::path& p);
std::filesystem::path path_from_text(std::string_view utf8);

}  // namespace hoardex::util
