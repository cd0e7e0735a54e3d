// From game-log lines to ledger rows: moves, boxes, equips, stores and the
// startup scan, fed through the listener's parser as the tail loop would.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/bridge/refresh.h"
#include "core/ledger/location_context.h"
#include "core/ledger/moves.h"
#include "core/ledger/storage.h"
#include "core/listener/hooks.h"
#include "core/listener/listener.h"
#include "core/listener/loadout_scan.h"
#include "core/listener/recogniser.h"
#include "core/listener/state.h"
#include "core/loadout/loadout.h"
#include "core/log/log.h"
#include "support/ledger_fixture.h"
#include "unit/support/test_knobs.h"

using namespace hoardex;
using hoardex::testing::LedgerDb;
using Rows = std::vector<std::string>;

namespace {

const std::string GEID = "201900000001";
// The number after Location is the place id, here the 1001 that the fixture names Lorville. For a
// container the id comes first, so rows carry 555000000001 without the rest.
const std::string LOC = "201900000001:Location:1001";
const std::string BOX = "555000000001:Container:0";
const std::string OTHER_BOX = "555000000002:Container:0";
const char* BOX_CLASS = "Carryable_TBO_InventoryContainer_1SCU";

// Here n is the seconds field: 1 gives 10:00:01 and 10 goes in unpadded, so it has to stay below
// 60.
std::string stamp(int n) { return "<2026-01-01T10:00:" + std::string(n < 10 ? "0" : "") + std::to_string(n) + ".000Z> "; }

// Announces a request, which the ledger stages and does not book yet. Rows change when a
// completion with the same request id follows, so tests pair this with done(req).
std::string queued(const std::string& req, const std::string& type, const std::string& src, const std::string& tgt,
                   const std::string& item, const std::string& amount = "1") {
  return stamp(1) + "[Notice] <InventoryManagementRequest> Queued Request[" + req + "] Type[" + type +
         "] for 'Tester' [" + GEID + "] Source Inventory[" + src + "] Target Inventory[" + tgt + "]. Source[" + item +
         "] amount[" + amount + "] rank[]. Target[NULL] amount[0] rank[]. Item[NONE] action[None]. "
         "RequestInProgress[0] CurrentProcess[] [Team_CoreGameplayFeatures][Inventory]";
}
std::string done(const std::string& req) {
  return stamp(2) + "[Notice] <InventoryManagement> Request[" + req + "] for 'Tester' [" + GEID +
         "] Result[Succeed] Item[0] CanLockQueue[No]. [Team_CoreGameplayFeatures][Inventory]";
}
// A second form of completion for the same request, with the result in lower case and no player
// id. Fed after done(), it must not book the move again.
std::string done_again(const std::string& req) {
  return stamp(2) + "[Notice] <InventoryManagement> Request[" + req +
         "] Player[Tester] Result[succeed] Elapsed[0.2] [Team_CoreGameplayFeatures][Inventory]";
}
// The source is always BOX, whether or not a test has tracked that box. Whether stock leaves it
// depends on the queued line with the same request id.
std::string equip(const std::string& req, const std::string& cls, const std::string& port) {
  return stamp(3) + "[Notice] <EquipItem> Request[" + req + "] equip from Inventory[" + BOX + "] Class[" + cls +
         "] Rank[abc] Port[" + port + "] DependentRequest[4294967295] PostAction[Carry] [Team_ActorFeatures][Inventory]";
}
std::string store(const std::string& req, const std::string& cls) {
  return stamp(3) + "[Notice] <StoreItem> Request[" + req + "] store Class[" + cls + "] [Team_ActorFeatures][Inventory]";
}
std::string attachment(const std::string& cls, const std::string& port) {
  return stamp(4) + "[Notice] <AttachmentReceived> Player[Tester] Attachment[" + cls + "_200000000232, " + cls +
         ", 200000000232] Status[persistent] Port[" + port + "] Elapsed[21.0] [Team_CoreGameplayFeatures][Inventory]";
}
// The extra text goes in right after the inventory id. With an Elapsed field there, the line must
// not count as the sighting that gives an opened container its id.
std::string request_inventory(const std::string& id, const std::string& extra = "") {
  return stamp(5) + "[Notice] <RequestInventory> Request[1] Inventory[" + id + ":Container:0]" + extra +
         " [Team_CoreGameplayFeatures][Inventory]";
}

struct LogTest : ::testing::Test {
  LedgerDb fx;
  void SetUp() override {
    // Listener state, hooks, staged moves and the id cache are shared by the whole process, so
    // each test begins by resetting them and does not rely on the one before.
    listener::reset_state_for_tests();
    listener::install_ledger_hooks();
    ledger::clear_pending_moves();
    ledger::reset_storage_cache();
    fx.item("rifle_a", "Weapon", "Rifle A");
    fx.item("cooler_a", "Component_Cooler", "Cooler A", "Cooler");
    fx.item("scope_a", "WeaponAttachment", "Scope A");
    fx.item(BOX_CLASS, "Container", "Box One SCU");
    fx.location("Stanton_Lorville", "Lorville", "1001");
    fx.location("Stanton_Area18", "Area18", "2002");
    fx.exec("INSERT INTO character (geid, nickname) VALUES (?, 'Tester')", {GEID});
    std::lock_guard lock(listener::process_lock());
    listener::set_identity("Tester", GEID);
    // The place is set twice, here for the listener and further down for the ledger's own context.
    // Both must name Lorville, or a move without a place of its own could be booked elsewhere than
    // the tests expect.
    listener::set_location("1001", "Lorville");
    // Moves are ignored while this is false, so the fixture opens it for all tests and one test
    // closes it again.
    listener::state().pu_gatekeeper = true;
    ledger::set_location_context("1001", "Lorville");
  }
  void TearDown() override {
    bridge::cancel_refresh_timers();
    listener::hooks::clear_all();
    listener::reset_state_for_tests();
    ledger::clear_pending_moves();
  }
  // The lock is taken for each line and not for the batch, so other threads can get in between two
  // lines. Tests that take the lock themselves let it go before they call this.
  void feed(const std::vector<std::string>& lines) {
    for (const auto& l : lines) {
      std::lock_guard lock(listener::process_lock());
      listener::process_log_line(l);
    }
  }
  // Writes the row by plain SQL. The ledger still notices it after an earlier miss, because the
  // known-id test caches hits and not misses.
  void track_box(const std::string& id) {
    fx.exec("INSERT INTO storage (geid, ClassName, StorageID, LocationName) VALUES (?, ?, ?, 'Lorville')",
            {GEID, BOX_CLASS, id});
  }
  void seed_rifles(int n) {
    fx.exec("INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count) VALUES (?, 'rifle_a', '1001', "
            "'Lorville', ?)",
            {GEID, n});
  }
  // A row reads class@place id|place name|count|storage id|. Stock at a place looks like
  // rifle_a@1001|Lorville|2|null|; stock in a box has the box id in both id fields and null for
  // the name.
  Rows items() { return fx.rows("inventory", GEID); }
  // Sorted by port path, so expected lists follow the paths and not the order in which the lines
  // were fed.
  Rows worn() {
    Rows out;
    for (const auto& r : fx.open().query("SELECT port_path, ClassName FROM loadout WHERE geid = ? ORDER BY port_path",
                                         {GEID}))
      out.push_back(r.text("port_path") + "=" + r.text("ClassName"));
    return out;
  }
};

}  // namespace

