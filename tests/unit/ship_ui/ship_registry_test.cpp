/*
 * Drives the ship registry functions of ship_ui against a real database and checks what they
 * return, store and log. None of those calls takes a connection, so the tests plant and read rows
 * through connections of their own, and the two sides meet only in the current user database; the
 * database object must therefore exist before the first call. Refused operations are checked by
 * comparing a text dump of the tables taken before and after, next to the captured log line. The
 * default loadout seeder, the ship image map and the user database path are process-wide, so tests
 * set them explicitly.
 */
#include <gtest/gtest.h>

#include "core/bridge/refresh.h"
#include "core/log/log.h"
#include "unit/support/view_db.h"
#include "ui/blacklist.h"
#include "ui/ship_ui.h"

using namespace hoardex;
using hoardex::testing::PageGuard;
using hoardex::testing::ViewDb;
using json = nlohmann::json;

namespace {
// Two characters, a small ship catalogue (one class blacklisted, one with a
// debug name) and a few components.
struct Fleet {
  // Must outlive every ship_ui call in a test, since those calls find the same data without being
  // handed a connection.
  ViewDb db;
  Fleet() {
    auto c = db.open();
    // Several exact expectations below rest on these rows. Gladius has two Role tags and uneven
    // blanks, the "@" and "<= PLACEHOLDER =>" names have to vanish from search, the row with a
    // null name has to show its class, and the component names carry a colon at which the short
    // name is cut. A ship added here changes the search and manufacturer lists.
    c.exec(
        "INSERT INTO character (geid, nickname) VALUES ('1001', 'Vega'), ('1002', 'Altair');"
        "INSERT INTO master_items (ClassName, DisplayName, UI_Category, Manufacturer, Tags, VehicleClass, SubType, "
        "Description) VALUES "
        "('AEGS_Gladius', 'Gladius', 'Ship', 'Aegis Dynamics', '[Size: Small] [Role:  Light Fighter ] [Role: X]', "
        "'Fighter', 'Spaceship', 'A fighter'),"
        "('MISC_Prospector', 'Prospector', 'Ship', 'MISC', '[Role: Mining]', 'Miner', 'Spaceship', 'Digs'),"
        "('ANVL_Debug', 'Debug @ ship', 'Ship', 'Anvil', '', '', '', ''),"
        "('ANVL_Stub', '<= PLACEHOLDER =>', 'Ship', '', '', '', '', ''),"
        "('RSI_Nameless', NULL, 'Ship', NULL, NULL, NULL, NULL, NULL),"
        "('COOL_A', 'Heavy Shield: Grade A', 'Component_Shield', 'Gorgon', '', '', '', ''),"
        "('COOL_B', 'Frost:Line', 'Component_Cooler', 'Juno', '', '', '', '');");
  }
  db::Connection open() { return db.open(); }
  // Reads the first column of the first row, so it also serves for a single stored value such as
  // LoadoutSeeded. The query has to return a row, because the result is dereferenced directly.
  int64_t count(const std::string& sql) {
    auto c = open();
    return c.query_one(sql)->at(0).integer();
  }
  // The rows of every table these operations write, as one text.
  std::string dump() {
    auto c = open();
    std::string out;
    // The fixed sort orders make two dumps equal whenever the rows are equal. character and
    // master_items are left out, so a change to those would not show in a before-and-after
    // comparison.
    for (const char* q : {"SELECT * FROM ship ORDER BY ShipName", "SELECT * FROM ship_loadout ORDER BY ship_name, hardpoint_path",
                          "SELECT * FROM component ORDER BY ClassName, LocationID"})
      for (const auto& r : c.query(q)) out += r.json().dump() + "\n";
    return out;
  }
};

// Inserts directly, past the name checks of update_ship_inventory, which is how tests can plant
// blank and "[UNNAMED-n]" names. The name is a db::Value so that nullptr can be stored as a real
// null.
void add_ship(db::Connection& c, const std::string& geid, const std::string& cls, const db::Value& name,
              int seeded = 0) {
  c.run("INSERT INTO ship (geid, ClassName, ShipName, LoadoutSeeded) VALUES (?, ?, ?, ?)", {geid, cls, name, seeded});
}
}  // namespace

