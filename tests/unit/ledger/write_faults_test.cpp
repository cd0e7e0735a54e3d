// Every ledger (and loadout) write path against a failing statement: its BEGIN, each of its
// writes, its COMMIT, with the transaction left open or ended by SQLite, on
// its own or as a savepoint inside the listener's group. Nothing half-written
// may stay, the failure is said, and the same event booked next time lands
// exactly as it would have.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/db/user_db.h"
#include "core/ledger/moves.h"
#include "core/loadout/loadout.h"
#include "core/ledger/rewards.h"
#include "core/ledger/shop_commit.h"
#include "core/ledger/storage.h"
#include "core/log/log.h"
#include "ui/inventory_ui.h"
#include "unit/support/db_faults.h"
#include "unit/support/trade_db.h"
#include "unit/support/test_knobs.h"

using namespace hoardex;
using hoardex::testing::DbFaults;

namespace {

const std::string STAMP = "2026-04-04T10:00:00.000Z";

struct WritePath {
  const char* name;
  std::function<std::optional<bool>()> book;  // what the operation answers, when it answers
  std::vector<const char*> writes;    // text of each statement that writes
  const char* reported;               // the log text of its failure
};

std::vector<WritePath> write_paths() {
  using ledger::Direction;
  return {
      {"move into a box",
       [] {
         ledger::stage_move("r1", {"test_rifle_01", 2, Direction::ToStorage, STAMP, "100", "555", std::nullopt});
         ledger::confirm_move_success("r1", "1001");
         return std::nullopt;
       },
       {"UPDATE inventory", "INSERT INTO inventory"},
       "[INVENTORY ERROR] Move failed"},
      {"shop purchase",
       [] {
         ledger::commit_shop_to_db({"COOL_Test_S1", "2", "Buying", "1001", STAMP});
         return std::nullopt;
       },
       {"INSERT INTO component"},
       "[INVENTORY ERROR] Shop Commit failed"},
      {"shop sale",
       [] {
         ledger::commit_shop_to_db({"test_rifle_01", "1", "Selling", "1001", STAMP});
         return std::nullopt;
       },
       {"UPDATE inventory"},
       "[INVENTORY ERROR] Shop Commit failed"},
      {"commodity purchase",
       [] {
         ledger::commit_commodity_to_db({"Buying", "guid-gold", 8, 3, "1001", STAMP});
         return std::nullopt;
       },
       {"INSERT INTO commodity"},
       "[COMMODITY ERROR] Commit failed"},
      {"blueprint", [] { return ledger::write_blueprint_to_db("1001", "Test Rifle"); }, {"INSERT INTO blueprint"},
       "[BLUEPRINT ERROR]"},
      {"home reward",
       [] {
         ledger::record_home_reward("1001", "Test Rifle", 2, STAMP);
         return std::nullopt;
       },
       {"UPDATE inventory"},
       "[MISSION REWARD ERROR]"},
      {"discovery tier",
       [] { return ledger::record_rsi_discovery_tier("1001", "Defense", 1, STAMP); },
       {"INSERT OR IGNORE INTO rsi_discovery_reward", "INSERT INTO component"},
       "[RSI DISC ERROR]"},
      {"new container",
       [] {
         ledger::upsert_storage_container("1001", "box_class", "556", "Test Station");
         return std::nullopt;
       },
       {"INSERT INTO storage"},
       "[STORAGE ERROR] upsert_storage_container"},
      {"item edit: add",
       [] { return inventory_ui::edit_inventory_add("Test Rifle", "1001", "Test Station", 2); },
       {"UPDATE inventory"},
       "[INVENTORY MANUAL ERROR]"},
      {"item edit: move",
       [] { return inventory_ui::edit_inventory_move_location("Test Rifle", "1001", "Test Station", "Area18", 1); },
       {"UPDATE inventory", "INSERT INTO inventory"},
       "[edit_inventory_move_location] step: "},
      {"equip", [] { return loadout::commit_equip("1001", "body:helmet", "helmet_x"); }, {"INSERT INTO loadout"},
       "[LOADOUT ERROR] Equip failed"},
      {"removal with what hangs beneath",
       [] {
         loadout::commit_removal("1001", "undersuit_x");
         return std::nullopt;
       },
       {"DELETE FROM loadout"},
       "[LOADOUT ERROR] Removal failed"},
      {"item edit: delete a line",
       [] { return inventory_ui::delete_inventory_row("Test Rifle", "Tester", "Test Station"); },
       {"DELETE FROM inventory"},
       "[DELETE INVENTORY ERROR]"},
  };
}

struct Failing {
  std::string what;
  DbFaults::Rule rule;
};

// The statements to fail for one path: its start, each write, its end; the
// writes and the end also as SQLite does after a full disk (the whole
// transaction gone).
std::vector<Failing> failing_statements(const WritePath& p, bool grouped) {
  const char* begin = grouped ? "SAVEPOINT hoardex_tx" : "BEGIN IMMEDIATE";
  const char* end = grouped ? "RELEASE hoardex_tx" : "COMMIT";
  std::vector<Failing> out{{begin, {.sql = begin}}, {end, {.sql = end, .code = SQLITE_BUSY}},
                           {std::string(end) + ", transaction ended", {.sql = end, .code = SQLITE_FULL, .ends_transaction = true}}};
  for (const char* w : p.writes) {
    out.push_back({w, {.sql = w}});
    out.push_back({std::string(w) + ", transaction ended", {.sql = w, .code = SQLITE_FULL, .ends_transaction = true}});
  }
  return out;
}

struct WriteFaults : ::testing::Test {
  std::optional<hoardex::testing::TradeDb> db;

