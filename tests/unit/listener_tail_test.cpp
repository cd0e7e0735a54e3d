// Reading the log: line ends, UTF-8 repair, held partial lines, and the tail
// loop following a real file through appends, truncation and replacement.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/listener/tail.h"
#include "core/settings/settings.h"
#include "support/listener_fixture.h"

using namespace hoardex;
using namespace hoardex::listener;
using namespace std::chrono_literals;
using hoardex::testing::ListenerTest;

namespace {

// One splitter serves all chunks, so a partial line held after one chunk is finished by the next.
// Whatever is still held after the last chunk is dropped with the splitter, which is why {"held"}
// yields no lines.
std::vector<std::string> split(const std::vector<std::string>& chunks) {
  LineSplitter sp;
  std::vector<std::string> out;
  for (const auto& c : chunks) sp.feed(c, [&](std::string_view l) { out.emplace_back(l); });
  return out;
}

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before the caller goes on. A missing file is created, which the replacement test relies on.
void append(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::app) << text;
}

// Polls f every 10 ms until the limit, then asks once more, so a condition that came true during
// the last sleep still counts.
template <class F>
bool eventually(F f, std::chrono::milliseconds limit = 3000ms) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return f();
}

}  // namespace

TEST(ListenerSplitter, LineEndsAndRepair) {
  using V = std::vector<std::string>;
  // Invalid UTF-8 bytes are removed, not replaced: the spaces around \xFF\xFE both stay, hence the
  // double space in the expected line. The split emoji has three of its four bytes in the first
  // read, so repair must not judge a sequence before the rest arrives. The NUL case passes its
  // length, 5, because a plain literal would end at the NUL.
  struct Case {
    V chunks, lines;
  } cases[] = {
      {{"a\r\nb\nc\rd\n"}, {"a", "b", "c", "d"}},
      {{"a\r", "\nb\n"}, {"a", "b"}},              // CR LF split across reads
      {{"a\r", "b\n"}, {"a", "b"}},                // bare CR at a read's end
      {{"a\r\r\n\n\nb\n"}, {"a", "b"}},            // empty lines are skipped
      {{"par", "tial", " line\n"}, {"partial line"}},
      {{"held"}, {}},                              // no line end yet: held
      {{std::string("n\0ul\n", 5)}, {std::string("n\0ul", 4)}},
      {{"ok \xC3\xA9 \xFF\xFE bad \xE2\x82 cut\n"}, {"ok \xC3\xA9  bad  cut"}},
      {{"\xED\xA0\x80 surrogate \xF4\x90\x80\x80 too big \xC0\xAF overlong\n"}, {" surrogate  too big  overlong"}},
      {{"\xF0\x9F\x98", "\x80 emoji split\n"}, {"\xF0\x9F\x98\x80 emoji split"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.chunks), c.lines) << c.chunks[0];
}

TEST(ListenerSplitter, MegabyteLinesAndTheCap) {
  std::string big(3u << 20, 'x');
  // 1000 bytes arrive first and the rest of the 3 MiB in the second chunk, so the line must be
  // joined without loss.
  auto lines = split({big.substr(0, 1000), big.substr(1000) + "\nnext\n"});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), big.size());
  EXPECT_EQ(lines[1], "next");
  LineSplitter sp;
  std::vector<size_t> sizes;
  std::string chunk(1u << 20, 'y');
  // Feeds 20 MiB with no line end. The expected sizes show one line cut to kMaxLine, then the 5
  // bytes of "after": the excess is dropped up to the next line end and forms no second line.
  for (int i = 0; i < 20; ++i) sp.feed(chunk, [&](std::string_view l) { sizes.push_back(l.size()); });
  sp.feed("\nafter\n", [&](std::string_view l) { sizes.push_back(l.size()); });
  EXPECT_EQ(sizes, (std::vector<size_t>{LineSplitter::kMaxLine, 5}));
}

