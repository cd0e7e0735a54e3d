// The live write path: the lines of a read booked in one transaction with
// the committed mark; a failed group retried line by line with the memory
// it changed put back; a busy database waited for, never a line dropped.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "core/bridge/refresh.h"
#include "core/ledger/location_context.h"
#include "core/ledger/moves.h"
#include "core/ledger/storage.h"
#include "core/listener/hooks.h"
#include "core/listener/mark.h"
#include "core/listener/state.h"
#include "core/listener/tail_sink.h"
#include "core/log/log.h"
#include "core/settings/settings.h"
#include "unit/support/db_faults.h"
#include "unit/support/ledger_fixture.h"
#include "unit/support/test_knobs.h"

using namespace hoardex;
using namespace std::chrono_literals;

namespace {

const std::string GEID = "201900000001";

std::string queued(const std::string& req, const std::string& amount = "1") {
  return "<2026-01-01T10:00:01.000Z> [Notice] <InventoryManagementRequest> Queued Request[" + req +
         "] Type[Move] for 'Tester' [" + GEID + "] Source Inventory[INVALID] Target Inventory[" + GEID +
         ":Location:1001]. Source[rifle_a] amount[" + amount +
         "] rank[]. Target[NULL] amount[0] rank[]. Item[NONE] action[None]. RequestInProgress[0] "
         "CurrentProcess[] [Team_CoreGameplayFeatures][Inventory]";
}
std::string done(const std::string& req) {
  return "<2026-01-01T10:00:02.000Z> [Notice] <InventoryManagement> Request[" + req + "] for 'Tester' [" + GEID +
         "] Result[Succeed] Item[0] CanLockQueue[No]. [Team_CoreGameplayFeatures][Inventory]";
}

struct BookingTest : ::testing::Test {
  hoardex::testing::Sandbox box;  // the mark file lands in its per-user folder, not the working one
  hoardex::testing::LedgerDb fx;
  uint64_t offset = 0;
  void SetUp() override {
    listener::reset_state_for_tests();
    listener::hooks::clear_all();
    ledger::clear_pending_moves();
    ledger::reset_storage_cache();
    fx.item("rifle_a", "Weapon", "Rifle A");
    fx.location("Stanton_Lorville", "Lorville", "1001");
    util::MutexLock lock(listener::process_lock());
    listener::set_identity("Tester", GEID);
    listener::state().pu_gatekeeper = true;
    listener::state().pu_start_time = 1.0;
    ledger::set_location_context("1001", "Lorville");
  }
  void TearDown() override {
    bridge::cancel_refresh_timers();
    listener::reset_state_for_tests();
    ledger::clear_pending_moves();
  }
  // One read of the tail loop: its lines, then the flush.
  void read(listener::TailSink& sink, const std::vector<std::string>& lines) {
    for (const auto& l : lines) sink.line(l, offset += l.size() + 2);
    sink.flush();
  }
  int64_t rifles() {
    auto row = fx.open().query_one("SELECT COALESCE(SUM(Count), 0) AS n FROM inventory WHERE ClassName = 'rifle_a'");
    return row->integer("n");
  }
  std::optional<listener::CommittedMark> mark() {
    auto c = fx.open();
    return listener::read_committed_mark(c);
  }
};

}  // namespace

TEST_F(BookingTest, AReadIsOneCommitWithItsMarkAndPendingWork) {
  listener::TailSink sink;
  sink.set_file("file-a");
  read(sink, {queued("10"), "<2026-01-01T10:00:01.500Z> nothing the parser knows"});
  auto m = mark();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->pos.file_id, "file-a");
  EXPECT_EQ(m->pos.offset, offset);  // the whole read, the line the parser had nothing for too
  EXPECT_EQ(m->pos.stamp, "2026-01-01T10:00:01.500Z");
  ASSERT_TRUE(m->pending["moves"].contains("10"));  // staged, not yet done
  EXPECT_EQ(m->pending["geid"], GEID);

  read(sink, {done("10"), queued("11", "2"), done("11")});
  EXPECT_EQ(rifles(), 3);
  m = mark();
  EXPECT_EQ(m->pos.offset, offset);
  EXPECT_TRUE(m->pending["moves"].empty());
}

