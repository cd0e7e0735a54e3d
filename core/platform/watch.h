#pragma once
// Waiting for a file to change instead of looking at it on a timer. A watch
// covers the folder that holds the file, so a file that is emptied, replaced
// or created later is seen as well (Linux: inotify, events for other files of
// the folder are passed over; Win32: a change notification on the folder,
// which also fires for its other files). wake() ends a wait from any thread.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

namespace hoardex::platform {

class FileWatch {
 public:
  // Nothing when the folder does not exist or the system gives no
  // notification for it; the caller then looks on a timer.
  static std::optional<FileWatch> open(const std::filesystem::path& file);
  ~FileWatch();
  FileWatch(FileWatch&&) noexcept;
  FileWatch& operator=(FileWatch&&) noexcept;
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  enum class Woke { Changed, Woken, Timeout };
  // Waits at most `timeout` for a change of the file (or of its folder), or
  // for wake(). A change or a wake that came before the call ends it at once.
  Woke wait(std::chrono::milliseconds timeout);
  // Ends the current or the next wait (thread-safe).
  void wake();
  // True when a file that grows is reported as it grows (inotify). Win32
  // reports a size or write-time change only once the system's cache has
  // written it out, which can lag: there a caller keeps its short look on a
  // timer and takes the watch as a hint that comes sooner.
  bool prompt() const;

  struct Impl;

 private:
  explicit FileWatch(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace hoardex::platform