TEST_F(LogTest, MovesFromLogLinesToRows) {
  // One scenario: starting stock (0 means no row), whether the first box is registered, the lines
  // to feed, the rows expected afterwards and a piece of log text. An empty log text means that
  // none is checked. The lines may also hold the words INSERT and TRACK2, which the loop turns
  // into database writes.
  struct Case {
    const char* name;
    int seed_rifles;
    bool tracked;
    std::vector<std::string> lines;
    Rows inventory;
    const char* log;
  };
  // Whether a box is registered decides what a move does. Into a tracked box, 3 rifles at the
  // place become 2 there and 1 in the box; into an unknown box the place still drops to 2, but no
  // row is written for the box. A store adds to its target without taking from the place, so 3
  // stay 3 while the box gains 1.
  std::vector<Case> cases = {
      {"into a tracked box", 3, true,
       {queued("10", "Move", LOC, BOX, "rifle_a"), done("10"), done_again("10")},
       {"rifle_a@1001|Lorville|2|null|", "rifle_a@555000000001|null|1|555000000001|"},
       "[INVENTORY] Staged TO_STORAGE: rifle_a (Qty: 1)"},
      {"into an unknown box leaves the place", 3, false,
       {queued("11", "Move", LOC, BOX, "rifle_a"), done("11")}, {"rifle_a@1001|Lorville|2|null|"},
       "[INVENTORY] Staged FROM_LOCAL: rifle_a (Qty: 1)"},
      {"out of a tracked box to the place", 0, true,
       {"INSERT", queued("12", "Move", BOX, LOC, "rifle_a"), done("12")}, {"rifle_a@1001|Lorville|1|null|"},
       "[INVENTORY] Staged FROM_STORAGE: rifle_a (Qty: 1)"},
      {"a stack out of the place", 3, false,
       {queued("13", "Stack", LOC, "INVALID", "rifle_a", "2"), done("13")}, {"rifle_a@1001|Lorville|1|null|"},
       "[INVENTORY] Staged FROM_LOCAL: rifle_a (Qty: 2)"},
      {"a stack onto itself stages nothing", 3, false,
       {queued("14", "Stack", LOC, LOC, "rifle_a", "2"), done("14")}, {"rifle_a@1001|Lorville|3|null|"}, ""},
      {"an interaction out of the place", 3, false,
       {queued("15", "Interaction", LOC, "INVALID", "rifle_a"), done("15")}, {"rifle_a@1001|Lorville|2|null|"},
       "[INVENTORY] Staged FROM_LOCAL: rifle_a (Qty: 1)"},
      {"box to box, both tracked", 0, true,
       {"INSERT", "TRACK2", queued("16", "Move", BOX, OTHER_BOX, "rifle_a"), done("16")},
       {"rifle_a@555000000002|null|1|555000000002|"}, "[INVENTORY] Staged CONTAINER_TO_CONTAINER: rifle_a (Qty: 1)"},
      {"out of a tracked box into an unknown one lands at the current place", 0, true,
       {"INSERT", queued("17", "Move", BOX, OTHER_BOX, "rifle_a"), done("17")}, {"rifle_a@1001|Lorville|1|null|"},
       "[INVENTORY] Staged FROM_STORAGE"},
      {"an interaction out of a tracked box lands at the current place", 0, true,
       {"INSERT", queued("31", "Interaction", BOX, "INVALID", "rifle_a"), done("31")}, {"rifle_a@1001|Lorville|1|null|"},
       "[INVENTORY] Staged FROM_STORAGE"},
      {"an uncatalogued class books a plain row", 0, false,
       {queued("18", "Move", "INVALID", LOC, "mystery_a"), done("18")}, {"mystery_a@1001|Lorville|1|null|"},
       "[INVENTORY WARNING] 'mystery_a' not found in master_items."},
      {"the same request staged twice: the later wins", 0, false,
       {queued("19", "Move", "INVALID", LOC, "rifle_a", "5"), queued("19", "Move", "INVALID", LOC, "rifle_a", "2"),
        done("19")},
       {"rifle_a@1001|Lorville|2|null|"}, ""},
      {"NONE and null items stage nothing", 3, false,
       {queued("20", "Move", LOC, "INVALID", "NONE"), queued("21", "Move", LOC, "INVALID", "null"), done("20"),
        done("21")},
       {"rifle_a@1001|Lorville|3|null|"}, ""},
      {"a store into a location is one unit", 0, false,
       {store("22", "rifle_a"), queued("22", "Store", "INVALID", LOC, "whatever", "7"), done("22")},
       {"rifle_a@1001|Lorville|1|null|"}, "[INVENTORY] Staged TO_LOCAL: rifle_a (Qty: 1)"},
      {"a store without its store request stages nothing", 0, false,
       {queued("23", "Store", "INVALID", LOC, "rifle_a"), done("23")}, {}, ""},
      {"a store into a tracked box leaves the place's stock", 3, true,
       {store("24", "rifle_a"), queued("24", "Store", "INVALID", BOX, "rifle_a"), done("24")},
       {"rifle_a@1001|Lorville|3|null|", "rifle_a@555000000001|null|1|555000000001|"}, ""},
      {"a container id that is not a number moves nothing", 3, true,
       {queued("25", "Move", LOC, "55x5:Container:0", "rifle_a"), done("25")}, {"rifle_a@1001|Lorville|3|null|"}, ""},
      {"an amount too large to hold stages nothing", 3, false,
       {queued("26", "Move", LOC, "INVALID", "rifle_a", "99999999999999999999999"), done("26")},
       {"rifle_a@1001|Lorville|3|null|"}, ""},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    fx.exec("DELETE FROM inventory");
    fx.exec("DELETE FROM storage");
    // Without this, a box tracked in an earlier case would still count as known, and the cases
    // with an unknown box would book into it.
    ledger::reset_storage_cache();
    if (k.seed_rifles) seed_rifles(k.seed_rifles);
    if (k.tracked) track_box("555000000001");
    log::Capture cap;
    for (const auto& l : k.lines) {
      // Puts one rifle straight into the first box, with the box id as place and as storage id.
      // The marker stands ahead of the log lines that take the rifle out, as the stock must exist
      // by then.
      if (l == "INSERT")
        fx.exec("INSERT INTO inventory (geid, ClassName, LocationID, Count, StorageID) VALUES (?, 'rifle_a', "
                "'555000000001', 1, '555000000001')",
                {GEID});
      else if (l == "TRACK2")
        track_box("555000000002");
      else
        feed({l});
    }
    EXPECT_EQ(items(), k.inventory);
    if (*k.log) {
      EXPECT_TRUE(cap.any_contains(k.log)) << k.log;
    }
    // Refused input, such as an amount too large to hold, is expected to be dropped without an
    // error line. Warnings do not match this text and may appear.
    EXPECT_FALSE(cap.any_contains("ERROR"));
    // Holds for refused requests as well: a move left staged here could be booked by a later
    // completion with the same id.
    EXPECT_EQ(ledger::pending_move_count(), 0u);
  }
}

