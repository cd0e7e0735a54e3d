/*
 * Runs item moves through the ledger from end to end: a move is staged under a request id,
 * confirmed for a character, and booked as rows of the inventory or component table, which are
 * read back as short strings. Around that it checks routing by category, merging into existing
 * rows, undoing failed moves, the cap on staged moves, ship placeholder names and the delayed
 * refresh of the views. Staged moves, the location context and the refresh timers are reached
 * through free functions and outlast a test object, so the fixture sets or clears them around its
 * tests.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/bridge/refresh.h"
#include "core/db/user_db.h"
#include "core/ledger/ledger.h"
#include "core/ledger/location_context.h"
#include "core/ledger/moves.h"
#include "core/log/log.h"
#include "unit/support/ledger_fixture.h"
#include "unit/support/test_knobs.h"
#include "unit/support/signal.h"

using namespace hoardex;
using ledger::Direction;
using ledger::PendingMove;
using hoardex::testing::LedgerDb;
using Rows = std::vector<std::string>;

namespace {

// Place 1001 gets its name "Lorville" from the context alone here, while 2002 is added as a
// location row. That lets the cases below tell which source a booked name came from.
struct LedgerTest : ::testing::Test {
  hoardex::testing::Sandbox box;  // the mark file lands in its per-user folder, not the working one
  // Declared after box, so it is built once the sandbox stands and is destroyed before the sandbox
  // goes.
  LedgerDb fx;
  void SetUp() override {
    ledger::clear_pending_moves();
    fx.item("rifle_a", "Weapon", "Rifle A");
    fx.item("cooler_a", "Component_Cooler", "Cooler A", "Cooler");
    fx.item("ship_a", "Ship", "Ship A");
    fx.item("ore_a", "Commodity", "Ore A");
    fx.item("nocat_a", nullptr);
    fx.location("Stanton_Area18", "Area18", "2002");
    ledger::set_location_context("1001", "Lorville");
  }
  void TearDown() override {
    // Setting the context schedules a refresh, so a timer can still be pending here; left running,
    // it could fire during a later test.
    bridge::cancel_refresh_timers();
    ledger::clear_pending_moves();
  }
  // Stages and confirms in one go for character G1. The id merely links the two calls and can be
  // used again afterwards, because confirming removes the staged entry.
  void move(const std::string& id, PendingMove m, bool equip_consumed = false) {
    ledger::stage_move(id, std::move(m));
    ledger::confirm_move_success(id, "G1", equip_consumed);
  }
};

// Shorthand for the last three fields of a PendingMove, which are the place, the box moved into
// and the box moved out of, in that order. They follow class, count, direction and timestamp.
std::optional<std::string> o(const char* s) { return std::string(s); }
const std::optional<std::string> none;

}  // namespace

TEST_F(LedgerTest, RoutingByCategory) {
  // "nocat_a" and "missing_a" both route to inventory; whether the routing carries a catalogue
  // item is what separates a class without a category from an unknown one.
  struct Case {
    const char* cls;
    const char* target;
    bool catalogued;
  } cases[] = {
      {"cooler_a", "component", true}, {"ore_a", "commodity", true}, {"ship_a", "ship", true},
      {"rifle_a", "inventory", true},  {"nocat_a", "inventory", true}, {"missing_a", "inventory", false},
      {"RIFLE_A", "inventory", false},  // class match is exact
  };
  auto c = fx.open();
  for (const auto& k : cases) {
    auto r = ledger::get_item_routing(c, k.cls);
    EXPECT_EQ(r.target, k.target) << k.cls;
    EXPECT_EQ(r.item.has_value(), k.catalogued) << k.cls;
    // Target and table are different things: "commodity" and "ship" are targets of their own, yet
    // both are booked in the inventory table.
    EXPECT_EQ(ledger::ledger_table(r), std::string(k.target) == "component" ? "component" : "inventory");
  }
}

// From staged move to rows: each case seeds rows, commits one move, and
// compares the inventory and component tables afterwards.
TEST_F(LedgerTest, MoveDirectionsBookTheRightRows) {
  struct Case {
    const char* name;
    std::vector<std::string> seed;  // SQL run before the move
    PendingMove move;
    bool equip_consumed;
    // A row reads class@LocationID|LocationName|Count|StorageID| followed by the hangar flag,
    // which stays empty for inventory. "rifle_a@555|null|1|555|" is one rifle in box 555 with no
    // place name.
    Rows inventory;
    Rows component;
    const char* log;  // a fragment the log must hold, or ""
  };
  const std::string plain6 =
      "INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count) VALUES ('G1','rifle_a','1001','Lorville',6)";
  const std::string plain3 =
      "INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count) VALUES ('G1','rifle_a','1001','Lorville',3)";
  // A boxed row carries the box id as both LocationID and StorageID. A plain row has a NULL
  // StorageID, and that is what keeps a removal at a place from touching boxed stock even when the
  // ids are equal.
  const std::string boxed2 =
      "INSERT INTO inventory (geid, ClassName, LocationID, Count, StorageID) VALUES ('G1','rifle_a','555',2,'555')";
  const std::string other_in_box =
      "INSERT INTO inventory (geid, ClassName, LocationID, Count, StorageID) VALUES ('G1','knife_a','555',1,'555')";
  // Names: 1001 resolves to "Lorville" and 2002 to "Area18", while the unknown 3003 falls back to
  // the context's "Lorville". Gaps: a source row that is not found is logged and the destination
  // is still booked, but a to-storage move without its box, or a box-to-box move without its
  // source, changes nothing. A missing place makes a to-local move do nothing, whereas a
  // from-storage move lands at the current place.
  std::vector<Case> cases = {
      {"to local adds a plain row named after the context", {},
       {"rifle_a", 2, Direction::ToLocal, "T1", o("1001"), none, none}, false,
       {"rifle_a@1001|Lorville|2|null|"}, {}, "[INVENTORY] DB Updated (TO_LOCAL→inventory): rifle_a. UI Notified."},
      {"to local at a known other place takes its name", {},
       {"rifle_a", 1, Direction::ToLocal, "T1", o("2002"), none, none}, false, {"rifle_a@2002|Area18|1|null|"}, {}, ""},
      {"to local adds up and keeps the first name", {plain3},
       {"rifle_a", 2, Direction::ToLocal, "T1", o("1001"), none, none}, false,
       {"rifle_a@1001|Lorville|5|null|"}, {}, ""},
      {"from local of 5 from 3 deletes", {plain3},
       {"rifle_a", 5, Direction::FromLocal, "T1", o("1001"), none, none}, false, {}, {}, ""},
      {"from local of 5 from 6 leaves 1", {plain6},
       {"rifle_a", 5, Direction::FromLocal, "T1", o("1001"), none, none}, false,
       {"rifle_a@1001|Lorville|1|null|"}, {}, ""},
      {"from local leaves a boxed row alone", {boxed2},
       {"rifle_a", 1, Direction::FromLocal, "T1", o("555"), none, none}, false,
       {"rifle_a@555|null|2|555|"}, {}, ""},
      {"to storage moves from the place into the box", {plain3},
       {"rifle_a", 1, Direction::ToStorage, "T1", o("1001"), o("555"), none}, false,
       {"rifle_a@1001|Lorville|2|null|", "rifle_a@555|null|1|555|"}, {}, ""},
      {"to storage without a local row still books the box", {},
       {"rifle_a", 1, Direction::ToStorage, "T1", o("1001"), o("555"), none}, false, {"rifle_a@555|null|1|555|"}, {},
       "[INVENTORY] TO_STORAGE: no local row found for rifle_a @ 1001 — skipping remove."},
      {"to storage without a place leaves the place's stock alone", {plain3},
       {"rifle_a", 1, Direction::ToStorage, "T1", none, o("555"), none}, false,
       {"rifle_a@1001|Lorville|3|null|", "rifle_a@555|null|1|555|"}, {}, "removal skipped"},
      {"to storage without a box changes nothing", {plain3},
       {"rifle_a", 1, Direction::ToStorage, "T1", o("1001"), none, none}, false,
       {"rifle_a@1001|Lorville|3|null|"}, {}, ""},
      {"from storage into the context place", {boxed2},
       {"rifle_a", 1, Direction::FromStorage, "T1", o("1001"), none, o("555")}, false,
       {"rifle_a@1001|Lorville|1|null|", "rifle_a@555|null|1|555|"}, {}, ""},
      {"from storage to a known other place takes its name", {boxed2},
       {"rifle_a", 2, Direction::FromStorage, "T1", o("2002"), none, o("555")}, false,
       {"rifle_a@2002|Area18|2|null|"}, {}, ""},
      {"from storage to an unknown other place takes the context name", {boxed2},
       {"rifle_a", 2, Direction::FromStorage, "T1", o("3003"), none, o("555")}, false,
       {"rifle_a@3003|Lorville|2|null|"}, {}, ""},
      {"from storage consumed by an equip only removes", {boxed2},
       {"rifle_a", 1, Direction::FromStorage, "T1", o("1001"), none, o("555")}, true, {"rifle_a@555|null|1|555|"}, {},
       "[INVENTORY] FROM_STORAGE: rifle_a consumed by equip — destination write skipped."},
      {"from storage with no box row logs and still adds", {},
       {"rifle_a", 1, Direction::FromStorage, "T1", o("1001"), none, o("555")}, false,
       {"rifle_a@1001|Lorville|1|null|"}, {}, "[INVENTORY] FROM_STORAGE: no storage row found for rifle_a in container 555."},
      {"from storage removes only that class from the box", {other_in_box},
       {"rifle_a", 1, Direction::FromStorage, "T1", o("1001"), none, o("555")}, false,
       {"knife_a@555|null|1|555|", "rifle_a@1001|Lorville|1|null|"}, {}, ""},
      {"from storage without a place lands at the current place", {boxed2},
       {"rifle_a", 1, Direction::FromStorage, "T1", none, none, o("555")}, false,
       {"rifle_a@1001|Lorville|1|null|", "rifle_a@555|null|1|555|"}, {}, ""},
      {"box to box", {boxed2},
       {"rifle_a", 2, Direction::ContainerToContainer, "T1", none, o("777"), o("555")}, false,
       {"rifle_a@777|null|2|777|"}, {}, ""},
      {"box to box needs both ids", {boxed2},
       {"rifle_a", 2, Direction::ContainerToContainer, "T1", none, o("777"), none}, false,
       {"rifle_a@555|null|2|555|"}, {}, ""},
      {"a component goes to the component table", {},
       {"cooler_a", 1, Direction::ToLocal, "T1", o("1001"), none, none}, false, {},
       {"cooler_a@1001|Lorville|1|null|"}, "[INVENTORY] DB Updated (TO_LOCAL→component): cooler_a. UI Notified."},
      {"a ship class books into inventory", {},
       {"ship_a", 1, Direction::ToLocal, "T1", o("1001"), none, none}, false, {"ship_a@1001|Lorville|1|null|"}, {},
       "(TO_LOCAL→ship)"},
      {"an uncatalogued class warns and books a plain row", {},
       {"missing_a", 1, Direction::ToLocal, "T1", o("1001"), none, none}, false,
       {"missing_a@1001|Lorville|1|null|"}, {}, "[INVENTORY WARNING] 'missing_a' not found in master_items."},
      {"a class with quotes and % is stored as it is and matches nothing else",
       {"INSERT INTO inventory (geid, ClassName, LocationID, Count) VALUES ('G1','a''bXc',  '1001', 4)"},
       {"a'b%_c", 1, Direction::FromLocal, "T1", o("1001"), none, none}, false, {"a'bXc@1001|null|4|null|"}, {}, ""},
      {"a move without a place and no context fallback", {},
       {"rifle_a", 1, Direction::ToLocal, "T1", none, none, none}, false, {}, {}, "addition skipped"},
  };
  int n = 0;
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The cases share one database, so both ledger tables are emptied first; the catalogue and
    // location rows stay.
    fx.exec("DELETE FROM inventory");
    fx.exec("DELETE FROM component");
    for (const auto& sql : k.seed) fx.exec(sql);
    // Starts after the seeding, so the log checks see just what the move itself wrote.
    log::Capture cap;
    move("req" + std::to_string(++n), k.move, k.equip_consumed);
    // In the case with quotes and %, the count of 4 must stand. Read as a LIKE pattern, a'b%_c
    // would match the stored a'bXc (% as nothing, _ as X) and one would be taken off.
    EXPECT_EQ(fx.rows("inventory"), k.inventory);
    EXPECT_EQ(fx.rows("component"), k.component);
    if (*k.log) {
      EXPECT_TRUE(cap.any_contains(k.log)) << k.log;
    }
    // Skipped steps and unknown classes are logged without this word; it marks a move that failed
    // as a whole, which none of these cases may do.
    EXPECT_FALSE(cap.any_contains("ERROR"));
  }
}

TEST_F(LedgerTest, ComponentRowsCarryCatalogueAndHangarFlag) {
  // The row at place 9 carries the "YES" that the rows booked below have to pick up, since the
  // moves themselves hold no hangar flag.
  fx.exec(
      "INSERT INTO component (geid, ClassName, LocationID, LocationName, Count, Hangar) VALUES "
      "('G1','cooler_a','9','Hangar',1,'YES')");
  move("1", {"cooler_a", 1, Direction::ToLocal, "T1", o("1001"), none, none});
  // Takes away the single cooler that the first move put at 1001, so that row is deleted and the
  // result has two rows, not three.
  move("2", {"cooler_a", 1, Direction::ToStorage, "T2", o("1001"), o("555"), none});
  // The rows come back in text order rather than insertion order, which puts 555 before 9.
  EXPECT_EQ(fx.rows("component"), (Rows{"cooler_a@555|null|1|555|YES", "cooler_a@9|Hangar|1|null|YES"}));
  auto row = fx.open().query_one("SELECT * FROM component WHERE LocationID = '555'");
  // Size, Class, Grade and Type are filled from the catalogue entry; the move supplies no more
  // than class, count, ids and time.
  EXPECT_EQ(row->integer("Size"), 2);
  EXPECT_EQ(row->text("Class"), "Military");
  EXPECT_EQ(row->text("Grade"), "A");
  EXPECT_EQ(row->text("Type"), "Cooler");
  EXPECT_TRUE(row->is_null("Mounted"));
  EXPECT_EQ(row->text("LastUpdated"), "T2");

  // Without any hangar row the flag is empty, and an existing "YES" row keeps it.
  auto c = fx.open();
  EXPECT_EQ(ledger::_component_hangar_flag(c, "G1", "cooler_a"), "YES");
  // The flag is looked up per character: G2 has no cooler_a row, so the "YES" of G1 does not
  // count.
  EXPECT_EQ(ledger::_component_hangar_flag(c, "G2", "cooler_a"), "");
}

// A move onto a row that is already there adds to it and keeps what it
// carries: its name, a hangar flag once set, the box it now sits in.
TEST_F(LedgerTest, AddingToAnExistingRow) {
  // A NULL count is taken as 0, so adding 2 gives 2, where plain SQL addition would leave NULL. An
  // empty hangar flag is filled from another row of the same character and class, and a flag
  // already set survives the move.
  struct Case {
    const char* name;
    const char* seed;
    PendingMove move;
    const char* table;
    Rows want;
  } cases[] = {
      {"plain row, count null",
       "INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count) VALUES ('G1','rifle_a','1001','Old',NULL)",
       {"rifle_a", 2, Direction::ToLocal, "T1", o("1001"), none, none}, "inventory", Rows{"rifle_a@1001|Old|2|null|"}},
      {"box row",
       "INSERT INTO inventory (geid, ClassName, LocationID, Count, StorageID) VALUES ('G1','rifle_a','555',3,'555')",
       {"rifle_a", 2, Direction::ToStorage, "T1", none, o("555"), none}, "inventory", Rows{"rifle_a@555|null|5|555|"}},
      {"component flagged by another row of its class",
       "INSERT INTO component (geid, ClassName, LocationID, LocationName, Count, Hangar) VALUES "
       "('G1','cooler_a','1001','Here',1,''), ('G1','cooler_a','9','Hangar',1,'YES')",
       {"cooler_a", 1, Direction::ToLocal, "T1", o("1001"), none, none}, "component",
       Rows{"cooler_a@1001|Here|2|null|YES", "cooler_a@9|Hangar|1|null|YES"}},
      {"component keeps its own flag",
       "INSERT INTO component (geid, ClassName, LocationID, LocationName, Count, Hangar) VALUES "
       "('G1','cooler_a','1001','Here',1,'YES')",
       {"cooler_a", 4, Direction::ToLocal, "T1", o("1001"), none, none}, "component",
       Rows{"cooler_a@1001|Here|5|null|YES"}},
      {"component without a flag anywhere",
       "INSERT INTO component (geid, ClassName, LocationID, LocationName, Count, Hangar) VALUES "
       "('G1','cooler_a','1001','Here',1,NULL), ('G2','cooler_a','9','Hangar',1,'YES')",
       {"cooler_a", 1, Direction::ToLocal, "T1", o("1001"), none, none}, "component",
       Rows{"cooler_a@1001|Here|2|null|"}},  // another character's flag is not this one's
  };
  for (const auto& k : cases) {
    fx.exec("DELETE FROM inventory");
    fx.exec("DELETE FROM component");
    fx.exec(k.seed);
    move("m", k.move);
    EXPECT_EQ(fx.rows(k.table), k.want) << k.name;
    // The seeds leave LastUpdated out, so a "T1" stamp can come from the move alone. The table
    // name is joined into the text because SQL cannot bind an identifier.
    auto n = fx.open().query_one(std::string("SELECT COUNT(*) AS n FROM ") + k.table + " WHERE LastUpdated = 'T1'");
    EXPECT_EQ(n->integer("n"), 1) << k.name << ": only the row moved onto is touched";
  }
}

TEST_F(LedgerTest, StagingTwiceKeepsTheLaterAndUnknownIdsAreIgnored) {
  ledger::stage_move("7", {"rifle_a", 1, Direction::ToLocal, "T1", o("1001"), none, none});
  // Replaces the first entry as a whole. The result is 4 at place 2002, not 5 in total and not an
  // extra row at 1001.
  ledger::stage_move("7", {"rifle_a", 4, Direction::ToLocal, "T2", o("2002"), none, none});
  EXPECT_EQ(ledger::pending_move_count(), 1u);
  log::Capture cap;
  // An id that was not staged, such as one belonging to some other request, leaves no log line and
  // no row.
  ledger::confirm_move_success("8", "G1");
  EXPECT_TRUE(cap.lines().empty());
  ledger::confirm_move_success("7", "G1");
  ledger::confirm_move_success("7", "G1");  // already committed: nothing more
  EXPECT_EQ(fx.rows("inventory"), (Rows{"rifle_a@2002|Area18|4|null|"}));
  EXPECT_EQ(ledger::pending_move_count(), 0u);
}

TEST_F(LedgerTest, FailedMoveStoresNothing) {
  fx.exec(
      "INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count) VALUES ('G1','rifle_a','1001','L',3)");
  // The container side fails after the local side was already taken off.
  fx.exec(
      "CREATE TRIGGER no_boxes BEFORE INSERT ON inventory WHEN NEW.StorageID IS NOT NULL "
      "BEGIN SELECT RAISE(ABORT, 'box full'); END");
  log::Capture cap;
  // The removal takes the local row from 3 to 2 before the trigger aborts the box insert. Finding
  // 3 afterwards shows that both steps are undone together.
  move("1", {"rifle_a", 1, Direction::ToStorage, "T1", o("1001"), o("555"), none});
  EXPECT_TRUE(cap.any_contains("[INVENTORY ERROR] Move failed: "));
  EXPECT_EQ(fx.rows("inventory"), (Rows{"rifle_a@1001|L|3|null|"}));
  EXPECT_EQ(ledger::pending_move_count(), 0u);  // not restored
}

// Inside a booking group's transaction a failed move takes back only its own
// writes: the group stays open and the moves around it are booked.
TEST_F(LedgerTest, AFailedMoveInsideAGroupTakesBackOnlyItsOwnWrites) {
  fx.exec(
      "INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count) VALUES ('G1','rifle_a','1001','L',3)");
  fx.exec(
      "CREATE TRIGGER no_boxes BEFORE INSERT ON inventory WHEN NEW.StorageID IS NOT NULL "
      "BEGIN SELECT RAISE(ABORT, 'box full'); END");
  fx.exec(
      "CREATE TRIGGER no_ships BEFORE INSERT ON inventory WHEN NEW.LocationID = '2002' "
      "BEGIN SELECT RAISE(ABORT, 'place full'); END");
  // Has to be in place before the connection is opened: the moves then run on this same
  // connection, inside the transaction begun below. On a connection of their own they would meet
  // the write lock that BEGIN IMMEDIATE holds.
  db::ConnectionReuse scope;  // the group's one connection
  auto c = db::open_user_db();
  c.run("BEGIN IMMEDIATE");
  log::Capture cap;
  // The count at 1001 goes 3 to 4 with the first move and stays 4 through the refused second one.
  // The third takes it to 3 and is put back to 4, and the last removes 2, which leaves the 2
  // expected at the end.
  move("1", {"rifle_a", 1, Direction::ToLocal, "T1", o("1001"), none, none});     // booked
  move("2", {"rifle_a", 1, Direction::ToLocal, "T2", o("2002"), none, none});     // one write, refused
  move("3", {"rifle_a", 1, Direction::ToStorage, "T3", o("1001"), o("555"), none});  // two writes, the second refused
  move("4", {"rifle_a", 2, Direction::FromLocal, "T4", o("1001"), none, none});   // booked
  EXPECT_EQ(cap.count("[INVENTORY ERROR] Move failed: step: place full"), 1u);
  EXPECT_EQ(cap.count("[INVENTORY ERROR] Move failed: step: box full"), 1u);
  // A full ROLLBACK by a failed move would have ended the group's transaction, losing the first
  // booking and leaving nothing to commit.
  ASSERT_TRUE(c.in_transaction());
  c.run("COMMIT");
  EXPECT_EQ(fx.rows("inventory"), (Rows{"rifle_a@1001|L|2|null|"}));
}

TEST_F(LedgerTest, PendingMovesAreCapped) {
  // 200 staged moves are still within the limit, so the call below answers false and clears
  // nothing.
  for (int i = 0; i < 200; ++i) ledger::stage_move(std::to_string(i), {"rifle_a", 1, Direction::ToLocal, "T", o("1"), none, none});
  EXPECT_FALSE(ledger::cap_pending_moves());
  EXPECT_EQ(ledger::pending_move_count(), 200u);
  ledger::stage_move("200", {"rifle_a", 1, Direction::ToLocal, "T", o("1"), none, none});
  log::Capture cap;
  // stage_move accepted the 201st entry; it is this call that applies the limit. It drops the
  // whole set, not just the surplus, so moves still waiting for confirmation are lost.
  EXPECT_TRUE(ledger::cap_pending_moves());
  EXPECT_EQ(ledger::pending_move_count(), 0u);
  EXPECT_TRUE(cap.contains("[INVENTORY] PENDING_MOVES overflow — cleared."));
}

TEST_F(LedgerTest, ShipPlaceholders) {
  // Opens a connection per call, so each answer reflects the rows as they stand at that moment.
  auto next = [&] {
    auto c = fx.open();
    return ledger::_next_ship_placeholder(c);
  };
  auto add = [&](const std::string& name) { fx.exec("INSERT INTO ship (geid, ShipName) VALUES ('G1', ?)", {name}); };
  // The first unnamed ship gets the empty name; numbering from 1 starts once a ship with that name
  // exists.
  EXPECT_EQ(next(), "");
  add("");
  EXPECT_EQ(next(), "[UNNAMED-1]");
  add("[UNNAMED-1]");
  add("[UNNAMED-3]");
  add("[UNNAMED-%]");  // a name that only LIKE would confuse
  // The lowest free number is taken: with 1 and 3 in use the answer is 2, not 4.
  EXPECT_EQ(next(), "[UNNAMED-2]");
  fx.exec("UPDATE ship SET ShipName = 'Bessie' WHERE ShipName = '[UNNAMED-1]'");
  // Renaming a ship frees its number, and the next placeholder uses it again.
  EXPECT_EQ(next(), "[UNNAMED-1]");
}

TEST_F(LedgerTest, ConcurrentWritersNeverTakeTheSamePlaceholder) {
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        try {
          auto c = fx.open();
          // The look-up and the insert have to share one transaction. With the name read outside
          // it, two threads could find the same placeholder free and both store it.
          db::Transaction tx(c);
          auto name = ledger::_next_ship_placeholder(c);
          c.run("INSERT INTO ship (geid, ClassName, ShipName) VALUES ('G1', 'ship_a', ?)", {name});
          tx.commit();
        } catch (...) {
          // An exception leaving a thread's function would end the whole process, so failures are
          // counted and checked after the join.
          ++failures;
        }
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  // 4 threads with 10 ships each give 40 names: the empty one and [UNNAMED-1] to [UNNAMED-39].
  EXPECT_EQ(fx.count("SELECT COUNT(DISTINCT ShipName) FROM ship"), 40);
}

TEST_F(LedgerTest, ABurstOfMovesRefreshesOnce) {
  hoardex::testing::Signal pings;
  std::vector<int> order;
  std::mutex mu;
  auto reg = [&](bridge::View v, int tag) {
    // tag is copied because it ends with the call to reg, while order, mu and pings are held by
    // reference and must outlive the registration.
    bridge::register_ping(v, [&, tag] {
      std::lock_guard lock(mu);
      order.push_back(tag);
      // Counting one view's ping counts refreshes rather than views, so a full round over the five
      // views adds 1.
      if (tag == 0) pings.bump();
    });
  };
  reg(bridge::View::Inventory, 0);
  reg(bridge::View::Component, 1);
  reg(bridge::View::Commodity, 2);
  reg(bridge::View::Ship, 3);
  reg(bridge::View::Storage, 4);
  bridge::cancel_refresh_timers();  // the context set in SetUp scheduled one
  // The moves fall at about 0, 300 and 600 ms, and each one starts the wait anew. The check that
  // nothing has fired yet comes some 1.1 s after the first move but 0.5 s after the last.
  for (int i = 0; i < 3; ++i) {
    move("b" + std::to_string(i), {"rifle_a", 1, Direction::ToLocal, "T", o("1001"), none, none});
    if (i < 2) std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(pings.count(), 0);  // 0.5 s after the last move: still waiting
  EXPECT_TRUE(pings.wait_for(1, std::chrono::milliseconds(2000)));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the timer's length: no second ping
  EXPECT_EQ(pings.count(), 1);
  // The Inventory ping bumps the signal before the other four views have run, so the wait above
  // can return in mid-refresh. The pause gives the rest time to arrive, and the lock guards order
  // against the thread running the callbacks.
  std::lock_guard lock(mu);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  // The callbacks refer to locals of this test, so they are unregistered before those locals go
  // out of scope.
  for (auto v : {bridge::View::Inventory, bridge::View::Component, bridge::View::Commodity, bridge::View::Ship,
                 bridge::View::Storage})
    bridge::register_ping(v, nullptr);
}

TEST(LedgerContext, SetsThePairAndLogs) {
  log::Capture cap;
  ledger::set_location_context("42", "Port Olisar");
  auto ctx = ledger::location_context();
  EXPECT_EQ(ctx.id, "42");
  EXPECT_EQ(ctx.name, "Port Olisar");
  EXPECT_TRUE(cap.contains("[INVENTORY] Context set to: Port Olisar (42)"));
  // This test has no fixture whose TearDown would stop the refresh that setting the context
  // scheduled.
  bridge::cancel_refresh_timers();
}
