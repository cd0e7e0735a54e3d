/*
 * Checks the two ways the loadout code writes: seeding defaults when a ship is registered, and
 * saving a list of slot changes. A fitted part is held twice, as a unit whose place names the ship
 * and as a slot record, so the tests look at both. Changes are applied in list order, and a later
 * one sees what an earlier one moved. A failure comes back as success false with an error text and
 * leaves the database as it was.
 */
#include <gtest/gtest.h>

#include "core/log/log.h"
#include "ui/ship_loadout.h"
#include "unit/ship_ui/ship_fixture.h"

using namespace hoardex;
using hoardex::testing::PageGuard;
using hoardex::testing::ShipFixture;
using json = nlohmann::json;

namespace {
// The source decides where the unit comes from: current is the one in the slot, catalog makes a
// new one, inv takes one from the place in location, and ship takes one from the ship named there.
json pick(const char* source, const char* cls, json location = nullptr) {
  return {{"source", source}, {"className", cls}, {"location", location}};
}
// The slot gives up old and receives new; null on either side means an empty slot.
json change(const char* path, json old_sel, json new_sel) {
  return {{"hardpointPath", path}, {"old", old_sel}, {"new", new_sel}};
}
const char* kCooler = "hardpoint_cooler_left";
const char* kCooler2 = "hardpoint_cooler_right";

// Blade (seeded, COOL_A fitted on the left cooler) and Arrow of Vega, who
// has one COOL_B in the hangar.
struct Hangar : ShipFixture {
  // The base constructor has filled the catalogue by now. Both ships are marked seeded, so the two
  // units added here are the whole stock. COOL_A gets a unit row and a slot record, which together
  // make it fitted.
  Hangar() {
    add_ship("1001", "TEST_Fighter", "Blade");
    add_ship("1001", "TEST_Fighter", "Arrow");
    add_component("1001", "COOL_A", "[_M_O_U_N_T_]Blade");
    fit("Blade", kCooler, "COOL_A");
    add_component("1001", "COOL_B", "Hangar 1");
  }
  json save(const json& changes, const std::string& ship = "Blade", const std::string& geid = "1001") {
    return ship_loadout::save_ship_loadout(ship, geid, "TEST_Fighter", changes);
  }
};
}  // namespace

TEST(ShipLoadout, RegisteringAShipSeedsItsEditableDefaultsInTheSameTransaction) {
  ShipFixture f;
  // The seeder is a global hook, so the test removes it at the end; otherwise ships registered by
  // later tests would get parts as well.
  ship_loadout::install_default_seeder();
  EXPECT_TRUE(ship_ui::update_ship_inventory("1001", "TEST_Fighter", "Blade", ""));
  EXPECT_EQ(f.units(), "COOL_A@[_M_O_U_N_T_]Bladex1 GIMBAL_A@[_M_O_U_N_T_]Bladex1 RACK_A@[_M_O_U_N_T_]Bladex1 "
                       "GUN_A@[_M_O_U_N_T_]Bladex1 ");
  EXPECT_EQ(ship_loadout::get_ship_loadout("Blade"),
            (json{{"hardpoint_cooler_left", "COOL_A"},
                  {"hardpoint_gimbal_left", "GIMBAL_A"},
                  {"hardpoint_gimbal_left/hardpoint_class_2", "GUN_A"},
                  {"hardpoint_missile_rack", "RACK_A"}}));
  EXPECT_EQ(f.count("SELECT LoadoutSeeded FROM ship WHERE ShipName = 'Blade'"), 1);
  auto c = f.open();
  auto row = c.query_one("SELECT * FROM component WHERE ClassName = 'COOL_A'");
  EXPECT_EQ(row->text("Type"), "Cooler");
  EXPECT_EQ(row->integer("Size"), 1);
  // The place text marks a unit as fitted, while Mounted stays 0. The fallbacks given here and on
  // the next line differ from the expected values, so a missing value cannot pass.
  EXPECT_EQ(row->integer("Mounted", -1), 0);
  EXPECT_EQ(row->text("Hangar", "null"), "");
  EXPECT_TRUE(row->is_null("LocationID"));
  // The moment differs from run to run, so only the length is checked: 19 characters fit a date
  // and time down to the second.
  EXPECT_EQ(row->text("LastUpdated").size(), 19u);
  // A class without hardpoint data registers unseeded.
  EXPECT_TRUE(ship_ui::update_ship_inventory("1001", "TEST_Hauler", "Hauler", ""));
  // With nothing to seed the flag stays 0, yet registering succeeds.
  EXPECT_EQ(f.count("SELECT LoadoutSeeded FROM ship WHERE ShipName = 'Hauler'"), 0);
  ship_ui::set_default_loadout_seeder(nullptr);
}

