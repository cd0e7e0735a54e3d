// From log lines to ledger rows: shop and commodity trades, blueprints and
// rewards, through the listener's parser and idle step.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/ledger/location_context.h"
#include "core/listener/background.h"
#include "core/listener/reward_data.h"
#include "core/listener/reward_events.h"
#include "core/listener/trade_events.h"
#include "unit/support/listener_fixture.h"
#include "unit/support/test_knobs.h"

using namespace hoardex;

namespace {

// The time is s seconds past 10:00, so at(70, ...) is stamped 10:01:10. No separator is added, so
// rest has to bring its own leading space. Keep s below 3600: the hour is fixed and the minutes
// would run past 59.
std::string at(int s, const std::string& rest) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "<2026-05-26T10:%02d:%02d.000Z>", s / 60, s % 60);
  return buf + rest;
}

// SetUp feeds these two before each test: the join opens the gate that lets trades and rewards
// through, and the login makes geid 1001 the current character.
const std::string kJoin = " [Notice] <Join PU> address[127.0.0.1] port[64090] shard[test_shard] [Team_Network]";
const std::string kLogin = " [Notice] <Legacy login response> nickname=\"Tester\" playerGEID=1001 [Team_Network]";
// The quantity is text, not a number, so that a test can send one that no integer type holds.
std::string buy(const std::string& item, const std::string& qty) {
  return " [Notice] <SendShopBuyRequest> Sending SShopBuyRequest - shopName[Test_Shop] itemName[" + item +
         "] quantity[" + qty + "] [Team_NAPU][Shops]";
}
std::string sell(const std::string& item, const std::string& qty) {
  return " [Notice] <SendShopSellRequest> Sending SShopSellRequest - shopName[Test_Shop] itemName[" + item +
         "] quantity[" + qty + "] [Team_NAPU][Shops]";
}
const std::string kShopOk = " [Notice] <RmShopFlowResponse> Received RmShopFlowResponse - result[Success] [Team_NAPU]";
const std::string kShopFail = " [Notice] <RmShopFlowResponse> Received RmShopFlowResponse - result[Failure] [Team_NAPU]";
// kind is "Buy" or "Sell" and is pasted into the tag and the message alike. The box size stays
// text because its spelling matters to the tests: "8", "8.000000", "8.5" and the malformed "1.2.3"
// are all sent.
std::string commodity(const std::string& kind, const std::string& guid, const std::string& box, const std::string& n) {
  return " [Notice] <SendCommodity" + kind + "Request> Sending SendCommodity" + kind + "Request - resourceGUID[" + guid +
         "] boxSize[" + box + "] unitAmount[" + n + "] [Team_NAPU][Shops]";
}
const std::string kBinding =
    " [Notice] <CEntityComponentShipListProvider::LoadSelectedShipBindings> VehicleCargoDataRequest sent [Team_NAPU]";
// The closing ": " belongs to the quoted text, so a title that itself contains colons reaches the
// parser with one more at its end.
std::string notification(const std::string& text) {
  return " [Notice] <SHUDEvent_OnNotification> Added notification \"" + text + ": \" [7] to queue. [Team_Missions]";
}

