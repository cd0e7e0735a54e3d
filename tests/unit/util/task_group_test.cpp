// Owned threads: a task group starts, stops and joins its tasks; a stop
// request wakes a task that waits; nothing keeps running after join().
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

#include "core/util/task_group.h"

using namespace hoardex;
using namespace std::chrono_literals;

namespace {

// Set when the thread it lives on has exited: thread-local objects are
// destroyed as the thread ends, before a join of it returns.
struct ExitMark {
  std::shared_ptr<std::atomic<bool>> exited;
  ~ExitMark() {
    if (exited) *exited = true;
  }
};
thread_local ExitMark tls_exit_mark;

void mark_thread_exit(const std::shared_ptr<std::atomic<bool>>& flag) { tls_exit_mark.exited = flag; }

}  // namespace

TEST(TaskGroup, StopWakesWaitingTasksAndJoinEndsTheirThreads) {
  // Each way a task may wait for something: every one ends on the stop
  // request long before its own limit.
  struct Case {
    const char* name;
    std::function<bool(std::stop_token)> wait;  // false: the wait saw the stop
  } cases[] = {
      {"pause", [](std::stop_token) { return util::pause_unless_stopped(60s); }},
      {"condition",
       [](std::stop_token st) {
         std::mutex m;
         std::condition_variable_any cv;
         std::unique_lock l(m);
         return cv.wait_for(l, st, 60s, [] { return false; });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    util::TaskGroup group;
    auto exited = std::make_shared<std::atomic<bool>>(false);
    std::promise<void> waiting;
    std::atomic<int> result{-1};
    ASSERT_TRUE(group.spawn([&](std::stop_token st) {
      mark_thread_exit(exited);
      waiting.set_value();
      result = c.wait(st) ? 1 : 0;
    }));
    waiting.get_future().wait();
    const auto t0 = std::chrono::steady_clock::now();
    group.stop_and_join();
    // Ended by the stop, not by its own 60 s limit (which would fail this).
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(*exited);
    EXPECT_EQ(group.running(), 0u);
  }
}

TEST(TaskGroup, RefusesTasksOnceStoppingAndJoinsTasksStartedByTasks) {
  util::TaskGroup group;
  std::atomic<int> ran{0};
  auto inner_exited = std::make_shared<std::atomic<bool>>(false);
  std::promise<void> inner_started;
  // A task that starts another before the stop: join() waits for both.
  ASSERT_TRUE(group.spawn([&](std::stop_token) {
    ++ran;
    EXPECT_TRUE(group.spawn([&](std::stop_token) {
      mark_thread_exit(inner_exited);
      ++ran;
      inner_started.set_value();
      util::pause_unless_stopped(60s);
    }));
  }));
  inner_started.get_future().wait();
  group.request_stop();
  EXPECT_FALSE(group.spawn([&](std::stop_token) { ++ran; }));
  group.join();
  EXPECT_EQ(ran, 2);
  EXPECT_TRUE(*inner_exited);

  // A stopped group takes tasks again only when reopened.
  EXPECT_FALSE(group.spawn([&](std::stop_token) { ++ran; }));
  group.reopen();
  ASSERT_TRUE(group.spawn([&](std::stop_token) { ++ran; }));
  group.join();
  EXPECT_EQ(ran, 3);
}

TEST(TaskGroup, WaitsEndWhenATaskEndsNotOnAPoll) {
  util::TaskGroup group;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> flag{false};
  ASSERT_TRUE(group.spawn([&, released](std::stop_token) {
    released.wait();
    flag = true;  // before the task ends, as wait_until asks
  }));
  // Still blocked: both waits give up at their deadline with the state as it is.
  EXPECT_FALSE(group.wait_until(std::chrono::steady_clock::now() + 20ms, [&] { return flag.load(); }));
  EXPECT_FALSE(group.wait_idle(20ms));
  EXPECT_EQ(group.running(), 1u);
  release.set_value();
  // Woken by the task's end: far sooner than the limit.
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(group.wait_until(std::chrono::steady_clock::now() + 60s, [&] { return flag.load(); }));
  EXPECT_TRUE(group.wait_idle(60s));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s);
  EXPECT_EQ(group.running(), 0u);
}

TEST(TaskGroup, FinishedThreadsAreJoinedAsTheGroupGoesOn) {
  util::TaskGroup group;
  std::vector<std::shared_ptr<std::atomic<bool>>> exits;
  for (int i = 0; i < 20; ++i) {
    auto e = std::make_shared<std::atomic<bool>>(false);
    exits.push_back(e);
    ASSERT_TRUE(group.spawn([e](std::stop_token) { mark_thread_exit(e); }));
    ASSERT_TRUE(group.wait_idle(60s));
  }
  // Starting the last task joined every earlier one, whose threads are gone.
  for (size_t i = 0; i + 1 < exits.size(); ++i) EXPECT_TRUE(*exits[i]) << i;
  group.join();
  EXPECT_TRUE(*exits.back());
}

TEST(TaskGroup, PauseOutsideAGroupIsNeverStopped) {
  // No task: nothing can stop it, so it sleeps and says it was not stopped.
  EXPECT_FALSE(util::current_stop_token().stop_possible());
  EXPECT_TRUE(util::pause_unless_stopped(5ms));
}
