#include <gtest/gtest.h>

#include <thread>

#include "core/ledger/ledger.h"
#include "unit/support/ledger_fixture.h"

using namespace hoardex;
using hoardex::testing::LedgerDb;

// A booking group sees one catalogue: while a memo lives on a thread, a class
// is routed as its first lookup found it; other threads, and the same thread
// once the outermost memo has ended, read the catalogue again.
TEST(RoutingMemo, OneAnswerPerClassWhileItLivesOnItsThread) {
  LedgerDb fx;
  auto c = fx.open();
  auto target = [&](const char* cls) { return ledger::get_item_routing(c, cls).target; };
  {
    ledger::RoutingMemo group;
    EXPECT_EQ(target("late_a"), "inventory");
    { ledger::RoutingMemo inner; }  // an inner scope ending keeps the outer one's answers
    fx.item("late_a", "Component_Cooler", "Late A", "Cooler");
    EXPECT_EQ(target("late_a"), "inventory");
    std::string other;
    std::thread([&] {
      auto c2 = fx.open();
      other = ledger::get_item_routing(c2, "late_a").target;
    }).join();
    EXPECT_EQ(other, "component");
  }
  auto r = ledger::get_item_routing(c, "late_a");
  EXPECT_EQ(r.target, "component");
  ASSERT_TRUE(r.item.has_value());
  EXPECT_EQ(r.item->text("DisplayName"), "Late A");
}
