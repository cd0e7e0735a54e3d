// The program's end joins every thread it started: the shell's tasks, the
// tail loop and the listener's short background threads, in that order of
// stopping; a thread that waits is woken by the stop, not by its own limit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>

#include "app/startup.h"
#include "core/listener/background.h"
#include "core/listener/recogniser.h"
#include "core/settings/settings.h"
#include "core/util/task_group.h"
#include "unit/support/listener_fixture.h"

using namespace hoardex;
using namespace std::chrono_literals;
using hoardex::testing::ListenerTest;

namespace {

// Where thread-local objects go as their thread ends, before a join of it
// returns, one of them shows that a thread has exited. MinGW's runtime runs
// them later (and a late one would touch a finished test), so on Windows only
// what the threads themselves record is checked.
#ifndef _WIN32
constexpr bool kSeesThreadExit = true;
struct ExitMark {
  std::shared_ptr<std::atomic<bool>> exited;
  ~ExitMark() {
    if (exited) *exited = true;
  }
};
thread_local ExitMark tls_exit_mark;
void mark_thread_exit(const std::shared_ptr<std::atomic<bool>>& flag) { tls_exit_mark.exited = flag; }
bool thread_marked() { return tls_exit_mark.exited != nullptr; }
#else
constexpr bool kSeesThreadExit = false;
thread_local bool tls_marked = false;
void mark_thread_exit(const std::shared_ptr<std::atomic<bool>>&) { tls_marked = true; }
bool thread_marked() { return tls_marked; }
#endif

app::CallResult no_calls(std::string_view, const nlohmann::json&) { return {404, {{"error", "none"}}}; }

class ListenerThreads : public ListenerTest {
 protected:
  void SetUp() override {
    ListenerTest::SetUp();
    settings::write_settings("settings", {{"source", game_.path().string()}});
    std::ofstream(game_.path() / "Game.log", std::ios::binary) << "";
  }
  void TearDown() override {
    listener::set_table_for_tests(nullptr);
    ListenerTest::TearDown();
  }
  hoardex::testing::TempDir game_;
  hoardex::testing::TempDir web_;
};

}  // namespace

TEST_F(ListenerThreads, ShellStopJoinsTheTailLoopAndTheBackgroundThreads) {
  auto loop_exited = std::make_shared<std::atomic<bool>>(false);
  auto job_exited = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> job_saw_stop{false};
  std::promise<void> job_waiting;
  std::atomic<bool> spawned{false};
  // The tail loop's idle pass marks its thread and, once, starts a background
  // thread that waits far longer than any test (as the delayed startup scan
  // waits its 3 s).
  listener::Registry r;
  r.add_idle({listener::IdleStage::Status, "test threads", [&](double) {
                mark_thread_exit(loop_exited);
                if (spawned.exchange(true)) return;
                listener::spawn_background("[TEST] ", [&] {
                  job_waiting.set_value();
                  job_saw_stop = !util::pause_unless_stopped(60s);
                  // Work that ends only after the stop (a last write): the
                  // shell must wait for it, not merely have asked.
                  std::this_thread::sleep_for(1s);
                  *job_exited = true;
                });
              }});
  listener::Table table(r);
  listener::set_table_for_tests(&table);

  // The listener joins the shell as it does in the program.
  app::Hooks hooks;
  hooks.background.push_back({"listener", [](std::stop_token) { listener::run_log_listener(); }});
  hooks.shutdown.push_back({"listener", [] { listener::shutdown_listener(1.0); }});
  // The next step sees the tail loop already gone: the listener's step joined it.
  std::atomic<bool> loop_gone_after_its_step{false};
  hooks.shutdown.push_back({"after listener", [&] { loop_gone_after_its_step = loop_exited->load(); }});
  auto task_exited = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> task_saw_stop{false};
  hooks.background.push_back({"waiter", [&](std::stop_token st) {
                                util::pause_unless_stopped(60s);
                                task_saw_stop = st.stop_requested();
                                std::this_thread::sleep_for(200ms);  // still ending when asked
                                *task_exited = true;
                              }});
  app::Shell shell(std::move(hooks), web_.path(), no_calls);
  shell.start();
  ASSERT_EQ(job_waiting.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(listener::get_monitoring_status());

  const auto t0 = std::chrono::steady_clock::now();
  shell.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s);  // not the waits' 60 s
  // Every thread has exited, not merely been asked to.
  if (kSeesThreadExit) {
    EXPECT_TRUE(loop_gone_after_its_step);
    EXPECT_TRUE(*loop_exited);
  }
  EXPECT_TRUE(*job_exited);
  EXPECT_TRUE(*task_exited);
  EXPECT_TRUE(job_saw_stop);
  EXPECT_TRUE(task_saw_stop);
  EXPECT_FALSE(listener::get_monitoring_status());
  EXPECT_TRUE(listener::wait_background_idle(0));
  // The shell's group is gone: background work runs on the listener's own
  // group again, and is joined there.
  std::atomic<bool> ran{false};
  EXPECT_TRUE(listener::spawn_background("[TEST] ", [&] { ran = true; }));
  EXPECT_TRUE(listener::wait_background_idle(10));
  EXPECT_TRUE(ran);
}

TEST_F(ListenerThreads, MonitoringSwitchedOffAndOnKeepsOneLoopAndJoinsTheOld) {
  // Each loop thread marks itself; switching on again joins the previous one.
  std::vector<std::shared_ptr<std::atomic<bool>>> exits;
  std::mutex mu;
  std::condition_variable started;
  std::atomic<int> loops_seen{0};
  listener::Registry r;
  r.add_idle({listener::IdleStage::Status, "test threads", [&](double) {
                if (thread_marked()) return;
                auto e = std::make_shared<std::atomic<bool>>(false);
                mark_thread_exit(e);
                {
                  std::lock_guard l(mu);
                  exits.push_back(e);
                  ++loops_seen;
                }
                started.notify_all();
              }});
  listener::Table table(r);
  listener::set_table_for_tests(&table);
  auto wait_loops = [&](int n) {
    std::unique_lock l(mu);
    return started.wait_for(l, 10s, [&] { return loops_seen.load() >= n; });
  };
  for (int i = 1; i <= 3; ++i) {
    listener::set_monitoring_state(true);
    ASSERT_TRUE(wait_loops(i));
    listener::set_monitoring_state(false);
  }
  listener::set_monitoring_state(true);
  ASSERT_TRUE(wait_loops(4));
  {
    std::lock_guard l(mu);
    // Each earlier loop was joined before the next began.
    if (kSeesThreadExit)
      for (int i = 0; i < 3; ++i) EXPECT_TRUE(*exits[i]) << i;
    EXPECT_FALSE(*exits[3]);
  }
  listener::shutdown_listener(1.0);
  std::lock_guard l(mu);
  if (kSeesThreadExit) EXPECT_TRUE(*exits[3]);
}
