#include <fcntl.h>
#include <sys/random.h>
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
