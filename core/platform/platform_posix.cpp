#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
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

std::optional<SharedReadFile> SharedReadFile::open(const fs::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw std::system_error(errno, std::generic_category(), "open " + path.string());
  }
  return SharedReadFile(fd);
}

SharedReadFile::~SharedReadFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

SharedReadFile& SharedReadFile::operator=(SharedReadFile&& o) noexcept {
  if (this != &o) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = o.handle_;
    o.handle_ = -1;
  }
  return *this;
}

size_t SharedReadFile::read(void* out, size_t n) {
  for (;;) {
    ssize_t got = ::read(static_cast<int>(handle_), out, n);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "read");
  }
}

void SharedReadFile::seek(uint64_t offset) {
  if (::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), SEEK_SET) < 0)
    throw std::system_error(errno, std::generic_category(), "lseek");
}

uint64_t SharedReadFile::size() const {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) != 0) throw std::system_error(errno, std::generic_category(), "fstat");
  return static_cast<uint64_t>(st.st_size);
}

FileId SharedReadFile::id() const {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) != 0) throw std::system_error(errno, std::generic_category(), "fstat");
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

std::optional<uint64_t> file_size(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

std::optional<FileId> file_id(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

double process_cpu_seconds() {
  struct rusage ru {};
  if (::getrusage(RUSAGE_SELF, &ru) != 0) return 0;
  auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return sec(ru.ru_utime) + sec(ru.ru_stime);
}

}  // namespace hoardex::platform
