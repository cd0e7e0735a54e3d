// Reading the log: line ends, UTF-8 repair, held partial lines, and the tail
// loop following a real file through appends, truncation and replacement.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "core/listener/families.h"
#include "core/listener/recogniser.h"
#include "core/ledger/location_context.h"
#include "core/listener/tail.h"
#include "core/settings/settings.h"
#include "unit/support/listener_fixture.h"
#include "unit/support/test_knobs.h"

using namespace hoardex;
using namespace hoardex::listener;
using namespace std::chrono_literals;
using hoardex::testing::ListenerTest;

namespace {

std::vector<std::string> split(const std::vector<std::string>& chunks) {
  LineSplitter sp;
  std::vector<std::string> out;
  for (const auto& c : chunks) sp.feed(c, [&](std::string_view l) { out.emplace_back(l); });
  return out;
}

void append(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::app) << text;
}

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

// The splitter scans 16 bytes at a time: line ends and non-ASCII bytes at
// every offset around those blocks, in random reads, against a byte-by-byte
// reference.
TEST(ListenerSplitter, AgreesWithAByteByByteSplitOnRandomText) {
  std::mt19937 rng(7);
  const char alphabet[] = {'a', 'b', ' ', '<', '>', '\r', '\n', '\0', '\xC3', '\xA9', '\xFF', '\xE2', '\x82'};
  for (int round = 0; round < 200; ++round) {
    std::string text;
    size_t len = rng() % 300;
    for (size_t i = 0; i < len; ++i)
      text += rng() % 4 ? 'x' : alphabet[rng() % sizeof(alphabet)];
    std::vector<std::string> expected;
    std::string cur, scratch;
    for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (c != '\r' && c != '\n') {
        cur += c;
        continue;
      }
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      std::string line(drop_invalid_utf8(cur, scratch));
      if (!line.empty()) expected.push_back(line);
      cur.clear();
    }
    std::vector<std::string> chunks;
    for (size_t at = 0; at < text.size();) {
      size_t n = std::min<size_t>(text.size() - at, 1 + rng() % 40);
      chunks.push_back(text.substr(at, n));
      at += n;
    }
    EXPECT_EQ(split(chunks), expected) << "round " << round;
  }
}

TEST(ListenerSplitter, MegabyteLinesAndTheCap) {
  std::string big(3u << 20, 'x');
  auto lines = split({big.substr(0, 1000), big.substr(1000) + "\nnext\n"});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), big.size());
  EXPECT_EQ(lines[1], "next");
  LineSplitter sp;
  std::vector<size_t> sizes;
  std::string chunk(1u << 20, 'y');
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
  EXPECT_EQ(r.check(), TailReader::Change::Truncated);
  r.restart_truncated();
  r.read_available(keep);
  EXPECT_EQ(got, std::vector<std::string>{"x"});
  // Rotated: the old file moves away, a new one takes the path.
  append(p, "partial in old");
  r.read_available(keep);
  std::filesystem::rename(p, dir.path() / "backup.log");
  EXPECT_EQ(r.check(), TailReader::Change::None);  // nothing at the path yet: keep the old file
  append(p, "fresh\n");
  EXPECT_EQ(r.check(), TailReader::Change::Replaced);
  ASSERT_TRUE(r.reopen_replaced());
  got.clear();
  r.read_available(keep);
  EXPECT_EQ(got, std::vector<std::string>{"fresh"});  // the old partial is never handed on
}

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
  // The path is logged before the log is opened at its end: lines appended
  // in between would be skipped, so wait for the first pass too.
  bool opened() { return logged("[SYSTEM] Log path: " + log_path_.string()) && passes_.wait(1); }
  hoardex::testing::TempDir game_;
  std::filesystem::path log_path_;
  hoardex::testing::LoopPasses passes_;
};

TEST_F(ListenerLoop, FollowsTheLogFromItsEnd) {
  append(log_path_, "<2026-03-01T09:00:00.000Z> nickname=\"Old_Name\" playerGEID=1\n");
  set_monitoring_state(true);
  ASSERT_TRUE(logged("[SYSTEM] Log Listener Started (passive mode)."));
  ASSERT_TRUE(opened());
  append(log_path_, "<2026-03-01T10:00:00.000Z> nickname=\"New_Name\" playerGEID=2\n");
  ASSERT_TRUE(eventually([] { return get_current_name() == "New_Name"; }));
  EXPECT_FALSE(log_.any_contains("Old_Name"));
  EXPECT_TRUE(get_monitoring_status());
  set_monitoring_state(false);
  EXPECT_TRUE(log_.contains("[SYSTEM] Log Listener stopped."));
}

