#pragma once
// Lets one thread end another thread's blocking call at once (a network
// read at shutdown): the call arms an abort action while it runs, and
// cancel() runs it. Never a wait through a std::stop_callback (see Threads in
// docs/architecture.md).
#include <atomic>
#include <functional>

#include "core/util/mutex.h"

namespace hoardex::util {

class Cancel {
 public:
  // `abort` runs at cancel(), or at once when cancel() came first.
  void arm(std::function<void()> abort) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    if (cancelled_) {
      abort();
      return;
    }
    abort_ = std::move(abort);
  }
  // Drops the action; once this returns, cancel() no longer runs it, so what
  // it touches may be released.
  void disarm() EXCLUDES(mu_) {
    MutexLock lock(mu_);
    abort_ = nullptr;
  }
  void cancel() EXCLUDES(mu_) {
    MutexLock lock(mu_);
    cancelled_ = true;
    if (abort_) abort_();
  }
  bool cancelled() const { return cancelled_.load(); }

 private:
  Mutex mu_;
  std::function<void()> abort_ GUARDED_BY(mu_);
  std::atomic<bool> cancelled_{false};
};

}  // namespace hoardex::util