TEST(ListenerTailReader, StartsAtTheEndAndMidLineAtTheNextLine) {
  hoardex::testing::TempDir dir;
  auto p = dir.path() / "Game.log";
  struct Case {
    std::string before, after;
    std::vector<std::string> lines;
  } cases[] = {
      {"old one\nold two\n", "new\n", {"new"}},
      {"old one\nhalf of a li", "ne\nnew\n", {"new"}},
      {"old\r", "\nnew\r\n", {"new"}},
      {"", "first\n", {"first"}},
  };
  // "before" is on disk when the reader opens, "after" comes later. In the second case the reader
  // opens inside "half of a line", so the tail "ne" is discarded and "new" is the first line. An
  // empty file counts as a line start, so "first" is kept whole.
  for (const auto& c : cases) {
    std::filesystem::remove(p);
    append(p, c.before);
    TailReader r(p);
    ASSERT_TRUE(r.open_at_end());
    append(p, c.after);
    std::vector<std::string> got;
    r.read_available([&](std::string_view l) { got.emplace_back(l); });
    EXPECT_EQ(got, c.lines) << c.before;
  }
  TailReader missing(dir.path() / "nope.log");
  EXPECT_FALSE(missing.open_at_end());
}

TEST(ListenerTailReader, TruncationAndReplacement) {
  hoardex::testing::TempDir dir;
  auto p = dir.path() / "Game.log";
  append(p, "a long first line of the old log\n");
  TailReader r(p);
  ASSERT_TRUE(r.open_at_end());
  std::vector<std::string> got;
  LineFn keep = [&](std::string_view l) { got.emplace_back(l); };
  EXPECT_EQ(r.check(), TailReader::Change::None);
  // Emptied in place and restarted by the game.
  { std::ofstream(p, std::ios::binary | std::ios::trunc) << "x\n"; }
  // The file shrank from 33 bytes to 2. check() only reports this; restart_truncated() must follow
  // before "x" can be read.
  EXPECT_EQ(r.check(), TailReader::Change::Truncated);
  r.restart_truncated();
  r.read_available(keep);
  EXPECT_EQ(got, std::vector<std::string>{"x"});
  // Rotated: the old file moves away, a new one takes the path.
  append(p, "partial in old");
  // This read leaves "partial in old" held without a line end, so the later switch has something
  // it must throw away.
  r.read_available(keep);
  std::filesystem::rename(p, dir.path() / "backup.log");
  EXPECT_EQ(r.check(), TailReader::Change::None);  // nothing at the path yet: keep the old file
  append(p, "fresh\n");
  EXPECT_EQ(r.check(), TailReader::Change::Replaced);
  // "fresh" was written before the reopening, so a replaced file has to be read from its start and
  // not from its end.
  ASSERT_TRUE(r.reopen_replaced());
  got.clear();
  r.read_available(keep);
  EXPECT_EQ(got, std::vector<std::string>{"fresh"});  // the old partial is never handed on
}

// The loop finds Game.log through the "source" setting, so that is written before a test turns
// monitoring on. The file itself is left for the test to create.
class ListenerLoop : public ListenerTest {
 protected:
  void SetUp() override {
    ListenerTest::SetUp();
    settings::write_settings("settings", {{"source", game_.path().string()}});
    log_path_ = game_.path() / "Game.log";
  }
  bool logged(const std::string& line) {
    return eventually([&] { return log_.contains(line); });
  }
  hoardex::testing::TempDir game_;
  std::filesystem::path log_path_;
};

TEST_F(ListenerLoop, FollowsTheLogFromItsEnd) {
  append(log_path_, "<2026-03-01T09:00:00.000Z> nickname=\"Old_Name\" playerGEID=1\n");
  set_monitoring_state(true);
  ASSERT_TRUE(logged("[SYSTEM] Log path: " + log_path_.string()));
  ASSERT_TRUE(logged("[SYSTEM] Log Listener Started (passive mode)."));
  // Gives the loop time to settle at the end of the file. A line appended before that would count
  // as old and be skipped, and the wait for New_Name would time out.
  std::this_thread::sleep_for(150ms);
  append(log_path_, "<2026-03-01T10:00:00.000Z> nickname=\"New_Name\" playerGEID=2\n");
  ASSERT_TRUE(eventually([] { return get_current_name() == "New_Name"; }));
  // Checked only after New_Name has arrived, because an older line would have been handled before
  // it.
  EXPECT_FALSE(log_.any_contains("Old_Name"));
  EXPECT_TRUE(get_monitoring_status());
  set_monitoring_state(false);
  // Looked up at once, without polling: the stop message must already be logged when
  // set_monitoring_state(false) returns.
  EXPECT_TRUE(log_.contains("[SYSTEM] Log Listener stopped."));
}