namespace {
const std::string kJoinLine =
    "<2026-03-01T10:01:00.000Z> [Notice] <Join PU> address[10.0.0.1] port[1] shard[pub_test] [Team]";
std::string stamped(const std::string& stamp, const std::string& rest) { return "<" + stamp + "> " + rest; }
const std::string kQuit =
    "[Notice] <Channel Process Disconnection> cause=1 reason=\"Remote Disconnect - Player requested disconnect\" "
    "nickname=\"Swallowed_Name\" playerGEID=999";
}  // namespace

TEST_F(ListenerLoop, JoinOpensTheGateAndMovesTheMark) {
  append(log_path_, "");
  set_monitoring_state(true);
  ASSERT_TRUE(opened());
  append(log_path_, stamped("2026-03-01T10:00:00.000Z", "before the gate\r\n"));
  append(log_path_, kJoinLine + "\r\n");
  append(log_path_, "<local> not a time\r\n");
  ASSERT_TRUE(logged("[SYSTEM] PU Session Verified. Gatekeeper OPEN."));
  // Nothing is booked while no character is known: the mark waits for one.
  ASSERT_TRUE(passes_.wait());
  EXPECT_EQ(settings::get_log_hwm(), "");
  append(log_path_, stamped("2026-03-01T10:01:00.000Z", "[Notice] x nickname=\"Mark_Name\" playerGEID=7\r\n"));
  ASSERT_TRUE(eventually([] { return settings::get_log_hwm() == "2026-03-01T10:01:00.000Z"; }));
  append(log_path_, stamped("2026-03-01T10:01:05.500Z", "later\r\n"));
  append(log_path_, stamped("2026-03-01T10:01:04.000Z", "earlier stamp does not move it back\r\n"));
  ASSERT_TRUE(eventually([] { return settings::get_log_hwm() == "2026-03-01T10:01:05.500Z"; }));
  ASSERT_TRUE(passes_.wait());
  EXPECT_EQ(settings::get_log_hwm(), "2026-03-01T10:01:05.500Z");
  EXPECT_EQ(log_hwm(), "2026-03-01T10:01:05.500Z");
}

TEST_F(ListenerLoop, KillswitchWithinAndAfterTwoSeconds) {
  append(log_path_, "");
  set_monitoring_state(true);
  ASSERT_TRUE(opened());
  // Passive: a quit line ends no session, but clears who and where, and the
  // name it carries is not taken as a new identity.
  append(log_path_, stamped("2026-03-01T09:59:00.000Z", "[Notice] x nickname=\"Passive_Name\" playerGEID=4\n"));
  ASSERT_TRUE(eventually([] { return get_current_name() == "Passive_Name"; }));
  append(log_path_, stamped("2026-03-01T10:00:00.000Z", kQuit + "\n"));
  ASSERT_TRUE(logged("[SYSTEM] Game quit while passive — character and location cleared."));
  EXPECT_EQ(get_current_name(), "");
  EXPECT_FALSE(log_.contains("[SYSTEM] Player requested disconnect."));

  append(log_path_, kJoinLine + "\n");
  ASSERT_TRUE(eventually([] { return get_pu_status(); }));
  append(log_path_, stamped("2026-03-01T10:01:01.000Z", "[Notice] x nickname=\"Active_Name\" playerGEID=5\n"));
  ASSERT_TRUE(eventually([] { return get_current_name() == "Active_Name"; }));
  // Within 2 s of the session start: swallowed, not parsed, the mark stays.
  append(log_path_, stamped("2026-03-01T10:01:02.000Z", kQuit + "\n"));
  ASSERT_TRUE(logged("[SYSTEM] Player requested disconnect."));
  ASSERT_TRUE(passes_.wait());
  EXPECT_TRUE(get_pu_status());
  EXPECT_EQ(get_current_name(), "Active_Name");
  EXPECT_EQ(log_hwm(), "2026-03-01T10:01:01.000Z");
  // After 2 s: the session ends.
  advance_clock_for_tests(2.5);
  window_->clear();
  append(log_path_, stamped("2026-03-01T10:01:09.000Z", kQuit + "\n"));
  ASSERT_TRUE(logged("[SYSTEM] PU session ended. Passive monitoring continues — awaiting next session."));
  EXPECT_FALSE(get_pu_status());
  EXPECT_EQ(get_current_name(), "");
  EXPECT_EQ(window_->count("receiveMonitoringState(false);"), 1u);
  EXPECT_EQ(settings::get_log_hwm(), "2026-03-01T10:01:01.000Z");
  EXPECT_TRUE(get_monitoring_status());  // passive monitoring goes on
}