// The text between "[Role:" and "]" is taken and then trimmed: "[Role:  Light Fighter ]" gives
// "Light Fighter" and the later "[Role: X]" is ignored. A tag that is never closed, or one written
// in lower case, gives an empty role.
TEST(ShipRegistry, RoleIsTheFirstRoleTagTrimmed) {
  struct Case {
    std::string tags, role;
  } cases[] = {
      {"[Size: Small] [Role:  Light Fighter ] [Role: X]", "Light Fighter"},
      {"[Role:Mining]", "Mining"},
      {"[Role:][Role: Cargo]", "Cargo"},  // an empty tag is no match; the next one is
      {"[Role:   ]", ""},                 // blanks only: a match whose text trims away
      {"[Role: Open", ""},
      {"[role: lower]", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ship_ui::role_from_tags(c.tags), c.role) << c.tags;
}

TEST(ShipRegistry, MergedShipsShowCatalogueOwnerAndHideUnnamedNames) {
  Fleet f;
  {
    auto c = f.open();
    add_ship(c, "1001", "AEGS_Gladius", "Blade");
    add_ship(c, "1002", "MISC_Prospector", "[UNNAMED-2]");
    // Neither the geid nor the class has a matching row, so this ship shows that a missing owner
    // and a missing catalogue entry do not drop it from the list.
    add_ship(c, "1003", "ZZZ_NotInCatalogue", "Mystery");
    add_ship(c, "1001", "MISC_Prospector", "");
    // Only Blade gets links; the other rows keep nulls there, which the last loop relies on.
    c.run("UPDATE ship SET spviewer = 'sp', erkul = 'er', Hangar = 'YES' WHERE ShipName = 'Blade'");
  }
  json ships = ship_ui::get_merged_ships();
  // ASSERT stops the test here on a wrong count, before the indexing below could run past the end.
  ASSERT_EQ(ships.size(), 4u);
  // No catalogue row sorts first and shows its class.
  EXPECT_EQ(ships[0]["displayName"], "ZZZ_NotInCatalogue");
  EXPECT_EQ(ships[0]["citizen"], "Unknown");
  EXPECT_EQ(ships[0]["role"], "");
  EXPECT_EQ(ships[0]["manufacturer"], "");
  EXPECT_EQ(ships[0]["shipName"], "Mystery");
  const json& blade = ships[1];
  // Comparing the whole object also catches a field that is added, dropped or renamed, not just a
  // wrong value. Key order plays no part in nlohmann::json equality.
  EXPECT_EQ(blade, json({{"geid", "1001"},
                         {"className", "AEGS_Gladius"},
                         {"displayName", "Gladius"},
                         {"vehicleClass", "Fighter"},
                         {"role", "Light Fighter"},
                         {"shipName", "Blade"},
                         {"spviewer", "sp"},
                         {"erkul", "er"},
                         {"hangar", "YES"},
                         {"citizen", "Vega"},
                         {"subType", "Spaceship"},
                         {"manufacturer", "Aegis Dynamics"},
                         {"tags", "[Size: Small] [Role:  Light Fighter ] [Role: X]"}}));
  // Both rows display "Prospector", so their order relative to each other is left open and only
  // what holds for either is checked.
  for (size_t i : {2u, 3u}) {
    EXPECT_EQ(ships[i]["displayName"], "Prospector");
    EXPECT_EQ(ships[i]["shipName"], "");  // "" and "[UNNAMED-2]" both show empty
    EXPECT_EQ(ships[i]["spviewer"], "");  // null links read as empty text
  }
}

TEST(ShipRegistry, NameListsSkipUnnamedShipsAndFilterByCharacterText) {
  Fleet f;
  {
    auto c = f.open();
    // Inserted out of name order, so the sorted result cannot come from insertion order.
    add_ship(c, "1001", "AEGS_Gladius", "Zulu");
    add_ship(c, "1001", "AEGS_Gladius", "Alpha");
    add_ship(c, "1002", "MISC_Prospector", "[UNNAMED-2]");
    add_ship(c, "1002", "MISC_Prospector", "");
    add_ship(c, "1002", "MISC_Prospector", nullptr);
    add_ship(c, "1002", "MISC_Prospector", "Digger");
    // The geid is written without quotes here, while add_ship binds it as text. The lookup is
    // later given the text "1003" and has to find this row too.
    c.run("INSERT INTO ship (geid, ClassName, ShipName) VALUES (1003, 'AEGS_Gladius', 'Numeric')");
  }
  // Of seven rows four remain: the placeholder, the empty name and the null are all left out, here
  // and in the list for one character.
  EXPECT_EQ(ship_ui::get_ship_names(), json({"Alpha", "Digger", "Numeric", "Zulu"}));
  EXPECT_EQ(ship_ui::get_ship_names_for_citizen("1001"), json({"Alpha", "Zulu"}));
  EXPECT_EQ(ship_ui::get_ship_names_for_citizen("1002"), json({"Digger"}));
  EXPECT_EQ(ship_ui::get_ship_names_for_citizen("1003"), json({"Numeric"}));  // stored as a number
  EXPECT_EQ(ship_ui::get_ship_names_for_citizen("9"), json::array());
}

TEST(ShipRegistry, RegisterStoresTheRowAndRunsTheSeederInItsTransaction) {
  Fleet f;
  std::vector<std::string> seen;
  // The seeder receives the registration's own connection, so what it writes commits or rolls back
  // with the ship row. It takes class, geid, name, whereas update_ship_inventory takes geid first;
  // the check on seen pins that order.
  ship_ui::set_default_loadout_seeder([&](db::Connection& c, const std::string& cls, const std::string& geid,
                                          const std::string& name) {
    seen = {cls, geid, name};
    c.run("INSERT INTO ship_loadout (ship_name, hardpoint_path, class_name) VALUES (?, 'hardpoint_cooler', 'COOL_B')",
          {name});
  });
  log::Capture cap;
  EXPECT_TRUE(ship_ui::update_ship_inventory("1001", "AEGS_Gladius", "Blade", "sp-link", true, "erkul-link"));
  EXPECT_TRUE(cap.contains("[SYSTEM] Ship 'Blade' (AEGS_Gladius) registered for geid 1001. Hangar=YES"));
  EXPECT_EQ(seen, (std::vector<std::string>{"AEGS_Gladius", "1001", "Blade"}));
  // Leaves the hangar flag and the second link at their defaults. The flag is then stored as empty
  // text, not as "NO".
  EXPECT_TRUE(ship_ui::update_ship_inventory("1002", "MISC_Prospector", "Rock", " keep "));
  EXPECT_TRUE(cap.contains("[SYSTEM] Ship 'Rock' (MISC_Prospector) registered for geid 1002. Hangar="));
  {
    auto c = f.open();
    auto r = c.query_one("SELECT * FROM ship WHERE ShipName = 'Blade'");
    EXPECT_EQ(r->text("Hangar"), "YES");
    EXPECT_EQ(r->text("spviewer"), "sp-link");
    EXPECT_EQ(r->text("erkul"), "erkul-link");
    // The fallback of -1 keeps an absent value from passing as the expected 0.
    EXPECT_EQ(r->integer("LoadoutSeeded", -1), 0);
    auto rock = c.query_one("SELECT * FROM ship WHERE ShipName = 'Rock'");
    EXPECT_EQ(rock->text("Hangar"), "");
    EXPECT_EQ(rock->text("spviewer"), " keep ");  // stored unchanged
  }
  // Two registrations, with one row written by the seeder for each.
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM ship_loadout"), 2);

  // Refusals and failures leave the registry and the loadouts as they were.
  const std::string before = f.dump();
  // The recording seeder is still installed during these calls, so a refusal that came after
  // seeding without a rollback would show up in the dump. COOL_A does exist in master_items, but
  // as a component, which proves that the class must be listed as a ship.
  struct Case {
    std::string cls, name, log;
  } refused[] = {
      {"NOPE_Class", "Other", "[DB ERROR] ClassName 'NOPE_Class' not found in master_items as Ship."},
      {"COOL_A", "Other", "[DB ERROR] ClassName 'COOL_A' not found in master_items as Ship."},
      {"MISC_Prospector", "Blade", "[DB ERROR] Adding ship 'Blade': "},
      {"MISC_Prospector", "   ", "[DB ERROR] Adding ship '   ': "},
      {"MISC_Prospector", "[UNNAMED-7]", "[DB ERROR] Adding ship '[UNNAMED-7]': "},
  };
  for (const auto& c : refused) {
    cap.clear();
    EXPECT_FALSE(ship_ui::update_ship_inventory("1002", c.cls, c.name, "")) << c.name;
    EXPECT_TRUE(cap.any_contains(c.log)) << c.name;
  }
  // A seeder that fails undoes the whole registration.
  ship_ui::set_default_loadout_seeder([](db::Connection& c, const std::string&, const std::string&, const std::string& n) {
    // Writes before throwing, so there is a loadout row as well as a ship row to undo; throwing
    // first would leave the rollback of the seeder's own work untested.
    c.run("INSERT INTO ship_loadout (ship_name, hardpoint_path, class_name) VALUES (?, 'p', 'COOL_B')", {n});
    throw std::runtime_error("no room");
  });
  cap.clear();
  EXPECT_FALSE(ship_ui::update_ship_inventory("1002", "MISC_Prospector", "Fresh", ""));
  // The exception's text ends up in the log line, and the caller sees only a false result.
  EXPECT_TRUE(cap.contains("[DB ERROR] Adding ship 'Fresh': no room"));
  EXPECT_EQ(f.dump(), before);
  // The seeder outlives the test. Left in place, the throwing one would make registrations in
  // later tests fail.
  ship_ui::set_default_loadout_seeder(nullptr);
}

namespace {
// Ship "Old" with two mounted components (two characters), one component
// at the plain name, two hardpoint rows; stale rows under "New".
void mount_fixture(Fleet& f, int seeded = 1) {
  // Needs a fresh Fleet, because expect_moved_to counts exact rows. The stale "New" row uses the
  // same hardpoint path as one of Old's rows, so a rename that only changed names would leave two
  // entries for New's cooler.
  auto c = f.open();
  add_ship(c, "1001", "AEGS_Gladius", "Old", seeded);
  add_ship(c, "1002", "MISC_Prospector", "Taken");
  c.exec(
      "INSERT INTO component (geid, ClassName, LocationID, LocationName, Count) VALUES "
      "('1001', 'COOL_A', 'm1', '[_M_O_U_N_T_]Old', 1), ('1002', 'COOL_B', 'm2', '[_M_O_U_N_T_]Old', 2),"
      "('1001', 'COOL_B', 'plain', 'Old', 1), ('1001', 'COOL_B', 'else', '[_M_O_U_N_T_]Taken', 1);"
      "INSERT INTO ship_loadout (ship_name, hardpoint_path, class_name) VALUES "
      "('Old', 'hardpoint_cooler', 'COOL_B'), ('Old', 'hardpoint_shield', 'COOL_A'),"
      "('New', 'hardpoint_cooler', 'STALE');");
}
// Fits only the rows of mount_fixture: two mounts moved, one component still at the plain name
// "Old". The name is pasted into the SQL text, so it must not contain a quote.
void expect_moved_to(Fleet& f, const std::string& name) {
  auto c = f.open();
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM component WHERE LocationName = '[_M_O_U_N_T_]" + name + "'"), 2);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM component WHERE LocationName = '[_M_O_U_N_T_]Old'"), 0);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM component WHERE LocationName = 'Old'"), 1);  // only mounts move
  // Reads the entire ship_loadout table, so a leftover row under any name breaks the comparison,
  // not only one under the new name.
  std::string rows;
  for (const auto& r : c.query("SELECT ship_name, hardpoint_path, class_name FROM ship_loadout ORDER BY ship_name, hardpoint_path"))
    rows += r.text("ship_name") + ":" + r.text("hardpoint_path") + "=" + r.text("class_name") + " ";
  // The stale row under the new name is replaced by the ship's own.
  EXPECT_EQ(rows, name + ":hardpoint_cooler=COOL_B " + name + ":hardpoint_shield=COOL_A ");
}
}  // namespace

