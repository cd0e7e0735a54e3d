#pragma once
// Threads that belong to someone: each task of a group runs on its own
// std::jthread with a stop token, and the group's owner asks them all to stop
// and joins them in one place. A finished task's thread is joined when the
// next task starts, so a long run keeps only its running threads.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <stop_token>
#include <thread>

#include "core/util/mutex.h"

namespace hoardex::util {

class TaskGroup {
 public:
  using Task = std::function<void(std::stop_token)>;

  TaskGroup() = default;
  ~TaskGroup();  // stop_and_join()
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Starts `task` on a new thread of the group. False when the group is
  // stopping or no thread could be started (nothing runs then). What `task`
  // throws is its own to catch: an escaped exception ends the program.
  bool spawn(Task task) EXCLUDES(mu_);
  // Asks every task to stop (and wakes its pause_unless_stopped); from now
  // on spawn() refuses.
  void request_stop() EXCLUDES(mu_);
  // Waits for every task to end, also those started while it waits (before
  // request_stop). Not from one of the group's own tasks.
  void join() EXCLUDES(mu_);
  void stop_and_join() {
    request_stop();
    join();
  }
  // Takes tasks again after a stop (a test's next case).
  void reopen() EXCLUDES(mu_);

  size_t running() const EXCLUDES(mu_);
  // Threads not joined yet: the running ones, and those ended since the
  // last spawn.
  size_t threads() const EXCLUDES(mu_);
  // Waits until `done()` holds, tested now and each time a task of the group
  // ends, or until `deadline`; the last result of done(). `done` is called
  // under the group's lock: it reads only atomics or its own state, and a
  // task that makes it true does so before it returns.
  bool wait_until(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done) EXCLUDES(mu_);
  // True once no task runs, within `timeout`.
  bool wait_idle(std::chrono::steady_clock::duration timeout) EXCLUDES(mu_);

 private:
  struct Entry {
    std::jthread thread;
    bool done = false;
  };
  void reap_locked() REQUIRES(mu_);
  bool pause(const std::stop_token& stop, std::chrono::steady_clock::duration d) EXCLUDES(mu_);
  friend bool pause_unless_stopped(std::chrono::steady_clock::duration d);

  mutable Mutex mu_;
  std::condition_variable ended_;
  std::condition_variable stopped_;  // notified by request_stop
  std::list<Entry> tasks_ GUARDED_BY(mu_);
  size_t running_ GUARDED_BY(mu_) = 0;
  bool stopping_ GUARDED_BY(mu_) = false;
};

// The stop token of the group task this thread runs (none elsewhere: never
// stopped).
std::stop_token current_stop_token();
// Sleeps for `d`, or less when the current task is asked to stop: false
// then (at once when it already was). Outside a group task: a plain sleep.
// It waits on the group's condition variable, never through a
// std::stop_callback: MinGW's libstdc++ 12 can lose the wake-up of the
// semaphore that a stop callback's end waits on, and hang.
bool pause_unless_stopped(std::chrono::steady_clock::duration d);

}  // namespace hoardex::util
