/*
 * Checks that restart_ui::restart_now runs its close and exit callbacks only after the new program
 * has started, and runs neither when the start fails.
 */
#include <gtest/gtest.h>

#include "core/log/log.h"
#include "core/platform/platform.h"
#include "support/sandbox.h"
#include "ui/restart_ui.h"

using namespace hoardex;

TEST(RestartUi, StartsTheNewInstanceThenClosesAndEnds) {
  hoardex::testing::TempDir dir;
#ifdef _WIN32
  auto exe = platform::find_on_path("hostname");  // ends at once, like true
#else
  auto exe = platform::find_on_path("true");
#endif
  ASSERT_TRUE(exe);
  // Both callbacks append here, so one comparison covers their order, the number of calls and the
  // exit code 0.
  std::vector<std::string> order;
  log::Capture cap;
  bool ok = restart_ui::restart_now(*exe, dir.path(),
                                    {[&] { order.push_back("close"); },
                                     [&](int code) { order.push_back("exit " + std::to_string(code)); }});
  EXPECT_TRUE(ok);
  EXPECT_EQ(order, (std::vector<std::string>{"close", "exit 0"}));
  EXPECT_TRUE(cap.any_contains("[RESTART] Spawned PID: "));
}

TEST(RestartUi, AFailedStartKeepsThisInstanceRunning) {
  hoardex::testing::TempDir dir;
  std::vector<std::string> order;
  log::Capture cap;
  // The program path does not exist, so the start fails; closing first would leave the user with
  // no running instance at all.
  bool ok = restart_ui::restart_now(dir.path() / "no-such-program", dir.path(),
                                    {[&] { order.push_back("close"); }, [&](int) { order.push_back("exit"); }});
  EXPECT_FALSE(ok);
  EXPECT_TRUE(order.empty());
  EXPECT_TRUE(cap.any_contains("[RESTART ERROR] "));
  EXPECT_FALSE(cap.any_contains("[RESTART] Spawned PID"));
}