TEST(ShipRegistry, RenameCascadesToMountsAndLoadoutEvenOverStaleRows) {
  Fleet f;
  mount_fixture(f);
  log::Capture cap;
  // The blanks around the new name are trimmed before it is stored and logged.
  EXPECT_TRUE(ship_ui::rename_ship("Old", "  New  "));
  // The number counts component rows, not units: one of the two rows holds a Count of 2, yet the
  // log says 2 and not 3.
  EXPECT_TRUE(cap.contains("[RENAME SHIP] Cascaded rename 'Old' → 'New' across 2 component row(s)."));
  EXPECT_TRUE(cap.contains("[RENAME SHIP] 'Old' → 'New'."));
  expect_moved_to(f, "New");
  // The fixture set the flag to 1, and a rename has to carry it along with the row.
  EXPECT_EQ(f.count("SELECT LoadoutSeeded FROM ship WHERE ShipName = 'New'"), 1);

  const std::string before = f.dump();
  // A blank new name is refused silently, which the empty log text stands for. Renaming a ship to
  // its own name counts as taken here, whereas edit_ship_inventory accepts an unchanged name.
  struct Case {
    std::string from, to, log;
  } refused[] = {
      {"New", "   ", ""},
      {"New", "Taken", "[RENAME SHIP] ShipName 'Taken' already taken."},
      {"New", "New", "[RENAME SHIP] ShipName 'New' already taken."},
      {"Gone", "Fresh", "[RENAME SHIP] No ship found with ShipName 'Gone'."},
      {"New", "[UNNAMED-3]", "[RENAME SHIP] '[UNNAMED-3]' is kept for unnamed ships."},
  };
  for (const auto& c : refused) {
    cap.clear();
    EXPECT_FALSE(ship_ui::rename_ship(c.from, c.to)) << c.to;
    // An empty expected text demands that nothing at all was logged, which a search for an empty
    // string could not prove.
    if (c.log.empty())
      EXPECT_TRUE(cap.lines().empty()) << c.to;
    else
      EXPECT_TRUE(cap.contains(c.log)) << c.to;
  }
  EXPECT_EQ(f.dump(), before);
}