TEST_F(ListenerLoop, TruncationAndRotationReadTheNewLogFromItsStart) {
  append(log_path_, std::string(4096, '#') + "\n");
  set_monitoring_state(true);
  ASSERT_TRUE(opened());
  { std::ofstream(log_path_, std::ios::binary | std::ios::trunc) << "<t> nickname=\"After_Truncation\" playerGEID=1\n"; }
  ASSERT_TRUE(logged("[SYSTEM] Game.log truncation detected (SC launched) — seeking to start."));
  ASSERT_TRUE(eventually([] { return get_current_name() == "After_Truncation"; }));

  std::filesystem::rename(log_path_, game_.path() / "Game Build(1) 01 Mar 26 (10 00 00).log");
  append(log_path_, "<t> nickname=\"After_Rotation\" playerGEID=2\n");
  ASSERT_TRUE(eventually([] { return get_current_name() == "After_Rotation"; }));
  EXPECT_TRUE(log_.contains("[SYSTEM] Game.log replaced by a new file — reading it from the start."));
  // The old file is never read again.
  append(game_.path() / "Game Build(1) 01 Mar 26 (10 00 00).log", "<t> nickname=\"Old_File\" playerGEID=3\n");
  ASSERT_TRUE(passes_.wait());
  EXPECT_EQ(get_current_name(), "After_Rotation");
}

TEST_F(ListenerLoop, WaitsForALogThatDoesNotExistYet) {
  set_monitoring_state(true);
  ASSERT_TRUE(logged("[SYSTEM] Waiting for Game.log to appear: " + log_path_.string()));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(get_monitoring_status());
  append(log_path_, "<t> nickname=\"First_Line\" playerGEID=1\npartial without end");
  ASSERT_TRUE(eventually([] { return get_current_name() == "First_Line"; }));
  append(log_path_, " nickname=\"Held_Until_End\" playerGEID=2");
  ASSERT_TRUE(passes_.wait());
  EXPECT_EQ(get_current_name(), "First_Line");  // the unterminated line is held
  append(log_path_, "\r\n");
  ASSERT_TRUE(eventually([] { return get_current_name() == "Held_Until_End"; }));
}

TEST_F(ListenerLoop, NoFolderConfigured) {
  settings::write_settings("settings", {{"source", ""}});
  set_monitoring_state(true);
  ASSERT_TRUE(logged("[ERROR] No source folder configured. Set it in Options to enable monitoring."));
  ASSERT_TRUE(eventually([] { return !get_monitoring_status(); }));
  // The page can start it again once a folder is set.
  settings::write_settings("settings", {{"source", game_.path().string()}});
  set_monitoring_state(true);
  ASSERT_TRUE(logged("[SYSTEM] Log path: " + log_path_.string()));
}

TEST_F(ListenerLoop, OneLoopAtMostWhenToggledQuickly) {
  append(log_path_, "");
  set_monitoring_state(true);
  set_monitoring_state(true);  // already on: nothing
  for (int i = 0; i < 5; ++i) {
    set_monitoring_state(false);
    set_monitoring_state(true);
  }
  ASSERT_TRUE(eventually([&] { return log_.count("[SYSTEM] Log path: " + log_path_.string()) == 6; }));
  EXPECT_EQ(log_.count("[SYSTEM] Log Listener Thread starting (passive mode)..."), 6u);
  append(log_path_, kJoinLine + "\n");
  ASSERT_TRUE(eventually([] { return get_pu_status(); }));
  // check_killswitches logs once per reader of the line: one reader only.
  append(log_path_, stamped("2026-03-01T10:01:00.500Z", kQuit + "\n"));
  ASSERT_TRUE(logged("[SYSTEM] Player requested disconnect."));
  ASSERT_TRUE(passes_.wait());
  EXPECT_EQ(log_.count("[SYSTEM] Player requested disconnect."), 1u);
}

