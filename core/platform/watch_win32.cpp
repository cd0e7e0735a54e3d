// Win32 half of the file watch: a change notification on the folder (names,
// sizes and write times of its files) and an event for wake().
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "core/platform/watch.h"

namespace hoardex::platform {

struct FileWatch::Impl {
  HANDLE change = INVALID_HANDLE_VALUE;
  HANDLE wake = nullptr;
  ~Impl() {
    if (change != INVALID_HANDLE_VALUE) FindCloseChangeNotification(change);
    if (wake) CloseHandle(wake);
  }
};

std::optional<FileWatch> FileWatch::open(const std::filesystem::path& file) {
  auto impl = std::make_unique<Impl>();
  std::filesystem::path dir = file.parent_path();
  if (dir.empty()) dir = ".";
  impl->change = FindFirstChangeNotificationW(
      dir.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE);
  if (impl->change == INVALID_HANDLE_VALUE) return std::nullopt;
  // Auto-reset: one wake() ends one wait, also when it came first.
  impl->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!impl->wake) return std::nullopt;
  return FileWatch(std::move(impl));
}

FileWatch::Woke FileWatch::wait(std::chrono::milliseconds timeout) {
  HANDLE handles[2] = {impl_->wake, impl_->change};
  DWORD ms = timeout.count() <= 0 ? 0 : static_cast<DWORD>(timeout.count());
  DWORD r = WaitForMultipleObjects(2, handles, FALSE, ms);
  if (r == WAIT_OBJECT_0) return Woke::Woken;
  if (r == WAIT_OBJECT_0 + 1) {
    FindNextChangeNotification(impl_->change);
    return Woke::Changed;
  }
  return Woke::Timeout;
}

void FileWatch::wake() { SetEvent(impl_->wake); }

bool FileWatch::prompt() const { return false; }

FileWatch::FileWatch(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FileWatch::~FileWatch() = default;
FileWatch::FileWatch(FileWatch&&) noexcept = default;
FileWatch& FileWatch::operator=(FileWatch&&) noexcept = default;

}  // namespace hoardex::platform