TEST(ShipRegistry, EditUpdatesEveryUserColumnAndCascadesANewName) {
  Fleet f;
  mount_fixture(f);
  log::Capture cap;
  // Changes owner, class, links and hangar flag in the same call as the name, so the cascade is
  // shown to work alongside a full update.
  EXPECT_TRUE(ship_ui::edit_ship_inventory("Old", "1002", "MISC_Prospector", "New", "sp2", true, "er2"));
  EXPECT_TRUE(cap.contains("[SYSTEM] Cascaded ShipName rename 'Old' → 'New' across 2 component row(s)."));
  EXPECT_TRUE(cap.contains("[SYSTEM] Ship 'Old' updated to 'New'. Hangar=YES"));
  expect_moved_to(f, "New");
  {
    auto c = f.open();
    auto r = c.query_one("SELECT * FROM ship WHERE ShipName = 'New'");
    EXPECT_EQ(r->text("geid"), "1002");
    EXPECT_EQ(r->text("ClassName"), "MISC_Prospector");
    EXPECT_EQ(r->text("spviewer"), "sp2");
    EXPECT_EQ(r->text("erkul"), "er2");
    EXPECT_EQ(r->text("Hangar"), "YES");
    EXPECT_EQ(r->integer("LoadoutSeeded"), 1);  // an update keeps it
  }
  // Same name: no cascade line; the flag clears.
  cap.clear();
  // The name stays the same, so the uniqueness check must not trip over the ship's own row.
  EXPECT_TRUE(ship_ui::edit_ship_inventory("New", "1002", "MISC_Prospector", "New", "sp3", false));
  EXPECT_FALSE(cap.any_contains("Cascaded"));
  EXPECT_TRUE(cap.contains("[SYSTEM] Ship 'New' updated to 'New'. Hangar="));

  const std::string before = f.dump();
  struct Case {
    std::string old_name, cls, new_name, log;
  } refused[] = {
      {"Nope", "AEGS_Gladius", "X", "[DB ERROR] No ship found with ShipName 'Nope' to edit."},
      {"New", "COOL_A", "X", "[DB ERROR] ClassName 'COOL_A' not found in master_items as Ship."},
      {"New", "AEGS_Gladius", "Taken", "[DB ERROR] Editing ship 'New': "},
      {"New", "AEGS_Gladius", "", "[DB ERROR] Editing ship 'New': "},
      {"New", "AEGS_Gladius", "[UNNAMED-1]", "[DB ERROR] Editing ship 'New': "},
  };
  for (const auto& c : refused) {
    cap.clear();
    // The geid and link differ from what the row now holds (1002 and "sp3"), so a partial write
    // before the refusal would change the dump.
    EXPECT_FALSE(ship_ui::edit_ship_inventory(c.old_name, "1001", c.cls, c.new_name, "")) << c.new_name;
    EXPECT_TRUE(cap.any_contains(c.log)) << c.new_name;
  }
  EXPECT_EQ(f.dump(), before);
}

