/*
 * Checks the loadout window's layout from its parts up to the whole: label rules, which hardpoints
 * the tree keeps, and the JSON built from that tree and the saved slot records. Opening a layout
 * can also write a ship's default parts, so the tests compare database text before and after as
 * well as the JSON returned. Expected selections use the library's own value encoding, and options
 * are reduced to source and class.
 */
#include <gtest/gtest.h>

#include "core/log/log.h"
#include "ui/ship_layout.h"
#include "unit/ship_ui/ship_fixture.h"

using namespace hoardex;
using hoardex::testing::ShipFixture;
using ojson = nlohmann::ordered_json;

namespace {
std::string sel(const char* source, const char* cls) { return ship_options::selection_value(source, cls); }

const ojson* find_node(const ojson& nodes, const std::string& path) {
  for (const auto& n : nodes) {
    if (n["hardpointPath"] == path) return &n;
    if (n.contains("children"))
      if (auto* hit = find_node(n["children"], path)) return hit;
  }
  return nullptr;
}
// Returns a reference into the layout, so the layout must outlive it. The static null value gives
// a missing key something to refer to.
const ojson& section(const ojson& layout, const std::string& key) {
  for (const auto& s : layout["sections"])
    if (s["key"] == key) return s;
  static const ojson none;
  return none;
}
std::vector<std::string> option_classes(const ojson& node) {
  std::vector<std::string> out;
  for (const auto& o : node["options"]) {
    // The empty choice is the bare word none, not JSON, so parsing it would throw. The others
    // become entries such as catalog:COOL_B, in display order.
    if (o["value"] == "none") continue;
    auto v = nlohmann::json::parse(o["value"].get<std::string>());
    out.push_back(v["source"].get<std::string>() + ":" + v["className"].get<std::string>());
  }
  return out;
}
}  // namespace

TEST(ShipLayout, LabelsFollowThePortAndSubtypeRules) {
  // In the second case both 'hardpoint_' parts go, underscores become spaces, and the letter after
  // a digit is raised too, giving S2A. In the third the outer blanks are trimmed but the double
  // underscore leaves two spaces. A MiningModifier keeps just the port's number, 12, or nothing
  // when there is none.
  struct Case {
    std::string type, port, label;
  } cases[] = {
      {"Cooler", "hardpoint_cooler_left", "Cooler Left"},
      {"WeaponGun", "hardpoint_weapon_s2a_hardpoint_x", "Weapon S2A X"},
      {"Shield", "  hardpoint_shield__generator  ", "Shield  Generator"},
      {"MiningModifier", "hardpoint_module_12", "Mining Module 12"},
      {"MiningModifier", "hardpoint_module", "Mining Module"},
      {"Radar", "RADAR_mid", "Radar Mid"},
  };
  for (const auto& c : cases) EXPECT_EQ(ship_layout::port_label(c.type, c.port), c.label) << c.port;
  EXPECT_EQ(ship_layout::subtype_label("PDCTurret", "Turret"), "PDC");
  EXPECT_EQ(ship_layout::subtype_label("MissileRack", "MissileLauncher"), "Missile Rack");
  // A subtype without a label of its own falls back to the component type.
  EXPECT_EQ(ship_layout::subtype_label("Odd", "Turret"), "Turret");
}

// Of the thirteen hardpoint rows nine stay. The camera turret goes although it has a default
// housing, because its lens is empty, and the lens goes with it. The bare mount has neither
// default nor children. The PDC turret is just as empty but is not a mount, so it stays as a slot
// to fill.
TEST(ShipLayout, TreeLeavesOutTailCameraAndBareMountsWithTheirSubtrees) {
  ShipFixture f;
  auto c = f.open();
  auto tree = ship_layout::load_hardpoint_tree(c, "TEST_Fighter");
  std::vector<std::string> kept;
  for (const auto& h : tree.rows) kept.push_back(h.path);
  // Order matters: top-level rows sorted by path, then the rows one level down, so a parent comes
  // before its children.
  EXPECT_EQ(kept, (std::vector<std::string>{"hardpoint_cooler_left", "hardpoint_cooler_right", "hardpoint_gimbal_left",
                                            "hardpoint_missile_rack", "hardpoint_paint", "hardpoint_pdc_top",
                                            "hardpoint_power_plant", "hardpoint_gimbal_left/hardpoint_class_2",
                                            "hardpoint_missile_rack/missile_01"}));
  EXPECT_EQ(tree.children.at("hardpoint_gimbal_left"), std::vector<std::string>{"hardpoint_gimbal_left/hardpoint_class_2"});
  // These are GIMBAL_A, RACK_A and RACK_B: a housing that is merely eligible is loaded too, since
  // a saved swap needs its ports.
  EXPECT_EQ(tree.mounts.size(), 3u);
  EXPECT_EQ(tree.mounts.at("RACK_B")["childPorts"].size(), 2u);
  EXPECT_TRUE(ship_layout::load_hardpoint_tree(c, "NOPE").empty());

  // A camera with a fitted weapon somewhere below it stays, and a bare mount
  // with a default of its own is shown.
  c.exec("UPDATE ship_hardpoint SET default_class_name = 'GUN_B' WHERE hardpoint_path = 'hardpoint_camera_turret/lens';"
         "UPDATE ship_hardpoint SET default_class_name = 'GIMBAL_A' WHERE hardpoint_path = 'hardpoint_bare_mount'");
  tree = ship_layout::load_hardpoint_tree(c, "TEST_Fighter");
  EXPECT_TRUE(tree.by_path.count("hardpoint_camera_turret"));
  EXPECT_TRUE(tree.by_path.count("hardpoint_camera_turret/lens"));
  EXPECT_TRUE(tree.by_path.count("hardpoint_bare_mount"));
  EXPECT_FALSE(tree.by_path.count("hardpoint_rear_turret_tail"));
}

