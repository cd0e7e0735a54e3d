#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "core/db/connection.h"
#include "core/db/user_db.h"
#include "unit/support/sandbox.h"

using namespace hoardex::db;
using hoardex::testing::TempDir;

TEST(Db, BindsValuesNeverSplices) {
  TempDir d;
  auto c = Connection::open(d.path() / "t.db");
  c.exec("CREATE TABLE t (a TEXT, b INTEGER, r REAL)");
  std::string hostile = "x'); DROP TABLE t; --";
  c.run("INSERT INTO t VALUES (?, ?, ?)", {hostile, 7, 1.5});
  c.run("INSERT INTO t VALUES (?, ?, ?)", {nullptr, Value(), std::string("")});
  auto rows = c.query("SELECT * FROM t ORDER BY b DESC");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].text("a"), hostile);
  EXPECT_EQ(rows[0].integer("b"), 7);
  EXPECT_DOUBLE_EQ(rows[0].real("r"), 1.5);
  EXPECT_TRUE(rows[1].is_null("a"));
  EXPECT_THROW(rows[0]["nope"], Error);
  EXPECT_THROW(c.run("INSERT INTO t VALUES (?, ?, ?)", {1}), Error);
}

TEST(Db, TransactionRollsBackUnlessCommitted) {
  TempDir d;
  auto c = Connection::open(d.path() / "t.db");
  c.exec("CREATE TABLE t (a)");
  {
    Transaction tx(c);
    c.run("INSERT INTO t VALUES (1)");
  }
  {
    Transaction tx(c);
    c.run("INSERT INTO t VALUES (2)");
    tx.commit();
  }
  {
    Savepoint sp(c, "sp");
    c.run("INSERT INTO t VALUES (3)");
  }
  auto rows = c.query("SELECT a FROM t");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].integer("a"), 2);
}

TEST(Db, ConcurrentImmediateWritersWaitInsteadOfFailing) {
  TempDir d;
  auto path = d.path() / "t.db";
  Connection::open(path).exec("CREATE TABLE t (n INTEGER)");
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        try {
          auto c = Connection::open(path);
          Transaction tx(c);
          auto n = c.query_one("SELECT COUNT(*) AS n FROM t")->integer("n");
          c.run("INSERT INTO t VALUES (?)", {n});
          tx.commit();
        } catch (...) {
          ++failures;
        }
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  auto c = Connection::open(path);
  // Every read-then-write saw the rows before it: counts are 0..99, each once.
  EXPECT_EQ(c.query_one("SELECT COUNT(DISTINCT n) AS k FROM t")->integer("k"), 100);
}

TEST(Db, LikeEscaping) {
  TempDir d;
  auto c = Connection::open(d.path() / "t.db");
  c.exec("CREATE TABLE t (a TEXT); INSERT INTO t VALUES ('port_a'), ('portXa'), ('50%'), ('500')");
  auto n = [&](const std::string& needle) {
    return c.query_one("SELECT COUNT(*) AS n FROM t WHERE a LIKE ? ESCAPE '\\'", {"%" + escape_like(needle) + "%"})
        ->integer("n");
  };
  EXPECT_EQ(n("port_a"), 1);
  EXPECT_EQ(n("0%"), 1);
}

TEST(Db, UserDbSwitchMovesEveryLaterOpen) {
  TempDir d;
  auto a = d.path() / "a.db", b = d.path() / "b.db";
  Connection::open(a).exec("CREATE TABLE t (x); INSERT INTO t VALUES ('a')");
  set_user_db_path(a);
  switch_user_db(b, [&] { std::filesystem::rename(a, b); });
  EXPECT_EQ(user_db_path(), b);
  EXPECT_EQ(open_user_db().query_one("SELECT x FROM t")->text("x"), "a");
  EXPECT_THROW(switch_user_db(a, [] { throw std::runtime_error("rename failed"); }), std::runtime_error);
  EXPECT_EQ(user_db_path(), b);
}