TEST(ShipRegistry, AssignNamesTheFirstUnnamedShipOfThatCharacterAndClass) {
  Fleet f;
  {
    auto c = f.open();
    // The first two rows are decoys planted ahead of the right one: matching on character alone or
    // on class alone would name the wrong ship.
    add_ship(c, "1002", "AEGS_Gladius", nullptr);     // another character's
    add_ship(c, "1001", "MISC_Prospector", nullptr);  // another class
    add_ship(c, "1001", "AEGS_Gladius", nullptr);
    add_ship(c, "1001", "AEGS_Gladius", "[UNNAMED-1]");
    add_ship(c, "1001", "AEGS_Gladius", "Named");
    // Both rows hang on the placeholder name, the component through the mount prefix followed by
    // "[UNNAMED-1]", so they follow only if assigning cascades as a rename does.
    c.exec(
        "INSERT INTO component (geid, ClassName, LocationID, LocationName, Count) VALUES "
        "('1001', 'COOL_A', 'm1', '[_M_O_U_N_T_][UNNAMED-1]', 1);"
        "INSERT INTO ship_loadout (ship_name, hardpoint_path, class_name) VALUES ('[UNNAMED-1]', 'p', 'COOL_A');");
  }
  log::Capture cap;
  // A null name can be named: matched by the row, not by its value.
  EXPECT_TRUE(ship_ui::assign_ship_name("1001", "AEGS_Gladius", "First"));
  EXPECT_TRUE(cap.contains("[SYSTEM] ShipName 'First' assigned to AEGS_Gladius for geid 1001."));
  // Three null names were planted and one was assigned; the two decoys stay null.
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM ship WHERE ShipName IS NULL"), 2);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM ship WHERE ShipName = 'First' AND geid = '1001' AND ClassName = 'AEGS_Gladius'"), 1);
  // The placeholder is next; what hangs on its name follows it.
  EXPECT_TRUE(ship_ui::assign_ship_name("1001", "AEGS_Gladius", "Second"));
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM component WHERE LocationName = '[_M_O_U_N_T_]Second'"), 1);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM ship_loadout WHERE ship_name = 'Second'"), 1);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM ship_loadout WHERE ship_name = '[UNNAMED-1]'"), 0);

  const std::string before = f.dump();
  // Both matching Gladius rows are named by now, so the first case runs out of ships. The
  // Prospector of 1001 is still unnamed, so the taken, blank and reserved names are refused for
  // the name itself and not for lack of a ship.
  struct Case {
    std::string geid, cls, name, log;
  } refused[] = {
      {"1001", "AEGS_Gladius", "Third", "[DB ERROR] No unnamed 'AEGS_Gladius' ship found for GEID 1001."},
      {"1001", "MISC_Prospector", "Named", "[DB ERROR] ShipName 'Named' is already registered to another ship."},
      {"1001", "MISC_Prospector", " ", "[DB ERROR] Assigning ship name ' ': "},
      {"1001", "MISC_Prospector", "[UNNAMED-4]", "[DB ERROR] Assigning ship name '[UNNAMED-4]': "},
      {"9999", "MISC_Prospector", "Lost", "[DB ERROR] No unnamed 'MISC_Prospector' ship found for GEID 9999."},
  };
  for (const auto& c : refused) {
    cap.clear();
    EXPECT_FALSE(ship_ui::assign_ship_name(c.geid, c.cls, c.name)) << c.name;
    EXPECT_TRUE(cap.any_contains(c.log)) << c.name;
  }
  EXPECT_EQ(f.dump(), before);
}