TEST_F(LogTest, AComponentGoesToTheComponentTable) {
  feed({queued("30", "Move", "INVALID", LOC, "cooler_a"), done("30")});
  EXPECT_EQ(fx.rows("component", GEID), (Rows{"cooler_a@1001|Lorville|1|null|"}));
  EXPECT_TRUE(items().empty());
}

TEST_F(LogTest, NothingHappensWithoutAnOpenGatekeeper) {
  // The same pair of lines books a rifle when the gate is open. Closed, it must not even stage the
  // move, or a later completion could still book it.
  listener::state().pu_gatekeeper = false;
  feed({queued("31", "Move", "INVALID", LOC, "rifle_a"), done("31")});
  EXPECT_TRUE(items().empty());
  EXPECT_EQ(ledger::pending_move_count(), 0u);
}

TEST_F(LogTest, ThreeMovesApartGiveOneRefresh) {
  std::atomic<int> pings{0};
  // The counter is atomic because the ping may arrive on a timer's thread while this one sleeps.
  bridge::register_ping(bridge::View::Inventory, [&] { ++pings; });
  bridge::cancel_refresh_timers();
  for (int i = 0; i < 3; ++i) {
    std::string id = std::to_string(40 + i);
    feed({queued(id, "Move", "INVALID", LOC, "rifle_a"), done(id)});
    // Pauses between the moves but not after the third, so the wait that follows starts at the
    // last move.
    if (i < 2) std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // At least 1.1 s have gone by since the first move (300 + 300 + 500 ms), and the refresh must
  // still be held back.
  EXPECT_EQ(pings.load(), 0);
  // Polls for up to 2 s (40 × 50 ms) and stops at the first ping. The 300 ms after it give a
  // surplus second ping time to show up.
  for (int i = 0; i < 40 && pings.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(pings.load(), 1);
  EXPECT_EQ(items(), (Rows{"rifle_a@1001|Lorville|3|null|"}));
  // The callback refers to the local counter, so it must be unregistered before the test returns.
  bridge::register_ping(bridge::View::Inventory, nullptr);
}

TEST_F(LogTest, ContainersOpenedCarriedAndSeenOnTheFreightGrid) {
  auto boxes = [&] {
    Rows out;
    for (const auto& r : fx.open().query("SELECT StorageID, LocationName FROM storage WHERE geid = ? ORDER BY StorageID",
                                         {GEID}))
      out.push_back(r.text("StorageID") + "@" + r.text("LocationName"));
    return out;
  };
  // Request 50 names Area18 as its source, so that place is used; 51 names none and falls back to
  // the current place, Lorville. Request 52 has a valid place but a class that is not on the
  // container list.
  std::string open_at_area18 = queued("50", "OpenNestedInventory", "201900000001:Location:2002", "INVALID", BOX_CLASS);
  std::string open_here = queued("51", "OpenNestedInventory", "INVALID", "INVALID", BOX_CLASS);
  std::string open_other_class = queued("52", "OpenNestedInventory", LOC, "INVALID", "Some_Crate");
  log::Capture cap;
  // Ids are handed out in the order the requests were queued: the first plain sighting,
  // 555000000001, goes to 50 and the second to 51. The completions then come with 51 ahead of 50,
  // so each id has to stay with its request. Were the Elapsed line counted, 555000000009 would
  // take the first slot and shift the others.
  feed({open_at_area18, open_here, open_other_class,
        request_inventory("555000000009", " Elapsed[0.2]"),  // not a capture
        request_inventory("555000000001"), request_inventory("555000000002"), done("51"), done("50"), done("52")});
  EXPECT_EQ(boxes(), (Rows{"555000000001@Area18", "555000000002@Lorville"}));
  EXPECT_TRUE(cap.contains("[STORAGE] OpenNestedInventory queued: Carryable_TBO_InventoryContainer_1SCU (req 50)"));
  EXPECT_TRUE(cap.contains("[STORAGE] Captured StorageID 555000000001 for req 50"));
  EXPECT_TRUE(listener::state().pending_open_nested.empty());

  // Carried off, then put down where a freight grid sees it; a freight grid
  // for an unknown box registers nothing, a token flow for a class outside the
  // list neither.
  feed({stamp(6) + "[Notice] <Inventory Token Flow> Requesting access token for User[Tester, " + GEID +
            "] on Inventory[" + BOX_CLASS + "_555000000001, 555000000001] [Team_ActorFeatures][Inventory]",
        stamp(6) + "[Notice] <Inventory Token Flow> Requesting access token for User[Tester, " + GEID +
            "] on Inventory[srvl_armor_heavy_legs_01_555000000007, 555000000007] [Team_ActorFeatures][Inventory]"});
  EXPECT_EQ(boxes(), (Rows{"555000000001@TRANSIT", "555000000002@Lorville"}));
  {
    // The freight grid lines name no place, so the box lands wherever the listener is; moving the
    // player first is what makes Area18 the answer. The braces end the lock before feed() takes it
    // again.
    std::lock_guard lock(listener::process_lock());
    listener::set_location("2002", "Area18");
  }
  feed({stamp(7) + "[Notice] <InventoryManagement> Freight Inventory Grid Requesting Inventory [555000000001:Container:0]"
                   " for Player[Tester] [Team_NAPU][Inventory]",
        stamp(7) + "[Notice] <InventoryManagement> Freight Inventory Grid Requesting Inventory [555000000008:Container:0]"
                   " for Player[Tester] [Team_NAPU][Inventory]"});
  EXPECT_EQ(boxes(), (Rows{"555000000001@Area18", "555000000002@Lorville"}));
}

TEST_F(LogTest, StartupScanRebuildsTheLoadoutPortByPort) {
  fx.exec("INSERT INTO loadout (geid, port_path, ClassName) VALUES (?, 'Body_ItemPort:old', 'gone_a')", {GEID});
  // Clears the loadout by hand and then opens the scan directly, which spares the test the delay
  // that comes before a scan started from a log line.
  loadout::_clear_loadout(GEID);
  {
    std::lock_guard lock(listener::process_lock());
    listener::_activate_startup_scan();
  }
  log::Capture cap;
  // Ten attachments leave seven rows. body_a is only the root of the paths, optic_a arrives before
  // there is a weapon to hang it on, and mag_b sits on a plain magazine_attach port. The order
  // matters: scope_a uses the same port name as optic_a, but follows rifle_a and so ends up
  // beneath wep_stocked_2.
  feed({attachment("body_a", "Body_ItemPort"), attachment("optic_a", "optics_attach"),
        attachment("suit_a", "Armor_Undersuit"), attachment("torso_a", "Armor_Torso"),
        attachment("pack_a", "backpack"), attachment("rifle_a", "wep_stocked_2"),
        attachment("scope_a", "optics_attach"), attachment("mag_a", "magazine_attach_3"),
        attachment("mag_b", "magazine_attach"), attachment("pistol_a", "wep_sidearm")});
  EXPECT_EQ(worn(), (Rows{
                        "Body_ItemPort:Armor_Undersuit=suit_a",
                        "Body_ItemPort:Armor_Undersuit:Armor_Torso=torso_a",
                        "Body_ItemPort:Armor_Undersuit:Armor_Torso:backpack=pack_a",
                        "Body_ItemPort:Armor_Undersuit:Armor_Torso:backpack:wep_stocked_2=rifle_a",
                        "Body_ItemPort:Armor_Undersuit:Armor_Torso:backpack:wep_stocked_2:optics_attach=scope_a",
                        "Body_ItemPort:Armor_Undersuit:Armor_Torso:magazine_attach_3=mag_a",
                        "Body_ItemPort:Armor_Undersuit:wep_sidearm=pistol_a",
                    }));
  EXPECT_TRUE(cap.contains("[STARTUP] No weapon context for 'optics_attach' — skipping."));
  EXPECT_TRUE(cap.contains("[STARTUP] Committed: suit_a → Body_ItemPort:Armor_Undersuit"));

  // Once the first location resolves the scan is closed: attachments change nothing.
  listener::state().startup_scan_active = false;
  // Any open attachment context is dropped too, so no earlier weapon can take up the helmet. The
  // count below must stay at the seven rows from above.
  listener::state().attachment_context.reset();
  feed({attachment("hat_a", "Armor_Helmet")});
  EXPECT_EQ(worn().size(), 7u);
}

TEST_F(LogTest, LiveEquipScavengesAttachmentsAndRefusesMagazinePorts) {
  const std::string rifle_port = "Body_ItemPort:Armor_Undersuit:Armor_Torso:wep_stocked_2";
  log::Capture cap;
  // The completion of request 60 puts on the rifle and opens a context in which scope_a is hung
  // beneath it, while mod_a on module_attach is left out. Request 61 targets a magazine port and
  // is refused, yet it must not stay behind among the pending equips.
  feed({equip("60", "rifle_a", rifle_port), queued("60", "Move", BOX, "INVALID", "rifle_a"), done("60"),
        attachment("scope_a", "optics_attach"), attachment("mod_a", "module_attach"),
        equip("61", "mag_a", rifle_port + ":magazine_attach"), done("61")});
  EXPECT_EQ(worn(), (Rows{rifle_port + "=rifle_a", rifle_port + ":optics_attach=scope_a"}));
  EXPECT_TRUE(cap.contains("[LOADOUT] Attachment Context OPEN for: rifle_a on wep_stocked_2"));
  EXPECT_TRUE(cap.contains("[LOADOUT] Scavenged Attachment: scope_a -> optics_attach"));
  EXPECT_TRUE(cap.contains("[LOADOUT] Blacklisted port 'magazine_attach' — skipping."));
  EXPECT_TRUE(listener::state().pending_equips.empty());

  // The rifle came out of a tracked box: the box loses it and no place gains it.
  fx.exec("DELETE FROM loadout");
  // The box was unknown in the first half, so taking the rifle out of it touched no stock. From
  // here on it is tracked and holds one rifle.
  track_box("555000000001");
  fx.exec("INSERT INTO inventory (geid, ClassName, LocationID, Count, StorageID) VALUES (?, 'rifle_a', '555000000001', "
          "1, '555000000001')",
          {GEID});
  // The queued line names Lorville as target, and without the equip the rifle would be booked
  // there. Because the same request also equips it, only the removal from the box may be written;
  // otherwise the rifle would be both worn and in stock.
  feed({equip("62", "rifle_a", rifle_port), queued("62", "Move", BOX, LOC, "rifle_a"), done("62")});
  EXPECT_TRUE(items().empty());
  EXPECT_TRUE(cap.contains("[INVENTORY] FROM_STORAGE: rifle_a consumed by equip — destination write skipped."));

  // 3.1 s after the equip the context is void and closes.
  listener::advance_clock_for_tests(3.1);
  // The test moves the listener's clock forward and does not sleep. In an open context barrel_a
  // would be hung beneath the rifle, so the single row shows that it came too late.
  feed({attachment("barrel_a", "barrel_attach")});
  EXPECT_EQ(worn(), (Rows{rifle_port + "=rifle_a"}));
  EXPECT_FALSE(listener::state().attachment_context.has_value());
}

TEST_F(LogTest, StoreRemovesTheItemAndWhatHangsOnIt) {
  // Two rifles sit on neighbouring ports, and only the first has a scope. Storing rifle_a must
  // take the path beneath it along and leave wep_stocked_3 alone.
  fx.exec("INSERT INTO loadout (geid, port_path, ClassName) VALUES (?, 'B:wep_stocked_2', 'rifle_a'), "
          "(?, 'B:wep_stocked_2:optics_attach', 'scope_a'), (?, 'B:wep_stocked_3', 'rifle_b')",
          {GEID, GEID, GEID});
  // One completion settles both sides: the store line gives the class to take off the loadout, and
  // the queued line gives the place that gains one unit.
  feed({store("70", "rifle_a"), queued("70", "Store", "INVALID", LOC, "rifle_a"), done("70")});
  EXPECT_EQ(worn(), (Rows{"B:wep_stocked_3=rifle_b"}));
  EXPECT_EQ(items(), (Rows{"rifle_a@1001|Lorville|1|null|"}));
}

TEST_F(LogTest, ALockedCharacterChangesNothing) {
  fx.exec("UPDATE character SET locked = 'YES' WHERE geid = ?", {GEID});
  fx.exec("INSERT INTO loadout (geid, port_path, ClassName) VALUES (?, 'B:wep_stocked_2', 'rifle_a')", {GEID});
  {
    std::lock_guard lock(listener::process_lock());
    // The scan is opened although the character is locked, so that the attachment really reaches
    // the loadout code. Equip, scan and removal are then all tried, and each must leave the seeded
    // rifle as the only row.
    listener::_activate_startup_scan();
  }
  log::Capture cap;
  feed({equip("80", "pistol_a", "B:wep_sidearm"), done("80"), attachment("suit_a", "Armor_Undersuit"),
        store("81", "rifle_a"), done("81")});
  EXPECT_EQ(worn(), (Rows{"B:wep_stocked_2=rifle_a"}));
  EXPECT_TRUE(cap.contains("[LOADOUT] LOCKED: Skipping equip for GEID " + GEID + " (pistol_a)."));
  EXPECT_TRUE(cap.contains("[LOADOUT] LOCKED: Skipping removal for GEID " + GEID + " (rifle_a)."));
}

TEST_F(LogTest, DelayedStartupScanClearsAndOpens) {
  fx.exec("INSERT INTO loadout (geid, port_path, ClassName) VALUES (?, 'B:old', 'gone_a')", {GEID});
  log::Capture cap;
  feed({stamp(9) + "[Notice] <Join PU> address[1.2.3.4] port[64300] shard[pub_x] locationId[-1]"});
  // Joining starts the scan after a delay and on another thread, so the test polls the flag for up
  // to 5 s (100 × 50 ms). The loadout is read straight after, so it must be cleared before the
  // flag goes up.
  for (int i = 0; i < 100 && !listener::state().startup_scan_active.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(listener::state().startup_scan_active.load());
  EXPECT_TRUE(worn().empty());
  EXPECT_TRUE(cap.contains("[STARTUP] Loadout cleared for GEID " + GEID + "."));
  EXPECT_TRUE(cap.contains("[STARTUP] Startup scan ACTIVE for GEID " + GEID + "."));
}

// What the delayed scan does once its delay is over, for the three states a
// character can be in by then.
TEST_F(LogTest, DelayedStartupScanSkipsWithoutACharacterOrWhenLocked) {
  // Here kept says whether the seeded row survives and active whether the scan is open afterwards.
  // Clearing and opening belong together: a skipped scan must not wipe the loadout, since nothing
  // would fill it again.
  struct Case {
    const char* what;
    bool identity, locked;
    std::string line;
    bool kept, active;
  } cases[] = {
      {"no character", false, false, "[STARTUP] No player ID after delay — startup scan skipped.", true, false},
      {"locked", true, true, "[STARTUP] GEID " + GEID + " is LOCKED — startup scan skipped.", true, false},
      {"unlocked", true, false, "[STARTUP] Loadout cleared for GEID " + GEID + ".", false, true},
  };
  for (const auto& c : cases) {
    fx.exec("DELETE FROM loadout");
    fx.exec("INSERT INTO loadout (geid, port_path, ClassName) VALUES (?, 'B:old', 'gone_a')", {GEID});
    fx.exec("UPDATE character SET locked = ? WHERE geid = ?", {c.locked ? "YES" : "", GEID});
    // The cases share the listener's state, so a flag left set by one would hide a scan that the
    // next failed to open.
    listener::state().startup_scan_active = false;
    if (c.identity) listener::set_identity("Tester", GEID);
    else listener::clear_identity_and_location();
    log::Capture cap;
    // Calls the step that follows the delay directly, so the three cases need no waiting.
    listener::_start_startup_scan();
    EXPECT_TRUE(cap.contains(c.line)) << c.what;
    EXPECT_EQ(worn() == Rows{"B:old=gone_a"}, c.kept) << c.what;
    EXPECT_EQ(listener::state().startup_scan_active.load(), c.active) << c.what;
  }
}

TEST_F(LogTest, BadInputWritesNothingWrong) {
  log::Capture cap;
  // A completion nothing waits for.
  feed({done("999"), done_again("999")});
  // A port path of 10,000 characters.
  std::string long_port = "Body_ItemPort:" + std::string(10000, 'x');
  // The prefix has 14 characters, which with the 10,000 makes the 10014 in the log line. The equip
  // is dropped whole; a shortened path would put the rifle on a port that does not exist.
  feed({equip("90", "rifle_a", long_port), done("90")});
  // Class names with quotes and %.
  feed({queued("91", "Move", "INVALID", LOC, "it's_50%_\"off\""), done("91")});
  // The quote would end an SQL string early if the class were pasted into a statement. Bound as a
  // value it must come back from the table unchanged.
  feed({equip("92", "q'%_a", "B:wep_stocked_2"), done("92")});
  EXPECT_EQ(items(), (Rows{"it's_50%_\"off\"@1001|Lorville|1|null|"}));
  EXPECT_EQ(worn(), (Rows{"B:wep_stocked_2=q'%_a"}));
  EXPECT_TRUE(cap.any_contains("[LOADOUT] Port path of 10014 characters — skipping."));
  EXPECT_FALSE(cap.any_contains("ERROR"));
  // Removing a "%" class takes only that class.
  feed({store("93", "q'%"), done("93")});
  // Taken as a LIKE pattern, q'% would match q'%_a and remove it. The row stays because the class
  // is compared as plain text.
  EXPECT_EQ(worn(), (Rows{"B:wep_stocked_2=q'%_a"}));
}

TEST_F(LogTest, SessionResetForgetsKnownBoxes) {
  track_box("555000000001");
  EXPECT_TRUE(ledger::is_known_storage_id(GEID, "555000000001"));
  fx.exec("DELETE FROM storage");
  EXPECT_TRUE(ledger::is_known_storage_id(GEID, "555000000001"));  // cached
  // The row is already gone and only the cache still answers true. A session reset has to empty
  // that cache, or boxes from the last session would go on being treated as tracked.
  listener::reset_session_data();
  EXPECT_FALSE(ledger::is_known_storage_id(GEID, "555000000001"));
}