TEST(ShipLoadout, SaveMovesUnitsBetweenPlacesShipsAndTheCatalogue) {
  Hangar f;
  PageGuard page;
  ledger::set_location_context("42", "Area18");
  log::Capture cap;
  // Cooler from the hangar onto the left slot (COOL_A goes to where the
  // player is); a fresh COOL_A onto the right one.
  auto r = f.save(json::array({change(kCooler, pick("current", "COOL_A"), pick("inv", "COOL_B", "Hangar 1")),
                   change(kCooler2, nullptr, pick("catalog", "COOL_A"))}));
  EXPECT_EQ(r, (json{{"success", true}}));
  EXPECT_TRUE(cap.contains("[SHIP HARDPOINT] Saved 2 change(s) for 'Blade'."));
  // The page is refreshed once for the save, not once for each of the two changes.
  EXPECT_EQ(page->calls("triggerShipRefresh").size(), 1u);
  // Two units became three: COOL_A moved out to Area18, COOL_B came in from the hangar, and the
  // catalogue pick made another COOL_A instead of reusing the displaced one.
  EXPECT_EQ(f.units(), "COOL_A@Area18x1 COOL_B@[_M_O_U_N_T_]Bladex1 COOL_A@[_M_O_U_N_T_]Bladex1 ");
  EXPECT_EQ(ship_loadout::get_ship_loadout("Blade"), (json{{kCooler, "COOL_B"}, {kCooler2, "COOL_A"}}));

  // Arrow takes Blade's COOL_B: one unit moves, Blade's slot record of it goes.
  r = f.save(json::array({change(kCooler, nullptr, pick("ship", "COOL_B", "Blade"))}), "Arrow");
  EXPECT_EQ(r["success"], true) << r.dump();
  // Entries are in table order, so COOL_B coming last shows that its move ended in a new row.
  // Arrow's slot was empty, so nothing was displaced.
  EXPECT_EQ(f.units(), "COOL_A@Area18x1 COOL_A@[_M_O_U_N_T_]Bladex1 COOL_B@[_M_O_U_N_T_]Arrowx1 ");
  EXPECT_EQ(ship_loadout::get_ship_loadout("Blade"), (json{{kCooler2, "COOL_A"}}));
  EXPECT_EQ(ship_loadout::get_ship_loadout("Arrow"), (json{{kCooler, "COOL_B"}}));

  // Emptying a slot sends its unit to the swap destination, here the Home.
  ledger::set_location_context("0", "Unknown");
  // The stored home is a location key with blanks around it; it is trimmed and turned into the
  // name Lorville, which becomes the unit's place.
  f.open().exec("UPDATE character SET home = ' stanton_lorville ' WHERE geid = '1001'");
  r = f.save(json::array({change(kCooler2, pick("current", "COOL_A"), nullptr)}));
  EXPECT_EQ(r["success"], true) << r.dump();
  EXPECT_EQ(f.units(), "COOL_A@Area18x1 COOL_B@[_M_O_U_N_T_]Arrowx1 COOL_A@Lorvillex1 ");
  EXPECT_EQ(ship_loadout::get_ship_loadout("Blade"), json::object());
}

TEST(ShipLoadout, SameClassFromTheCatalogueTwiceIsOneRowOfTwo) {
  Hangar f;
  ledger::set_location_context("42", "Area18");
  auto r = f.save(json::array({change(kCooler, pick("current", "COOL_A"), pick("catalog", "COOL_B")),
                   change(kCooler2, nullptr, pick("catalog", "COOL_B"))}));
  EXPECT_EQ(r["success"], true) << r.dump();
  // The second pick raises the count of the row the first one made, since class and place are the
  // same. The hangar's COOL_B is untouched: a catalogue pick adds a unit even when one is in
  // stock.
  EXPECT_EQ(f.count("SELECT Count FROM component WHERE ClassName = 'COOL_B' AND LocationName = '[_M_O_U_N_T_]Blade'"), 2);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM component WHERE ClassName = 'COOL_B'"), 2);  // and the hangar's
}