TEST(ShipRegistry, LinksAreTrimmedAndRemoveDropsTheLoadoutButNotTheComponents) {
  Fleet f;
  mount_fixture(f);
  log::Capture cap;
  // Trims blanks and tabs from both links, unlike registration, which stored " keep " as given.
  EXPECT_TRUE(ship_ui::update_ship_links("Old", "  https://sp/x  ", "\terk "));
  EXPECT_TRUE(cap.contains("[UPDATE SHIP LINKS] Updated links for 'Old'."));
  {
    auto c = f.open();
    auto r = c.query_one("SELECT spviewer, erkul FROM ship WHERE ShipName = 'Old'");
    EXPECT_EQ(r->text("spviewer"), "https://sp/x");
    EXPECT_EQ(r->text("erkul"), "erk");
  }
  EXPECT_FALSE(ship_ui::update_ship_links("Nope", "a"));
  EXPECT_TRUE(cap.contains("[UPDATE SHIP LINKS] No ship found with ShipName 'Nope'."));

  EXPECT_TRUE(ship_ui::remove_ship("Old"));
  EXPECT_TRUE(cap.contains("[SYSTEM] Ship 'Old' removed from registry."));
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM ship WHERE ShipName = 'Old'"), 0);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM ship_loadout WHERE ship_name = 'Old'"), 0);
  // The two mounted rows keep the removed ship's location name; removal touches neither their
  // count nor their place.
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM component WHERE LocationName = '[_M_O_U_N_T_]Old'"), 2);
  EXPECT_TRUE(ship_ui::remove_ship("Taken"));  // no loadout rows: still removed
  // The row is already gone, so a second removal reports false instead of succeeding again.
  EXPECT_FALSE(ship_ui::remove_ship("Taken"));
}

TEST(ShipRegistry, ComponentsInAShipAreGroupedByClassUnderTheirShortName) {
  Fleet f;
  {
    auto c = f.open();
    // COOL_A adds up across characters and across both ways of writing the location: 2 mounted
    // plus 3 at the plain name gives 5. A Count of 0 or null is reported as 1, and the nine units
    // at "Elsewhere" stay out.
    c.exec(
        "INSERT INTO component (geid, ClassName, LocationID, LocationName, Count) VALUES "
        "('1001', 'COOL_A', 'a', '[_M_O_U_N_T_]Blade', 2), ('1002', 'COOL_A', 'b', 'Blade', 3),"
        "('1001', 'COOL_B', 'c', '[_M_O_U_N_T_]Blade', 0), ('1001', 'ZZ_Unknown', 'd', 'Blade', NULL),"
        "('1001', 'COOL_B', 'e', 'Elsewhere', 9);");
  }
  // The name is cut at the colon, so "Frost:Line" becomes "Frost"; a class missing from the
  // catalogue shows its class name. The rows come back in name order.
  EXPECT_EQ(ship_ui::get_components_for_ship("Blade"),
            json({{{"name", "Frost"}, {"qty", 1}}, {{"name", "Heavy Shield"}, {"qty", 5}}, {{"name", "ZZ_Unknown"}, {"qty", 1}}}));
  EXPECT_EQ(ship_ui::get_components_for_ship("Nothing"), json::array());
}

