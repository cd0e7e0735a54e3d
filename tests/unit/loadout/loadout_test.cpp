/*
 * Checks how worn items are stored per character and port, and how bare port names met at startup
 * become full paths. The database cases change rows through the commit and clear calls and read
 * them back with worn(). Equip and removal ask for the character's lock first, and an unlocked
 * removal also starts a delayed refresh, so pending timers are cancelled after each case. The port
 * cases need no database; the startup one is a single ordered sequence in which each placed port
 * decides where later ones hang.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/bridge/refresh.h"
#include "core/listener/identity.h"
#include "core/loadout/loadout.h"
#include "core/loadout/ports.h"
#include "core/log/log.h"
#include "unit/support/ledger_fixture.h"
#include "unit/support/signal.h"

using namespace hoardex;
using hoardex::testing::LedgerDb;
using Rows = std::vector<std::string>;

namespace {
// Each test gets its own fixture object, with G1 as the one character row inserted here. G2 has
// none, yet rows can still be stored for it. A refresh timer may outlast the test body, so
// TearDown cancels what is pending before the next test registers its own ping.
struct LoadoutTest : ::testing::Test {
  LedgerDb fx;
  void SetUp() override { fx.exec("INSERT INTO character (geid, nickname) VALUES ('G1', 'Tester')"); }
  void TearDown() override { bridge::cancel_refresh_timers(); }
  // Gives each row as "port=class", sorted by port so that whole lists can be compared. It reads
  // the loadout table, so it is of no use once a test has dropped that table.
  Rows worn(const std::string& geid = "G1") {
    Rows out;
    for (const auto& r : fx.open().query("SELECT port_path, ClassName FROM loadout WHERE geid = ? ORDER BY port_path",
                                         {geid}))
      out.push_back(r.text("port_path") + "=" + r.text("ClassName"));
    return out;
  }
};
}  // namespace

// A port holds one item per character: suit_b takes the place of suit_a, while G2's suit_c on the
// same port leaves G1's row alone.
TEST_F(LoadoutTest, EquipInsertsOrReplacesThePort) {
  loadout::commit_equip("G1", "Body_ItemPort:Armor_Undersuit", "suit_a");
  loadout::commit_equip("G1", "Body_ItemPort:Armor_Undersuit", "suit_b");
  loadout::commit_equip("G2", "Body_ItemPort:Armor_Undersuit", "suit_c");
  EXPECT_EQ(worn(), (Rows{"Body_ItemPort:Armor_Undersuit=suit_b"}));
  EXPECT_EQ(worn("G2"), (Rows{"Body_ItemPort:Armor_Undersuit=suit_c"}));
}

TEST_F(LoadoutTest, RemovalTakesTheFirstRowAndExactlyWhatHangsBelowIt) {
  // "wep_stocked_2" and a port whose name only LIKE would confuse with it.
  for (auto [path, cls] : std::initializer_list<std::pair<const char*, const char*>>{
           {"B:wep_stocked_2", "rifle_a"},
           {"B:wep_stocked_2:optics_attach", "scope_a"},
           {"B:wep_stocked_2:barrel_attach", "barrel_a"},
           {"B:wepXstocked_2:optics_attach", "scope_b"},
           {"B:wep_stocked_20", "rifle_c"},
           {"B:wep_stocked_3", "rifle_a"},
       })
    fx.exec("INSERT INTO loadout (geid, port_path, ClassName) VALUES ('G1', ?, ?)", {path, cls});
  // rifle_a sits on wep_stocked_2 and wep_stocked_3, and only the first goes, together with the
  // scope and barrel below it: three of six rows. The colon after the port name keeps
  // wep_stocked_20 out of the match. In a LIKE pattern "_" matches any one character, so an
  // unescaped prefix would also have taken the wepXstocked_2 row.
  loadout::commit_removal("G1", "rifle_a");
  EXPECT_EQ(worn(), (Rows{"B:wepXstocked_2:optics_attach=scope_b", "B:wep_stocked_20=rifle_c",
                          "B:wep_stocked_3=rifle_a"}));
}

TEST_F(LoadoutTest, LockedCharacterChangesNothingAndSchedulesNoRefresh) {
  hoardex::testing::Signal pings;
  bridge::register_loadout_ping([&](const std::string&) { pings.bump(); });
  // Inserted directly, so the locked removal below has a real row to spare; with an empty table an
  // ignored lock would go unnoticed.
  fx.exec("INSERT INTO loadout (geid, port_path, ClassName) VALUES ('G1', 'B:backpack', 'pack_a')");
  log::Capture cap;
  listener::_set_character_locked("G1", "YES");
  EXPECT_TRUE(loadout::is_loadout_locked("G1"));
  loadout::commit_equip("G1", "B:Armor_Torso", "torso_a");
  loadout::commit_removal("G1", "pack_a");
  EXPECT_TRUE(cap.contains("[LOADOUT] LOCKED: Skipping equip for GEID G1 (torso_a)."));
  EXPECT_TRUE(cap.contains("[LOADOUT] LOCKED: Skipping removal for GEID G1 (pack_a)."));
  EXPECT_EQ(worn(), (Rows{"B:backpack=pack_a"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // past the 0.8 s timer: none scheduled
  EXPECT_EQ(pings.count(), 0);

  // Unlocked: a removal of a class with no row writes nothing but still refreshes.
  listener::_set_character_locked("G1", "");
  EXPECT_FALSE(loadout::is_loadout_locked("G1"));
  loadout::commit_removal("G1", "nothing_a");
  // The count is still 1 after the wait, so this ping comes from the unlocked removal alone and
  // the locked calls added none.
  EXPECT_TRUE(pings.wait_for(1, std::chrono::milliseconds(2000)));
  EXPECT_EQ(pings.count(), 1);
  EXPECT_TRUE(cap.contains("[LOCK] Character G1 → LOCKED"));
  EXPECT_TRUE(cap.contains("[LOCK] Character G1 → UNLOCKED"));
  // The callback holds a reference to the local pings, which is gone before TearDown runs, so it
  // has to be unregistered here.
  bridge::register_loadout_ping(nullptr);
}

// Both a character without a row and a failing query count as unlocked, but only the failure is
// logged. A broken lock lookup therefore never blocks an equip.
TEST_F(LoadoutTest, LockReadFailsOpen) {
  EXPECT_FALSE(loadout::is_loadout_locked("nobody"));
  fx.exec("DROP TABLE character");
  log::Capture cap;
  EXPECT_FALSE(loadout::is_loadout_locked("G1"));
  EXPECT_TRUE(cap.any_contains("[LOADOUT] is_loadout_locked error for GEID G1: "));
  loadout::commit_equip("G1", "B:Armor_Torso", "torso_a");  // unlocked: written
  EXPECT_EQ(worn(), (Rows{"B:Armor_Torso=torso_a"}));
}

TEST_F(LoadoutTest, ClearAndFailures) {
  fx.exec("INSERT INTO loadout (geid, port_path, ClassName) VALUES ('G1', 'B:a', 'x'), ('G2', 'B:a', 'y')");
  log::Capture cap;
  loadout::_clear_loadout("G1");
  EXPECT_TRUE(worn().empty());
  EXPECT_EQ(worn("G2").size(), 1u);
  EXPECT_TRUE(cap.contains("[STARTUP] Loadout cleared for GEID G1."));
  // With the table gone all three calls hit a database error. They must log it and return, since
  // an exception leaving any of them would fail the test.
  fx.exec("DROP TABLE loadout");
  loadout::commit_equip("G1", "B:a", "x");
  loadout::commit_removal("G1", "x");
  loadout::_clear_loadout("G1");
  EXPECT_TRUE(cap.any_contains("[LOADOUT ERROR] Equip failed: "));
  EXPECT_TRUE(cap.any_contains("[LOADOUT ERROR] Removal failed: "));
  EXPECT_TRUE(cap.any_contains("[STARTUP] _clear_loadout error for GEID G1: "));
}

TEST(LoadoutPorts, StartupResolution) {
  std::map<std::string, std::string> placed = loadout::startup_seed();
  std::string weapon, utility;
  loadout::StartupPlacement s{placed, weapon, utility};
  // The order of the steps matters. magazine_attach_3 hangs below the undersuit until Armor_Torso
  // is placed, then below the torso, while grenade_attach_1 has no place before the torso. The
  // optics follow the latest weapon: wep_stocked_2 first, then the barrel goes to wep_sidearm.
  // Placing utility_attach_1 ends the weapon context, so optics_attach fails again and
  // module_attach now succeeds. Head_ItemPort and a bare magazine_attach are passed over without a
  // message.
  struct Step {
    const char* port;
    const char* path;  // "" when not resolved
    const char* message;
  } steps[] = {
      {"optics_attach", "", "[STARTUP] No weapon context for 'optics_attach' — skipping."},
      {"module_attach", "", "[STARTUP] No utility context for 'module_attach' — skipping."},
      {"wep_sidearm", "", "[STARTUP] Could not resolve path for port 'wep_sidearm' — skipping."},
      {"Head_ItemPort", "", ""},
      {"magazine_attach", "", ""},
      {"unknown_port", "", "[STARTUP] Could not resolve path for port 'unknown_port' — skipping."},
      {"Armor_Undersuit", "Body_ItemPort:Armor_Undersuit", ""},
      {"magazine_attach_3", "Body_ItemPort:Armor_Undersuit:magazine_attach_3", ""},
      {"grenade_attach_1", "", "[STARTUP] Could not resolve path for port 'grenade_attach_1' — skipping."},
      {"magazine_attach_x", "", "[STARTUP] Could not resolve path for port 'magazine_attach_x' — skipping."},
      {"Armor_Torso", "Body_ItemPort:Armor_Undersuit:Armor_Torso", ""},
      {"magazine_attach_3", "Body_ItemPort:Armor_Undersuit:Armor_Torso:magazine_attach_3", ""},
      {"grenade_attach_1", "Body_ItemPort:Armor_Undersuit:Armor_Torso:grenade_attach_1", ""},
      {"backpack", "Body_ItemPort:Armor_Undersuit:Armor_Torso:backpack", ""},
      {"wep_stocked_2", "Body_ItemPort:Armor_Undersuit:Armor_Torso:backpack:wep_stocked_2", ""},
      {"optics_attach", "Body_ItemPort:Armor_Undersuit:Armor_Torso:backpack:wep_stocked_2:optics_attach", ""},
      {"wep_sidearm", "Body_ItemPort:Armor_Undersuit:wep_sidearm", ""},
      {"barrel_attach", "Body_ItemPort:Armor_Undersuit:wep_sidearm:barrel_attach", ""},
      {"utility_attach_1", "Body_ItemPort:Armor_Undersuit:utility_attach_1", ""},
      {"optics_attach", "", "[STARTUP] No weapon context for 'optics_attach' — skipping."},
      {"module_attach", "Body_ItemPort:Armor_Undersuit:utility_attach_1:module_attach", ""},
      {"Hat_ItemPort", "Body_ItemPort:Head_ItemPort:Hat_ItemPort", ""},
  };
  for (const auto& st : steps) {
    SCOPED_TRACE(st.port);
    auto r = loadout::resolve_startup_path(st.port, s);
    EXPECT_EQ(r.path.value_or(""), st.path);
    EXPECT_EQ(r.message, st.message);
    // Only resolved ports are recorded, and later steps build on them: without this the torso,
    // backpack and weapon paths would have no parent to extend.
    if (r.path) loadout::record_startup_placement(st.port, *r.path, s);
  }
}

TEST(LoadoutPorts, SegmentsComplexPortsAndScavenging) {
  // The segment is what follows the last colon: the whole text when there is none, and empty when
  // the path ends in a colon.
  EXPECT_EQ(loadout::last_segment("a:b:magazine_attach"), "magazine_attach");
  EXPECT_EQ(loadout::last_segment("solo"), "solo");
  EXPECT_EQ(loadout::last_segment("a:"), "");
  EXPECT_TRUE(loadout::is_complex_port("wep_stocked_3"));
  EXPECT_FALSE(loadout::is_complex_port("backpack"));
  // A sidearm takes weapon attachments but no module, a utility port the reverse, and a backpack
  // refuses the optics.
  EXPECT_TRUE(loadout::scavenge_accepts("wep_sidearm", "underbarrel_attach"));
  EXPECT_FALSE(loadout::scavenge_accepts("wep_sidearm", "module_attach"));
  EXPECT_TRUE(loadout::scavenge_accepts("utility_attach_2", "module_attach"));
  EXPECT_FALSE(loadout::scavenge_accepts("utility_attach_2", "optics_attach"));
  EXPECT_FALSE(loadout::scavenge_accepts("backpack", "optics_attach"));
}
