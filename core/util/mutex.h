#pragma once
// A mutex and its scoped lock that clang's thread-safety analysis can follow:
// a field marked GUARDED_BY(m) is read or written only while `m` is held, a
// function marked REQUIRES(m) is called only with it held, and the build with
// -Werror=thread-safety (preset "clang") refuses code that breaks either.
// Under g++ the attributes are empty.
#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define HX_THREAD_ATTR(x) __attribute__((x))
#else
#define HX_THREAD_ATTR(x)
#endif

#define CAPABILITY(x) HX_THREAD_ATTR(capability(x))
#define SCOPED_CAPABILITY HX_THREAD_ATTR(scoped_lockable)
#define GUARDED_BY(x) HX_THREAD_ATTR(guarded_by(x))
#define PT_GUARDED_BY(x) HX_THREAD_ATTR(pt_guarded_by(x))
#define REQUIRES(...) HX_THREAD_ATTR(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) HX_THREAD_ATTR(acquire_capability(__VA_ARGS__))
#define RELEASE(...) HX_THREAD_ATTR(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) HX_THREAD_ATTR(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) HX_THREAD_ATTR(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(x) HX_THREAD_ATTR(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS HX_THREAD_ATTR(no_thread_safety_analysis)

namespace hoardex::util {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() noexcept = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() { m_.lock(); }
  void unlock() RELEASE() { m_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return m_.try_lock(); }

 private:
  friend class MutexLock;
  std::mutex m_;
};

// Holds a Mutex for its scope. The waits release it while they sleep and hold
// it again when they return (as the analysis assumes: it is held throughout).
// A stop request wakes a wait when its requester notifies the condition
// variable after setting the stop under the same mutex.
// A predicate that reads guarded fields says so: [&]() REQUIRES(m) { ... }.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& m) ACQUIRE(m) : lock_(m.m_) {}
  ~MutexLock() RELEASE() {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  // Lets go for a stretch of work that must not hold it, and takes it again.
  void unlock() RELEASE() { lock_.unlock(); }
  void lock() ACQUIRE() { lock_.lock(); }

  template <class Pred>
  void wait(std::condition_variable& cv, Pred pred) {
    cv.wait(lock_, pred);
  }
  // False when `pred` still fails after `d`.
  template <class Rep, class Period, class Pred>
  bool wait_for(std::condition_variable& cv, std::chrono::duration<Rep, Period> d, Pred pred) {
    return cv.wait_for(lock_, d, pred);
  }
  template <class Clock, class Dur, class Pred>
  bool wait_until(std::condition_variable& cv, std::chrono::time_point<Clock, Dur> t, Pred pred) {
    return cv.wait_until(lock_, t, pred);
  }
  // No waits on a std::stop_token here: see util::pause_unless_stopped
  // (task_group.h) for why, and for the wait that a stop request ends.

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace hoardex::util
