/*
 * Books shop and commodity trades through commit_shop_to_db and commit_commodity_to_db against a
 * test database, then reads the resulting rows back with SQL. The fixture fills the catalogue and
 * sets the ledger's current place to id 100 before each test; the transactions carry no place of
 * their own, so the rows land where that context points. Purchases either add to a row already
 * held or insert a new one, and sales take from the current place. Rejected trades are seen in two
 * ways: captured log text and tables left as they were.
 */
#include <gtest/gtest.h>

#include "core/ledger/shop_commit.h"
#include "core/log/log.h"
#include "unit/support/trade_db.h"

using namespace hoardex;
using ledger::CommodityTransaction;
using ledger::ShopTransaction;

namespace {
struct ShopFixture : ::testing::Test {
  hoardex::testing::TradeDb db;
  void SetUp() override {
    db.item("COOL_Test_S1", "Frostbite", "Component_Cooler");
    db.item("test_rifle_01", "Test Rifle", "FPS_Weapon");
    db.item("TEST_Hauler", "Test Hauler", "Ship");
    // Both gold classes share one guid and differ in box size, so a guid alone cannot name the
    // class. Tin has a 4 SCU entry and no other, which gives the tests a known guid with a size
    // that does not match.
    db.item("Carryable_TBO_FL_8SCU_Commodity_Test_Gold", "Gold", "Commodity", "guid-gold");
    db.item("Carryable_TBO_FL_16SCU_Commodity_Test_Gold", "Gold", "Commodity", "guid-gold");
    db.item("Carryable_TBO_FL_4SCU_Commodity_Test_Tin", "Tin", "Commodity", "guid-tin");
    ledger::set_location_context("100", "Test Station");
  }
  // The helper takes type, item, quantity, while the struct is filled as item, quantity, type,
  // player id, stamp. All five are strings, so two swapped arguments would still compile and book
  // something else.
  ShopTransaction shop(std::string type, std::string item, std::string qty, std::string stamp = "2026-01-01T00:00:00.000Z") {
    return {std::move(item), std::move(qty), std::move(type), "1001", std::move(stamp)};
  }
  CommodityTransaction commodity(std::string type, std::string guid, int64_t size, int64_t n) {
    return {std::move(type), std::move(guid), size, n, "1001", "2026-01-01T00:00:00.000Z"};
  }
  // The table name is spliced in because SQL cannot bind an identifier. With no matching row the
  // answer is -1, as the sale cases expect, so a removed row can be told from one left at zero.
  int64_t inv(const std::string& table, const std::string& cls, const std::string& loc = "100") {
    return db.count("SELECT Count FROM " + table + " WHERE geid = '1001' AND ClassName = ? AND LocationID = ?", {cls, loc});
  }
};
}  // namespace

TEST_F(ShopFixture, BuyingRoutesByCategoryAndAddsUp) {
  // The seeded row differs from the context in its place name and carries a Hangar mark. The
  // purchase must add 2 + 3 = 5 and renew the stamp, yet leave both of those columns as they were.
  db.open().run("INSERT INTO component (geid, ClassName, LocationID, LocationName, Count, LastUpdated, Hangar) "
                "VALUES ('1001', 'COOL_Test_S1', '100', 'Old Name', 2, 'old', 'YES')");
  ledger::commit_shop_to_db(shop("Buying", "COOL_Test_S1", "3", "2026-02-02T00:00:00.000Z"));
  ledger::commit_shop_to_db(shop("Buying", "test_rifle_01", "1"));
  ledger::commit_shop_to_db(shop("Buying", "test_rifle_01", "2"));
  auto row = db.open().query_one("SELECT * FROM component WHERE geid = '1001' AND ClassName = 'COOL_Test_S1'");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->integer("Count"), 5);
  EXPECT_EQ(row->text("LastUpdated"), "2026-02-02T00:00:00.000Z");
  EXPECT_EQ(row->text("Hangar"), "YES");
  EXPECT_EQ(row->text("LocationName"), "Old Name");
  EXPECT_EQ(inv("inventory", "test_rifle_01"), 3);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM inventory WHERE ClassName = 'COOL_Test_S1'"), 0);
}

TEST_F(ShopFixture, NewComponentTakesCatalogueColumnsAndContextPlace) {
  // Nothing is held beforehand, so this purchase has to insert. The place name then comes from the
  // location context, where the purchase onto an existing row keeps the old name.
  ledger::commit_shop_to_db(shop("Buying", "COOL_Test_S1", "1"));
  auto row = db.open().query_one("SELECT * FROM component WHERE ClassName = 'COOL_Test_S1'");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->text("LocationName"), "Test Station");
  EXPECT_EQ(row->text("Type"), "Cooler");
  EXPECT_EQ(row->text("Grade"), "A");
  EXPECT_EQ(row->text("Hangar"), "");
}

TEST_F(ShopFixture, ShipsAreUnnamedAndSoldAllAtOnce) {
  ledger::commit_shop_to_db(shop("Buying", "TEST_Hauler", "1"));
  ledger::commit_shop_to_db(shop("Buying", "TEST_Hauler", "5"));  // one record, one ship
  // An empty name sorts before one starting with a bracket, so names[0] is the first ship bought
  // and names[1] the second.
  auto names = db.open().query("SELECT ShipName FROM ship ORDER BY ShipName");
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].text("ShipName"), "");
  EXPECT_EQ(names[1].text("ShipName"), "[UNNAMED-1]");
  // A sale of quantity 1 clears both hauler rows: ships are matched by class, and the quantity
  // does not limit how many go.
  ledger::commit_shop_to_db(shop("Selling", "TEST_Hauler", "1"));
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM ship"), 0);
}

