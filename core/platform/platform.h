#pragma once
// The one place that knows which operating system it runs on. Everything here
// has a POSIX half (platform_posix.cpp) and a Win32 half (platform_win32.cpp);
// no other file includes a system header.
#include <cstddef>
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

// Which file a path or handle names: same id = same file, also after a rename.
// POSIX: device and inode; Win32: volume serial and file index.
struct FileId {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FileId&) const = default;
};

// A file opened for reading that never stands in the writer's way: the game
// can still write, empty, rename or delete it while it is open (Win32: share
// read, write and delete; POSIX: a plain open already allows all of that).
class SharedReadFile {
 public:
  // Nothing when the file does not exist; throws std::system_error for any
  // other failure to open.
  static std::optional<SharedReadFile> open(const std::filesystem::path& path);
  ~SharedReadFile();
  SharedReadFile(SharedReadFile&& o) noexcept : handle_(o.handle_) { o.handle_ = -1; }
  SharedReadFile& operator=(SharedReadFile&& o) noexcept;
  SharedReadFile(const SharedReadFile&) = delete;
  SharedReadFile& operator=(const SharedReadFile&) = delete;

  // Reads up to n bytes at the current position; 0 at the end. Throws on error.
  size_t read(void* out, size_t n);
  void seek(uint64_t offset);
  uint64_t size() const;  // current size of the open file
  FileId id() const;

 private:
  explicit SharedReadFile(intptr_t handle) : handle_(handle) {}
  intptr_t handle_ = -1;
};

// Size and id of whatever file the path names now; nothing when there is none.
std::optional<uint64_t> file_size(const std::filesystem::path& path);
std::optional<FileId> file_id(const std::filesystem::path& path);

// CPU time (user + system) this process has used, in seconds.
double process_cpu_seconds();

}  // namespace hoardex::platform