// Seeding happens inside the first open, so the baselines below already show the default parts.
// Parents are written before children, hence GUN_A last. Slots with an empty default add no unit,
// and neither do the hidden camera and tail turrets, although both are editable with the default
// GIMBAL_A.
TEST(ShipLayout, LayoutHasSectionsSlotsAndSeedsTheShipOnce) {
  ShipFixture f;
  f.add_ship("1001", "TEST_Fighter", "Blade", nullptr);  // null flag: not seeded
  log::Capture cap;
  auto layout = ship_layout::get_ship_hardpoint_layout("TEST_Fighter", "1001", "Blade");
  ASSERT_FALSE(layout.contains("error")) << layout.dump();
  EXPECT_EQ(layout["className"], "TEST_Fighter");
  EXPECT_EQ(layout["displayName"], "Test Fighter");
  EXPECT_EQ(layout["image"], "");
  EXPECT_TRUE(layout["flightBlade"].is_null());

  // Paint: its own slot, labelled PAINT, with the paint icon.
  const auto& paint = layout["paint"];
  EXPECT_EQ(paint["label"], "PAINT");
  EXPECT_EQ(paint["icon"], "ship_ship_3");
  EXPECT_EQ(paint["kind"], "dropdown");
  EXPECT_EQ(paint["baseline"], "none");  // paints are never seeded

  std::vector<std::string> keys;
  for (const auto& s : layout["sections"]) keys.push_back(s["key"].get<std::string>() + "=" + s["label"].get<std::string>());
  EXPECT_EQ(keys, (std::vector<std::string>{"internal=INTERNAL", "turret=TURRET", "ordnance=ORDNANCE",
                                            "pdc=POINT DEFENCE SYSTEM"}));

  const auto& internal = section(layout, "internal")["rows"];
  ASSERT_EQ(internal.size(), 3u);
  const auto& cooler = internal[0];
  EXPECT_EQ(cooler["hardpointPath"], "hardpoint_cooler_left");
  EXPECT_EQ(cooler["label"], "Cooler Left");
  EXPECT_EQ(cooler["icon"], "ship_cooler");
  EXPECT_EQ(cooler["isMount"], false);
  EXPECT_FALSE(cooler.contains("subtitle"));
  EXPECT_EQ(cooler["baseline"], sel("current", "COOL_A"));  // seeded from the trimmed default
  // The fitted COOL_A appears once, as the current unit, and is not repeated from the catalogue
  // although it is on the eligible list.
  EXPECT_EQ(option_classes(cooler), (std::vector<std::string>{"current:COOL_A", "catalog:COOL_B"}));
  EXPECT_EQ(internal[1]["baseline"], "none");
  const auto& power = internal[2];
  // The power plant's editable flag is 0, so its node carries a display name to show and no
  // options to choose from.
  EXPECT_EQ(power["kind"], "fixed");
  EXPECT_EQ(power["value"], "Power One");
  EXPECT_FALSE(power.contains("options"));

  // The single-gun gimbal shows as its gun, labelled by the gimbal's subtype.
  const auto& gimbal = section(layout, "turret")["rows"][0];
  EXPECT_EQ(gimbal["hardpointPath"], "hardpoint_gimbal_left/hardpoint_class_2");
  EXPECT_EQ(gimbal["label"], "Gun Turret");
  EXPECT_EQ(gimbal["icon"], "ship_weapon");
  EXPECT_EQ(gimbal["kind"], "dropdown");
  EXPECT_FALSE(gimbal.contains("subtitle"));
  EXPECT_EQ(gimbal["baseline"], sel("current", "GUN_A"));

  // The rack: a mount with its subtitle, candidate housings and its child.
  const auto& rack = section(layout, "ordnance")["rows"][0];
  EXPECT_EQ(rack["label"], "Missile Rack");
  EXPECT_EQ(rack["subtitle"], "hardpoint_missile_rack");
  EXPECT_EQ(rack["icon"], "ship_missile_torpedo");
  EXPECT_EQ(rack["isMount"], true);
  EXPECT_EQ(rack["dynamicChildren"], true);
  std::vector<std::string> housings;
  for (const auto& [k, v] : rack["mountData"].items()) housings.push_back(k);
  EXPECT_EQ(housings, (std::vector<std::string>{"RACK_A", "RACK_B"}));
  EXPECT_EQ(rack["mountData"]["RACK_B"]["componentSubtype"], "MissileRack");
  ASSERT_EQ(rack["children"].size(), 1u);
  EXPECT_EQ(rack["children"][0]["kind"], "fixed");
  EXPECT_EQ(rack["children"][0]["value"], "Missile A");
  EXPECT_FALSE(rack["children"][0].contains("icon"));  // only top-level nodes carry icons

  const auto& pdc = section(layout, "pdc")["rows"][0];
  EXPECT_EQ(pdc["icon"], "pdc");
  // This slot has no eligible list; its choices are the items tagged PDC, matched as a whole entry
  // without regard to case or blanks, so PDCX is out. Weapons and turrets mix, ordered by display
  // name: Just Pdc, Point Gun, Point Turret.
  EXPECT_EQ(option_classes(pdc), (std::vector<std::string>{"catalog:PDC_3", "catalog:PDC_1", "catalog:PDC_2"}));

  // Seeded once: the editable defaults (not the paint, not the fixed plant).
  EXPECT_EQ(f.units(), "COOL_A@[_M_O_U_N_T_]Bladex1 GIMBAL_A@[_M_O_U_N_T_]Bladex1 RACK_A@[_M_O_U_N_T_]Bladex1 "
                       "GUN_A@[_M_O_U_N_T_]Bladex1 ");
  // Later opens go by this flag and not by the presence of slot records, so it has to be stored
  // along with the parts.
  EXPECT_EQ(f.count("SELECT LoadoutSeeded FROM ship WHERE ShipName = 'Blade'"), 1);
  const std::string after_first = f.dump();
  ship_layout::get_ship_hardpoint_layout("TEST_Fighter", "1001", "Blade");
  EXPECT_EQ(f.dump(), after_first);

  // A seeded ship whose slots were all cleared is not seeded again.
  f.open().exec("DELETE FROM ship_loadout; DELETE FROM component");
  auto cleared = ship_layout::get_ship_hardpoint_layout("TEST_Fighter", "1001", "Blade");
  EXPECT_EQ(section(cleared, "internal")["rows"][0]["baseline"], "none");
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM component"), 0);
}