TEST(Db, ReuseScopeSharesOneConnectionAndYieldsToASwitch) {
  TempDir d;
  auto a = d.path() / "a.db", b = d.path() / "b.db";
  Connection::open(a).exec("CREATE TABLE t (x); INSERT INTO t VALUES ('a')");
  set_user_db_path(a);
  EXPECT_NE(open_user_db().raw(), open_user_db().raw()) << "no scope: a connection per open";

  std::atomic<bool> switched{false};
  std::thread mover;
  {
    ConnectionReuse scope;
    sqlite3* first = nullptr;
    {
      auto c = open_user_db();
      first = c.raw();
      c.run("INSERT INTO t VALUES ('kept')");
    }
    {
      auto c = open_user_db();
      EXPECT_EQ(c.raw(), first);
      // A nested open shares the connection.
      EXPECT_EQ(open_user_db().raw(), first);
    }
    // The scope's idle connection must not make a switch fail: the switch
    // waits, and the scope's next open lets the connection go.
    mover = std::thread([&] {
      try {
        switch_user_db(b, [&] { std::filesystem::rename(a, b); });
        switched = true;
      } catch (const std::exception&) {
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(switched.load());
    auto c = open_user_db();
    EXPECT_EQ(c.query_one("SELECT count(*) AS n FROM t")->integer("n"), 2);
    EXPECT_EQ(user_db_path(), b);
  }
  mover.join();
  EXPECT_TRUE(switched.load());
  // Outside the scope again: plain connections, to the new file.
  EXPECT_EQ(open_user_db().query_one("SELECT count(*) AS n FROM t")->integer("n"), 2);
}

// The reused connection keeps its prepared statements: a kept one must come
// back reset and unbound, two of one text may be out at once, and one that
// outlives its connection still ends cleanly.
TEST(Db, ReusedStatementsStayIndependent) {
  TempDir d;
  auto a = d.path() / "a.db";
  Connection::open(a).exec("CREATE TABLE t (x); INSERT INTO t VALUES (1), (2), (3)");
  set_user_db_path(a);
  ConnectionReuse scope;
  for (int round = 0; round < 2; ++round) {
    auto c = open_user_db();
    for (int i : {1, 2, 3}) EXPECT_EQ(c.query_one("SELECT x FROM t WHERE x = ?", {i})->integer("x"), i);
    EXPECT_FALSE(c.query_one("SELECT x FROM t WHERE x = ?", {9}));
    // A statement left mid-scan comes back from the cache at its start.
    auto half = c.prepare("SELECT x FROM t ORDER BY x");
    ASSERT_TRUE(half.step());
    EXPECT_EQ(half.integer_at(0), 1) << "round " << round;
  }
  {
    auto c = open_user_db();
    auto s1 = c.prepare("SELECT x FROM t WHERE x >= ? ORDER BY x");
    s1.bind({2});
    ASSERT_TRUE(s1.step());
    auto s2 = c.prepare("SELECT x FROM t WHERE x >= ? ORDER BY x");
    s2.bind({1});
    ASSERT_TRUE(s2.step());
    EXPECT_EQ(s1.integer_at(0), 2);
    EXPECT_EQ(s2.integer_at(0), 1);
    EXPECT_EQ(c.query("SELECT x FROM t ORDER BY x").size(), 3u);
    EXPECT_THROW(c.run("INSERT INTO t VALUES (?)", {}), Error);  // a missing value is still refused
    EXPECT_EQ(c.run("INSERT INTO t VALUES (?)", {4}), 1);
  }
  std::optional<Statement> late;
  {
    ConnectionReuse inner;
    auto c = open_user_db();
    late.emplace(c.prepare("SELECT count(*) FROM t"));
    ASSERT_TRUE(late->step());
    EXPECT_EQ(late->integer_at(0), 4);
  }
  late.reset();  // its connection closed first
}

// Inside an open transaction a Transaction is a savepoint: its failure
// undoes only its own writes, and the outer commit keeps the rest.
TEST(Db, ATransactionInsideATransactionIsASavepoint) {
  TempDir d;
  auto c = Connection::open(d.path() / "t.db");
  c.exec("CREATE TABLE t (a INTEGER)");
  Transaction outer(c);
  c.run("INSERT INTO t VALUES (1)");
  {
    Transaction failed(c);
    c.run("INSERT INTO t VALUES (2)");
  }  // not committed: rolled back to its start
  {
    Transaction kept(c);
    c.run("INSERT INTO t VALUES (3)");
    kept.commit();
  }
  EXPECT_TRUE(c.in_transaction());
  outer.commit();
  auto rows = c.query("SELECT a FROM t ORDER BY a");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].integer("a"), 1);
  EXPECT_EQ(rows[1].integer("a"), 3);
}

// The user database runs with a write-ahead log; its rename folds the log
// into the file first, so the moved file alone holds every commit.
TEST(Db, TheUserDatabaseIsInWalModeAndMovesWhole) {
  TempDir d;
  auto a = d.path() / "sc_data_1.db", b = d.path() / "sc_data_2.db";
  set_user_db_path(a);
  {
    auto c = open_user_db();
    EXPECT_EQ(c.query_one("PRAGMA journal_mode")->at(0).text(), "wal");
    EXPECT_EQ(c.query_one("PRAGMA synchronous")->at(0).integer(), 1);  // NORMAL
    c.exec("CREATE TABLE t (a INTEGER)");
    c.run("INSERT INTO t VALUES (42)");
  }
  {
    // A connection of another kind still reads it: its commits may sit in the
    // log beside the file, so the move is refused rather than leave them behind.
    auto other = Connection::open(a);
    other.run("INSERT INTO t VALUES (43)");
    EXPECT_TRUE(std::filesystem::exists(a.string() + "-wal"));
    EXPECT_THROW(switch_user_db(b, [&] { std::filesystem::rename(a, b); }), Error);
    EXPECT_EQ(user_db_path(), a);
  }
  switch_user_db(b, [&] { std::filesystem::rename(a, b); });
  EXPECT_FALSE(std::filesystem::exists(a.string() + "-wal"));
  EXPECT_FALSE(std::filesystem::exists(b.string() + "-wal"));
  {
    auto c = Connection::open_readonly(b);
    EXPECT_EQ(c.query_one("SELECT COUNT(*) FROM t")->at(0).integer(), 2);
  }
  EXPECT_EQ(open_user_db().query_one("SELECT COUNT(*) FROM t")->at(0).integer(), 2);
  set_user_db_path({});
}