// Runs each test with an open gate, character 1001 and place 100. Lines go in through line(), time
// moves only as far as idle_after() or the test clock pushes it, and results are read back from
// the database and the captured log.
class TradesTest : public hoardex::testing::ListenerTest {
 protected:
  void SetUp() override {
    ListenerTest::SetUp();
    // "Test Rifle" is the display name of both a weapon and a blueprint, so a blueprint
    // notification has to pick the BP_ class. The fourth value, given for Gold alone, is the GUID
    // that commodity requests refer to.
    add_catalogue({{"COOL_Test_S1", "Frostbite", "Component_Cooler"},
                   {"test_rifle_01", "Test Rifle", "FPS_Weapon"},
                   {"BP_CRAFT_test_rifle", "Test Rifle", "BP_Weapon"},
                   {"Carryable_TBO_FL_8SCU_Commodity_Test_Gold", "Gold", "Commodity", "guid-gold"},
                   {"Test_Scrip", "Test Scrip", "Misc"},
                   {"Paint_Scorpius_Blue_Purple_Purple", "Scorpius Paint", "Component_Paint"}});
    ledger::set_location_context("100", "Test Station");
    // With empty tables no contract title earns anything until a test sets its own data.
    listener::set_reward_data({});
    feed({at(0, kJoin), at(1, kLogin)});
  }
  void TearDown() override {
    // Rewards are recorded on their own threads: none may outlive the test.
    EXPECT_TRUE(listener::wait_background_idle(10));
    // Cleared only after the wait above, so a recording still under way does not lose its tables,
    // and the next test does not inherit them.
    listener::set_reward_data({});
    ListenerTest::TearDown();
  }
  // One line, as the tail loop hands it: a failure is logged, not thrown.
  void line(const std::string& text) {
    // Held for the whole line, including the handling of a failure, so the line is processed as
    // one unit under the listener's lock.
    std::lock_guard lock(listener::process_lock());
    try {
      listener::process_log_line(text);
    } catch (const std::exception& e) {
      // Same wording as the tail loop's own message. In these tests the prefix comes from here,
      // and only the text after it comes from the parser.
      log::line(std::string("[ERROR] process_log_line failed (line skipped): ") + e.what());
    }
  }
  // Moves the listener's clock without sleeping, then runs the commit step once. Calls add up: 0.5
  // and then 1.0 leave the clock 1.5 s on. Nothing is caught here, so an exception escaping a
  // commit fails the test.
  void idle_after(double seconds) {
    listener::advance_clock_for_tests(seconds);
    listener::commit_due_trades(listener::now());
  }
  // -1 when the query finds no row yet (the row may still be on its way).
  int64_t count(const std::string& sql) {
    // The query form matters: SELECT COUNT(*) yields a row even for an empty table and so gives 0,
    // while SELECT Count on a missing row gives -1.
    auto row = db().query_one(sql);
    return row ? row->at(0).integer(-1) : -1;
  }
  // Rewards are recorded on short background threads: wait (bounded) for the row.
  bool eventually(const std::string& sql, int64_t want) {
    // Up to 200 tries 10 ms apart, about 2 s of real time. It returns at the first match, so it
    // cannot show that the value stays there; tests that rule out a second recording check again
    // later.
    for (int i = 0; i < 200; ++i) {
      if (count(sql) == want) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

}  // namespace

TEST_F(TradesTest, ValidatedPurchaseIsBookedAfterItsDeadline) {
  line(at(2, buy("COOL_Test_S1", "2")));
  line(at(3, kShopOk));
  // A purchase falls due 1.2 s after its success line: 0.5 s is too early, and the next step
  // brings the total to 1.5 s.
  idle_after(0.5);
  EXPECT_EQ(count("SELECT COUNT(*) FROM component"), 0);  // not yet
  idle_after(1.0);
  EXPECT_EQ(count("SELECT Count FROM component WHERE geid = '1001' AND ClassName = 'COOL_Test_S1' AND LocationID = '100'"), 2);
  // The row carries the stamp of the request (second 2), not that of the response (second 3).
  EXPECT_EQ(count("SELECT COUNT(*) FROM component WHERE LastUpdated = '2026-05-26T10:00:02.000Z'"), 1);
}

TEST_F(TradesTest, PurchaseWithoutSuccessIsNeverBooked) {
  line(at(2, buy("test_rifle_01", "1")));
  line(at(3, kShopFail));
  // Waiting does not turn a failed purchase into a booked one, however far past the deadline the
  // clock goes.
  idle_after(60);
  EXPECT_EQ(count("SELECT COUNT(*) FROM inventory"), 0);
  // The unvalidated trade is dropped by the next request, never booked by it.
  line(at(70, buy("test_rifle_01", "3")));
  line(at(71, kShopOk));
  idle_after(2);
  // 3, not 4: the success line validates only the newer request, and the failed single rifle is
  // not added to it.
  EXPECT_EQ(count("SELECT Count FROM inventory WHERE ClassName = 'test_rifle_01'"), 3);
}

TEST_F(TradesTest, SaleTakesFromThePlace) {
  // The stock lies at place 100, where the fixture put the player, so the sale has a row to draw
  // from: 5 - 2 = 3.
  db().run("INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count) VALUES ('1001', 'test_rifle_01', '100', 'Test Station', 5)");
  line(at(2, sell("test_rifle_01", "2")));
  line(at(3, kShopOk));
  idle_after(1.3);
  EXPECT_EQ(count("SELECT Count FROM inventory WHERE ClassName = 'test_rifle_01'"), 3);
}

TEST_F(TradesTest, TwoPurchasesInQuickSuccessionAreBothBooked) {
  line(at(2, buy("COOL_Test_S1", "1")));
  line(at(2, kShopOk));
  line(at(2, buy("test_rifle_01", "1")));  // before the first one's deadline
  line(at(3, kShopOk));
  // No idle step ran between the two purchases, so the first, already validated, must survive the
  // arrival of the second. If the second request simply replaced it, the cooler's row would be
  // missing.
  idle_after(1.3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM component WHERE ClassName = 'COOL_Test_S1'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM inventory WHERE ClassName = 'test_rifle_01'"), 1);
}

TEST_F(TradesTest, CommodityTrades) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;  // each followed by no pause
    int64_t boxes;                   // QTY afterwards, -1 for no row
  } cases[] = {
      {"buy committed after its window", {commodity("Buy", "guid-gold", "8.000000", "2")}, 2},
      {"second buy within the window keeps the first",
       {commodity("Buy", "guid-gold", "8.000000", "2"), commodity("Buy", "guid-gold", "8.5", "3")}, 5},
      {"sell cancelled by the ship binding", {commodity("Sell", "guid-gold", "8", "1"), kBinding}, 4},
      {"sell of all boxes", {commodity("Sell", "guid-gold", "8", "4")}, -1},
  };
  // Expected boxes: two buys add up, 2 + 3 = 5; a cancelled sale leaves the seeded 4; selling all
  // 4 removes the row, hence -1 and not 0.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The cases share one database and one listener, so what an earlier case booked has to go
    // first.
    db().run("DELETE FROM commodity");
    // The case's name decides the seeding: only names that begin with "sell" start with 4 boxes in
    // stock. A new sale case must keep that prefix.
    if (std::string(k.name).rfind("sell", 0) == 0)
      db().run("INSERT INTO commodity (geid, guid, ClassName, Size, QTY, LocationName) VALUES "
               "('1001', 'guid-gold', 'Carryable_TBO_FL_8SCU_Commodity_Test_Gold', 8, 4, 'Test Station')");
    for (const auto& l : k.lines) line(at(5, l));
    // Two idle steps, 1.6 s in all, so the commit step also runs once partway before the final
    // one.
    idle_after(0.5);
    idle_after(1.1);
    auto r = db().query_one("SELECT QTY FROM commodity WHERE geid = '1001'");
    EXPECT_EQ(r ? r->integer("QTY") : -1, k.boxes);
  }
  EXPECT_TRUE(log_.contains("[COMMODITY] Ship binding detected — cancelling pending commodity transaction."));
  // The request said 8.5, but the size is taken as 8, which is why these 3 boxes join the 2
  // already in the 8 SCU row.
  EXPECT_TRUE(log_.contains("[COMMODITY] Pending buy: GUID guid-gold, 3x 8SCU boxes"));
}

