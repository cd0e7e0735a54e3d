// The catch-up: the program started while the player is already in a PU
// session books what happened since the session began, exactly once.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/ledger/location_context.h"
#include "core/listener/background.h"
#include "core/listener/catch_up.h"
#include "core/ledger/moves.h"
#include "core/listener/hooks.h"
#include "core/listener/mark.h"
#include "core/listener/reward_data.h"
#include "core/listener/tail_sink.h"
#include "core/settings/settings.h"
#include "unit/support/db_faults.h"
#include "unit/support/listener_fixture.h"
#include "unit/support/test_knobs.h"

using namespace hoardex;
using namespace std::chrono_literals;

namespace {

std::string at(int s, const std::string& rest) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "<2026-05-26T10:%02d:%02d.000Z>", s / 60, s % 60);
  return buf + rest + "\r\n";
}

void append(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::app) << text;
}

template <class F>
bool eventually(F f, std::chrono::milliseconds limit = 5000ms) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (f()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return f();
}

const std::string kLogin = " [Notice] <Legacy login response> nickname=\"Tester\" playerGEID=1001 [Team_Network]";
const std::string kJoin = " [Notice] <Join PU> address[127.0.0.1] port[64090] shard[test_shard] [Team_Network]";
const std::string kQuit = " [Notice] <SystemQuit> System Fast Shutdown (ExitOnQuit enabled) [Team_Network]";
std::string buy(const std::string& item) {
  return " [Notice] <SendShopBuyRequest> Sending SShopBuyRequest - itemName[" + item + "] quantity[1] [Team_NAPU]";
}
const std::string kShopOk = " [Notice] <RmShopFlowResponse> Received RmShopFlowResponse - result[Success] [Team_NAPU]";
std::string commodity(const std::string& kind, const std::string& n) {
  return " [Notice] <SendCommodity" + kind + "Request> Sending SendCommodity" + kind +
         "Request - resourceGUID[guid-gold] boxSize[8.000000] unitAmount[" + n + "] [Team_NAPU]";
}
const std::string kBinding = " [Notice] <LoadSelectedShipBindings> VehicleCargoDataRequest sent [Team_NAPU]";
const std::string kBlueprint =
    " [Notice] <SHUDEvent_OnNotification> Added notification \"Received Blueprint: Test Rifle: \" [3] to queue.";
const std::string kDiscovery =
    " [Notice] <SHUDEvent_OnNotification> Added notification \"RSI Disc. Defense Tier 1 Reward: \" [4] to queue.";
const std::string kLocKey = " [Notice] <RequestLocationInventory> Player[Tester] Location[Test_Station_Key] [Inv]";
const std::string kLocId = " [Notice] <RequestInventory> Request[1] Inventory[1001:Location:100] Location: x [Inv]";

class CatchUpTest : public hoardex::testing::ListenerTest {
 protected:
  void SetUp() override {
    ListenerTest::SetUp();
    listener::catch_up::reset_for_tests();
    listener::set_reward_data({});
    settings::write_settings("settings", {{"source", game_.path().string()}});
    log_path_ = game_.path() / "Game.log";
    listener::hooks::set_check_already_in_pu(&listener::_check_already_in_pu);
    listener::hooks::set_retroactive_full_scan(&listener::_start_retroactive_full_scan_locked);
    add_catalogue({{"test_rifle_01", "Test Rifle", "FPS_Weapon"},
                   {"test_pistol_01", "Test Pistol", "FPS_Weapon"},
                   {"BP_CRAFT_test_rifle", "Test Rifle", "BP_Weapon"},
                   {"Carryable_TBO_FL_8SCU_Commodity_Test_Gold", "Gold", "Commodity", "guid-gold"},
                   {"Paint_Scorpius_Blue_Purple_Purple", "Scorpius Paint", "Component_Paint"}});
    auto c = db();
    c.run("INSERT INTO location (location_key, location_name, inventory_id) VALUES ('test_station_key', 'Test Station', '100')");
    ledger::set_location_context("0", "Unknown");
  }
  void TearDown() override {
    listener::set_monitoring_state(false);
    listener::shutdown_listener();
    listener::catch_up::wait_replay_idle(5);
    EXPECT_TRUE(listener::wait_background_idle(10));
    listener::catch_up::reset_for_tests();
    ListenerTest::TearDown();
  }
  void start_listening() {
    listener::set_monitoring_state(true);
    ASSERT_TRUE(eventually([&] { return log_.contains("[SYSTEM] Log path: " + log_path_.string()); }));
    ASSERT_TRUE(passes_.wait(1));  // the loop has opened the file at its end
  }
  // The replay has ended, its threads too, and the loop has handled what the
  // log holds.
  void settle() {
    ASSERT_TRUE(listener::catch_up::wait_replay_idle(5));
    ASSERT_TRUE(listener::wait_background_idle(10));
    ASSERT_TRUE(passes_.wait());
  }
  int64_t count(const std::string& sql) { return db().query_one(sql)->at(0).integer(-1); }
  struct Books {
    int64_t rifles, pistols, boxes, blueprints, tiers;
    bool operator==(const Books&) const = default;
  };
  Books books() {
    return {count("SELECT COALESCE(SUM(Count), 0) FROM inventory WHERE ClassName = 'test_rifle_01'"),
            count("SELECT COALESCE(SUM(Count), 0) FROM inventory WHERE ClassName = 'test_pistol_01'"),
            count("SELECT COALESCE(SUM(QTY), 0) FROM commodity"), count("SELECT COUNT(*) FROM blueprint"),
            count("SELECT COUNT(*) FROM rsi_discovery_reward")};
  }
  hoardex::testing::TempDir game_;
  std::filesystem::path log_path_;
  hoardex::testing::LoopPasses passes_;
};

