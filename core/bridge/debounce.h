#pragma once
// One-slot timer: each call() cancels the pending run and starts the full
// delay again, so a burst of calls runs the action once, `delay` after the
// last call, on the timer's own thread.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace hoardex::bridge {

class Debouncer {
 public:
  explicit Debouncer(std::chrono::milliseconds delay);
  ~Debouncer();
  Debouncer(const Debouncer&) = delete;
  Debouncer& operator=(const Debouncer&) = delete;

  void call(std::function<void()> action);
  void cancel();

 private:
  void run();
  std::chrono::milliseconds delay_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<std::chrono::steady_clock::time_point> due_;
  std::function<void()> action_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace hoardex::bridge
