// POSIX half of the file watch: inotify on Linux; elsewhere no watch, so
// the caller polls.
#include "core/platform/watch.h"

#if defined(__linux__)
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#endif

namespace hoardex::platform {

#if defined(__linux__)

// Owns both descriptors, so each early return in open() closes whatever was opened so far; -1
// marks one that never was.
struct FileWatch::Impl {
  int inotify = -1;
  int wake = -1;
  std::string name;  // the file's name in the folder
  ~Impl() {
    if (inotify >= 0) ::close(inotify);
    if (wake >= 0) ::close(wake);
  }
  // Reads every queued event; true when one is about the file or the folder itself.
  bool drain_events() {
    alignas(inotify_event) char buf[16 * 1024];
    bool hit = false;
    for (;;) {
      ssize_t n = ::read(inotify, buf, sizeof buf);
      if (n <= 0) break;
      for (char* p = buf; p < buf + n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(p);
        // No name: the folder itself went, or the queue overflowed.
        if (ev->len == 0 || (ev->mask & IN_Q_OVERFLOW) || std::strcmp(ev->name, name.c_str()) == 0) hit = true;
        // Records vary in length: `len` counts the name with its terminator and padding, and is 0
        // without a name.
        p += sizeof(inotify_event) + ev->len;
      }
    }
    return hit;
  }
};

std::optional<FileWatch> FileWatch::open(const std::filesystem::path& file) {
  auto impl = std::make_unique<Impl>();
  std::filesystem::path dir = file.parent_path();
  // A bare "Game.log" has no parent path, and an empty path cannot be watched, so the current
  // folder stands in.
  if (dir.empty()) dir = ".";
  impl->name = file.filename().string();
  impl->inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (impl->inotify < 0) return std::nullopt;
  constexpr uint32_t kMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                             IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  // IN_ONLYDIR makes this fail when the path is not a folder.
  if (::inotify_add_watch(impl->inotify, dir.c_str(), kMask) < 0) return std::nullopt;
  impl->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (impl->wake < 0) return std::nullopt;
  return FileWatch(std::move(impl));
}

FileWatch::Woke FileWatch::wait(std::chrono::milliseconds timeout) {
  using clock = std::chrono::steady_clock;
  // A fixed deadline keeps interruptions and events for other files from stretching the wait: each
  // pass polls only for what is left.
  const auto deadline = clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    if (left < 0) left = 0;
    pollfd fds[2] = {{impl_->wake, POLLIN, 0}, {impl_->inotify, POLLIN, 0}};
    int r = ::poll(fds, 2, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return Woke::Timeout;
    if (fds[0].revents & POLLIN) {
      uint64_t v;
      // Reading resets the eventfd counter, so three wakes before a wait end just one wait. Queued
      // file events are dropped with them, so after Woken the caller cannot count on a later
      // Changed for them.
      while (::read(impl_->wake, &v, sizeof v) > 0) {
      }
      impl_->drain_events();
      return Woke::Woken;
    }
    if (impl_->drain_events()) return Woke::Changed;
    // Without this, steady traffic from other files in the folder could keep the loop going past
    // the deadline.
    if (left == 0) return Woke::Timeout;
  }
}

bool FileWatch::prompt() const { return true; }

void FileWatch::wake() {
  uint64_t one = 1;
  // A full counter already wakes the waiter.
  [[maybe_unused]] ssize_t n = ::write(impl_->wake, &one, sizeof one);
}

#else

struct FileWatch::Impl {};
std::optional<FileWatch> FileWatch::open(const std::filesystem::path&) { return std::nullopt; }
FileWatch::Woke FileWatch::wait(std::chrono::milliseconds) { return Woke::Timeout; }
void FileWatch::wake() {}
bool FileWatch::prompt() const { return false; }

#endif

// These members are defined here because unique_ptr needs the complete Impl to destroy it. A
// moved-from watch holds no Impl, so wait() and wake() must not be called on it.
FileWatch::FileWatch(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FileWatch::~FileWatch() = default;
FileWatch::FileWatch(FileWatch&&) noexcept = default;
FileWatch& FileWatch::operator=(FileWatch&&) noexcept = default;

}  // namespace hoardex::platform