TEST_F(TradesTest, BadTradeInputIsLoggedAndTheListenerGoesOn) {
  // The size is rejected while the line is parsed, so the exception reaches line() and no idle
  // step is needed to see the message.
  line(at(2, commodity("Buy", "guid-gold", "1.2.3", "2")));
  EXPECT_TRUE(log_.any_contains("[ERROR] process_log_line failed (line skipped): box size '1.2.3' is not a number"));
  line(at(3, commodity("Buy", "guid-nothing", "8", "2")));
  idle_after(2);
  EXPECT_TRUE(log_.contains("[COMMODITY] No master_items match for GUID=guid-nothing, boxSize=8. Skipping."));
  // 23 digits, more than a 64-bit integer holds. This error is logged under the trade code's own
  // prefix and does not come out of idle_after().
  line(at(4, buy("test_rifle_01", "99999999999999999999999")));
  line(at(4, kShopOk));
  idle_after(2);
  EXPECT_TRUE(log_.any_contains("[INVENTORY ERROR] Shop Commit failed: "));
  line(at(5, " SShopBuyRequest itemName[test_rifle_01] with no quantity"));
  line(at(5, kShopOk));
  idle_after(2);
  // Both counts are COUNT(*) and cannot be negative here, so a sum of 0 means that both tables are
  // empty.
  EXPECT_EQ(count("SELECT COUNT(*) FROM inventory") + count("SELECT COUNT(*) FROM commodity"), 0);
  // Still listening.
  line(at(6, commodity("Buy", "guid-gold", "8", "1")));
  idle_after(2);
  EXPECT_EQ(count("SELECT QTY FROM commodity"), 1);
}