// A group whose commit fails is rolled back with the state it changed, and
// its lines are booked again one by one: nothing lost, nothing twice, and a
// line that still cannot be committed is logged and skipped alone.
TEST_F(BookingTest, AFailedGroupIsRetriedLineByLine) {
  struct Case {
    const char* name;
    int failures;
    int64_t rifles;
    bool skipped;
  } cases[] = {
      {"the group commits", 0, 3, false},
      {"the group fails once", 1, 3, false},
      {"the group and its first line fail", 2, 2, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    fx.exec("DELETE FROM inventory");
    ledger::clear_pending_moves();
    log::Capture cap;
    listener::TailSink sink;
    sink.set_file("file-a");
    read(sink, {queued("10")});  // committed: the request waits in memory and in the mark
    // As a full disk would fail them.
    hoardex::testing::DbFaults faults({.sql = "COMMIT", .times = k.failures, .code = SQLITE_FULL});
    // The completion consumes the staged move; after a rollback it must be
    // there again for the retry.
    read(sink, {done("10"), queued("11", "2"), done("11")});
    EXPECT_EQ(rifles(), k.rifles);
    EXPECT_EQ(cap.any_contains("[LISTENER ERROR] Booking group failed"), k.failures > 0);
    EXPECT_EQ(cap.any_contains("[ERROR] Offending line: "), k.skipped);
    auto m = mark();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->pos.offset, offset);
  }
}

// A statement of the booking that keeps failing, whichever it is: the line
// books nothing, the failure is said (the line is skipped alone), and the
// next read books as usual with the mark after it.
TEST_F(BookingTest, AStatementThatKeepsFailingBooksNothingAndTheNextReadBooks) {
  struct Case {
    const char* name;
    hoardex::testing::DbFaults::Rule rule;
    const char* said;
  } cases[] = {
      {"the group's start", {.sql = "BEGIN IMMEDIATE", .times = -1}, "[LISTENER ERROR] Booking could not start"},
      {"the mark's write", {.sql = "INTO log_mark", .times = -1}, "[ERROR] Offending line: "},
      {"the mark's write, ending the transaction",
       {.sql = "INTO log_mark", .times = -1, .code = SQLITE_FULL, .ends_transaction = true},
       "[ERROR] Offending line: "},
      {"the commit", {.sql = "COMMIT", .times = -1}, "[ERROR] Offending line: "},
      // A move to a place is one write: inside the group it takes no savepoint.
      {"the move's write", {.sql = "INSERT INTO inventory", .times = -1}, "[INVENTORY ERROR] Move failed"},
      {"the move's write, ending the transaction",
       {.sql = "INSERT INTO inventory", .times = -1, .code = SQLITE_IOERR, .ends_transaction = true},
       "[INVENTORY ERROR] Move failed"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    fx.exec("DELETE FROM inventory");
    fx.exec("DELETE FROM log_mark");
    ledger::clear_pending_moves();
    offset = 0;
    listener::TailSink sink;
    sink.set_file("file-a");
    read(sink, {queued("10")});
    {
      log::Capture cap;
      hoardex::testing::DbFaults faults(k.rule);
      read(sink, {done("10")});
      EXPECT_GE(faults.fired(), 1);
      EXPECT_TRUE(cap.any_contains(k.said)) << ::testing::PrintToString(cap.lines());
    }
    EXPECT_EQ(rifles(), 0);
    // The next event is booked, and the mark covers it.
    read(sink, {queued("11", "2"), done("11")});
    EXPECT_EQ(rifles(), 2);
    auto m = mark();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->pos.offset, offset);
  }
}

// Another program holds the write lock for longer than one busy wait: the
// line's work waits, says so, and is booked when the lock is let go.
TEST_F(BookingTest, ABusyDatabaseMakesTheLinesWaitNeverDrop) {
  auto other = fx.open();
  other.run("BEGIN IMMEDIATE");
  std::thread release([&] {
    std::this_thread::sleep_for(2500ms);
    other.run("COMMIT");
  });
  log::Capture cap;
  {
    listener::TailSink sink;
    sink.set_file("file-a");
    read(sink, {queued("10"), done("10")});
  }
  release.join();
  EXPECT_TRUE(cap.any_contains("[LISTENER] Database busy (another program holds it) — the next lines wait"));
  EXPECT_TRUE(cap.any_contains("[LISTENER] Database free again — booking goes on."));
  EXPECT_FALSE(cap.any_contains("Move failed"));
  EXPECT_EQ(rifles(), 1);
}

