/*
 * Registers storage containers, moves them between places and checks the cached test for known
 * ids. Opening a container or carrying it off creates its row when there is none, while a freight
 * grid sighting only moves a box already registered. The id cache lives outside the database and
 * outlasts deleted rows, so it has to be reset before each test. Outcomes are read as joined row
 * strings and as captured log lines.
 */
#include <gtest/gtest.h>

#include "core/bridge/refresh.h"
#include "core/ledger/storage.h"
#include "core/log/log.h"
#include "unit/support/ledger_fixture.h"

using namespace hoardex;
using hoardex::testing::LedgerDb;

namespace {
const char* BOX = "Carryable_TBO_InventoryContainer_1SCU";

struct StorageTest : ::testing::Test {
  LedgerDb fx;
  void SetUp() override {
    // A hit remembered from an earlier test would make an id look known although this test's table
    // does not hold it.
    ledger::reset_storage_cache();
    fx.item(BOX, "Container", "Box One SCU");
  }
  // Refresh timers still pending would otherwise run on into the next test.
  void TearDown() override { bridge::cancel_refresh_timers(); }
  // Joins each row as id|class|display name|place, sorted by id, so one comparison covers the
  // content and the number of rows for that owner.
  std::vector<std::string> boxes(const std::string& geid = "G1") {
    std::vector<std::string> out;
    for (const auto& r : fx.open().query("SELECT * FROM storage WHERE geid = ? ORDER BY StorageID", {geid}))
      out.push_back(r.text("StorageID") + "|" + r.text("ClassName") + "|" + r.text("DisplayName") + "|" +
                    r.text("LocationName"));
    return out;
  }
};
}  // namespace

TEST_F(StorageTest, Whitelist) {
  EXPECT_TRUE(ledger::is_storage_container_class("Cargo_GroundVehicleMining_Pod_ROC_DS"));
  EXPECT_TRUE(ledger::is_storage_container_class("Carryable_2H_FL_05x05x05_DestroyedInventory_BoxExtInventory"));
  // The match is exact: a different case or one trailing underscore is enough to refuse a class,
  // so neither a prefix test nor a case-blind one would do.
  EXPECT_FALSE(ledger::is_storage_container_class("carryable_tbo_inventorycontainer_1scu"));
  EXPECT_FALSE(ledger::is_storage_container_class("Carryable_TBO_InventoryContainer_1SCU_"));
  EXPECT_FALSE(ledger::is_storage_container_class(""));
}

TEST_F(StorageTest, OpeningTwiceAtOnePlaceChangesNothingTheSecondTime) {
  log::Capture cap;
  ledger::upsert_storage_container("G1", BOX, "555", "Lorville");
  ledger::upsert_storage_container("G1", BOX, "555", "Lorville");
  EXPECT_TRUE(cap.contains("[STORAGE] New container: Box One SCU (555) @ Lorville"));
  EXPECT_TRUE(cap.contains("[STORAGE] No change needed: Box One SCU (555) already @ Lorville"));
  EXPECT_EQ(boxes(), (std::vector<std::string>{std::string("555|") + BOX + "|Box One SCU|Lorville"}));
}

TEST_F(StorageTest, TransitThenOpenedTakesThePlace) {
  log::Capture cap;
  // Carrying off a box that was never opened registers it too, with TRANSIT standing in the place
  // column.
  ledger::upsert_storage_transit("G1", BOX, "555");
  ledger::upsert_storage_transit("G1", BOX, "555");  // already carried: silent
  EXPECT_EQ(boxes(), (std::vector<std::string>{std::string("555|") + BOX + "|Box One SCU|TRANSIT"}));
  ledger::upsert_storage_container("G1", BOX, "555", "Area18");
  EXPECT_EQ(boxes(), (std::vector<std::string>{std::string("555|") + BOX + "|Box One SCU|Area18"}));
  ledger::upsert_storage_transit("G1", BOX, "555");
  // Four calls give three lines. Comparing the whole list, not single lines, is what proves that
  // the repeated transit said nothing.
  EXPECT_EQ(cap.lines(), (std::vector<std::string>{
                             "[STORAGE] Token Flow new container: Box One SCU (555) @ TRANSIT",
                             "[STORAGE] Location updated: Box One SCU (555) → Area18",
                             "[STORAGE] Token Flow: Box One SCU (555) → TRANSIT",
                         }));
}

