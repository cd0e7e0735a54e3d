// Owned threads: a task group starts, stops and joins its tasks; a stop
// request wakes a task that waits; nothing keeps running after join().
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <thread>

#include "core/util/task_group.h"

using namespace hoardex;
using namespace std::chrono_literals;

TEST(TaskGroup, StopWakesWaitingTasksAndJoinWaitsForTheirEnd) {
  // A stop asked while the task waits, or before its wait begins: either way
  // it ends on the stop, long before its own limit. Many rounds, since a
  // lost wake-up shows only now and then.
  struct Case {
    const char* name;
    bool stop_first;
  } cases[] = {{"stop while waiting", false}, {"stop before the wait", true}};
  for (const auto& c : cases)
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
    util::TaskGroup group;
    std::promise<void> waiting;
    std::promise<void> stopped;
    std::shared_future<void> stop_asked = stopped.get_future().share();
    std::atomic<int> result{-1};
    std::atomic<bool> finished{false};
    ASSERT_TRUE(group.spawn([&, stop_asked](std::stop_token) {
      waiting.set_value();
      if (c.stop_first) stop_asked.wait();
      result = util::pause_unless_stopped(60s) ? 1 : 0;
      // Still working after the stop: join() must wait for this.
      if (round == 0) std::this_thread::sleep_for(200ms);
      finished = true;
    }));
    waiting.get_future().wait();
    const auto t0 = std::chrono::steady_clock::now();
    group.request_stop();
    stopped.set_value();
    group.join();
    // Ended by the stop, not by its own 60 s limit (which would fail this).
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(finished);
    EXPECT_EQ(group.running(), 0u);
    EXPECT_EQ(group.threads(), 0u);
  }
}

TEST(TaskGroup, RefusesTasksOnceStoppingAndJoinsTasksStartedByTasks) {
  util::TaskGroup group;
  std::atomic<int> ran{0};
  std::atomic<bool> inner_finished{false};
  std::promise<void> inner_started;
  // A task that starts another before the stop: join() waits for both.
  ASSERT_TRUE(group.spawn([&](std::stop_token) {
    ++ran;
    EXPECT_TRUE(group.spawn([&](std::stop_token) {
      ++ran;
      inner_started.set_value();
      util::pause_unless_stopped(60s);
      std::this_thread::sleep_for(100ms);
      inner_finished = true;
    }));
  }));
  inner_started.get_future().wait();
  group.request_stop();
  EXPECT_FALSE(group.spawn([&](std::stop_token) { ++ran; }));
  group.join();
  EXPECT_EQ(ran, 2);
  EXPECT_TRUE(inner_finished);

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
  // A long run of short tasks keeps one thread, not one per task.
  util::TaskGroup group;
  std::atomic<int> ran{0};
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(group.spawn([&](std::stop_token) { ++ran; }));
    ASSERT_TRUE(group.wait_idle(60s));
    EXPECT_LE(group.threads(), 1u) << i;
  }
  group.join();
  EXPECT_EQ(ran, 50);
  EXPECT_EQ(group.threads(), 0u);
}

TEST(TaskGroup, PauseOutsideAGroupIsNeverStopped) {
  EXPECT_FALSE(util::current_stop_token().stop_possible());
  EXPECT_TRUE(util::pause_unless_stopped(5ms));
  // Inside a task the token is the task's own.
  util::TaskGroup group;
  std::atomic<bool> possible{false};
  ASSERT_TRUE(group.spawn([&](std::stop_token) { possible = util::current_stop_token().stop_possible(); }));
  group.join();
  EXPECT_TRUE(possible);
}