TEST(ShipRegistry, FilterOptionsCitizensAndSearch) {
  Fleet f;
  json opts = ship_ui::get_ship_filter_options();
  // The size is asserted first because the highest index read below is 43. The order is part of
  // the check too, and it is not alphabetical.
  ASSERT_EQ(opts["roles"].size(), 44u);
  EXPECT_EQ(opts["roles"][0], "Light");
  EXPECT_EQ(opts["roles"][3], "Starter");
  EXPECT_EQ(opts["roles"][4], "Anti-Air");
  EXPECT_EQ(opts["roles"][43], "Transporter");
  // Anvil comes from the row with the "@" name, so names hidden from search still count here.
  // Gorgon and Juno make only components and are absent.
  EXPECT_EQ(opts["manufacturers"], json({"Aegis Dynamics", "Anvil", "MISC"}));  // ships only, non-empty

  // Sorted by nickname, which puts 1002 ahead of 1001.
  EXPECT_EQ(ship_ui::get_citizens_for_dropdown(),
            json({{{"geid", "1002"}, {"nickname", "Altair"}}, {{"geid", "1001"}, {"nickname", "Vega"}}}));

  auto names = [](const json& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r["DisplayName"].get<std::string>());
    return out;
  };
  // Empty matches all; "@" and placeholder names are dropped; a class
  // without a name is found and shown by its class.
  EXPECT_EQ(names(ship_ui::search_master_ships("")), (std::vector<std::string>{"Gladius", "Prospector", "RSI_Nameless"}));
  EXPECT_EQ(names(ship_ui::search_master_ships("GLAD")), (std::vector<std::string>{"Gladius"}));
  // "p_o" matches the "Pro" in Prospector, with the underscore standing for the "r".
  EXPECT_EQ(names(ship_ui::search_master_ships("p_o")), (std::vector<std::string>{"Prospector"}));  // _ is a wildcard
  EXPECT_EQ(names(ship_ui::search_master_ships("shield")), std::vector<std::string>{});           // not a ship
  auto hit = ship_ui::search_master_ships("Prosp");
  ASSERT_EQ(hit.size(), 1u);
  EXPECT_EQ(hit[0], json({{"ClassName", "MISC_Prospector"}, {"DisplayName", "Prospector"}, {"VehicleClass", "Miner"},
                          {"Description", "Digs"}}));
  {
    // Blacklisted classes never show; at most 20 rows come back.
    auto c = f.open();
    // The display name contains "Gladius", so the search for "glad" would return this row if the
    // blacklist were not applied. The class is taken from the list itself, so the test follows
    // changes to it.
    c.run("INSERT INTO master_items (ClassName, DisplayName, UI_Category) VALUES (?, 'Gladius Banned', 'Ship')",
          {std::string(blacklist::EXACT_CLASSNAMES[0])});
    // 25 rows exceed the limit of 20. Counting from 100 keeps the numbers three digits long, so
    // sorting them as text gives the numeric order and "Bulk 100" is first.
    for (int i = 0; i < 25; ++i)
      c.run("INSERT INTO master_items (ClassName, DisplayName, UI_Category) VALUES (?, ?, 'Ship')",
            {"BULK_" + std::to_string(i), "Bulk " + std::to_string(100 + i)});
  }
  EXPECT_EQ(names(ship_ui::search_master_ships("glad")), (std::vector<std::string>{"Gladius"}));
  auto bulk = ship_ui::search_master_ships("bulk");
  ASSERT_EQ(bulk.size(), 20u);
  EXPECT_EQ(bulk[0]["DisplayName"], "Bulk 100");
}

TEST(ShipRegistry, ImageMapIsReadOnceAndBadFilesGiveAnEmptyMap) {
  hoardex::testing::TempDir dir;
  auto file = dir.path() / "build_database_shipimages.json";
  log::Capture cap;
  ship_ui::reset_ship_image_map_for_tests(file);  // missing: empty, quietly
  EXPECT_EQ(ship_ui::get_ship_image("AEGS_Gladius"), "");
  EXPECT_FALSE(cap.any_contains("_load_ship_image_map"));

  // The number under "X" is legal JSON but no file name; it reads as no image and does not spoil
  // the other entry.
  hoardex::testing::write_text(file, R"({"AEGS_Gladius": "gladius.png", "X": 3})");
  ship_ui::reset_ship_image_map_for_tests(file);
  EXPECT_EQ(ship_ui::get_ship_image("AEGS_Gladius"), "gladius.png");
  EXPECT_EQ(ship_ui::get_ship_image("X"), "");
  // Overwritten without a reset, so the old answer proves that the file is not read again.
  hoardex::testing::write_text(file, R"({"AEGS_Gladius": "changed.png"})");
  EXPECT_EQ(ship_ui::get_ship_image("AEGS_Gladius"), "gladius.png");  // kept for the process's life

  // One text does not parse at all, the other parses but is an array where an object is needed.
  // Both end in an empty map and a log line.
  for (const char* bad : {"{not json", "[\"a\"]"}) {
    hoardex::testing::write_text(file, bad);
    ship_ui::reset_ship_image_map_for_tests(file);
    // Cleared after the reset, and the error is still captured below, so the file is loaded by the
    // first lookup and not by the reset.
    cap.clear();
    EXPECT_EQ(ship_ui::get_ship_image("AEGS_Gladius"), "") << bad;
    EXPECT_TRUE(cap.any_contains("[SHIP HARDPOINT] _load_ship_image_map error: ")) << bad;
  }
}

