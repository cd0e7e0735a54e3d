// The platform layer, on whichever system the tests run (Linux, and Windows
// under Wine): the same expectations hold for both halves.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "core/platform/platform.h"
#include "core/util/files.h"
#include "unit/support/sandbox.h"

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

TEST(InstanceLock, OneHolderAtATimeUntilItLetsGo) {
  TempDir dir;
  const fs::path file = dir.path() / "hoardex.lock";
  {
    auto first = platform::InstanceLock::try_acquire(file);
    ASSERT_TRUE(first);
    // A second holder is refused also inside one process: the lock belongs
    // to the open file, not to the process id.
    EXPECT_FALSE(platform::InstanceLock::try_acquire(file));
    platform::InstanceLock moved = std::move(*first);
    first.reset();
    EXPECT_FALSE(platform::InstanceLock::try_acquire(file)) << "a moved lock is still held";
  }
  EXPECT_TRUE(platform::InstanceLock::try_acquire(file)) << "released when its holder goes";
  EXPECT_THROW(platform::InstanceLock::try_acquire(dir.path() / "missing" / "hoardex.lock"), std::system_error);
}

TEST(Platform, PrivateFileIsWrittenWholeAndReplacesTheOldOne) {
  TempDir dir;
  const fs::path file = dir.path() / "restart.json";
  write_text(file, "old and longer text");
  platform::write_private_file(file, "{\"port\":1}");
  EXPECT_EQ(read_text(file), "{\"port\":1}");
  EXPECT_FALSE(fs::exists(dir.path() / "restart.json.tmp"));
#ifndef _WIN32
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif
  EXPECT_ANY_THROW(platform::write_private_file(dir.path() / "missing" / "x.json", "{}"));
}

#ifdef __linux__
namespace {
// The open descriptors' targets of a child, as it lists them itself.
std::set<std::string> child_descriptors() {
  auto r = platform::run_capture({"sh", "-c", "for f in /proc/self/fd/*; do readlink \"$f\"; done"});
  std::set<std::string> out;
  if (!r) return out;
  size_t start = 0;
  while (start < r->out.size()) {
    size_t end = r->out.find('\n', start);
    if (end == std::string::npos) end = r->out.size();
    out.insert(r->out.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The close-on-exec bit of a descriptor, as the kernel reports it.
bool close_on_exec(int fd) {
  std::string info = read_text(fs::path("/proc/self/fdinfo") / std::to_string(fd));
  auto at = info.find("flags:");
  if (at == std::string::npos) return false;
  unsigned long flags = std::stoul(info.substr(at + 6), nullptr, 8);
  return (flags & 02000000) != 0;  // O_CLOEXEC
}
}  // namespace

TEST(Platform, ChildrenGetTheirStandardStreamsAndNothingElseOfOurs) {
  TempDir dir;
  const fs::path file = dir.path() / "held-open.txt";
  // C streams open without close-on-exec, like many libraries' files.
  std::unique_ptr<FILE, int (*)(FILE*)> held(std::fopen(file.c_str(), "w"), &std::fclose);
  ASSERT_TRUE(held);
  ASSERT_FALSE(close_on_exec(fileno(held.get())));
  auto seen = child_descriptors();
  ASSERT_FALSE(seen.empty());
  EXPECT_FALSE(seen.count(file.string())) << "the child holds our open file";
}

TEST(Platform, SealingMarksEveryDescriptorAboveStandardErrorCloseOnExec) {
  TempDir dir;
  std::unique_ptr<FILE, int (*)(FILE*)> held(std::fopen((dir.path() / "a.txt").c_str(), "w"), &std::fclose);
  ASSERT_TRUE(held);
  const int fd = fileno(held.get());
  ASSERT_FALSE(close_on_exec(fd));
  platform::seal_descriptors();
  EXPECT_TRUE(close_on_exec(fd));
  EXPECT_FALSE(close_on_exec(1)) << "standard output stays for children";
}
#endif

TEST(Platform, ReadRegularFileRefusesSpecialFilesWithoutWaiting) {
  hoardex::testing::TempDir dir;
  using S = platform::FileRead::Status;
  hoardex::testing::write_text(dir.path() / "plain.ini", "[settings]\n");
  hoardex::testing::write_text(dir.path() / "empty.ini", "");
  std::filesystem::create_directories(dir.path() / "folder.ini");
  struct Case {
    std::string name;
    S status;
    std::string bytes;
  } cases[] = {
      {"plain.ini", S::Ok, "[settings]\n"},
      {"empty.ini", S::Ok, ""},
      {"missing.ini", S::Missing, ""},
      {"folder.ini", S::NotRegular, ""},
      {"plain.ini/below", S::Missing, ""},  // a file where a folder should be
  };
  for (const auto& c : cases) {
    auto r = platform::read_regular_file(dir.path() / c.name);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.error;
    EXPECT_EQ(r.bytes, c.bytes) << c.name;
    EXPECT_EQ(r.error.empty(), c.status == S::Ok || c.status == S::Missing) << c.name;
  }
#ifndef _WIN32
  // A FIFO nobody writes to: opening it for a plain read would wait forever.
  auto fifo = dir.path() / "fifo.ini";
  auto made = platform::run_capture({"mkfifo", fifo.string()});
  ASSERT_TRUE(made && made->exit_code == 0);
  std::promise<S> read;
  auto status = read.get_future();
  std::thread reader([&read, fifo] { read.set_value(platform::read_regular_file(fifo).status); });
  const bool ended = status.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
  // A reader stuck on the FIFO gets going once a writer opens and closes it,
  // so the thread is joined either way.
  if (!ended) std::ofstream{fifo};
  reader.join();
  ASSERT_TRUE(ended) << "the read waited for a writer";
  ASSERT_EQ(status.get(), S::NotRegular);
  EXPECT_EQ(hoardex::util::read_file(fifo), std::nullopt);
#endif
}