// A session written before the program started.
std::string session() {
  return at(0, " Log started") + at(1, kLogin) + at(2, kJoin) + at(3, kLocKey) + at(3, kLocId) + at(4, buy("test_rifle_01")) +
         at(5, kShopOk) + at(6, buy("test_rifle_01")) + at(6, kShopOk) + at(7, commodity("Buy", "3")) +
         at(8, commodity("Sell", "1")) + at(8, kBinding) + at(9, kBlueprint) + at(9, kBlueprint) + at(10, kDiscovery) +
         at(11, kBlueprint);
}

}  // namespace

// The log shows a session still open and names its character: the program
// takes both at start and catches up then, without waiting for a live line.
TEST_F(CatchUpTest, StartedMidSessionBooksEachOnceAndASecondStartNothing) {
  append(log_path_, session());
  start_listening();
  ASSERT_TRUE(eventually([&] { return log_.contains("[STARTUP] Full retroactive scan complete."); }));
  EXPECT_TRUE(log_.contains("[SYSTEM] Master Identity Lock: Tester [1001]"));
  EXPECT_TRUE(log_.contains("[GATEKEEPER] Already-in-PU confirmed via log scan — active monitoring engaged."));
  EXPECT_TRUE(listener::get_pu_status());
  EXPECT_EQ(listener::get_session_status().value("name", std::string()), "Tester");
  EXPECT_EQ(listener::get_session_status().value("locationname", std::string()), "Test Station");
  append(log_path_, at(20, kLogin));  // the same character named again changes nothing
  ASSERT_TRUE(eventually([&] { return books().tiers == 1; }));
  Books want{2, 0, 3, 1, 1};  // both purchases; the cancelled sale left the 3 boxes
  EXPECT_EQ(books(), want);
  EXPECT_EQ(count("SELECT COUNT(*) FROM inventory WHERE LocationID = '100' AND LocationName = 'Test Station'"), 1);

  ASSERT_TRUE(eventually([&] { return listener::log_hwm() == "2026-05-26T10:00:20.000Z"; }));

  // A second start of the program on the same log books nothing.
  listener::set_monitoring_state(false);
  listener::shutdown_listener();
  ASSERT_TRUE(listener::wait_background_idle(10));
  listener::reset_state_for_tests();
  listener::catch_up::reset_for_tests();
  listener::load_log_hwm();
  EXPECT_EQ(listener::log_hwm(), "2026-05-26T10:00:20.000Z");
  log_.clear();
  start_listening();
  // Every line is booked: the second start recognises the session and the
  // place, and replays nothing.
  ASSERT_TRUE(eventually([&] {
    return log_.contains("[STARTUP] Full retroactive scan: all lines already processed — nothing to replay.");
  }));
  EXPECT_TRUE(log_.contains("[STARTUP] Location pre-seeded: Test Station (100)"));
  EXPECT_EQ(listener::get_session_status().value("locationname", std::string()), "Test Station");
  settle();
  EXPECT_EQ(books(), want);
}

TEST_F(CatchUpTest, LinesWrittenAsTheGateOpensAreBookedOnce) {
  append(log_path_, session());
  start_listening();
  // The identity and a purchase in one write: the purchase is either before
  // the replay's end (replayed) or after it (queued, then parsed): once.
  append(log_path_, at(20, kLogin) + at(21, buy("test_pistol_01")) + at(21, kShopOk) + at(22, commodity("Buy", "2")));
  ASSERT_TRUE(eventually([&] { return log_.contains("[STARTUP] Full retroactive scan complete."); }));
  ASSERT_TRUE(eventually([&] { return books().pistols == 1 && books().boxes == 5; }, 8000ms));
  listener::advance_clock_for_tests(2.0);  // past every deadline: nothing more comes
  settle();
  EXPECT_EQ(books(), (Books{2, 1, 5, 1, 1}));
}

// A live ship-list fetch opens the gate and names the character in one line;
// the tail loop moves the mark past that line right after it. The replay
// must take the mark from before it, or it would skip the whole session.
// A session the log shows ended is not opened at start, though the log
// names its character.
TEST_F(CatchUpTest, AStartOnASessionThatEndedStaysPassive) {
  append(log_path_, session() + at(12, kQuit));
  start_listening();
  ASSERT_TRUE(eventually([&] { return log_.contains("[GATEKEEPER] Log scan: no active PU session found."); }));
  settle();
  EXPECT_FALSE(listener::get_pu_status());
  EXPECT_FALSE(log_.any_contains("Master Identity Lock"));
  EXPECT_EQ(books(), (Books{0, 0, 0, 0, 0}));
}

