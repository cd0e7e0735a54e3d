// The file watch the tail loop waits on: every way the game changes its log
// ends a wait; wake() ends one from another thread, also when it came first.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "core/platform/watch.h"
#include "unit/support/sandbox.h"

namespace fs = std::filesystem;
using namespace hoardex;
using namespace std::chrono_literals;
using hoardex::testing::TempDir;
using Woke = platform::FileWatch::Woke;

namespace {

// Creates the file when it is missing, which the created and replaced cases rely on. The stream is
// a temporary, so the text is flushed and the file closed before this returns.
void append(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary | std::ios::app) << text; }

struct ChangeCase {
  const char* name;
  bool file_first;  // the log exists before the watch opens
  // Gets the folder too, for the changes that need a second name beside the log.
  std::function<void(const fs::path& dir, const fs::path& log)> change;
};

}  // namespace

TEST(PlatformFileWatch, EveryKindOfChangeToTheLogEndsTheWait) {
  const ChangeCase cases[] = {
      {"append", true, [](const fs::path&, const fs::path& log) { append(log, "a line\n"); }},
      {"truncate", true, [](const fs::path&, const fs::path& log) { std::ofstream(log, std::ios::trunc); }},
      {"created", false, [](const fs::path&, const fs::path& log) { append(log, "first\n"); }},
      {"replaced", true,
       [](const fs::path& dir, const fs::path& log) {
         // The new file is filled under another name and then renamed over the log, so the log's
         // path names a different file without ever being written to.
         append(dir / "new.tmp", "new file\n");
         fs::rename(dir / "new.tmp", log);
       }},
      {"moved away", true, [](const fs::path& dir, const fs::path& log) { fs::rename(log, dir / "backup.log"); }},
      {"deleted", true, [](const fs::path&, const fs::path& log) { fs::remove(log); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path log = dir.path() / "Game.log";
    if (c.file_first) append(log, "already there\n");
    auto watch = platform::FileWatch::open(log);
    ASSERT_TRUE(watch.has_value());
    // The change is complete before wait() starts, so the watch must remember what happened since
    // open(); 10 s is only the upper limit.
    c.change(dir.path(), log);
    EXPECT_EQ(watch->wait(10s), Woke::Changed);
  }
}

TEST(PlatformFileWatch, QuietLogTimesOutAndWakeEndsTheWait) {
  TempDir dir;
  const fs::path log = dir.path() / "Game.log";
  append(log, "x\n");
  auto watch = platform::FileWatch::open(log);
  ASSERT_TRUE(watch.has_value());
  // The line written before open() does not count as a change.
  EXPECT_EQ(watch->wait(30ms), Woke::Timeout);
  // A wake before the wait is kept for it.
  watch->wake();
  EXPECT_EQ(watch->wait(10s), Woke::Woken);
  EXPECT_EQ(watch->wait(30ms), Woke::Timeout);  // and used up by it
  std::thread waker([&] {
    std::this_thread::sleep_for(50ms);
    watch->wake();
  });
  auto t0 = std::chrono::steady_clock::now();
  // The wake comes after about 50 ms; an elapsed time under 30 s shows that it ended the wait, not
  // the 60 s limit.
  EXPECT_EQ(watch->wait(60s), Woke::Woken);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s);
  waker.join();
}

TEST(PlatformFileWatch, OtherFilesOfTheFolderAreNotTheLog) {
#if defined(_WIN32)
  GTEST_SKIP() << "a folder's change notification covers all of its files";
#else
  TempDir dir;
  const fs::path log = dir.path() / "Game.log";
  append(log, "x\n");
  auto watch = platform::FileWatch::open(log);
  ASSERT_TRUE(watch.has_value());
  // This name begins with the log's full name, so comparing only a prefix would wrongly end the
  // wait.
  append(dir.path() / "Game.log.bak", "not the log\n");
  append(dir.path() / "user.cfg", "r_x = 1\n");
  EXPECT_EQ(watch->wait(100ms), Woke::Timeout);
  // Shows that the silence above came from filtering and not from a watch that had stopped
  // working.
  append(log, "now the log\n");
  EXPECT_EQ(watch->wait(10s), Woke::Changed);
#endif
}

// A missing log is fine, as the created case shows, but its folder has to exist when the watch
// opens.
TEST(PlatformFileWatch, NoFolderNoWatch) {
  TempDir dir;
  EXPECT_FALSE(platform::FileWatch::open(dir.path() / "missing" / "Game.log").has_value());
}
