#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "core/platform/platform.h"

namespace fs = std::filesystem;

namespace hoardex::platform {

fs::path executable_path() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) return p;
  return fs::current_path() / "hoardex";
}

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

fs::path default_user_data_root() {
  if (auto x = env("XDG_DATA_HOME"); x && !x->empty() && fs::path(*x).is_absolute()) return fs::path(*x);
  if (auto h = env("HOME"); h && !h->empty()) return fs::path(*h) / ".local" / "share";
  return fs::temp_directory_path();
}

void replace_file(const fs::path& from, const fs::path& to) {
  fs::rename(from, to);  // rename(2) replaces atomically
}

void random_bytes(void* out, size_t n) {
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    ssize_t got = getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    p += got;
    n -= static_cast<size_t>(got);
  }
}

void set_utf8_console() {}

}  // namespace hoardex::platform

namespace hoardex::platform {

void set_env(const char* name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name, value->c_str(), 1);
  else
    ::unsetenv(name);
}

namespace {
FileIdentity identity_of(const struct stat& st) {
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}
}  // namespace

std::optional<FileIdentity> file_identity(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return identity_of(st);
}

SharedReader::~SharedReader() { close(); }

SharedReader::SharedReader(SharedReader&& other) noexcept : handle_(other.handle_) { other.handle_ = kClosed; }

SharedReader& SharedReader::operator=(SharedReader&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = kClosed;
  }
  return *this;
}

bool SharedReader::open(const fs::path& p) {
  close();
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  handle_ = fd;
  return true;
}

void SharedReader::close() {
  if (handle_ != kClosed) ::close(static_cast<int>(handle_));
  handle_ = kClosed;
}

long long SharedReader::read(char* buf, size_t n) {
  if (handle_ == kClosed) return -1;
  for (;;) {
    ssize_t got = ::read(static_cast<int>(handle_), buf, n);
    if (got >= 0) return static_cast<long long>(got);
    if (errno != EINTR) return -1;
  }
}

bool SharedReader::seek(uint64_t pos) {
  if (handle_ == kClosed) return false;
  return ::lseek(static_cast<int>(handle_), static_cast<off_t>(pos), SEEK_SET) >= 0;
}

std::optional<uint64_t> SharedReader::size() const {
  struct stat st {};
  if (handle_ == kClosed || ::fstat(static_cast<int>(handle_), &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

std::optional<FileIdentity> SharedReader::identity() const {
  struct stat st {};
  if (handle_ == kClosed || ::fstat(static_cast<int>(handle_), &st) != 0) return std::nullopt;
  return identity_of(st);
}

// The windows here are browser windows: no native frame, alpha or z-order of
// ours to change, and no screen size to centre on.
bool set_topmost(const std::string&) { return false; }
bool set_window_alpha(const std::string&, int) { return false; }
bool set_click_through(const std::string&, bool) { return false; }
bool move_window_by(const std::string&, int, int) { return false; }
bool resize_window(const std::string&, int, int) { return false; }
bool show_window(const std::string&, bool) { return false; }
std::optional<ScreenSize> primary_screen_size() { return std::nullopt; }

}  // namespace hoardex::platform
