#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/db/connection.h"
#include "unit/support/sandbox.h"

using hoardex::db::Connection;
using hoardex::db::Error;
using hoardex::testing::TempDir;

namespace {

struct StatementCache : ::testing::Test {
  TempDir d;
  std::optional<Connection> c;
  void SetUp() override {
    c.emplace(Connection::open(d.path() / "t.db"));
    c->exec("CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT); INSERT INTO t VALUES (1, 'one'), (2, 'two'), (3, 'three')");
    c->enable_statement_cache();
  }
};

}  // namespace

// A kept statement comes back reset with new values bound each time.
TEST_F(StatementCache, ReusedTextsAnswerForTheirOwnValues) {
  const char* sql = "SELECT v FROM t WHERE k = ?";
  struct Case {
    int k;
    const char* want;  // nullptr: no row
  } cases[] = {{2, "two"}, {1, "one"}, {9, nullptr}, {3, "three"}, {2, "two"}};
  for (int round = 0; round < 3; ++round)
    for (const auto& k : cases) {
      auto row = c->query_one(sql, {k.k});
      ASSERT_EQ(row.has_value(), k.want != nullptr) << k.k;
      if (k.want) EXPECT_EQ(row->text("v"), k.want);
    }
  // A write through a kept statement, read back through another.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(c->run("UPDATE t SET v = v || '!' WHERE k = ?", {1}), 1);
  EXPECT_EQ(c->query_one(sql, {1})->text("v"), "one!!!");
}

// The same text used again while the first use is still stepping: two
// cursors, neither disturbing the other.
TEST_F(StatementCache, NestedUseOfOneTextGetsItsOwnStatement) {
  const char* sql = "SELECT k FROM t WHERE k >= ? ORDER BY k";
  std::vector<std::string> seen;
  auto outer = c->prepare(sql);
  outer.bind({1});
  while (outer.step()) {
    int64_t k = outer.integer_at(0);
    auto inner = c->prepare(sql);
    inner.bind({k + 1});
    std::string after;
    while (inner.step()) after += std::to_string(inner.integer_at(0));
    seen.push_back(std::to_string(k) + ":" + after);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"1:23", "2:3", "3:"}));
  // Once both are back the text is served again.
  EXPECT_EQ(c->query(sql, {2}).size(), 2u);
}

// Bad SQL is reported with SQLite's message, however often it is tried; more
// texts than the cache keeps all still run; a statement out when its
// connection closes still reads and ends cleanly.
TEST_F(StatementCache, ErrorsManyTextsAndAStatementOutlivingItsConnection) {
  for (int i = 0; i < 2; ++i) {
    try {
      c->query("SELECT nope FROM t");
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("no such column: nope"), std::string::npos) << e.what();
    }
  }
  for (int n = 0; n < 100; ++n)
    EXPECT_EQ(c->query_one("SELECT " + std::to_string(n) + " + k AS x FROM t WHERE k = ?", {1})->integer("x"), n + 1);
  auto st = c->prepare("SELECT v FROM t ORDER BY k");
  st.bind({});
  ASSERT_TRUE(st.step());
  c.reset();
  EXPECT_EQ(st.text_at(0), "one");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.text_at(0), "two");
}
