// Transactions and savepoints under failure: nesting, rollbacks that fail,
// and a transaction SQLite itself ended part-way.
#include <gtest/gtest.h>

#include <optional>

#include "core/db/connection.h"
#include "core/db/user_db.h"
#include "core/log/log.h"
#include "unit/support/db_faults.h"
#include "unit/support/sandbox.h"

using namespace hoardex;
using namespace hoardex::db;
using hoardex::testing::DbFaults;

namespace {

struct TxTest : ::testing::Test {
  hoardex::testing::TempDir dir;
  Connection c = Connection::open(dir.path() / "t.db");
  void SetUp() override { c.exec("CREATE TABLE t (a INTEGER)"); }
  std::vector<int64_t> values() {
    std::vector<int64_t> out;
    for (const auto& r : Connection::open(dir.path() / "t.db").query("SELECT a FROM t ORDER BY a"))
      out.push_back(r.integer("a"));
    return out;
  }
};

}  // namespace

// Each level is released or rolled back to on its own; rolling a level
// back takes the levels inside it along, whatever they did.
TEST_F(TxTest, NestedLevelsEndOnTheirOwn) {
  {
    Transaction outer(c);
    c.run("INSERT INTO t VALUES (1)");
    {
      Transaction middle(c);
      c.run("INSERT INTO t VALUES (2)");
      {
        Transaction inner(c);
        c.run("INSERT INTO t VALUES (3)");
        inner.commit();
      }
      // middle rolls back, inner's released row with it
    }
    {
      Transaction kept(c);
      c.run("INSERT INTO t VALUES (4)");
      {
        Savepoint sp(c, "named");
        c.run("INSERT INTO t VALUES (5)");
      }
      {
        Transaction inner(c);
        c.run("INSERT INTO t VALUES (6)");
        inner.commit();
      }
      kept.commit();
    }
    EXPECT_TRUE(c.in_transaction());
    outer.commit();
  }
  EXPECT_FALSE(c.in_transaction());
  EXPECT_EQ(values(), (std::vector<int64_t>{1, 4, 6}));
}

// A rollback that fails is said, never swallowed, and leaves the rest of
// the program running.
TEST_F(TxTest, AFailedRollbackIsLogged) {
  struct Case {
    const char* name;
    const char* failing;
    int depth;  // 1: outermost Transaction, 2: nested, 3: named savepoint
    const char* logged;
  } cases[] = {
      {"outermost", "ROLLBACK", 1, "[DB ERROR] Rollback failed: step: disk I/O error"},
      {"nested", "ROLLBACK TO hoardex_tx", 2, "[DB ERROR] Rollback failed: step: disk I/O error"},
      {"savepoint", "ROLLBACK TO \"named\"", 3, "[DB ERROR] Rollback to savepoint \"named\" failed: exec: disk I/O error"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    log::Capture cap;
    Connection own = Connection::open(dir.path() / "t.db");
    {
      std::optional<Transaction> outer;
      if (k.depth > 1) outer.emplace(own);
      {
        DbFaults faults({.sql = k.failing});
        if (k.depth == 3) {
          Savepoint sp(own, "named");
          own.run("INSERT INTO t VALUES (1)");
        } else {
          Transaction tx(own);
          own.run("INSERT INTO t VALUES (1)");
        }
        EXPECT_EQ(faults.fired(), 1);
      }
      EXPECT_TRUE(own.in_transaction());  // the failed rollback left it open
    }  // the enclosing level, when there is one, still rolls everything back
    if (own.in_transaction()) own.exec("ROLLBACK");
    EXPECT_TRUE(cap.any_contains(k.logged)) << ::testing::PrintToString(cap.lines());
    EXPECT_EQ(values(), std::vector<int64_t>{});
  }
}

// A full disk or an I/O error can make SQLite roll the whole transaction
// back. What the enclosing work still runs then must not be committed alone
// as a transaction of its own: it fails, and nothing of it is kept.
TEST_F(TxTest, AnEndedTransactionFailsEverythingStillInsideIt) {
  hoardex::testing::TempDir user;
  set_user_db_path(user.path() / "u.db");
  open_user_db().exec("CREATE TABLE t (a INTEGER)");
  {
    ConnectionReuse scope;  // the listener's case: every open shares one connection
    auto group = open_user_db();
    Transaction outer(group);
    open_user_db().run("INSERT INTO t VALUES (1)");
    {
      DbFaults faults({.sql = "INSERT INTO t VALUES (2)", .code = SQLITE_FULL, .ends_transaction = true});
      auto c1 = open_user_db();
      Transaction tx(c1);
      EXPECT_THROW(c1.run("INSERT INTO t VALUES (2)"), Error);
      EXPECT_FALSE(c1.in_transaction());
    }
    {
      auto c2 = open_user_db();  // the next operation of the same group
      EXPECT_THROW(Transaction tx(c2), Error);
    }
    EXPECT_THROW(outer.commit(), Error);
  }
  EXPECT_EQ(open_user_db().query_one("SELECT COUNT(*) FROM t")->at(0).integer(), 0);
  // The connection is usable again once the ended transaction is let go.
  {
    auto c = open_user_db();
    Transaction tx(c);
    c.run("INSERT INTO t VALUES (3)");
    tx.commit();
  }
  EXPECT_EQ(open_user_db().query_one("SELECT COUNT(*) FROM t")->at(0).integer(), 1);
  set_user_db_path({});
}

// A COMMIT that fails leaves nothing behind: the destructor rolls back, and
// the connection takes the next transaction.
TEST_F(TxTest, AFailedCommitRollsBack) {
  for (bool ends : {false, true}) {
    SCOPED_TRACE(ends ? "SQLite ended the transaction" : "the transaction stayed open");
    {
      DbFaults faults({.sql = "COMMIT", .code = SQLITE_BUSY, .ends_transaction = ends});
      Transaction tx(c);
      c.run("INSERT INTO t VALUES (1)");
      EXPECT_THROW(tx.commit(), Error);
    }
    EXPECT_FALSE(c.in_transaction());
    EXPECT_EQ(values(), std::vector<int64_t>{});
  }
  Transaction tx(c);
  c.run("INSERT INTO t VALUES (2)");
  tx.commit();
  EXPECT_EQ(values(), std::vector<int64_t>{2});
}