TEST(ShipLayout, OpeningSeedsNothingWithoutThatCharactersShipRow) {
  ShipFixture f;
  f.add_ship("1001", "TEST_Fighter", "", 0);           // unnamed, shown as ""
  f.add_ship("1001", "TEST_Fighter", "[UNNAMED-1]", 0);
  f.add_ship("1002", "TEST_Fighter", "Theirs", 0);     // another character's
  f.add_ship("1001", "TEST_Hauler", "Hauler", 0);      // another class
  const std::string before = f.dump();
  // Each name fails for its own reason: blank, an unnamed placeholder, no row at all, a row of
  // character 1002, and a row of class TEST_Hauler. The rows that exist carry flag 0, so the flag
  // is not what holds seeding back.
  struct Case {
    std::string cls, geid, ship;
  } cases[] = {{"TEST_Fighter", "1001", ""},       {"TEST_Fighter", "1001", "[UNNAMED-1]"},
               {"TEST_Fighter", "1001", "Removed"}, {"TEST_Fighter", "1001", "Theirs"},
               {"TEST_Fighter", "1001", "Hauler"}};
  for (const auto& c : cases) {
    // The second open would reveal a write that depends on something the first one left behind.
    for (int open = 0; open < 2; ++open) {
      auto layout = ship_layout::get_ship_hardpoint_layout(c.cls, c.geid, c.ship);
      EXPECT_FALSE(layout.contains("error")) << c.ship;
    }
    EXPECT_EQ(f.dump(), before) << c.ship;
  }
  // No hardpoint data: only the error, nothing seeded.
  auto none = ship_layout::get_ship_hardpoint_layout("TEST_Hauler", "1001", "Hauler");
  EXPECT_EQ(none, (ojson{{"error", "No hardpoint data for 'TEST_Hauler'."}}));
  EXPECT_EQ(f.dump(), before);
}