TEST_F(ShopFixture, SellingTakesOnlyFromThePlace) {
  // Selling 4 of 5 leaves 1, while selling 4 of 2 removes the row instead of going to -2. Stock
  // held at place 200 is not touched by a sale at place 100.
  struct Case {
    const char* name;
    int64_t held;
    const char* held_at;
    const char* sell;
    int64_t left;  // -1: no row
  } cases[] = {
      {"all of it", 4, "100", "4", -1},
      {"part of it", 5, "100", "4", 1},
      {"more than held", 2, "100", "4", -1},
      {"held elsewhere only", 4, "200", "4", -1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The cases share one database, so a row left by the case before would distort the next count.
    db.open().run("DELETE FROM inventory");
    db.open().run("INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count) VALUES ('1001', 'test_rifle_01', ?, 'x', ?)",
                  {k.held_at, k.held});
    ledger::commit_shop_to_db(shop("Selling", "test_rifle_01", k.sell));
    EXPECT_EQ(inv("inventory", "test_rifle_01"), k.left);
    if (std::string(k.held_at) != "100") {
      EXPECT_EQ(inv("inventory", "test_rifle_01", k.held_at), k.held);
    }
  }
}

TEST_F(ShopFixture, UnknownClassIsBookedWithWarningAndBadQuantityBooksNothing) {
  log::Capture cap;
  ledger::commit_shop_to_db(shop("Buying", "not_in_catalogue", "2"));
  EXPECT_TRUE(cap.contains("[INVENTORY WARNING] 'not_in_catalogue' not found in master_items."));
  EXPECT_EQ(inv("inventory", "not_in_catalogue"), 2);
  // Empty, not a number, fractional, too large for 64 bits, and zero: each has to be refused as a
  // whole, with no part of the text booked as a number.
  for (const char* bad : {"", "abc", "2.5", "99999999999999999999999", "0"}) {
    SCOPED_TRACE(bad);
    // Without this, the error line of the previous quantity would satisfy the check for this one.
    cap.clear();
    ledger::commit_shop_to_db(shop("Buying", "test_rifle_01", bad));
    EXPECT_TRUE(cap.any_contains("[INVENTORY ERROR] Shop Commit failed: "));
  }
  // A type that is neither buying nor selling books nothing. The count after it also covers the
  // five refused quantities, since they name the same class.
  ledger::commit_shop_to_db(shop("Refunding", "test_rifle_01", "1"));
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM inventory WHERE ClassName = 'test_rifle_01'"), 0);
}

TEST_F(ShopFixture, CommodityBoxesMatchGuidAndSize) {
  log::Capture cap;
  ledger::commit_commodity_to_db(commodity("Buying", "guid-gold", 8, 2));
  ledger::commit_commodity_to_db(commodity("Buying", "guid-gold", 8, 3));
  auto row = db.open().query_one("SELECT * FROM commodity WHERE geid = '1001'");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->text("ClassName"), "Carryable_TBO_FL_8SCU_Commodity_Test_Gold");
  EXPECT_EQ(row->integer("QTY"), 5);
  EXPECT_EQ(row->integer("Size"), 8);
  EXPECT_EQ(row->text("LocationName"), "Test Station");
  EXPECT_TRUE(cap.contains("[COMMODITY] DB Updated (Buying): Carryable_TBO_FL_8SCU_Commodity_Test_Gold at Test Station"));

  // Six boxes are sold where five are held: the row goes away and no negative count stays behind.
  ledger::commit_commodity_to_db(commodity("Selling", "guid-gold", 8, 6));
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM commodity"), 0);

  cap.clear();
  ledger::commit_commodity_to_db(commodity("Buying", "guid-tin", 8, 1));  // tin comes only in 4 SCU boxes
  ledger::commit_commodity_to_db(commodity("Buying", "guid-none", 8, 1));
  EXPECT_TRUE(cap.contains("[COMMODITY] No master_items match for GUID=guid-tin, boxSize=8. Skipping."));
  EXPECT_TRUE(cap.contains("[COMMODITY] No master_items match for GUID=guid-none, boxSize=8. Skipping."));
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM commodity"), 0);

  ledger::commit_commodity_to_db(commodity("Selling", "guid-tin", 4, 1));
  EXPECT_TRUE(cap.contains(
      "[COMMODITY] Sell attempted but no matching row found for Carryable_TBO_FL_4SCU_Commodity_Test_Tin at Test Station."));
}

TEST_F(ShopFixture, DatabaseFailureBooksNothingAndIsLogged) {
  // With the table gone the SQL statement itself fails. The commit must log that and return, since
  // an exception escaping here would fail the test.
  db.open().exec("DROP TABLE inventory");
  log::Capture cap;
  ledger::commit_shop_to_db(shop("Buying", "test_rifle_01", "1"));
  EXPECT_TRUE(cap.any_contains("[INVENTORY ERROR] Shop Commit failed: "));
  db.open().exec("DROP TABLE commodity");
  ledger::commit_commodity_to_db(commodity("Buying", "guid-gold", 8, 1));
  EXPECT_TRUE(cap.any_contains("[COMMODITY ERROR] Commit failed: "));
}