// (The log before the start names nobody, so the session waits for a live line.)
TEST_F(CatchUpTest, AShipListFetchThatOpensTheGateReplaysTheSession) {
  db().run("INSERT INTO character (geid, nickname) VALUES ('1001', 'Tester')");
  std::string unnamed = session();
  unnamed.erase(unnamed.find(at(1, kLogin)), at(1, kLogin).size());
  append(log_path_, unnamed);
  start_listening();
  append(log_path_,
         at(20, " [Notice] <CEntityComponentShipListProvider::FetchShipData> Getting player insured entitlements for "
                "player 1001 [Team_GameServices][ASOP]"));
  ASSERT_TRUE(eventually([&] { return log_.contains("[STARTUP] Full retroactive scan complete."); }));
  EXPECT_TRUE(log_.contains("[SYSTEM] Master Identity Lock (FetchShipData): Tester [1001]"));
  EXPECT_FALSE(log_.any_contains("all lines already processed"));
  ASSERT_TRUE(eventually([&] { return books().tiers == 1; }));
  EXPECT_EQ(books(), (Books{2, 0, 3, 1, 1}));
}

// The rest of what a session can hold: a component bought, a purchase the
// shop refused, a sale, and a contract paid at the character's home.
TEST_F(CatchUpTest, ReplayBooksComponentsSalesAndHomeRewardsButNoRefusedPurchase) {
  listener::RewardData d;
  listener::ScripEntry e;
  e.mission_name = "Test Delivery";
  e.scrip_type = "Test_Scrip";
  e.scrip_amount = 2;
  e.weight = e.mission_name.size();
  d.scrip.push_back(e);
  listener::set_reward_data(d);
  add_catalogue({{"COOL_Test_S1", "Frostbite", "Component_Cooler"}});
  auto c = db();
  c.run("INSERT INTO location (location_key, location_name, inventory_id) VALUES ('Home_Key', 'Home Base', '555')");
  c.run("INSERT INTO character (geid, nickname, home) VALUES ('1001', 'Tester', 'Home_Key')");
  c.run("INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count) VALUES ('1001', 'test_rifle_01', "
        "'100', 'Test Station', 3)");
  const std::string refused =
      " [Notice] <RmShopFlowResponse> Received RmShopFlowResponse - result[Failure] [Team_NAPU]";
  const std::string sale =
      " [Notice] <SendShopSellRequest> Sending SShopSellRequest - shopName[Test_Shop] itemName[test_rifle_01] "
      "quantity[1] [Team_NAPU]";
  append(log_path_, at(1, kLogin) + at(2, kJoin) + at(3, kLocKey) + at(3, kLocId) + at(4, buy("COOL_Test_S1")) +
                        at(4, kShopOk) + at(5, buy("test_pistol_01")) + at(5, refused) + at(6, sale) +
                        at(6, kShopOk) +
                        at(7, " [Notice] <SHUDEvent_OnNotification> Added notification \"Contract Complete: Test "
                              "Delivery: Phase 2: \" [7] to queue. [Team_Missions]"));
  start_listening();
  append(log_path_, at(20, kLogin));
  ASSERT_TRUE(eventually([&] { return log_.contains("[STARTUP] Full retroactive scan complete."); }));
  ASSERT_TRUE(eventually([&] {
    return count("SELECT COALESCE(SUM(Count), 0) FROM inventory WHERE ClassName = 'Test_Scrip' AND LocationID = '555'") == 2;
  }));
  EXPECT_EQ(count("SELECT COALESCE(SUM(Count), 0) FROM component WHERE ClassName = 'COOL_Test_S1' AND LocationID = '100'"), 1);
  EXPECT_EQ(count("SELECT COALESCE(SUM(Count), 0) FROM inventory WHERE ClassName = 'test_rifle_01'"), 2);
  EXPECT_EQ(books().pistols, 0);
}