  void seed() {
    ledger::clear_pending_moves();
    ledger::reset_storage_cache();
    db.reset();
    db.emplace();
    db->item("test_rifle_01", "Test Rifle", "FPS_Weapon");
    db->item("BP_CRAFT_test_rifle", "Test Rifle", "BP_Weapon");
    db->item("COOL_Test_S1", "Frostbite", "Component_Cooler");
    db->item("POWR_S02_IASI_Name_SCItem", "Test Power Plant", "Component_PowerPlant");  // a discovery tier's
    db->item("Carryable_TBO_FL_8SCU_Commodity_Test_Gold", "Gold", "Commodity", "guid-gold");
    db->character("1001", "Tester", "Stanton_TestStation");
    db->location("Stanton_TestStation", "Test Station", "100");
    db->location("Stanton_Area18", "Area18", "200");
    db->open().exec(
        "INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count, Hangar) "
        "VALUES ('1001', 'test_rifle_01', '100', 'Test Station', 3, '');"
        "INSERT INTO storage (geid, ClassName, DisplayName, StorageID, LocationName) "
        "VALUES ('1001', 'box_class', 'Box', '555', 'Test Station');"
        "INSERT INTO loadout (geid, port_path, ClassName) VALUES ('1001', 'body', 'undersuit_x'), "
        "('1001', 'body:backpack', 'pack_x');");
    ledger::set_location_context("100", "Test Station");
  }
  // Every table a write path touches, row by row.
  std::string ledger_dump() {
    std::string out;
    auto c = db->open();
    for (const char* t : {"inventory", "component", "commodity", "ship", "storage", "blueprint", "rsi_discovery_reward",
                          "character", "loadout", "log_mark"}) {
      out += std::string(t) + ":\n";
      for (const auto& r : c.query(std::string("SELECT * FROM ") + t + " ORDER BY rowid")) out += r.json().dump() + "\n";
    }
    return out;
  }
  void TearDown() override {
    ledger::clear_pending_moves();
    ledger::reset_storage_cache();
    db.reset();
  }
};

// Runs `book` on its own, or inside a group like the listener's: one shared
// connection with a transaction open around it, committed after it.
// The answer is the operation's, or false when the group could not commit.
std::optional<bool> run(const std::function<std::optional<bool>()>& book, bool grouped) {
  if (!grouped) return book();
  db::ConnectionReuse scope;
  auto c = db::open_user_db();
  db::Transaction group(c);
  std::optional<bool> answer = book();
  try {
    group.commit();
  } catch (const db::Error&) {
    return false;  // the listener's group then books its lines again one by one
  }
  return answer;
}

}  // namespace

TEST_F(WriteFaults, AFailedStatementLeavesNothingAndTheNextEventBooks) {
  for (bool grouped : {false, true}) {
    for (const WritePath& path : write_paths()) {
      // What the event books when nothing fails.
      seed();
      const std::string before = ledger_dump();
      ASSERT_NE(run(path.book, grouped), false) << path.name;
      const std::string booked = ledger_dump();
      ASSERT_NE(booked, before) << path.name << ": books nothing to test against";

      for (const Failing& f : failing_statements(path, grouped)) {
        SCOPED_TRACE(std::string(path.name) + (grouped ? " in a group" : " alone") + ", failing " + f.what);
        seed();
        {
          log::Capture cap;
          DbFaults faults(f.rule);
          std::optional<bool> answer = run(path.book, grouped);
          ASSERT_GE(faults.fired(), 1) << "the statement never ran";
          EXPECT_EQ(ledger_dump(), before);
          // Said: by the operation's own error line, or (a group's end) by its commit failing.
          bool said = cap.any_contains(path.reported);
          bool group_end = grouped && f.rule.sql == "RELEASE hoardex_tx";
          EXPECT_TRUE(said || (group_end && answer == false)) << ::testing::PrintToString(cap.lines());
          EXPECT_NE(answer, true);  // never a failure answered as success
        }
        // The same event again, nothing failing: booked once, in full.
        EXPECT_NE(run(path.book, grouped), false);
        EXPECT_EQ(ledger_dump(), booked);
      }
    }
  }
}