TEST(ShipLoadout, ChoosingTheCurrentUnitAgainChangesNothing) {
  Hangar f;
  const std::string before = f.dump();
  // No session place is set and Vega has no home, so treating COOL_A as displaced would fail.
  // Success shows that choosing the same unit needs no destination.
  auto r = f.save(json::array({change(kCooler, pick("current", "COOL_A"), pick("current", "COOL_A"))}));
  EXPECT_EQ(r["success"], true) << r.dump();
  EXPECT_EQ(f.dump(), before);
}

TEST(ShipLoadout, AFailingChangeUndoesTheWholeBatch) {
  Hangar f;
  PageGuard page;
  const std::string before = f.dump();
  // In the last three cases the first change can be applied and the second fails, so an unchanged
  // database shows the first was undone. The hangar holds one COOL_B, which the first claim uses
  // up. Blade has no GUN_B to displace, and the COOL_A asked of Arrow is on Blade.
  struct Case {
    std::string name, place;
    json changes;
    std::string error;
  } cases[] = {
      {"no place for the displaced unit", "Unknown",
       json::array({change(kCooler, pick("current", "COOL_A"), pick("catalog", "COOL_B"))}),
       "No current session location or Home set for this citizen \u2014 can't relocate displaced 'COOL_A' from "
       "'hardpoint_cooler_left'. Set a Home location and try again."},
      {"second claims a unit the first took", "Area18",
       json::array({change(kCooler2, nullptr, pick("inv", "COOL_B", "Hangar 1")),
                    change("hardpoint_gimbal_left/hardpoint_class_2", nullptr, pick("inv", "COOL_B", "Hangar 1"))}),
       "'COOL_B' is no longer available at 'Hangar 1' for 'hardpoint_gimbal_left/hardpoint_class_2' \u2014 someone "
       "else in this save may have already claimed it."},
      {"displaced unit not on the ship", "Area18",
       json::array({change(kCooler2, nullptr, pick("catalog", "COOL_B")),
                    change(kCooler2, pick("current", "GUN_B"), nullptr)}),
       "Couldn't find 'GUN_B' on 'Blade' to displace from 'hardpoint_cooler_right' \u2014 it may have already been "
       "moved by an earlier change in this save."},
      {"other ship has none", "Area18",
       json::array({change(kCooler2, nullptr, pick("catalog", "COOL_B")),
                    change(kCooler2, nullptr, pick("ship", "COOL_A", "Arrow"))}),
       "'COOL_A' is no longer equipped on 'Arrow' for 'hardpoint_cooler_right' \u2014 someone else in this save may "
       "have already claimed it."},
  };
  log::Capture cap;
  for (const auto& c : cases) {
    // Cleared so that a message logged by an earlier case cannot satisfy this one.
    cap.clear();
    ledger::set_location_context("42", c.place);
    auto r = f.save(c.changes);
    EXPECT_EQ(r, (json{{"success", false}, {"error", c.error}})) << c.name;
    EXPECT_TRUE(cap.contains("[SHIP HARDPOINT] save_ship_loadout error: " + c.error)) << c.name;
    EXPECT_EQ(f.dump(), before) << c.name;
  }
  EXPECT_TRUE(page->calls("triggerShipRefresh").empty());
}

