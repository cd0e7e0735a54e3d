#pragma once
// A count that other threads bump and a test waits on without polling (a
// refresh ping, a hook that ran).
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace hoardex::testing {

class Signal {
 public:
  void bump() {
    {
      std::lock_guard l(mu_);
      ++count_;
    }
    changed_.notify_all();
  }
  int count() const {
    std::lock_guard l(mu_);
    return count_;
  }
  // True once the count has reached `n`, within `limit`.
  bool wait_for(int n, std::chrono::milliseconds limit) {
    std::unique_lock l(mu_);
    return changed_.wait_for(l, limit, [&] { return count_ >= n; });
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable changed_;
  int count_ = 0;
};

}  // namespace hoardex::testing
