#include "core/bridge/debounce.h"

#include "core/log/log.h"

namespace hoardex::bridge {

Debouncer::Debouncer(std::chrono::milliseconds delay) : delay_(delay), thread_([this] { run(); }) {}

Debouncer::~Debouncer() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void Debouncer::call(std::function<void()> action) {
  bool idle;
  {
    std::lock_guard lock(mu_);
    idle = !due_;
    action_ = std::move(action);
    due_ = std::chrono::steady_clock::now() + delay_;
  }
  // A timer already waiting wakes at the earlier deadline and waits on for
  // the moved one: only an idle timer needs waking (a burst of thousands of
  // writes a second would otherwise wake it for each).
  if (idle) cv_.notify_all();
}

void Debouncer::cancel() {
  std::lock_guard lock(mu_);
  due_.reset();
  action_ = nullptr;
}

void Debouncer::run() {
  std::unique_lock lock(mu_);
  while (!stop_) {
    if (!due_) {
      cv_.wait(lock);
      continue;
    }
    auto due = *due_;
    if (std::chrono::steady_clock::now() < due) {
      cv_.wait_until(lock, due);
      continue;  // re-check: a later call may have moved the deadline
    }
    auto action = std::move(action_);
    action_ = nullptr;
    due_.reset();
    lock.unlock();
    try {
      if (action) action();
    } catch (const std::exception& e) {
      log::line(std::string("[ERROR] debounced refresh failed: ") + e.what());
    }
    lock.lock();
  }
}

}  // namespace hoardex::bridge