TEST_F(ListenerLoop, AFailingLineIsSkippedAndTheNextIsParsed) {
  // The real families plus one that fails on its marker, after an earlier
  // step of the same line already did its work.
  passes_.install([](Registry& r) {
    r.add({"failing", kStepMoveStaging, Gate::Always, {{"BREAKS_HERE"}}, {},
           [](const Line&, const Patterns&) { throw std::runtime_error("bad box size"); }});
  });
  append(log_path_, "");
  set_monitoring_state(true);
  ASSERT_TRUE(opened());
  std::string bad = "<t> nickname=\"Before_Failure\" playerGEID=6 BREAKS_HERE 'quoted'\t" + std::string(200, 'z');
  append(log_path_, bad + "\n<t> nickname=\"Next_Line\" playerGEID=7\n");
  ASSERT_TRUE(eventually([] { return get_current_name() == "Next_Line"; }));
  EXPECT_TRUE(log_.contains("[ERROR] process_log_line failed (line skipped): bad box size"));
  // Python's repr of the first 120 characters: single quotes, since the text
  // holds both kinds.
  const std::string head = "<t> nickname=\"Before_Failure\" playerGEID=6 BREAKS_HERE \\'quoted\\'\\t";
  const size_t shown = 120 - (bad.find('\t') + 1);
  EXPECT_TRUE(log_.contains("[ERROR] Offending line: '" + head + std::string(shown, 'z') + "'"));
  EXPECT_TRUE(log_.contains("[SYSTEM] Master Identity Lock: Before_Failure [6]"));
}

TEST_F(ListenerLoop, StopsPromptly) {
  append(log_path_, "");
  set_monitoring_state(true);
  ASSERT_TRUE(logged("[SYSTEM] Log path: " + log_path_.string()));
  auto t0 = std::chrono::steady_clock::now();
  shutdown_listener(1.0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
  EXPECT_FALSE(get_monitoring_status());
}

// The loop waits on the log's folder, not on a timer: with the timer set to a
// minute, a line is still read at once; work that falls due at a time (a
// purchase's commit 1.2 s after its success line) still runs on time.
TEST_F(ListenerLoop, WakesOnTheLogAndOnTimeForDueWork) {
  add_catalogue({{"COOL_Test_S1", "Frostbite", "Component_Cooler"}});
  ledger::set_location_context("100", "Test Station");
  append(log_path_, "");
  set_monitoring_state(true);
  ASSERT_TRUE(opened());
  set_fallback_poll_for_tests(60s);
  std::this_thread::sleep_for(300ms);  // past the short wait it was in: now in the long one
  append(log_path_, kJoinLine + "\n" +
                        stamped("2026-03-01T10:01:01.000Z",
                                "[Notice] <Legacy login response> nickname=\"Watch_Name\" playerGEID=1001 [Team]\n"));
  ASSERT_TRUE(eventually([] { return get_current_name() == "Watch_Name"; }, 10s));
  append(log_path_, stamped("2026-03-01T10:01:02.000Z",
                            "[Notice] <SendShopBuyRequest> Sending SShopBuyRequest - shopName[Test_Shop] "
                            "itemName[COOL_Test_S1] quantity[2] [Team_NAPU][Shops]\n") +
                        stamped("2026-03-01T10:01:03.000Z",
                                "[Notice] <RmShopFlowResponse> Received RmShopFlowResponse - result[Success] [Team_NAPU]\n"));
  ASSERT_TRUE(eventually(
      [&] {
        auto row = db().query_one("SELECT Count FROM component WHERE ClassName = 'COOL_Test_S1'");
        return row && row->at(0).integer(0) == 2;
      },
      10s));
  // A stop still ends the long wait at once.
  auto t0 = std::chrono::steady_clock::now();
  shutdown_listener(5.0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
}