TEST_F(StorageTest, FreightGridMovesOnlyRegisteredBoxes) {
  log::Capture cap;
  ledger::update_storage_location_if_exists("G1", "555", "Lorville");
  EXPECT_TRUE(boxes().empty());
  EXPECT_TRUE(cap.lines().empty());
  ledger::upsert_storage_container("G1", BOX, "555", "Lorville");
  ledger::update_storage_location_if_exists("G1", "555", "");  // no place: nothing
  // The box already stands at Lorville, yet the line checked below must appear: this path reports
  // a sighting even when the place stays the same, unlike opening a container.
  ledger::update_storage_location_if_exists("G1", "555", "Lorville");
  ledger::update_storage_location_if_exists("G1", "555", "Area18");
  EXPECT_TRUE(cap.contains("[STORAGE] Freight Grid: container 555 → Lorville"));
  EXPECT_EQ(boxes(), (std::vector<std::string>{std::string("555|") + BOX + "|Box One SCU|Area18"}));
}

TEST_F(StorageTest, KnownTestCachesAndRereadsAfterReset) {
  EXPECT_FALSE(ledger::is_known_storage_id("G1", "555"));
  // The row is written by plain SQL, past the ledger's own functions, so the next answer can only
  // come from reading the table again.
  fx.exec("INSERT INTO storage (geid, ClassName, StorageID, LocationName) VALUES ('G1', ?, '555', 'L')", {BOX});
  EXPECT_TRUE(ledger::is_known_storage_id("G1", "555"));  // nothing cached from the miss
  EXPECT_FALSE(ledger::is_known_storage_id("G2", "555"));
  fx.exec("DELETE FROM storage");
  EXPECT_TRUE(ledger::is_known_storage_id("G1", "555"));  // the cache outlives the row
  ledger::reset_storage_cache();
  EXPECT_FALSE(ledger::is_known_storage_id("G1", "555"));
}

TEST_F(StorageTest, UncataloguedClassAndTwoOwners) {
  // A class without a catalogue entry uses its class name as display name. Both owners hold id 9
  // at different places, so a container is identified by owner and id together, and the second
  // write must not move the first box.
  ledger::upsert_storage_container("G1", "Cargo_GroundVehicleMining_Pod_ROC", "9", "Lorville");
  ledger::upsert_storage_container("G2", "Cargo_GroundVehicleMining_Pod_ROC", "9", "Area18");
  EXPECT_EQ(boxes("G1"), (std::vector<std::string>{"9|Cargo_GroundVehicleMining_Pod_ROC|Cargo_GroundVehicleMining_Pod_ROC|Lorville"}));
  EXPECT_EQ(boxes("G2"), (std::vector<std::string>{"9|Cargo_GroundVehicleMining_Pod_ROC|Cargo_GroundVehicleMining_Pod_ROC|Area18"}));
}

TEST_F(StorageTest, DatabaseFailuresAreLoggedAndAnswerFalse) {
  fx.exec("DROP TABLE storage");
  log::Capture cap;
  // A failed lookup answers false, the same as an unknown id, so the log line is what tells the
  // two apart. The three writers below return nothing and must not throw.
  EXPECT_FALSE(ledger::is_known_storage_id("G1", "555"));
  ledger::upsert_storage_container("G1", BOX, "555", "L");
  ledger::upsert_storage_transit("G1", BOX, "555");
  ledger::update_storage_location_if_exists("G1", "555", "L");
  EXPECT_TRUE(cap.any_contains("[STORAGE] is_known_storage_id error: "));
  EXPECT_TRUE(cap.any_contains("[STORAGE ERROR] upsert_storage_container: "));
  EXPECT_TRUE(cap.any_contains("[STORAGE ERROR] upsert_storage_transit: "));
  EXPECT_TRUE(cap.any_contains("[STORAGE ERROR] update_storage_location_if_exists: "));
}