TEST_F(TradesTest, LinesWhilePassiveOrWithoutCharacterChangeNothing) {
  // Only the gate is closed again; the character from SetUp is still known, so the gate alone must
  // stop these lines.
  listener::state().pu_gatekeeper = false;
  line(at(2, buy("test_rifle_01", "1")));
  line(at(2, commodity("Buy", "guid-gold", "8", "1")));
  line(at(2, notification("Received Blueprint: Test Rifle")));
  idle_after(5);
  // Empty slots show that the requests were not even held. Checking the tables alone would miss a
  // trade left waiting to be booked once the gate opens.
  EXPECT_FALSE(listener::state().pending_shop_tx);
  EXPECT_FALSE(listener::state().pending_commodity_tx);
  EXPECT_EQ(count("SELECT COUNT(*) FROM blueprint"), 0);
}

TEST_F(TradesTest, BlueprintThreeTimesWithinASecondIsOneRow) {
  // The name must be freed of its tags and the [BP] mark before it matches the catalogue's "Test
  // Rifle".
  std::string l = at(2, notification("Received Blueprint: <b>Test Rifle</b> [BP]"));
  line(l);
  line(l);
  line(l);
  // Checked without waiting: unlike the contract rewards, a blueprint's row is there as soon as
  // line() returns.
  EXPECT_EQ(count("SELECT COUNT(*) FROM blueprint WHERE geid = '1001' AND ClassName = 'BP_CRAFT_test_rifle'"), 1);
  EXPECT_EQ(log_.count("[BLUEPRINT] Dedup suppressed 'Test Rifle' (within 10s window)."), 2u);
  // 11 s is past the 10 s window, so the repeat gets through the dedup and is stopped by the row
  // already in the table instead.
  listener::advance_clock_for_tests(11);
  line(l);
  EXPECT_TRUE(log_.contains("[BLUEPRINT] Already owned: 'Test Rifle' for geid 1001 — skipping."));
}