TEST(BookedTest, TheLaterOfCommittedMarkAndLogHwmDecides) {
  listener::CommittedMark m{{"file-a", 500, "2026-01-01T10:00:05.000Z", 2}, nlohmann::json::object()};
  struct Case {
    const char* name;
    std::optional<listener::CommittedMark> mark;
    std::string hwm, file;
    uint64_t start;
    std::string stamp;
    bool booked, pending;
  } cases[] = {
      {"same file: before the offset", m, "", "file-a", 499, "2026-01-01T10:00:05.000Z", true, true},
      {"same file: a line of the mark's millisecond after it", m, "", "file-a", 500, "2026-01-01T10:00:05.000Z",
       false, true},
      {"same file: the saved stamp equal to the mark's", m, "2026-01-01T10:00:05.000Z", "file-a", 500,
       "2026-01-01T10:00:05.000Z", false, true},
      {"a later log_hwm.txt decides by stamp", m, "2026-01-01T10:00:09.000Z", "file-a", 900,
       "2026-01-01T10:00:09.000Z", true, false},
      {"another file: by the mark's stamp", m, "", "file-b", 10, "2026-01-01T10:00:04.000Z", true, false},
      {"another file: a later line", m, "", "file-b", 10, "2026-01-01T10:00:06.000Z", false, false},
      {"no mark: log_hwm.txt alone", std::nullopt, "2026-01-01T10:00:05.000Z", "file-a", 0,
       "2026-01-01T10:00:05.001Z", false, false},
      {"nothing booked yet", std::nullopt, "", "file-a", 0, "2026-01-01T10:00:00.000Z", false, false},
  };
  for (const auto& k : cases) {
    listener::BookedTest t(k.mark, k.hwm, k.file);
    EXPECT_EQ(t.booked(k.start, k.stamp), k.booked) << k.name;
    EXPECT_EQ(t.pending() != nullptr, k.pending) << k.name;
  }
}

// log_hwm.txt says which lines are booked when the committed mark does not
// (the later of the two decides): it must never name a line whose booking
// was not committed. Here every commit fails (a full disk) and the session
// ends on the next line, which saves the mark file.
TEST_F(BookingTest, TheMarkFileNeverRunsAheadOfTheCommittedMark) {
  const std::string quit =
      "<2026-01-01T10:00:03.000Z> [Notice] <Channel Disconnected> cause=1 reason=\"Remote Disconnect - player "
      "inactive\" [Team_Network][Network]";
  listener::TailSink sink;
  sink.set_file("file-a");
  read(sink, {queued("10")});
  ASSERT_EQ(settings::get_log_hwm(), "2026-01-01T10:00:01.000Z");  // the first write is not held back
  uint64_t booked_to = offset;
  {
    log::Capture cap;
    hoardex::testing::DbFaults faults({.sql = "COMMIT", .times = -1, .code = SQLITE_FULL});
    read(sink, {done("10"), quit});
    EXPECT_TRUE(cap.any_contains("[SYSTEM] Inactivity disconnect detected."));
  }
  EXPECT_EQ(rifles(), 0);
  EXPECT_EQ(settings::get_log_hwm(), "2026-01-01T10:00:01.000Z");
  // So the next start replays the completion instead of taking it as booked.
  listener::BookedTest next(mark(), settings::get_log_hwm(), "file-a");
  EXPECT_FALSE(next.booked(booked_to, "2026-01-01T10:00:02.000Z"));
}

// A burst of reads moves the committed mark on every read; the mark file is
// rewritten a few times a second at most, and holds the last commit once
// the loop lets go of its sink.
TEST_F(BookingTest, TheMarkFileIsWrittenAFewTimesASecondAtMost) {
  int changes = 0;
  std::string seen = settings::get_log_hwm(), last;
  auto t0 = std::chrono::steady_clock::now();
  {
    listener::TailSink sink;
    sink.set_file("file-a");
    read(sink, {queued("10")});  // the character's first booked line
    for (int i = 0; i < 400; ++i) {
      char stamp[40];
      std::snprintf(stamp, sizeof stamp, "2026-01-01T11:%02d:%02d.%03dZ", i / 60000, (i / 1000) % 60, i % 1000);
      last = stamp;
      read(sink, {"<" + last + "> nothing the parser knows"});
      std::string now = settings::get_log_hwm();
      if (now != seen) ++changes, seen = now;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(changes, 1);
    EXPECT_LE(changes, static_cast<int>(seconds / listener::kHwmFileEvery) + 2) << seconds << " s";
    EXPECT_EQ(mark()->pos.stamp, last);
  }
  EXPECT_EQ(settings::get_log_hwm(), last);
}