TEST(ShipRegistry, RefreshPingPushesTriggerShipRefreshInTheLedgerBurst) {
  ViewDb db;
  PageGuard page;
  log::Capture cap;
  // Has to come before the pings, since registering is what makes the ship view respond to them.
  ship_ui::register_ship_view();
  bridge::execute_inventory_pings();
  EXPECT_TRUE(cap.contains("[UI] Received Activity Ping. Refreshing Ship Registry..."));
  // Comparing the full list also fails if the refresh is pushed twice.
  EXPECT_EQ(page->calls("triggerShipRefresh"), std::vector<std::string>{"triggerShipRefresh();"});
  // The registry's own edits push nothing.
  page->clear();
  EXPECT_FALSE(ship_ui::remove_ship("none"));
  EXPECT_TRUE(page->calls("triggerShipRefresh").empty());
}

TEST(ShipRegistry, DatabaseFailuresAnswerTheEmptyResult) {
  hoardex::testing::TempDir dir;
  // The calls below can connect, but their statements fail for lack of tables.
  db::set_user_db_path(dir.path() / "bare.db");  // no tables at all
  log::Capture cap;
  struct Case {
    // Operations that report success or failure are reduced to a JSON bool through ok(), so
    // queries and edits fit in one table.
    std::function<json()> call;
    // The shape matters as well as the emptiness: the filter options answer an object, the other
    // queries an array, and the edits false.
    json empty;
    std::string log;
  } cases[] = {
      {[] { return ship_ui::get_merged_ships(); }, json::array(), "[DB ERROR] Fetching ships: "},
      {[] { return ship_ui::get_ship_filter_options(); }, json::object(), "[DB ERROR] get_ship_filter_options: "},
      {[] { return ship_ui::search_master_ships("x"); }, json::array(), "[DB ERROR] Ship search failed: "},
      {[] { return ship_ui::get_ship_names(); }, json::array(), "[DB ERROR] Fetching ship names: "},
      {[] { return ship_ui::get_ship_names_for_citizen("7"); }, json::array(),
       "[DB ERROR] Fetching ship names for citizen '7': "},
      {[] { return json(ship_ui::update_ship_inventory("1", "C", "S", "").ok()); }, false, "[DB ERROR] Adding ship 'S': "},
      {[] { return json(ship_ui::edit_ship_inventory("S", "1", "C", "T", "").ok()); }, false, "[DB ERROR] Editing ship 'S': "},
      {[] { return json(ship_ui::assign_ship_name("1", "C", "S").ok()); }, false, "[DB ERROR] Assigning ship name 'S': "},
      {[] { return json(ship_ui::update_ship_links("S", "").ok()); }, false, "[UPDATE SHIP LINKS ERROR] "},
      {[] { return json(ship_ui::rename_ship("S", "T").ok()); }, false, "[RENAME SHIP ERROR] "},
      {[] { return json(ship_ui::remove_ship("S").ok()); }, false, "[DB ERROR] Removing ship 'S': "},
      {[] { return ship_ui::get_components_for_ship("S"); }, json::array(), "[DB ERROR] get_components_for_ship: "},
      {[] { return ship_ui::get_citizens_for_dropdown(); }, json::array(), "[DB ERROR] Failed to fetch citizens: "},
  };
  for (const auto& c : cases) {
    cap.clear();
    EXPECT_EQ(c.call(), c.empty) << c.log;
    EXPECT_TRUE(cap.any_contains(c.log)) << c.log;
  }
  // A database that cannot be opened at all.
  db::set_user_db_path(dir.path() / "no" / "such" / "folder" / "x.db");
  cap.clear();
  EXPECT_EQ(ship_ui::get_merged_ships(), json::array());
  EXPECT_TRUE(cap.any_contains("[DB ERROR] Could not connect: "));
  // The path is shared by the whole process and points below this test's temporary folder, so it
  // must not stay set for later tests.
  db::set_user_db_path({});
}