TEST_F(TradesTest, ContractRewardGoesHomeOrSaysThereIsNone) {
  listener::RewardData d;
  d.scrip = listener::load_scrip_seeker(sandbox_.paths().database_dir / "none.json");
  listener::ScripEntry e;
  e.mission_name = "Test Delivery";
  e.scrip_type = "Test_Scrip";
  e.scrip_amount = 2;
  // The weight is the length of the mission name, 13 here, just as "Favor" gets 5 in a later test.
  e.weight = e.mission_name.size();
  d.scrip.push_back(e);
  listener::set_reward_data(d);
  db().run("INSERT INTO character (geid, nickname, home) VALUES ('1002', 'Other', '')");
  db().run("UPDATE character SET home = 'Home_Key' WHERE geid = '1001'");
  // The home key leads to inventory 555 through this row. The reward must land there and not at
  // place 100, where the character stands.
  db().run("INSERT INTO location (location_key, location_name, inventory_id) VALUES ('Home_Key', 'Home Base', '555')");
  // The title goes on after the mission name ("Test Delivery: Phase 2"), so the entry has to be
  // found by part of the title.
  std::string done = at(9, notification("Contract Complete: Test Delivery: Phase 2"));
  line(done);
  line(done);  // the same notification logged again: cooldown
  EXPECT_TRUE(eventually("SELECT Count FROM inventory WHERE geid = '1001' AND ClassName = 'Test_Scrip' AND LocationID = '555'", 2));
  EXPECT_TRUE(log_.contains("[MISSION REWARD] 'Test Delivery: Phase 2' suppressed (cooldown)."));

  // This login makes 1002, whose home is empty, the current character for the next reward.
  feed({at(20, " [Notice] <Legacy login response> nickname=\"Other\" playerGEID=1002 [Team_Network]")});
  // Another phase, because the clock has not moved and the Phase 2 title is still in its cooldown.
  line(at(21, notification("Contract Complete: Test Delivery: Phase 3")));
  for (int i = 0; i < 200 && !log_.contains("[MISSION REWARD] No home set for GEID 1002 — reward not recorded."); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop above also ends when its tries run out, so the message is checked once more here.
  EXPECT_TRUE(log_.contains("[MISSION REWARD] No home set for GEID 1002 — reward not recorded."));
  EXPECT_EQ(count("SELECT COUNT(*) FROM inventory WHERE geid = '1002'"), 0);
}

TEST_F(TradesTest, DiscoveryTierGrantedOnceOnly) {
  std::string l = at(9, notification("RSI Disc. Defense Tier 1 Reward unlocked"));
  line(l);
  EXPECT_TRUE(eventually("SELECT COUNT(*) FROM rsi_discovery_reward WHERE geid = '1001'", 1));
  EXPECT_TRUE(eventually("SELECT COUNT(*) FROM component WHERE ClassName = 'Paint_Scorpius_Blue_Purple_Purple'", 1));
  listener::advance_clock_for_tests(60);
  line(l);
  // Something that must not happen gives no signal to wait for, so a wrongly started recording
  // gets 200 ms of real time to show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Reads the amount, not the number of rows: a second grant could raise Count in the same row and
  // leave the row count at 1.
  EXPECT_EQ(count("SELECT Count FROM component WHERE ClassName = 'Paint_Scorpius_Blue_Purple_Purple'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM rsi_discovery_reward"), 1);
}

TEST_F(TradesTest, ContractTitlesAndBlueprintNames) {
  struct Case {
    const char* line;
    const char* title;
  } titles[] = {
      {"Added notification \"Contract Complete:  Wikelo Favor: Test:  \" [4] to queue.", "Wikelo Favor: Test"},
      {"Added notification \"Contract Complete: Plain: \" [4]", "Plain"},
      {"Added notification \"Contract Accepted: Plain: \" [4]", ""},
  };
  // Colons inside a title stay and the closing one goes, along with the spaces around it: "
  // Wikelo Favor: Test:  " gives "Wikelo Favor: Test". A notification of another kind gives an
  // empty title.
  for (const auto& k : titles) EXPECT_EQ(listener::contract_title(k.line), k.title) << k.line;
  EXPECT_EQ(listener::received_blueprint_name("Received Blueprint: <color=#fff>Test Rifle</color> [BP] : x"), "Test Rifle");
  // Once tags and mark are gone nothing is left, and the result is an empty name, not the leftover
  // markup.
  EXPECT_EQ(listener::received_blueprint_name("Received Blueprint:   <b></b> [BP]: x"), "");
}

TEST_F(TradesTest, RewardCooldownsAndTheCollectorTables) {
  listener::RewardData d;
  listener::ScripEntry plain;
  plain.mission_name = "Favor";
  plain.scrip_type = "Test_Scrip";
  plain.scrip_amount = 1;
  plain.weight = 5;
  d.scrip.push_back(plain);
  listener::WikeloContract w;
  w.rewards = {{"test_rifle_01", "", 1, "item"}};
  w.requirements = {{"Test_Gem", 2}};
  // The keys of both collector tables are lower case while the logged titles are not; an entry
  // added with capitals would not follow the form the lookup is shown to find.
  d.wikelo["wikelo favor: test"] = w;
  d.battaglia["battaglia: test"] = {{"COOL_Test_S1", "", 1, "item"}};
  listener::set_reward_data(d);
  db().run("UPDATE character SET home = 'Home_Key' WHERE geid = '1001'");
  db().run("INSERT INTO location (location_key, location_name, inventory_id) VALUES ('Home_Key', 'Home Base', '555')");
  // Payment for the Wikelo contract: it asks for 2 gems, so 5 become 3.
  db().run("INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count) VALUES ('1001', 'Test_Gem', '100', 'Test Station', 5)");

  // A title in both the Wikelo and the scrip tables records both.
  line(at(10, notification("Contract Complete: Wikelo Favor: Test")));
  // The two rewards of one title go to different places: the Wikelo item to the current place 100,
  // the scrip to the home inventory 555.
  EXPECT_TRUE(eventually("SELECT COUNT(*) FROM inventory WHERE ClassName = 'test_rifle_01' AND LocationID = '100'", 1));
  EXPECT_TRUE(eventually("SELECT Count FROM inventory WHERE ClassName = 'Test_Gem'", 3));
  EXPECT_TRUE(eventually("SELECT Count FROM inventory WHERE ClassName = 'Test_Scrip' AND LocationID = '555'", 1));
  line(at(11, notification("Contract Complete: Battaglia: Test")));
  EXPECT_TRUE(eventually("SELECT COUNT(*) FROM component WHERE ClassName = 'COOL_Test_S1'", 1));

  // Orison relief tiers: 30 s cooldown; tier 7 is no tier.
  struct Step {
    double wait;
    const char* line;
    const char* expect;  // a line that must now have been logged (once more)
  } steps[] = {
      {0, "Orison Relief Rewards - Tier 1", "[AWARD] Orison Relief Tier 1 — recording 1 item(s) to inventory."},
      {20, "Orison Relief Rewards - Tier 1", "[AWARD] Orison Relief Tier 1 suppressed (cooldown)."},
      {11, "Orison Relief Rewards - Tier 1", "[AWARD] Orison Relief Tier 1 — recording 1 item(s) to inventory."},
      {0, "Orison Relief Rewards - Tier 6", "[AWARD] Orison Relief Tier 6 — recording 5 item(s) to inventory."},
  };
  // On the test clock the steps fall at 0, 20, 31 and 31 s. The third is recorded because 31 s
  // have passed since the first; the suppressed try at 20 s does not restart the cooldown. Tier 6
  // is recorded at the same moment, so each tier has its own cooldown.
  for (const auto& k : steps) {
    SCOPED_TRACE(std::string(k.line) + " after " + std::to_string(k.wait));
    listener::advance_clock_for_tests(k.wait);
    // The first and third steps expect the same text, so the test looks for one more occurrence,
    // not for mere presence.
    size_t before = log_.count(k.expect);
    // Every step carries the same stamp, second 20: the cooldown follows the listener's clock and
    // not the times in the log.
    line(at(20, notification(k.line)));
    EXPECT_EQ(log_.count(k.expect), before + 1);
  }
  size_t lines_before = log_.lines().size();
  line(at(21, notification("Orison Relief Rewards - Tier 7")));
  for (const auto& l : log_.lines()) EXPECT_EQ(l.find("Tier 7"), std::string::npos) << l;
  EXPECT_GE(log_.lines().size(), lines_before);
  // The three recordings run on their own threads: let them end here (their
  // classes are not in this catalogue, so each item is skipped with a line).
  auto skipped = [&] {
    size_t n = 0;
    for (const auto& l : log_.lines()) n += l.find("no matching master_items ClassName, skipped.") != std::string::npos;
    return n;
  };
  // Seven items in all: one for each of the two recorded Tier 1 rewards and five for Tier 6. The
  // wait lasts up to about 3 s of real time.
  for (int i = 0; i < 300 && skipped() < 7; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(skipped(), 7u);
  // Cooldowns belong to the session, so a reset must drop them; the rewards above have left some
  // behind to be cleared.
  listener::reset_session_data();
  EXPECT_TRUE(listener::state().mission_reward_cooldowns.empty());
}
