// The seam tests use to make statements fail: which statements it picks,
// what the failure looks like to the caller, and that it is gone after.
#include <gtest/gtest.h>

#include <string>

#include "core/db/connection.h"
#include "unit/support/db_faults.h"
#include "unit/support/sandbox.h"

using namespace hoardex;
using namespace hoardex::db;
using hoardex::testing::DbFaults;

TEST(DbFaultHook, FailsTheChosenStatementsAsSQLiteWould) {
  hoardex::testing::TempDir dir;
  struct Case {
    const char* name;
    DbFaults::Rule rule;
    bool cached;                   // statements kept and reused by the connection
    std::vector<bool> fails;       // for the five inserts in turn
    const char* message;
  } cases[] = {
      {"the first step", {.sql = "INSERT"}, false, {true, false, false, false, false}, "step: disk I/O error"},
      {"the third, twice", {.sql = "INSERT", .nth = 3, .times = 2, .code = SQLITE_FULL}, false,
       {false, false, true, true, false}, "step: database or disk is full"},
      {"every one", {.sql = "INTO t", .times = -1, .code = SQLITE_BUSY}, false, {true, true, true, true, true},
       "step: database is locked"},
      {"at prepare", {.sql = "INSERT", .nth = 2, .stage = FaultHook::Stage::Prepare}, false,
       {false, true, false, false, false}, "prepare: disk I/O error"},
      {"a kept statement", {.sql = "INSERT", .nth = 2}, true, {false, true, false, false, false}, "step: disk I/O error"},
      {"other text", {.sql = "UPDATE"}, false, {false, false, false, false, false}, ""},
  };
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Connection c = Connection::open(dir.path() / ("f" + std::to_string(++n) + ".db"));
    if (k.cached) c.enable_statement_cache();
    c.exec("CREATE TABLE t (a INTEGER)");
    DbFaults faults(k.rule);
    int64_t kept = 0;
    for (size_t i = 0; i < k.fails.size(); ++i) {
      SCOPED_TRACE(i);
      try {
        c.run("INSERT INTO t VALUES (?)", {static_cast<int64_t>(i)});
        EXPECT_FALSE(k.fails[i]);
        ++kept;
      } catch (const Error& e) {
        EXPECT_TRUE(k.fails[i]);
        EXPECT_EQ(std::string(e.what()), k.message);
        EXPECT_EQ(e.code(), k.rule.code);
      }
    }
    EXPECT_EQ(c.query_one("SELECT COUNT(*) FROM t")->at(0).integer(), kept);  // a failed step wrote nothing
  }
}

TEST(DbFaultHook, SeesExecAndIsGoneWithItsScope) {
  hoardex::testing::TempDir dir;
  Connection c = Connection::open(dir.path() / "f.db");
  {
    DbFaults faults({.sql = "CREATE TABLE"});
    EXPECT_THROW(c.exec("CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1)"), Error);
    EXPECT_EQ(faults.fired(), 1);
    EXPECT_FALSE(c.table_exists("t"));  // exec was stopped before its first statement
  }
  c.exec("CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1)");
  EXPECT_EQ(c.query_one("SELECT COUNT(*) FROM t")->at(0).integer(), 1);
}