TEST(ShipLayout, SavedHousingSwapShowsItsPortsUnderSyntheticPaths) {
  ShipFixture f;
  f.add_ship("1001", "TEST_Fighter", "Blade");
  f.fit("Blade", "hardpoint_missile_rack", "RACK_B");
  // A swapped housing has no hardpoint rows for this ship, so its slots are named by parent path,
  // '::child::' and port name. Saving and display must build the same text, or the fitted part
  // would not be found.
  f.fit("Blade", "hardpoint_missile_rack::child::missile_01_attach", "MSL_B");
  auto layout = ship_layout::get_ship_hardpoint_layout("TEST_Fighter", "1001", "Blade");
  const auto& rack = section(layout, "ordnance")["rows"][0];
  EXPECT_EQ(rack["baseline"], sel("current", "RACK_B"));
  ASSERT_EQ(rack["children"].size(), 2u);
  const auto& first = rack["children"][0];
  EXPECT_EQ(first["hardpointPath"], "hardpoint_missile_rack::child::missile_01_attach");
  EXPECT_EQ(first["label"], "Missile 01 Attach");
  EXPECT_EQ(first["kind"], "dropdown");
  // MSL_A is absent from the options checked next because its size 2 is above the port's maximum
  // of 1.
  EXPECT_EQ(first["baseline"], sel("current", "MSL_B"));
  // Torpedo is no Missile subtype in the catalogue: the whole type, sizes 1..1.
  EXPECT_EQ(option_classes(first), std::vector<std::string>{"current:MSL_B"});
  const auto& second = rack["children"][1];
  // This port is uneditable and its default class is a single blank, so it is fixed and shows the
  // text for no item.
  EXPECT_EQ(second["kind"], "fixed");
  EXPECT_EQ(second["value"], "\u2014 NONE \u2014");
  for (const char* k : {"subtitle", "icon", "mountData", "children"}) EXPECT_FALSE(second.contains(k)) << k;
}

// With one gun the gimbal is shown as that gun; the added class_3 row gives it two, so it comes
// back as a mount with both as children.
TEST(ShipLayout, GimbalWithTwoGunsStaysAMountAndToolArmTakesItsChildsIcon) {
  ShipFixture f;
  f.add_ship("1001", "TEST_Fighter", "Blade");
  f.open().exec(
      "INSERT INTO ship_hardpoint (owner_class_name, hardpoint_path, parent_path, port_name, component_type, "
      "component_subtype, editable, default_class_name, eligible_class_names, is_mount, dynamic_children, depth) VALUES "
      "('TEST_Fighter', 'hardpoint_gimbal_left/hardpoint_class_3', 'hardpoint_gimbal_left', 'hardpoint_class_3', "
      "'WeaponGun', 'Gun', 1, '', '[\"GUN_B\"]', 0, 0, 1),"
      "('TEST_Fighter', 'hardpoint_tool_arm', NULL, 'hardpoint_tool_arm', 'ToolArm', '', 0, 'X', NULL, 1, 0, 0),"
      "('TEST_Fighter', 'hardpoint_tool_arm/a', 'hardpoint_tool_arm', 'salvage_head', 'SalvageHead', '', 1, '', NULL, 0, 0, 1),"
      "('TEST_Fighter', 'hardpoint_tool_arm/b', 'hardpoint_tool_arm', 'mining_turret', 'UtilityTurret', 'GunTurret', 1, '', "
      "NULL, 0, 0, 1)");
  auto layout = ship_layout::get_ship_hardpoint_layout("TEST_Fighter", "1001", "Blade");
  const auto& gimbal = section(layout, "turret")["rows"][0];
  EXPECT_EQ(gimbal["hardpointPath"], "hardpoint_gimbal_left");
  EXPECT_EQ(gimbal["subtitle"], "hardpoint_gimbal_left");
  EXPECT_EQ(gimbal["icon"], "ship_turret");
  EXPECT_EQ(gimbal["children"].size(), 2u);
  EXPECT_TRUE(gimbal["mountData"].contains("GIMBAL_A"));
  const auto& arm = section(layout, "other")["rows"][0];
  // The icon follows the SalvageHead child, not the UtilityTurret child or the arm's own type.
  EXPECT_EQ(arm["icon"], "ship_salvage");
  // A mount is named by its subtype or, when that is empty as here, by its type; a label made from
  // the port would read Tool Arm.
  EXPECT_EQ(arm["label"], "ToolArm");
}
