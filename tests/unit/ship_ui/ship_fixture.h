/*
 * Gives a loadout test its own filled database and puts process-wide state back to a known start.
 * Construction clears the option caches, image map and session place before the catalogue,
 * hardpoint and mount rows go in; destruction clears the caches and the place again. Tests add
 * ships, units and slot records through the helpers, run the code under test, then read the
 * outcome back as counts or text. Each helper opens its own connection, so it works on what other
 * connections have committed.
 */
#pragma once
// A small ship class with one of each kind of slot the loadout window knows:
// two coolers, a fixed power plant, a paint, a single-gun gimbal, a missile
// rack whose housing can be swapped for one with other ports, a camera turret
// with nothing fitted below it, a tail turret that is always left out and a
// PDC turret. Two characters; "Vega" (1001) owns the ships.
#include <string>

#include "core/ledger/location_context.h"
#include "ui/ship_options.h"
#include "ui/ship_ui.h"
#include "unit/support/view_db.h"

namespace hoardex::testing {

struct ShipFixture {
  ViewDb db;
  TempDir images;
  ShipFixture() {
    // The option caches outlive one fixture, so entries read from an earlier test's database must
    // go before this one is queried.
    ship_options::reset_caches_for_tests();
    // No none.json is written into the temporary directory, so no ship has an image; the layout
    // test relies on this when it expects an empty image text.
    ship_ui::reset_ship_image_map_for_tests(images.path() / "none.json");
    // The name Unknown counts as no place: a displaced unit then goes to the character's Home, and
    // Vega's home is blank, so hers have nowhere to go until a test sets one.
    ledger::set_location_context("0", "Unknown");
    auto c = db.open();
    // Keep the odd spellings, since tests depend on them. The default ' COOL_A ' must be trimmed
    // before it is seeded. The tags 'Weapon, PDC' and 'pdc' count as PDC, while 'PDCX' does not.
    // RACK_B's first port asks for a Torpedo subtype that no catalogue row has, and its second has
    // a blank default, shown as no item.
    c.exec(R"SQL(
INSERT INTO character (geid, nickname, home) VALUES ('1001', 'Vega', ''), ('1002', 'Altair', 'stanton_lorville');
INSERT INTO location (location_key, location_name) VALUES ('stanton_lorville', 'Lorville');
INSERT INTO master_items (ClassName, DisplayName, Type, SubType, Size, Tags, UI_Category) VALUES
 ('TEST_Fighter', 'Test Fighter', 'Vehicle', 'Spaceship', 2, '', 'Ship'),
 ('TEST_Hauler', 'Test Hauler', 'Vehicle', 'Spaceship', 3, '', 'Ship'),
 ('COOL_A', 'Arctic', 'Cooler', 'UNDEFINED', 1, '', 'Component_Cooler'),
 ('COOL_B', 'Bravo Chill', 'Cooler', 'UNDEFINED', 1, '', 'Component_Cooler'),
 ('POWR_A', 'Power One', 'PowerPlant', 'Power', 1, '', 'Component_PowerPlant'),
 ('PAINT_A', 'Red Paint', 'Paints', 'Personal', 0, '', 'Paints'),
 ('GIMBAL_A', 'Gimbal Mount', 'Turret', 'GunTurret', 3, '', 'Component_Turret'),
 ('GUN_A', 'Laser A', 'WeaponGun', 'Gun', 3, 'Weapon', 'Component_WeaponGun'),
 ('GUN_B', 'Laser B', 'WeaponGun', 'Gun', 2, 'Weapon,Ballistic', 'Component_WeaponGun'),
 ('RACK_A', 'Rack A', 'MissileLauncher', 'MissileRack', 3, '', 'Component_MissileLauncher'),
 ('RACK_B', 'Rack B', 'MissileLauncher', 'MissileRack', 3, '', 'Component_MissileLauncher'),
 ('MSL_A', 'Missile A', 'Missile', 'Missile', 2, '', 'Component_Missile'),
 ('MSL_B', 'Missile B', 'Missile', 'Missile', 1, '', 'Component_Missile'),
 ('PDC_1', 'Point Gun', 'WeaponGun', 'Gun', 1, 'Weapon, PDC', 'Component_WeaponGun'),
 ('PDC_2', 'Point Turret', 'Turret', 'PDCTurret', 1, 'PDC,Ballistic', 'Component_Turret'),
 ('PDC_3', 'Just Pdc', 'WeaponGun', 'Gun', 1, 'pdc', 'Component_WeaponGun'),
 ('PDC_X', 'Not A Pdc', 'WeaponGun', 'Gun', 1, 'PDCX', 'Component_WeaponGun');
INSERT INTO ship_hardpoint (owner_class_name, hardpoint_path, parent_path, port_name, component_type,
  component_subtype, min_size, max_size, editable, default_class_name, eligible_class_names, is_mount,
  dynamic_children, depth) VALUES
 ('TEST_Fighter', 'hardpoint_cooler_left', NULL, 'hardpoint_cooler_left', 'Cooler', '', 1, 1, 1, ' COOL_A ', '["COOL_A","COOL_B"]', 0, 0, 0),
 ('TEST_Fighter', 'hardpoint_cooler_right', NULL, 'hardpoint_cooler_right', 'Cooler', '', 1, 1, 1, '', '["COOL_A","COOL_B"]', 0, 0, 0),
 ('TEST_Fighter', 'hardpoint_power_plant', NULL, 'hardpoint_power_plant', 'PowerPlant', '', 1, 1, 0, 'POWR_A', '["POWR_A"]', 0, 0, 0),
 ('TEST_Fighter', 'hardpoint_paint', NULL, 'hardpoint_paint', 'Paints', '', 0, 0, 1, 'PAINT_A', '["PAINT_A"]', 0, 0, 0),
 ('TEST_Fighter', 'hardpoint_gimbal_left', NULL, 'hardpoint_gimbal_left', 'Turret', 'GunTurret', 3, 3, 1, 'GIMBAL_A', '["GIMBAL_A"]', 1, 1, 0),
 ('TEST_Fighter', 'hardpoint_gimbal_left/hardpoint_class_2', 'hardpoint_gimbal_left', 'hardpoint_class_2', 'WeaponGun', 'Gun', 2, 3, 1, 'GUN_A', '["GUN_A","GUN_B"]', 0, 0, 1),
 ('TEST_Fighter', 'hardpoint_missile_rack', NULL, 'hardpoint_missile_rack', 'MissileLauncher', 'MissileRack', 3, 3, 1, 'RACK_A', '["RACK_A","RACK_B"]', 1, 1, 0),
 ('TEST_Fighter', 'hardpoint_missile_rack/missile_01', 'hardpoint_missile_rack', 'missile_01_attach', 'Missile', 'Missile', 2, 2, 0, 'MSL_A', NULL, 0, 0, 1),
 ('TEST_Fighter', 'hardpoint_camera_turret', NULL, 'hardpoint_Camera_turret', 'Turret', 'GunTurret', 1, 1, 1, 'GIMBAL_A', '["GIMBAL_A"]', 1, 0, 0),
 ('TEST_Fighter', 'hardpoint_camera_turret/lens', 'hardpoint_camera_turret', 'lens', 'WeaponGun', 'Gun', 1, 1, 1, '', '["GUN_B"]', 0, 0, 1),
 ('TEST_Fighter', 'hardpoint_rear_turret_tail', NULL, 'hardpoint_rear_turret_tail', 'Turret', 'MannedTurret', 1, 1, 1, 'GIMBAL_A', '["GIMBAL_A"]', 1, 0, 0),
 ('TEST_Fighter', 'hardpoint_bare_mount', NULL, 'hardpoint_bare_mount', 'Turret', 'BallTurret', 1, 1, 0, '', NULL, 1, 0, 0),
 ('TEST_Fighter', 'hardpoint_pdc_top', NULL, 'hardpoint_pdc_top', 'Turret', 'PDCTurret', 1, 1, 1, '', NULL, 0, 0, 0);
INSERT INTO ship_mount (class_name, component_type, component_subtype, size, child_ports) VALUES
 ('GIMBAL_A', 'Turret', 'GunTurret', 3, '[]'),
 ('RACK_A', 'MissileLauncher', 'MissileRack', 3,
  '[{"name":"missile_01_attach","types":[{"type":"Missile","sub_types":["Missile"]}],"min_size":2,"max_size":2,"required_port_tags":[],"uneditable":true,"default_class":"MSL_A"}]'),
 ('RACK_B', 'MissileLauncher', 'MissileRack', 3,
  '[{"name":"missile_01_attach","types":[{"type":"Missile","sub_types":["Torpedo"]}],"min_size":1,"max_size":1,"required_port_tags":[],"uneditable":false,"default_class":"MSL_B"},{"name":"missile_02_attach","types":[{"type":"Missile","sub_types":["Missile"]}],"min_size":1,"max_size":2,"required_port_tags":[],"uneditable":true,"default_class":" "}]');
)SQL");
  }
  ~ShipFixture() {
    // The place is process-wide, so the next test must not inherit one such as Area18.
    ledger::set_location_context("0", "Unknown");
    ship_options::reset_caches_for_tests();
  }
  db::Connection open() { return db.open(); }
  // The default of 1 marks the ship as already seeded, so opening its layout adds no default
  // parts; pass null or 0 for a ship that still awaits them.
  void add_ship(const std::string& geid, const std::string& cls, const db::Value& name, const db::Value& seeded = 1) {
    auto c = open();
    c.run("INSERT INTO ship (geid, ClassName, ShipName, LoadoutSeeded) VALUES (?, ?, ?, ?)", {geid, cls, name, seeded});
  }
  // A place of '[_M_O_U_N_T_]' followed by a ship name puts the unit on that ship. The storage
  // value fills both StorageID and LocationID. A fitted part needs a call to fit as well, because
  // no slot record is written here.
  void add_component(const std::string& geid, const std::string& cls, const db::Value& place, int64_t count = 1,
                     const db::Value& storage = nullptr) {
    auto c = open();
    c.run("INSERT INTO component (geid, ClassName, LocationName, Count, StorageID, LocationID) VALUES (?, ?, ?, ?, ?, ?)",
          {geid, cls, place, count, storage, storage});
  }
  // Records only which class sits in the slot, without a unit row behind it. The key is the ship
  // name, with no character id.
  void fit(const std::string& ship, const std::string& path, const std::string& cls) {
    auto c = open();
    c.run("INSERT OR REPLACE INTO ship_loadout (ship_name, hardpoint_path, class_name) VALUES (?, ?, ?)", {ship, path, cls});
  }
  // The SQL must yield a row whose first column is an integer, as COUNT(*) does.
  int64_t count(const std::string& sql, const db::Params& p = {}) {
    auto c = open();
    return c.query_one(sql, p)->at(0).integer();
  }
  // The rows of every table the loadout writes, as one text.
  std::string dump() {
    auto c = open();
    std::string out;
    // Fixed orderings make equal contents give equal text. The component query names its columns,
    // so a changed LastUpdated alone does not show.
    for (const char* q : {"SELECT * FROM ship ORDER BY ShipName",
                          "SELECT * FROM ship_loadout ORDER BY ship_name, hardpoint_path",
                          "SELECT geid, ClassName, LocationName, Count, StorageID FROM component ORDER BY rowid"})
      for (const auto& r : c.query(q)) out += r.json().dump() + "\n";
    return out;
  }
  // "Class@Place×Count" of every component row, in table order.
  std::string units() {
    auto c = open();
    std::string out;
    // Row order is part of the result, and each entry ends in a space, so expected strings need
    // the trailing one too.
    for (const auto& r : c.query("SELECT ClassName, LocationName, Count FROM component ORDER BY rowid"))
      out += r.text("ClassName") + "@" + r.text("LocationName") + "x" + r.text("Count") + " ";
    return out;
  }
};

}  // namespace hoardex::testing
