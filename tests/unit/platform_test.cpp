// The platform layer, on whichever system the tests run (Linux, and Windows
// under Wine): the same expectations hold for both halves.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "core/platform/platform.h"
#include "core/util/files.h"
#include "support/sandbox.h"

namespace fs = std::filesystem;
using namespace hoardex;
using hoardex::testing::read_text;
using hoardex::testing::TempDir;
using hoardex::testing::write_text;

namespace {

std::string read_all(platform::SharedReadFile& r) {
  std::string out;
  char buf[7];  // small, so reads cross buffer ends
  for (int i = 0; i < 10000; ++i) {
    size_t n = r.read(buf, sizeof buf);
    if (n == 0) break;
    out.append(buf, n);
  }
  return out;
}

void append(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::app) << text;
}

}  // namespace

TEST(Platform, EnvironmentSetReadAndRemoveInUtf8) {
  const char* name = "HOARDEX_PLATFORM_TEST_VAR";
  platform::set_env(name, std::nullopt);
  EXPECT_EQ(platform::env(name), std::nullopt);
  platform::set_env(name, "C:\\Users\\Zoë\\AppData — 星");
  EXPECT_EQ(platform::env(name), "C:\\Users\\Zoë\\AppData — 星");
  platform::set_env(name, std::nullopt);
  EXPECT_EQ(platform::env(name), std::nullopt);
}

TEST(Platform, ExecutablePathNamesTheRunningTestBinary) {
  fs::path p = platform::executable_path();
  EXPECT_TRUE(p.is_absolute()) << p;
  EXPECT_TRUE(fs::is_regular_file(p)) << p;
  EXPECT_NE(p.filename().string().find("hoardex_tests"), std::string::npos) << p;
}

TEST(Platform, ReplaceFileOverwritesInOneStepAndReportsFailure) {
  TempDir dir;
  fs::path from = dir.path() / "new.tmp", to = dir.path() / util::path_from_text("Zoë.txt");
  write_text(to, "old");
  write_text(from, "new");
  platform::replace_file(from, to);
  EXPECT_EQ(read_text(to), "new");
  EXPECT_FALSE(fs::exists(from));
  EXPECT_THROW(platform::replace_file(dir.path() / "missing", to), fs::filesystem_error);
  EXPECT_EQ(read_text(to), "new");
}

// Windows refuses to replace a file that a reader holds open for the moment
// it holds it (settings.ini and log_hwm.txt are read while others write them).
TEST(Platform, ReplaceFileWaitsOutABriefReader) {
  TempDir dir;
  fs::path from = dir.path() / "settings.ini.tmp", to = dir.path() / "settings.ini";
  write_text(to, "old");
  write_text(from, "new");
  auto reader = std::make_unique<std::ifstream>(to, std::ios::binary);
  ASSERT_TRUE(reader->good());
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    reader.reset();
  });
  EXPECT_NO_THROW(platform::replace_file(from, to));
  closer.join();
  EXPECT_EQ(read_text(to), "new");
}

TEST(Platform, RandomBytesFillTheWholeBuffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    std::string buf(32, '\0');
    platform::random_bytes(buf.data(), buf.size());
    seen.insert(buf);
  }
  EXPECT_EQ(seen.size(), 4u);  // 256-bit draws never repeat
  std::string big(100000, '\0');
  platform::random_bytes(big.data(), big.size());
  EXPECT_NE(big.find_first_not_of('\0', 99000), std::string::npos);  // the tail was written too
}

TEST(SharedReadFile, FollowsAppendsFromItsPosition) {
  TempDir dir;
  fs::path log = dir.path() / "Game.log";
  write_text(log, "first line\n");
  auto r = platform::SharedReadFile::open(log);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->size(), 11u);
  r->seek(11);
  char c;
  EXPECT_EQ(r->read(&c, 1), 0u);  // at the end: nothing yet
  append(log, "second line\nthird");
  EXPECT_EQ(read_all(*r), "second line\nthird");
  EXPECT_EQ(r->size(), 28u);
  EXPECT_EQ(platform::file_size(log), 28u);
  r->seek(0);
  EXPECT_EQ(read_all(*r), "first line\nsecond line\nthird");
}

// What the game does to its log while we hold it open: keep writing, empty it
// at start, rename it into its backups, delete it. None of it may fail.
TEST(SharedReadFile, NeverBlocksTheWriterEmptyingRenamingOrDeletingTheLog) {
  TempDir dir;
  fs::path log = dir.path() / "Game.log";
  write_text(log, std::string(1000, 'x'));
  auto r = platform::SharedReadFile::open(log);
  ASSERT_TRUE(r.has_value());
  const platform::FileId opened = r->id();
  EXPECT_EQ(platform::file_id(log), opened);

  // Emptied in place by a new game start: same file, smaller than our position.
  r->seek(1000);
  {
    std::ofstream trunc(log, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(trunc.good());
    trunc << "new session\n";
  }
  EXPECT_EQ(r->size(), 12u);
  EXPECT_EQ(r->id(), opened);
  r->seek(0);
  EXPECT_EQ(read_all(*r), "new session\n");

  // Rotated: renamed away and a new file created at the path.
  fs::path backup = dir.path() / "logbackups" / "Game Build(1).log";
  fs::create_directories(backup.parent_path());
  std::error_code ec;
  fs::rename(log, backup, ec);
  ASSERT_FALSE(ec) << ec.message();
  write_text(log, "fresh\n");
  auto now = platform::file_id(log);
  ASSERT_TRUE(now.has_value());
  EXPECT_NE(*now, opened);
  EXPECT_EQ(platform::file_id(backup), opened);
  EXPECT_EQ(r->id(), opened);  // still the renamed file

  // Deleted while open (older Windows keeps the name until the last handle
  // closes, so the name is checked after closing).
  fs::remove(backup, ec);
  EXPECT_FALSE(ec) << ec.message();
  r.reset();
  EXPECT_FALSE(fs::exists(backup));
}

TEST(SharedReadFile, MissingFileNonAsciiPathAndMoves) {
  TempDir dir;
  EXPECT_FALSE(platform::SharedReadFile::open(dir.path() / "nope.log").has_value());
  EXPECT_FALSE(platform::SharedReadFile::open(dir.path() / "no-dir" / "nope.log").has_value());
  EXPECT_EQ(platform::file_id(dir.path() / "nope.log"), std::nullopt);
  EXPECT_EQ(platform::file_size(dir.path() / "nope.log"), std::nullopt);

  fs::path log = dir.path() / util::path_from_text("Zoë's Game — 星.log");
  write_text(log, "abc");
  auto r = platform::SharedReadFile::open(log);
  ASSERT_TRUE(r.has_value());
  platform::SharedReadFile moved(std::move(*r));
  EXPECT_EQ(read_all(moved), "abc");
  auto other = platform::SharedReadFile::open(log);
  ASSERT_TRUE(other.has_value());
  *other = std::move(moved);
  other->seek(1);
  EXPECT_EQ(read_all(*other), "bc");
}

// Off Windows the native window calls are no-ops that say so; on Windows a
// title that names no window answers false as well.
TEST(Platform, WindowCallsOnAMissingWindowAnswerFalse) {
  const std::string title = "Hoardex test window that does not exist";
  EXPECT_FALSE(platform::set_topmost(title));
  EXPECT_FALSE(platform::set_window_alpha(title, 229));
  EXPECT_FALSE(platform::set_click_through(title, true));
  EXPECT_FALSE(platform::move_window_by(title, 5, 5));
  EXPECT_FALSE(platform::resize_window(title, 500, 100));
  EXPECT_FALSE(platform::show_window(title, true));
}
