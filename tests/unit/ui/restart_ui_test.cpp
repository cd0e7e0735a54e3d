/*
 * Checks how the program asks for a restart and starts its successor. A request sets a flag that
 * lasts for the whole process; start_successor writes the hand-over file and spawns the program,
 * and a failed start removes the file and clears the flag. Because the flag outlives a test, the
 * second test must leave it cleared.
 */
#include <gtest/gtest.h>

#include "core/log/log.h"
#include "core/platform/platform.h"
#include "core/util/files.h"
#include "unit/support/sandbox.h"
#include "ui/restart_ui.h"

using namespace hoardex;
namespace fs = std::filesystem;

namespace {
// A real program that ends by itself, so the test leaves no process behind.
std::optional<fs::path> quick_program() {
#ifdef _WIN32
  return platform::find_on_path("hostname");  // ends at once, like true
#else
  return platform::find_on_path("true");
#endif
}
}  // namespace

TEST(RestartUi, StartsTheSuccessorAfterLeavingItTheHandOverPrivately) {
  hoardex::testing::TempDir dir;
  auto exe = quick_program();
  ASSERT_TRUE(exe);
  const fs::path file = dir.path() / "restart.json";
  log::Capture cap;
  EXPECT_TRUE(restart_ui::start_successor(*exe, dir.path(), file, R"({"port":1})"));
  EXPECT_TRUE(cap.any_contains("[RESTART] Spawned PID: "));
  EXPECT_EQ(util::read_file(file).value_or(""), R"({"port":1})");
#ifndef _WIN32
  // Other local users must not read the token in it.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif
}

TEST(RestartUi, CallsInARowAskOnceAndAFailedStartLetsThePageAskAgain) {
  hoardex::testing::TempDir dir;
  const fs::path file = dir.path() / "restart.json";
  log::Capture cap;
  ASSERT_FALSE(restart_ui::restart_requested());
  // The first call makes the request; the other two only log, hence the count of 2 below.
  for (int i = 0; i < 3; ++i) restart_ui::eel_restart_app();
  EXPECT_TRUE(restart_ui::restart_requested());
  EXPECT_EQ(cap.count("[RESTART] A restart is already under way."), 2u);

  EXPECT_FALSE(restart_ui::start_successor(dir.path() / "no-such-program", dir.path(), file, "{}"));
  EXPECT_TRUE(cap.any_contains("[RESTART ERROR] "));
  EXPECT_FALSE(cap.any_contains("[RESTART] Spawned PID"));
  EXPECT_FALSE(fs::exists(file));  // no address left lying about
  // If the flag stayed set, the page could never ask again.
  EXPECT_FALSE(restart_ui::restart_requested());
  restart_ui::eel_restart_app();
  EXPECT_TRUE(restart_ui::restart_requested());
  // Leave the process as it was for the other tests.
  EXPECT_FALSE(restart_ui::start_successor(dir.path() / "no-such-program", dir.path(), file, "{}"));
}
