#include "core/util/task_group.h"

#include <exception>
#include <system_error>

namespace hoardex::util {
namespace {
// Plain pointers to the running task's group and token (the token lives in
// that task's frame): a thread-local with a destructor is run too late by
// MinGW's runtime.
thread_local const std::stop_token* tls_stop = nullptr;
thread_local TaskGroup* tls_group = nullptr;
}  // namespace

TaskGroup::~TaskGroup() { stop_and_join(); }

bool TaskGroup::spawn(Task task) {
  MutexLock lock(mu_);
  if (stopping_) return false;
  reap_locked();
  auto it = tasks_.emplace(tasks_.end());
  try {
    // The entry is ours until the thread takes the lock at its end, which it
    // cannot before this assignment is done (the lock is held here).
    it->thread = std::jthread([this, it, task = std::move(task)](std::stop_token stop) {
      tls_stop = &stop;
      tls_group = this;
      task(stop);
      tls_stop = nullptr;
      tls_group = nullptr;
      MutexLock end(mu_);
      it->done = true;
      --running_;
      ended_.notify_all();
    });
  } catch (const std::system_error&) {
    tasks_.erase(it);
    return false;
  }
  ++running_;
  return true;
}

void TaskGroup::reap_locked() {
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if (!it->done) {
      ++it;
      continue;
    }
    // Its thread set `done` as its last step under the lock: it needs
    // nothing more of ours to end.
    if (it->thread.joinable()) it->thread.join();
    it = tasks_.erase(it);
  }
}

void TaskGroup::request_stop() {
  MutexLock lock(mu_);
  stopping_ = true;
  for (auto& e : tasks_) e.thread.request_stop();
  // Under the lock: a pause tests its token under it too, so none misses this.
  stopped_.notify_all();
}

bool TaskGroup::pause(const std::stop_token& stop, std::chrono::steady_clock::duration d) {
  MutexLock lock(mu_);
  return !lock.wait_for(stopped_, d, [&] { return stop.stop_requested(); });
}

void TaskGroup::join() {
  for (;;) {
    std::list<Entry> taken;
    {
      MutexLock lock(mu_);
      if (tasks_.empty()) return;
      // Moved out whole: the entries stay where their threads expect them.
      taken.splice(taken.end(), tasks_);
    }
    for (auto& e : taken)
      if (e.thread.joinable()) e.thread.join();
  }
}

void TaskGroup::reopen() {
  MutexLock lock(mu_);
  stopping_ = false;
}

size_t TaskGroup::running() const {
  MutexLock lock(mu_);
  return running_;
}

bool TaskGroup::wait_until(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done) {
  MutexLock lock(mu_);
  return lock.wait_until(ended_, deadline, done);
}

bool TaskGroup::wait_idle(std::chrono::steady_clock::duration timeout) {
  MutexLock lock(mu_);
  return lock.wait_until(ended_, std::chrono::steady_clock::now() + timeout,
                         [this]() REQUIRES(mu_) { return running_ == 0; });
}

std::stop_token current_stop_token() { return tls_stop ? *tls_stop : std::stop_token{}; }

size_t TaskGroup::threads() const {
  MutexLock lock(mu_);
  return tasks_.size();
}

bool pause_unless_stopped(std::chrono::steady_clock::duration d) {
  if (!tls_group || !tls_stop) {
    std::this_thread::sleep_for(d);
    return true;
  }
  return tls_group->pause(*tls_stop, d);
}

}  // namespace hoardex::util
