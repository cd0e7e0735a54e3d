#include <gtest/gtest.h>

#include <thread>

#include "core/db/user_db.h"
#include "core/ledger/ledger.h"
#include "core/listener/identity.h"
#include "core/loadout/loadout.h"
#include "unit/support/ledger_fixture.h"

using namespace hoardex;
using hoardex::testing::LedgerDb;

// A booking group sees one catalogue: while a memo lives on a thread, a class
// is routed as its first lookup found it; other threads, and the same thread
// once the outermost memo has ended, read the catalogue again.
TEST(LookupMemo, OneAnswerPerClassWhileItLivesOnItsThread) {
  LedgerDb fx;
  auto c = fx.open();
  auto target = [&](const char* cls) { return ledger::get_item_routing(c, cls).target; };
  {
    ledger::LookupMemo group;
    EXPECT_EQ(target("late_a"), "inventory");
    { ledger::LookupMemo inner; }  // an inner scope ending keeps the outer one's answers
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

// The listener's own writes inside a group are seen at once: a place whose
// inventory id the location sync moves, and a character it locks.
TEST(LookupMemo, WritesOfTheListenerOnItsThreadAreSeen) {
  LedgerDb fx;
  fx.location("Stanton_Area18", "Area18", "2002");
  fx.exec("INSERT INTO character (geid, nickname) VALUES ('G1', 'Pilot')");
  db::ConnectionReuse scope;  // one connection for the thread, as in a group
  auto c = db::open_user_db();
  ledger::LookupMemo lookups;
  loadout::LockMemo locks;
  EXPECT_EQ(ledger::place_name(c, "2002"), std::optional<std::string>("Area18"));
  EXPECT_EQ(ledger::place_name(c, "3003"), std::nullopt);
  EXPECT_EQ(listener::get_and_sync_location("Stanton_Area18", "3003"), "Area18");
  EXPECT_EQ(ledger::place_name(c, "2002"), std::nullopt);
  EXPECT_EQ(ledger::place_name(c, "3003"), std::optional<std::string>("Area18"));

  EXPECT_TRUE(loadout::commit_equip("G1", "body_port", "suit_a"));
  listener::_set_character_locked("G1", "YES");
  EXPECT_FALSE(loadout::commit_equip("G1", "body_port", "suit_b")) << "a locked character's loadout is frozen";
  listener::_set_character_locked("G1", "NO");
  EXPECT_TRUE(loadout::commit_equip("G1", "body_port", "suit_c"));
  EXPECT_EQ(c.query_one("SELECT ClassName FROM loadout WHERE geid = 'G1'")->text("ClassName"), "suit_c");
}