// The identity taken from the log writes the character row. While another
// writer holds the database, the check must wait for it without the line
// lock: a booking group holding the write and waiting for that lock would
// otherwise stall both until the busy wait ends and the row is lost.
TEST_F(CatchUpTest, AnIdentityFromTheLogWaitsForTheDatabaseWithoutTheLineLock) {
  append(log_path_, at(1, kLogin) + at(2, kJoin));
  auto writer = db();
  writer.run("BEGIN IMMEDIATE");
  std::thread check([] { listener::_check_already_in_pu(); });
  ASSERT_TRUE(eventually([&] {
    return log_.contains("[SYSTEM] Master Identity Lock: Tester [1001]") || log_.any_contains("Database busy");
  }));
  bool free = false;
  for (int i = 0; i < 50 && !free; ++i) {
    if (listener::process_lock().try_lock()) {
      listener::process_lock().unlock();
      free = true;
    } else {
      std::this_thread::sleep_for(10ms);
    }
  }
  writer.run("COMMIT");
  check.join();
  EXPECT_TRUE(free) << "the line lock was held while waiting for the database";
  ASSERT_TRUE(eventually([&] { return log_.contains("[STARTUP] Full retroactive scan complete."); }));
  EXPECT_FALSE(log_.any_contains("Character Sync Failed"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM character WHERE geid = '1001' AND nickname = 'Tester'"), 1);
}

TEST_F(CatchUpTest, EndedSessionsAndLogsWithoutASessionStart) {
  struct Case {
    const char* name;
    std::string log;
    const char* message;
    bool gate;
  } cases[] = {
      {"killswitch after the last join", at(1, kLogin) + at(2, kJoin) + at(3, kQuit),
       "[GATEKEEPER] Log scan: no active PU session found.", false},
      {"no join at all", at(1, kLogin), "[GATEKEEPER] Log scan: no active PU session found.", false},
      {"ship-list fetch only",
       at(1, kLogin) + at(2, " [Notice] <CEntityComponentShipListProvider::FetchShipData> Fetching ships [Team]"),
       "[STARTUP] Full retroactive scan: no <Join PU> in log — skipped.", true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    listener::reset_state_for_tests();
    listener::catch_up::reset_for_tests();
    log_.clear();
    std::filesystem::remove(log_path_);
    append(log_path_, k.log);
    {
      util::MutexLock lock(listener::process_lock());
      listener::set_identity("Tester", "1001");
    }
    listener::_check_already_in_pu();
    ASSERT_TRUE(eventually([&] { return log_.contains(k.message); }));
    ASSERT_TRUE(listener::catch_up::wait_replay_idle(5));
    EXPECT_EQ(listener::get_pu_status(), k.gate);
  }
  EXPECT_EQ(books(), (Books{0, 0, 0, 0, 0}));
}

TEST_F(CatchUpTest, NeverTwoReplays) {
  append(log_path_, session());
  {
    util::MutexLock lock(listener::process_lock());
    listener::set_identity("Tester", "1001");
  }
  // Every identity or location line while passive starts a check.
  std::vector<std::thread> checks;
  for (int i = 0; i < 3; ++i) checks.emplace_back([] { listener::_check_already_in_pu(); });
  for (auto& t : checks) t.join();
  EXPECT_TRUE(listener::get_pu_status());
  EXPECT_GT(listener::state().pu_start_time.load(), 0.0);  // set with the gate, so no identity line starts a scan
  // A scan asked for anyway (as an identity line with no start time would) is
  // refused while the first runs, and books nothing new after it.
  listener::_retroactive_full_scan(log_path_.string());
  ASSERT_TRUE(listener::catch_up::wait_replay_idle(10));
  ASSERT_TRUE(eventually([&] { return books().tiers == 1; }));
  EXPECT_TRUE(listener::wait_background_idle(10));
  EXPECT_EQ(books(), (Books{2, 0, 3, 1, 1}));
  EXPECT_EQ(log_.count("[GATEKEEPER] Already-in-PU confirmed via log scan — active monitoring engaged."), 1u);
}

namespace {
std::string attachment(const std::string& cls, const std::string& port) {
  return " [Notice] <AttachmentReceived> Player[Tester] Attachment[" + cls + "_200000000232, " + cls +
         ", 200000000232] Status[persistent] Port[" + port + "] Elapsed[21.0] [Team_CoreGameplayFeatures][Inventory]";
}
}  // namespace

TEST_F(CatchUpTest, ReplayStopsAtTheSessionsEndAndKeepsItsStartupScanOpen) {
  // The replay rebuilds the worn loadout from the session's attachment lines;
  // the location resolved between them must not end that rebuild early.
  db().run("INSERT INTO loadout (geid, port_path, ClassName) VALUES ('1001', 'Body_ItemPort:Armor_Helmet', 'old_helmet')");
  db().run("INSERT INTO character (geid, nickname) VALUES ('1001', 'Tester')");
  append(log_path_, at(1, kLogin) + at(2, kJoin) + at(3, attachment("test_suit", "Armor_Undersuit")) + at(4, kLocKey) +
                        at(4, kLocId) + at(5, attachment("test_torso", "Armor_Torso")) + at(6, buy("test_rifle_01")) +
                        at(6, kShopOk) + at(7, kQuit) + at(8, buy("test_pistol_01")) + at(8, kShopOk));
  {
    util::MutexLock lock(listener::process_lock());
    listener::set_identity("Tester", "1001");
    listener::state().pu_gatekeeper = true;  // as a ship-list fetch line opens it
  }
  listener::_retroactive_full_scan(log_path_.string());
  ASSERT_TRUE(log_.contains("[STARTUP] Full retroactive scan complete."));
  auto worn = db().query("SELECT port_path, ClassName FROM loadout WHERE geid = '1001' ORDER BY port_path");
  std::vector<std::string> got;
  for (const auto& r : worn) got.push_back(r.text("port_path") + "=" + r.text("ClassName"));
  EXPECT_EQ(got, (std::vector<std::string>{"Body_ItemPort:Armor_Undersuit=test_suit",
                                           "Body_ItemPort:Armor_Undersuit:Armor_Torso=test_torso"}));
  EXPECT_FALSE(listener::state().startup_scan_active.load());
  // Booked up to the session's end, nothing after it.
  EXPECT_EQ(books(), (Books{1, 0, 0, 0, 0}));
}

TEST_F(CatchUpTest, ReplayWithoutAttachmentsLeavesTheLoadout) {
  db().run("INSERT INTO loadout (geid, port_path, ClassName) VALUES ('1001', 'Body_ItemPort:Armor_Helmet', 'old_helmet')");
  append(log_path_, at(1, kLogin) + at(2, kJoin) + at(3, buy("test_rifle_01")) + at(3, kShopOk));
  {
    util::MutexLock lock(listener::process_lock());
    listener::set_identity("Tester", "1001");
    listener::state().pu_gatekeeper = true;
  }
  listener::_retroactive_full_scan(log_path_.string());
  EXPECT_EQ(count("SELECT COUNT(*) FROM loadout WHERE ClassName = 'old_helmet'"), 1);
  EXPECT_EQ(books(), (Books{1, 0, 0, 0, 0}));
}

TEST_F(CatchUpTest, ASessionWalkedInPartsGivesTheSameReplay) {
  // Lines at or before the mark feed the location pre-seed; the session ends
  // at the quit line; parts of a few lines each must add up to one walk.
  std::string log = at(1, kLogin) + at(2, kJoin) + at(3, kLocKey) + at(3, kLocId);
  for (int i = 0; i < 6; ++i) log += at(4, " noise line " + std::to_string(i));
  log += at(5, buy("test_rifle_01")) + at(5, kShopOk) + at(6, commodity("Buy", "2"));
  for (int i = 0; i < 6; ++i) log += at(7, " more noise " + std::to_string(i));
  log += at(8, buy("test_rifle_01")) + at(8, kShopOk) + at(9, kQuit) + at(10, buy("test_pistol_01")) + at(10, kShopOk);
  append(log_path_, log);
  std::vector<std::vector<std::string>> runs;
  for (uint64_t stretch : {uint64_t{0}, uint64_t{97}, uint64_t{300}}) {
    SCOPED_TRACE(stretch);
    db().run("DELETE FROM inventory");
    db().run("DELETE FROM commodity");
    db().run("DELETE FROM log_mark");  // each walk starts as a first start
    listener::reset_state_for_tests();
    listener::catch_up::reset_for_tests();
    listener::catch_up::set_stretch_bytes_for_tests(stretch);
    listener::set_log_hwm("2026-05-26T10:00:04.000Z");
    ledger::set_location_context("0", "Unknown");
    {
      util::MutexLock lock(listener::process_lock());
      listener::set_identity("Tester", "1001");
      listener::state().pu_gatekeeper = true;
    }
    log_.clear();
    listener::_retroactive_full_scan(log_path_.string());
    std::vector<std::string> startup;
    for (const auto& l : log_.lines())
      if (l.rfind("[STARTUP]", 0) == 0 || l.rfind("[SYSTEM] System Fast", 0) == 0) startup.push_back(l);
    runs.push_back(startup);
    EXPECT_EQ(books(), (Books{2, 0, 2, 0, 0}));
    EXPECT_EQ(ledger::location_context().name, "Test Station");
  }
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_EQ(runs[0], runs[2]);
  EXPECT_NE(std::find(runs[0].begin(), runs[0].end(),
                      "[STARTUP] Full retroactive scan: skipped 9 lines already processed (HWM 2026-05-26T10:00:04.000Z)."),
            runs[0].end());
}

TEST_F(CatchUpTest, NoCharacterWithinFiveSecondsReplaysNothing) {
  append(log_path_, session());
  {
    util::MutexLock lock(listener::process_lock());
    listener::state().pu_gatekeeper = true;
  }
  listener::_retroactive_full_scan(log_path_.string());
  EXPECT_TRUE(log_.contains("[STARTUP] Full retroactive scan: no player ID after 5 s — skipped."));
  EXPECT_FALSE(listener::catch_up::deferring());
  EXPECT_EQ(books(), (Books{0, 0, 0, 0, 0}));
}

namespace {
std::string move_request(const std::string& req) {
  return " [Notice] <InventoryManagementRequest> Queued Request[" + req +
         "] Type[Move] for 'Tester' [1001] Source Inventory[INVALID] Target Inventory[1001:Location:100]. "
         "Source[test_rifle_01] amount[1] rank[]. Target[NULL] amount[0] rank[]. Item[NONE] action[None]. "
         "RequestInProgress[0] CurrentProcess[] [Team_CoreGameplayFeatures][Inventory]";
}
std::string move_done(const std::string& req) {
  return " [Notice] <InventoryManagement> Request[" + req +
         "] for 'Tester' [1001] Result[Succeed] Item[0] CanLockQueue[No]. [Team_CoreGameplayFeatures][Inventory]";
}
const std::string kFetch =
    " [Notice] <CEntityComponentShipListProvider::FetchShipData> Getting player insured entitlements for player 1001 "
    "[Team_GameServices][ASOP]";
// A commodity request whose box size is no number: its handling fails.
const std::string kBadBox =
    " [Notice] <SendCommodityBuyRequest> Sending SendCommodityBuyRequest - resourceGUID[guid-gold] boxSize[1.2.3] "
    "unitAmount[1] [Team_NAPU]";
}  // namespace

// An earlier run is killed right after one of its group commits; the next
// start catches up from the committed mark and the pending work it holds.
TEST_F(CatchUpTest, AStartAfterAKillBooksEveryMoveOnce) {
  struct Case {
    const char* name;
    std::string first_run;  // what the earlier run read and committed
    std::string after;      // written while no program ran
  } cases[] = {
      {"killed between a request and its completion", at(5, move_request("7")), at(6, move_done("7"))},
      {"killed after the completion", at(5, move_request("7")) + at(6, move_done("7")), ""},
      {"two lines of one millisecond on either side of the mark", at(5, move_request("7")) + at(6, move_done("7")),
       at(6, move_request("8")) + at(6, move_done("8"))},
      // The earlier session's pending work ended with it: a completion of the
      // same id in the next session is not that request's.
      {"a request of a session that ended", at(5, move_request("7")) + at(6, kQuit), at(7, kJoin) + at(8, move_done("7"))},
  };
  int want[] = {1, 1, 2, 0};
  int i = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    listener::reset_state_for_tests();
    listener::catch_up::reset_for_tests();
    ledger::clear_pending_moves();
    db().run("DELETE FROM inventory");
    db().run("DELETE FROM log_mark");
    std::filesystem::remove(log_path_);
    settings::save_log_hwm("");
    const std::string head = at(0, " Log started") + at(1, kLogin) + at(2, kJoin) + at(3, kLocKey) + at(3, kLocId);
    append(log_path_, head + k.first_run);
    listener::hooks::clear_all();  // the earlier run's own checks are not this test's
    {
      // The earlier run, as its tail loop handled those lines.
      listener::TailSink sink;
      sink.set_file(listener::log_file_identity(log_path_));
      uint64_t end = 0;
      std::string all = head + k.first_run;
      for (size_t from = 0; from < all.size();) {
        size_t eol = all.find("\r\n", from);
        end = eol + 2;
        sink.line(std::string_view(all).substr(from, eol - from), end);
        from = end;
      }
      sink.flush();
    }
    listener::hooks::set_check_already_in_pu(&listener::_check_already_in_pu);
    listener::hooks::set_retroactive_full_scan(&listener::_start_retroactive_full_scan_locked);
    // The kill: nothing in memory survives.
    listener::reset_state_for_tests();
    ledger::clear_pending_moves();
    listener::load_log_hwm();
    append(log_path_, k.after);
    log_.clear();
    // The log names the character: the session is caught up at start.
    start_listening();
    ASSERT_TRUE(eventually([&] {
      return log_.contains("[STARTUP] Full retroactive scan complete.") ||
             log_.contains("[STARTUP] Full retroactive scan: all lines already processed — nothing to replay.");
    }));
    settle();
    EXPECT_EQ(count("SELECT COALESCE(SUM(Count), 0) FROM inventory WHERE ClassName = 'test_rifle_01' AND "
                    "LocationID = '100'"),
              want[i++]);
    listener::set_monitoring_state(false);
    listener::shutdown_listener();
  }
}

// An earlier run validated a purchase and was killed before its commit: the
// committed mark holds it as pending work. The next start is killed too,
// before its first group commits (here: every write of the mark fails, so
// the database keeps what such a kill leaves). A third start books the
// purchase once, whatever the run killed in between had got to.
TEST_F(CatchUpTest, APurchasePendingAtTheMarkIsBookedOnceThroughASecondKill) {
  const std::string head = at(0, " Log started") + at(1, kLogin) + at(2, kJoin) + at(3, kLocKey) + at(3, kLocId);
  struct Case {
    const char* name;
    std::string first_run;  // what the first run read and committed
    std::string after;      // written before the second start
    int64_t pistols;
  } cases[] = {
      {"validated at the mark, nothing after it", at(5, buy("test_pistol_01")) + at(5, kShopOk), "", 1},
      {"validated at the mark, a move after it", at(5, buy("test_pistol_01")) + at(5, kShopOk),
       at(6, move_request("7")) + at(6, move_done("7")), 1},
      {"validated at the mark, the next purchase after it", at(5, buy("test_pistol_01")) + at(5, kShopOk),
       at(6, buy("test_pistol_01")) + at(6, kShopOk), 2},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    listener::reset_state_for_tests();
    listener::catch_up::reset_for_tests();
    ledger::clear_pending_moves();
    db().run("DELETE FROM inventory");
    db().run("DELETE FROM log_mark");
    std::filesystem::remove(log_path_);
    settings::save_log_hwm("");
    listener::load_log_hwm();
    append(log_path_, head + k.first_run);
    listener::hooks::clear_all();
    {
      listener::TailSink sink;
      sink.set_file(listener::log_file_identity(log_path_));
      std::string all = head + k.first_run;
      for (size_t from = 0; from < all.size();) {
        size_t end = all.find("\r\n", from) + 2;
        sink.line(std::string_view(all).substr(from, end - 2 - from), end);
        from = end;
      }
      sink.flush();
    }
    ASSERT_TRUE(listener::load_committed_mark());
    append(log_path_, k.after);
    auto kill_and_start = [&](bool then_stop) {
      listener::reset_state_for_tests();
      listener::catch_up::reset_for_tests();
      ledger::clear_pending_moves();
      settings::save_log_hwm("");  // a kill before any commit also comes before log_hwm.txt is written
      listener::load_log_hwm();
      listener::hooks::set_check_already_in_pu(&listener::_check_already_in_pu);
      listener::hooks::set_retroactive_full_scan(&listener::_start_retroactive_full_scan_locked);
      log_.clear();
      start_listening();
      ASSERT_TRUE(eventually([&] {
        return log_.contains("[STARTUP] Full retroactive scan complete.") ||
               log_.contains("[STARTUP] Full retroactive scan: all lines already processed — nothing to replay.");
      }));
      settle();
      ASSERT_TRUE(passes_.wait());  // an idle pass past the restored purchase's deadline
      if (!then_stop) return;
      listener::set_monitoring_state(false);
      listener::shutdown_listener();
      listener::catch_up::wait_replay_idle(5);
      ASSERT_TRUE(listener::wait_background_idle(10));
    };
    {
      hoardex::testing::DbFaults faults({.sql = "INSERT INTO log_mark", .times = -1, .code = SQLITE_IOERR});
      kill_and_start(true);
      EXPECT_GT(faults.fired(), 0);
    }
    EXPECT_EQ(books().pistols, 0) << "booked by a run whose mark never moved";
    kill_and_start(false);
    listener::advance_clock_for_tests(2.0);  // past every purchase's wait
    settle();
    EXPECT_EQ(books().pistols, k.pistols);
    listener::set_monitoring_state(false);
    listener::shutdown_listener();
  }
}

// The character is not in the database yet: a live ship-list fetch opens the
// gate before any identity, lines come live before the identity and during
// the replay. Each purchase and move is booked once, in log order.
TEST_F(CatchUpTest, AnUnknownCharacterFirstSeenAfterAShipListFetchBooksTheWholeSession) {
  append(log_path_, at(0, " Log started") + at(2, kJoin) + at(3, kLocKey) + at(3, kLocId) +
                        at(4, buy("test_rifle_01")) + at(5, kShopOk) + at(6, move_request("7")));
  start_listening();
  append(log_path_, at(20, kFetch));
  ASSERT_TRUE(eventually([&] { return log_.contains("[IDENTITY] FetchShipData GEID 1001 not in character table — ignored."); }));
  EXPECT_TRUE(listener::get_pu_status());
  // Before the identity: a completion of the request above, and a purchase.
  append(log_path_, at(21, move_done("7")) + at(22, buy("test_rifle_01")) + at(22, kShopOk));
  ASSERT_TRUE(passes_.wait());  // read before the identity comes
  append(log_path_, at(24, kLogin) + at(25, buy("test_pistol_01")) + at(25, kShopOk) + at(26, move_request("9")) +
                        at(26, move_done("9")));
  ASSERT_TRUE(eventually([&] { return log_.contains("[STARTUP] Full retroactive scan complete."); }));
  ASSERT_TRUE(eventually([&] { return books().pistols == 1; }, 8000ms));
  listener::advance_clock_for_tests(2.0);  // past every deadline: nothing more comes
  settle();
  EXPECT_EQ(books().rifles, 4);  // two bought, two moved in
  EXPECT_EQ(books().pistols, 1);
  EXPECT_FALSE(log_.any_contains("all lines already processed"));
}

// The check starts on a location line, before any identity: the replay waits
// for the character while live lines queue. The identity is taken from the
// queue, and the queued lines are parsed after the replay, in order; a queued
// line that fails is logged with both failure lines.
TEST_F(CatchUpTest, LiveLinesQueuedWhileTheReplayWaitsForTheCharacterComeAfterIt) {
  append(log_path_, at(0, " Log started") + at(2, kJoin) + at(4, buy("test_rifle_01")) + at(5, kShopOk));
  start_listening();
  append(log_path_, at(20, kLocKey) + at(20, kLocId));
  ASSERT_TRUE(eventually([&] { return listener::get_pu_status(); }));
  append(log_path_, at(21, move_request("7")) + at(22, kLogin) + at(23, move_done("7")) + at(24, kBadBox));
  ASSERT_TRUE(eventually([&] { return log_.contains("[STARTUP] Full retroactive scan complete."); }, 8000ms));
  ASSERT_TRUE(eventually([&] {
    return log_.any_contains("[ERROR] Offending line: '<2026-05-26T10:00:24.000Z> [Notice] <SendCommodityBuyRequest>");
  }));
  EXPECT_TRUE(log_.any_contains("[ERROR] process_log_line failed (line skipped): box size '1.2.3' is not a number"));
  settle();
  EXPECT_EQ(count("SELECT COALESCE(SUM(Count), 0) FROM inventory WHERE ClassName = 'test_rifle_01' AND "
                  "LocationID = '100'"),
            2);  // the purchase before the start, the move after it
}

// What the walk found in a line (its literals, where its stamp lies) is
// carried to the booking loop; a line the repair changes, and a stamp the
// carried form cannot hold, are looked at again.
TEST_F(CatchUpTest, TheReplaySeesEachLineAsTheTailLoopWould) {
  const std::string far(300, '.');   // the stamp starts past what one byte can hold
  const std::string near(253, '.');  // ... and just inside it
  struct Case {
    const char* name;
    std::string lines;
    Books want;
    std::string hwm;
  };
  const std::vector<Case> cases = {
      {"a marker the repair joins",
       at(3, " [Notice] <SendShopBuyRequest> Sending SShopBuy\xFFRequest - itemName[test_rifle_01] quantity[1] "
             "[Team_NAPU] LoadSelectedShipBindings") +
           at(3, kShopOk),
       {1, 0, 0, 0, 0},
       "2026-05-26T10:00:03.000Z"},
      {"a stamp far into the line",
       at(3, buy("test_rifle_01")) + far + at(4, kShopOk), {1, 0, 0, 0, 0}, "2026-05-26T10:00:04.000Z"},
      {"a stamp just inside the carried form",
       at(3, buy("test_rifle_01")) + near + at(5, kShopOk), {1, 0, 0, 0, 0}, "2026-05-26T10:00:05.000Z"},
      {"a line without a stamp keeps the one before it",
       at(3, buy("test_rifle_01")) + at(6, kShopOk) + " [Notice] RmShopFlowResponse continued\r\n",
       {1, 0, 0, 0, 0}, "2026-05-26T10:00:06.000Z"},
      {"plain lines of two families",
       at(3, buy("test_pistol_01")) + at(4, kShopOk) + at(5, commodity("Buy", "2")) + at(6, commodity("Buy", "1")), {0, 1, 3, 0, 0},
       "2026-05-26T10:00:06.000Z"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::filesystem::remove(log_path_);
    append(log_path_, at(1, kLogin) + at(2, kJoin) + k.lines);
    db().run("DELETE FROM inventory");
    db().run("DELETE FROM commodity");
    db().run("DELETE FROM log_mark");
    listener::reset_state_for_tests();
    listener::catch_up::reset_for_tests();
    listener::set_log_hwm("2026-05-26T10:00:02.000Z");
    {
      util::MutexLock lock(listener::process_lock());
      listener::set_identity("Tester", "1001");
      listener::state().pu_gatekeeper = true;
    }
    listener::_retroactive_full_scan(log_path_.string());
    EXPECT_EQ(books(), k.want);
    EXPECT_EQ(listener::log_hwm(), k.hwm);
  }
}

// The replay reads its lines back in blocks of a few MiB, ahead of the
// booking: a session of several blocks, with moves across their edges and a
// line longer than a block, is booked whole and once.
TEST_F(CatchUpTest, ASessionOfManyReadBlocksIsBookedWhole) {
  const std::string noise(180, 'n');
  std::string log = session();
  int moves = 0;
  for (int i = 0; i < 2500; ++i) {
    const int s = 12 + i / 2;
    log += at(s, move_request(std::to_string(1000 + i)));
    for (int k = 0; k < 12; ++k) log += at(s, " [Notice] <Noise> " + noise);
    log += at(s, move_done(std::to_string(1000 + i)));
    ++moves;
    if (i == 1200) log += at(s, kBinding + " " + std::string(3u << 20, 'x'));
  }
  ASSERT_GT(log.size(), size_t{8} << 20);
  append(log_path_, log);
  start_listening();
  ASSERT_TRUE(eventually([&] { return log_.contains("[STARTUP] Full retroactive scan complete."); }, 20000ms));
  EXPECT_FALSE(log_.any_contains("Full retroactive scan error"));
  settle();
  EXPECT_EQ(books().rifles, 2 + moves);
}

// A line without literals takes no line lock. One read while the check fixes
// the replay's plan must not count as booked: counted, it moved the in-memory
// mark the plan reads past every line before it, and the replay took the
// whole session for booked.
TEST_F(CatchUpTest, ALineReadWhileThePlanIsFixedLeavesTheSessionToTheReplay) {
  const std::string head = at(0, " Log started") + at(1, kLogin) + at(2, kJoin) + at(3, kLocKey) + at(3, kLocId);
  const std::string moves =
      at(5, move_request("7")) + at(6, move_done("7")) + at(7, move_request("8")) + at(8, move_done("8"));
  const std::string noise = at(30, " [Notice] <CEntityComponentNoise::Update> nothing [Team_Test]");
  append(log_path_, head + moves);
  listener::TailSink sink;
  sink.set_file(listener::log_file_identity(log_path_));
  {
    util::MutexLock lock(listener::process_lock());
    listener::set_identity("Tester", "1001");
  }
  // The live loop has handled a line since the character is known.
  const uint64_t size = std::filesystem::file_size(log_path_);
  const std::string loc = at(29, kLocKey);
  append(log_path_, loc);
  sink.line(std::string_view(loc).substr(0, loc.size() - 2), size + loc.size());
  sink.flush();
  append(log_path_, noise);
  const uint64_t end = size + loc.size() + noise.size();
  std::thread live;
  listener::catch_up::set_plan_hook_for_tests([&] {
    live = std::thread([&] { sink.line(std::string_view(noise).substr(0, noise.size() - 2), end); });
    std::this_thread::sleep_for(100ms);  // long enough for a line that takes no lock
  });
  listener::_check_already_in_pu();
  live.join();
  listener::catch_up::set_plan_hook_for_tests(nullptr);
  ASSERT_TRUE(listener::catch_up::wait_replay_idle(5));
  sink.flush();
  EXPECT_TRUE(log_.contains("[STARTUP] Full retroactive scan: replaying 8 lines."));
  EXPECT_EQ(books().rifles, 2);
}
