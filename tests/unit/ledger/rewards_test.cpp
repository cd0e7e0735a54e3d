/*
 * Checks how rewards and hand-ins become ledger rows: blueprint names are resolved against the
 * catalogue, home rewards go to the character's home, and the other items go to the current place.
 * The fixture fills a small catalogue and sets that place to 100, "Test Station", which has to
 * happen before such a reward is booked. Tests then compare rows and log lines, the log being
 * where a skipped reward gives its reason.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/ledger/rewards.h"
#include "core/log/log.h"
#include "unit/support/trade_db.h"

using namespace hoardex;
using ledger::Requirement;
using ledger::RewardItem;

namespace {
struct RewardFixture : ::testing::Test {
  hoardex::testing::TradeDb db;
  const std::string stamp = "2026-03-03T10:00:00.000Z";
  void SetUp() override {
    db.item("BP_CRAFT_test_rifle", "Test Rifle", "BP_Weapon");
    db.item("BP_CRAFT_test_rifle_mk2", "Test Rifle Mk2", "BP_Weapon");
    db.item("BP_CRAFT_test_helmet", "Recon Helmet", "BP_Armor");
    db.item("BP_CRAFT_blank", "", "BP_Armor");       // must never match
    db.item("BP_CRAFT_dashes", "--", "BP_Armor");    // no tokens: must never match
    // Has the same display name as BP_CRAFT_test_rifle, so a blueprint look-up cannot go by the
    // name alone and has to leave this weapon out.
    db.item("test_rifle_01", "Test Rifle", "FPS_Weapon");
    db.item("COOL_Test_S1", "Frostbite", "Component_Cooler");
    db.item("TEST_Hauler", "Test Hauler", "Ship");
    db.item("Test_Scrip", "Test Scrip", "Misc");
    // This class and the power plant below are what Defense tier 1 grants; their component
    // categories send them to the component table.
    db.item("Paint_Scorpius_Blue_Purple_Purple", "Scorpius Paint", "Component_Paint");
    db.item("POWR_S02_IASI_Name_SCItem", "Test Power Plant", "Component_PowerPlant");
    ledger::set_location_context("100", "Test Station");
  }
  // The condition goes into the SQL as written; the default "1" is true for every row.
  int64_t rows(const std::string& table, const std::string& where = "1") {
    return db.count("SELECT COUNT(*) FROM " + table + " WHERE " + where);
  }
  // Reads the stored Count of one row. For a row in a container, loc is the container id.
  int64_t count_of(const std::string& table, const std::string& geid, const std::string& cls, const std::string& loc) {
    return db.count("SELECT Count FROM " + table + " WHERE geid = ? AND ClassName = ? AND LocationID = ?", {geid, cls, loc});
  }
};
}  // namespace

TEST_F(RewardFixture, BlueprintNamesResolve) {
  // An empty display name is a prefix of any text, and a name without tokens has no token that
  // could fail to match. "Unknown Gadget" shows that neither of the two odd catalogue entries is
  // picked up that way.
  struct Case {
    const char* name;
    const char* expect;  // "" : no match
  } cases[] = {
      {"Test Rifle", "BP_CRAFT_test_rifle"},
      {"Crafting Blueprint:  Test Rifle", "BP_CRAFT_test_rifle"},
      {"crafting blueprint: Test Rifle Mk2", "BP_CRAFT_test_rifle_mk2"},
      {"TEST RIFLE MK2 (Quality 700)", "BP_CRAFT_test_rifle_mk2"},  // prefix, longest wins
      {"Recon-Helmet, legendary", "BP_CRAFT_test_helmet"},        // token match
      {"", ""},
      {"   ", ""},
      {"Crafting Blueprint:", ""},
      {"Unknown Gadget", ""},
  };
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // A new character for each name: several names resolve to the same blueprint, and one already
    // owned would answer false just like a name without a match.
    std::string geid = "g" + std::to_string(n++);
    bool wrote = ledger::write_blueprint_to_db(geid, k.name);
    EXPECT_EQ(wrote, std::string(k.expect) != "");
    auto r = db.open().query_one("SELECT ClassName FROM blueprint WHERE geid = ?", {geid});
    EXPECT_EQ(r ? r->text("ClassName") : "", k.expect);
  }
}

TEST_F(RewardFixture, BlueprintAlreadyOwnedAnswersFalse) {
  EXPECT_TRUE(ledger::write_blueprint_to_db("1001", "Test Rifle"));
  log::Capture cap;
  // The label is stripped before ownership is checked, so this is the same blueprint as above, and
  // the log shows the bare name.
  EXPECT_FALSE(ledger::write_blueprint_to_db("1001", "Crafting Blueprint: Test Rifle"));
  EXPECT_TRUE(cap.contains("[BLUEPRINT] Already owned: 'Test Rifle' for geid 1001 — skipping."));
  EXPECT_EQ(rows("blueprint"), 1);
}

TEST_F(RewardFixture, DefaultBlueprintsSeedOnce) {
  db.item("BP_CRAFT_p4ar", "P4-AR Rifle", "BP_Weapon");
  db.item("BP_CRAFT_s38", "S-38 Pistol", "BP_Weapon");
  ledger::seed_default_blueprints("1001");
  ledger::seed_default_blueprints("1001");
  // The second call adds nothing, so there are 2 rows and not 4. The fixture's own blueprint
  // classes are not handed out either.
  EXPECT_EQ(rows("blueprint", "geid = '1001'"), 2);
}

TEST_F(RewardFixture, HomeRewardNeedsAHome) {
  // Four situations: a home with an inventory id, no home, a home key without a location row, and
  // a home whose id is empty.
  db.character("1001", "Alpha", "Test_Home_Key");
  db.character("1002", "Bravo");
  db.character("1003", "Charlie", "Missing_Key");
  db.character("1004", "Delta", "Home_No_Id");
  db.location("Test_Home_Key", "Home Base", "555");
  db.location("Home_No_Id", "Quiet Moon", "");
  log::Capture cap;
  ledger::record_home_reward("1001", "Test Scrip", 3, stamp);  // by display name
  // The class name leads to the same row as the display name above, so 3 and 2 add up to 5.
  ledger::record_home_reward("1001", "Test_Scrip", 2, stamp);
  ledger::record_home_reward("1002", "Test_Scrip", 1, stamp);
  ledger::record_home_reward("1003", "Test_Scrip", 1, stamp);
  // A character that is not in the table is treated, and logged, like one without a home.
  ledger::record_home_reward("9999", "Test_Scrip", 1, stamp);
  ledger::record_home_reward("1004", "raw_unknown_class", 1, stamp);
  EXPECT_EQ(count_of("inventory", "1001", "Test_Scrip", "555"), 5);
  EXPECT_TRUE(cap.contains("[MISSION REWARD] Recorded 3x 'Test_Scrip' → Home: Home Base (GEID 1001)"));
  EXPECT_TRUE(cap.contains("[MISSION REWARD] No home set for GEID 1002 — reward not recorded."));
  EXPECT_TRUE(cap.contains("[MISSION REWARD] No home set for GEID 9999 — reward not recorded."));
  EXPECT_TRUE(cap.contains("[MISSION REWARD] Home key 'Missing_Key' not in location table — reward not recorded."));
  EXPECT_TRUE(cap.contains("[MISSION REWARD] 'raw_unknown_class' not found in master_items — writing with raw ClassName."));
  // The home of 1004 has no inventory id, so its key serves as the LocationID, and the
  // uncatalogued class is stored as it was given.
  EXPECT_EQ(count_of("inventory", "1004", "raw_unknown_class", "Home_No_Id"), 1);
  EXPECT_EQ(rows("inventory"), 2);
}

TEST_F(RewardFixture, WikeloBooksItemsAndBlueprintsThenTakesHandInsFromOwnRowsOnly) {
  // The blueprint is found by its name, while its class is ignored. Item classes match the
  // catalogue without regard to case.
  ledger::record_wikelo_rewards("1001",
                                {{"test_rifle_01", "", 2, "item"},
                                 {"bp_ignored_class", "Crafting Blueprint: Recon Helmet", 1, "blueprint"},
                                 {"cool_test_s1", "", 1, "item"},
                                 {"TEST_Hauler", "", 3, "item"}},
                                stamp);
  EXPECT_EQ(count_of("inventory", "1001", "test_rifle_01", "100"), 2);
  EXPECT_EQ(count_of("component", "1001", "COOL_Test_S1", "100"), 1);  // catalogue spelling
  // The reward names 3 haulers, yet one ship row is written.
  EXPECT_EQ(rows("ship", "geid = '1001' AND ClassName = 'TEST_Hauler'"), 1);
  EXPECT_EQ(rows("blueprint", "geid = '1001' AND ClassName = 'BP_CRAFT_test_helmet'"), 1);

  // Hand-in of 3 gems: 1 at the place, the rest from a container registered here.
  auto c = db.open();
  c.run("INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count) VALUES ('1001', 'Test_Gem', '100', 'Test Station', 1)");
  // This row is what makes box-1 count as being here: it ties the container to the current place
  // by name, for this character.
  c.run("INSERT INTO storage (geid, ClassName, StorageID, LocationName) VALUES ('1001', 'Box', 'box-1', 'Test Station')");
  c.run("INSERT INTO storage (geid, ClassName, StorageID, LocationName) VALUES ('2002', 'Box', 'box-1', 'Test Station')");
  // Another character's row in a container of the same id comes first in the table.
  c.run("INSERT INTO inventory (geid, ClassName, LocationID, StorageID, Count) VALUES ('2002', 'test_gem', 'box-1', 'box-1', 9)");
  c.run("INSERT INTO inventory (geid, ClassName, LocationID, StorageID, Count) VALUES ('1001', 'TEST_GEM', 'box-1', 'box-1', 5)");
  log::Capture cap;
  // Of the 3 gems, 1 comes from the place, which uses up that row, and 2 come from the box, which
  // goes from 5 to 3. The box row matches although it is spelt TEST_GEM, and the requirement of 0
  // takes nothing.
  ledger::deduct_wikelo_requirements("1001", {{"Test_Gem", 3}, {"Test_Missing", 2}, {"Test_Gem", 0}}, stamp);
  // With the row used up there is no count to read, and the helper answers -1.
  EXPECT_EQ(count_of("inventory", "1001", "Test_Gem", "100"), -1);
  EXPECT_EQ(count_of("inventory", "1001", "TEST_GEM", "box-1"), 3);
  EXPECT_EQ(count_of("inventory", "2002", "test_gem", "box-1"), 9);
  EXPECT_TRUE(cap.contains("[WIKELO] Deducted 1x 'Test_Gem' from inventory @ Test Station"));
  EXPECT_TRUE(cap.contains("[WIKELO] Deducted 2x 'Test_Gem' from storage container box-1 @ Test Station"));
  EXPECT_TRUE(cap.contains("[WIKELO] 'Test_Missing': 2 unit(s) not found at Test Station — skipped."));
}

TEST_F(RewardFixture, BattagliaRewardsAreUnique) {
  // The rifle lies at another place, 999; owning it anywhere is enough for the reward to be
  // skipped.
  db.open().run("INSERT INTO inventory (geid, ClassName, LocationID, Count) VALUES ('1001', 'test_rifle_01', '999', 1)");
  log::Capture cap;
  // The cooler is listed twice under different spellings. The first booking makes the second one a
  // duplicate, so its count stays at 1.
  ledger::record_battaglia_rewards("1001",
                                   {{"TEST_RIFLE_01", "", 1, "item"}, {"COOL_Test_S1", "", 1, "item"},
                                    {"cool_test_s1", "", 1, "item"}, {"unknown_reward", "", 2, "item"}},
                                   stamp);
  EXPECT_TRUE(cap.contains("[BATTAGLIA] Skipped 'test_rifle_01' — already owned (GEID 1001)"));
  EXPECT_TRUE(cap.contains("[BATTAGLIA] Recorded component: 1x 'COOL_Test_S1' → Test Station (GEID 1001)"));
  EXPECT_TRUE(cap.contains("[BATTAGLIA] Recorded: 2x 'unknown_reward' → Test Station (GEID 1001)"));
  EXPECT_EQ(count_of("component", "1001", "COOL_Test_S1", "100"), 1);
  EXPECT_EQ(rows("inventory", "ClassName = 'test_rifle_01'"), 1);
}

TEST_F(RewardFixture, TierItemsSkipUnknownClassesAndBookAgain) {
  log::Capture cap;
  ledger::record_tier_reward_items("1001", {"test_rifle_01", "not_a_class"}, stamp);
  ledger::record_tier_reward_items("1001", {"test_rifle_01"}, stamp);
  // Unlike the Battaglia rewards, an item already owned is booked again: 1 and 1 give 2. An
  // unknown class is dropped here instead of being stored under its raw name.
  EXPECT_EQ(count_of("inventory", "1001", "test_rifle_01", "100"), 2);
  EXPECT_TRUE(cap.contains("[AWARD] 'not_a_class' — no matching master_items ClassName, skipped."));
  EXPECT_EQ(rows("inventory", "ClassName = 'not_a_class'"), 0);
}

TEST_F(RewardFixture, DiscoveryTierGrantedOnce) {
  struct Case {
    const char* category;
    int64_t tier;
    bool granted;
  } cases[] = {{"Defense", 1, true}, {"Defense", 1, false}, {"defense", 2, false}, {"Defense", 5, false},
               {"Defense", 0, false}, {"Nope", 1, false}};
  // The cases depend on their order, as they share one character: the second is refused because
  // the first left its claim. The refused calls leave no claim, hence the single row afterwards.
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.category) + " " + std::to_string(k.tier));
    EXPECT_EQ(ledger::record_rsi_discovery_tier("1001", k.category, k.tier, stamp), k.granted);
  }
  EXPECT_EQ(rows("rsi_discovery_reward"), 1);
  EXPECT_EQ(count_of("component", "1001", "Paint_Scorpius_Blue_Purple_Purple", "100"), 1);
  EXPECT_EQ(count_of("component", "1001", "POWR_S02_IASI_Name_SCItem", "100"), 1);
  // Another character gets its own grant.
  EXPECT_TRUE(ledger::record_rsi_discovery_tier("1002", "Defense", 1, stamp));
}

TEST_F(RewardFixture, DiscoveryTierRacingCallersGrantOnce) {
  std::atomic<int> granted{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < 4; ++i)
    ts.emplace_back([&] { granted += ledger::record_rsi_discovery_tier("1001", "Defense", 1, stamp) ? 1 : 0; });
  for (auto& t : ts) t.join();
  EXPECT_EQ(granted.load(), 1);
  // Checks the booking as well as the answers: a losing caller that had added its items before
  // giving up would show here as 2.
  EXPECT_EQ(count_of("component", "1001", "POWR_S02_IASI_Name_SCItem", "100"), 1);
}

TEST_F(RewardFixture, DiscoveryTierFailureLeavesNeitherClaimNorItems) {
  // Booking the items fails (the component table is gone): the claim must not stay.
  db.open().exec("ALTER TABLE component RENAME TO component_gone");
  log::Capture cap;
  EXPECT_FALSE(ledger::record_rsi_discovery_tier("1001", "Defense", 1, stamp));
  EXPECT_TRUE(cap.any_contains("[RSI DISC ERROR] ledger reserve failed for Defense Tier 1 (GEID 1001): "));
  EXPECT_EQ(rows("rsi_discovery_reward"), 0);
  db.open().exec("ALTER TABLE component_gone RENAME TO component");
  // The same grant goes through now, which it could not if the failed attempt had left its claim
  // behind.
  EXPECT_TRUE(ledger::record_rsi_discovery_tier("1001", "Defense", 1, stamp));
}