TEST(ShipLoadout, BadInputIsRefusedAndWritesNothing) {
  Hangar f;
  // With a place set, a displaced unit has somewhere to go, so the refusals below come from the
  // input.
  ledger::set_location_context("42", "Area18");
  // The unnamed ship has a row, so it is refused for its name and not for being absent.
  f.add_ship("1001", "TEST_Fighter", "[UNNAMED-1]");
  const std::string before = f.dump();
  // Entries are numbered from 1 in the errors. A fixed, hidden or unknown path gets the same
  // answer, and the valid first change in 'path not a slot' must not be written either. The
  // missile_02_attach port belongs to RACK_B, which is not fitted, and is uneditable there. The
  // last four cases send an empty list, so the ship is checked even when there is nothing to
  // change.
  struct Case {
    std::string name;
    json changes;
    std::string ship, geid, error;
  } cases[] = {
      {"not a list", json::object(), "Blade", "1001", "The changes must be a list."},
      {"entry not a record", json::array({"x"}), "Blade", "1001", "change 1 must be a record."},
      {"no path", json::array({{{"old", nullptr}, {"new", nullptr}}}), "Blade", "1001", "change 1 needs a 'hardpointPath'."},
      {"path a number", json::array({{{"hardpointPath", 3}}}), "Blade", "1001", "change 1 needs a 'hardpointPath'."},
      {"old not a record", json::array({change(kCooler, "COOL_A", nullptr)}), "Blade", "1001",
       "change 1: 'old' must be a record or null."},
      {"class not text", json::array({change(kCooler, nullptr, {{"source", "catalog"}, {"className", 5}})}), "Blade",
       "1001", "change 1: 'new' needs a text 'className'."},
      {"unknown source", json::array({change(kCooler, nullptr, pick("shop", "COOL_B"))}), "Blade", "1001",
       "change 1: unknown source 'shop'."},
      {"inventory without place", json::array({change(kCooler2, nullptr, pick("inv", "COOL_B", ""))}), "Blade", "1001",
       "change 1: a unit from 'inv' needs its location."},
      {"mounted unit as inventory", json::array({change(kCooler2, nullptr, pick("inv", "COOL_A", "[_M_O_U_N_T_]Blade"))}),
       "Blade", "1001", "change 1: a mounted unit comes from its ship, not from 'inv'."},
      {"path not a slot", json::array({change(kCooler2, nullptr, pick("catalog", "COOL_B")),
                                        change("hardpoint_nowhere", nullptr, pick("catalog", "COOL_B"))}),
       "Blade", "1001", "'hardpoint_nowhere' is not a slot of 'Blade'."},
      {"fixed slot", json::array({change("hardpoint_power_plant", nullptr, pick("catalog", "POWR_A"))}), "Blade", "1001",
       "'hardpoint_power_plant' is not a slot of 'Blade'."},
      {"omitted slot", json::array({change("hardpoint_rear_turret_tail", nullptr, pick("catalog", "GIMBAL_A"))}), "Blade",
       "1001", "'hardpoint_rear_turret_tail' is not a slot of 'Blade'."},
      {"fixed housing port", json::array({change("hardpoint_missile_rack::child::missile_02_attach", nullptr, pick("catalog", "MSL_A"))}),
       "Blade", "1001", "'hardpoint_missile_rack::child::missile_02_attach' is not a slot of 'Blade'."},
      {"unknown class", json::array({change(kCooler2, nullptr, pick("catalog", "NOPE"))}), "Blade", "1001",
       "'NOPE' is not in the item catalogue."},
      {"from this same ship", json::array({change(kCooler2, nullptr, pick("ship", "COOL_A", "Blade"))}), "Blade", "1001",
       "'COOL_A' for 'hardpoint_cooler_right' cannot come from this same ship."},
      {"unknown ship", json::array(), "Ghost", "1001", "No ship named 'Ghost' belongs to this character."},
      {"another character's ship", json::array(), "Blade", "1002", "No ship named 'Blade' belongs to this character."},
      {"unnamed ship", json::array(), "[UNNAMED-1]", "1001", "An unnamed ship cannot be fitted: name it first."},
      {"blank ship", json::array(), " ", "1001", "An unnamed ship cannot be fitted: name it first."},
  };
  for (const auto& c : cases) {
    auto r = f.save(c.changes, c.ship, c.geid);
    EXPECT_EQ(r, (json{{"success", false}, {"error", c.error}})) << c.name;
    EXPECT_EQ(f.dump(), before) << c.name;
  }
}

TEST(ShipLoadout, SwapDestinationIsTheSessionPlaceElseTheHome) {
  ShipFixture f;
  auto c = f.open();
  // Unknown and an empty name both count as no session place. Altair's home key is then looked up
  // and gives Lorville.
  struct Case {
    std::string context, geid;
    std::optional<std::string> dest;
  } cases[] = {
      {"Area18", "1001", "Area18"},        {"Unknown", "1002", "Lorville"}, {"", "1002", "Lorville"},
      {"Unknown", "1001", std::nullopt},   // blank home
      {"Unknown", "9999", std::nullopt},   // no such character
  };
  for (const auto& k : cases) {
    ledger::set_location_context("1", k.context);
    EXPECT_EQ(ship_loadout::resolve_swap_destination(c, k.geid), k.dest) << k.context << " " << k.geid;
  }
  ledger::set_location_context("0", "Unknown");
  // A key without a location row gives no destination; the raw key is not used as a place name.
  c.exec("UPDATE character SET home = 'nowhere_key' WHERE geid = '1002'");
  EXPECT_EQ(ship_loadout::resolve_swap_destination(c, "1002"), std::nullopt);
}
