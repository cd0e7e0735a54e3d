/*
 * Checks the component view: how stored rows are merged for display, what manual edits do to stock
 * and ship hardpoints, and how lookups and registered operations answer. Two tables are in play,
 * component for the stock and ship_loadout for the hardpoints, and taking the last mounted unit
 * off a ship has to change both. Database tests create the ViewDb, seed it, call the view and read
 * the tables back through a new connection. The location text carries state of its own, since a
 * prefix marks a unit as mounted on the ship named after it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "app/registry.h"
#include "core/bridge/refresh.h"
#include "core/log/log.h"
#include "unit/support/view_db.h"
#include "ui/component_ui.h"

using namespace hoardex;
using hoardex::testing::PageGuard;
using hoardex::testing::ViewDb;
using json = nlohmann::json;
namespace cu = hoardex::component_ui;

namespace {

// Put before a ship's name in LocationName, it means "mounted on that ship". The seed SQL spells
// the same text out, so a change here must be made there as well.
const std::string kMount = "[_M_O_U_N_T_]";

// Made-up catalogue: a cooler whose name has a colon (a low-poly copy of it
// comes first and must never be chosen), a shield, a ship, and a name with
// LIKE wildcards' neighbours.
void seed_catalogue(db::Connection& c) {
  // The display name is shown up to its colon, so "Frost: Cooler" appears as "Frost". The two
  // Frost rows differ in Description, "lp" against "cold", which reveals the one an edit has
  // copied. "BigXGun: odd" would be found by Big_Gun or Big%Gun if those characters worked as
  // wildcards. The character 1003 has no nickname, to test the list of people.
  c.exec(R"(
    INSERT INTO character (geid, nickname) VALUES ('1001', 'Alice'), ('1002', 'Bob'), ('1003', NULL);
    INSERT INTO master_items (ClassName, DisplayName, UI_Category, Type, SubType, Size, Class, Grade, Manufacturer, Description) VALUES
      ('COOL_Frost_lowpoly', 'Frost: Cooler', 'Component_Cooler', 'Cooler', 'UNDEFINED', 1, 'Civilian', 'C', 'ACOM', 'lp'),
      ('COOL_Frost', 'Frost: Cooler', 'Component_Cooler', 'Cooler', 'UNDEFINED', 1, 'Civilian', 'C', 'ACOM', 'cold'),
      ('SHLD_Wall', 'Wall', 'Component_Shield', 'Shield', 'UNDEFINED', 2, 'Military', 'A', 'Behring', ''),
      ('SHLD_Wide', 'BigXGun: odd', 'Component_Shield', 'Shield', 'UNDEFINED', 2, '', '', '', ''),
      ('SHIP_Arrow', 'Anvil Arrow', 'Ship', 'Vehicle', 'Spaceship', 0, '', '', '', '');
  )");
}

// The parts of a component row that an edit decides; box is the StorageID, empty for a row that is
// not in a container.
struct Row {
  std::string geid, place, box;
  int64_t count;
  // Gives the multiset its order. The count takes part, so rows that differ in nothing else stay
  // distinct.
  bool operator<(const Row& o) const {
    return std::tie(geid, place, box, count) < std::tie(o.geid, o.place, o.box, o.count);
  }
  // Comparing two multisets uses ==, not the order above, so both operators are needed.
  bool operator==(const Row& o) const = default;
};
// Lets a failed comparison print readable rows.
std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << "{" << r.geid << ", " << r.place << ", " << r.box << ", " << r.count << "}";
}

// A multiset, so two identical rows count as two and an edit that left a duplicate behind would be
// seen. Null text columns read as empty text, which is why a container row shows an empty place.
std::multiset<Row> rows_of(db::Connection& c, const std::string& cls) {
  std::multiset<Row> out;
  for (const auto& r : c.query("SELECT geid, LocationName, StorageID, Count FROM component WHERE ClassName = ?", {cls}))
    out.insert({r.text("geid"), r.text("LocationName"), r.text("StorageID"), r.integer("Count")});
  return out;
}

// Gives entries such as "Sky/hp_shield=SHLD_Wall". Ship and hardpoint are both included because
// the same hardpoint path occurs on two ships.
std::set<std::string> loadout_of(db::Connection& c) {
  std::set<std::string> out;
  for (const auto& r : c.query("SELECT ship_name, hardpoint_path, class_name FROM ship_loadout"))
    out.insert(r.text("ship_name") + "/" + r.text("hardpoint_path") + "=" + r.text("class_name"));
  return out;
}

}  // namespace

TEST(ComponentView, StacksRowsOfEveryKind) {
  ViewDb db;
  {
    auto c = db.open();
    seed_catalogue(c);
    // The four Frost rows cover a plain place held in two rows, a mounted unit and a container.
    // The second row has other attributes than the first, so the result shows which row supplied
    // them.
    c.exec(R"(
      INSERT INTO storage (geid, ClassName, DisplayName, StorageID, LocationName) VALUES ('1001', 'box', 'Crate', '555', 'Area18');
      INSERT INTO component (geid, ClassName, LocationID, LocationName, Count, Mounted, Hangar, StorageID, Size, Class, Grade, Type) VALUES
        ('1001', 'COOL_Frost', '100', 'Area18', 2, 0, '', NULL, 1, 'Civilian', 'C', 'Cooler'),
        ('1001', 'COOL_Frost', NULL, 'Area18', 1, 0, ' yes ', NULL, 3, 'Military', 'A', 'Other'),
        ('1002', 'COOL_Frost', NULL, '[_M_O_U_N_T_]Sky Arrow', 1, 0, '', NULL, 1, 'Civilian', 'C', 'Cooler'),
        ('1001', 'COOL_Frost', '555', NULL, 4, 0, '', '555', 1, 'Civilian', 'C', 'Cooler'),
        ('UNIVERSAL', 'SHLD_Wall', 'x', 'Lorville', 1, 0, '', NULL, NULL, NULL, NULL, NULL),
        ('', 'SHLD_Wall', 'stanton_nyx_kaboos_1', 'Somewhere', 2, 1, '', NULL, 2, 'Military', 'A', 'Shield'),
        ('987654', 'no_such_class', NULL, NULL, 5, 0, '', NULL, 1, '', '', '');
    )");
  }
  auto list = cu::get_merged_component();
  // Seven rows become three entries, one for each displayed name.
  ASSERT_EQ(list.size(), 3u);
  // Order of first appearance, not sorted.
  EXPECT_EQ(list[0]["name"], "Frost");
  EXPECT_EQ(list[1]["name"], "Wall");
  EXPECT_EQ(list[2]["name"], "no_such_class");

  const json& frost = list[0];
  // 2 + 1 + 1 + 4, over all places and citizens.
  EXPECT_EQ(frost["qty"], 8);
  // Sorted by name, unlike the breakdown, which keeps the order of the rows and so has Sky Arrow
  // before the crate.
  EXPECT_EQ(frost["locations"], "Area18, Crate Area18, Sky Arrow");
  EXPECT_EQ(frost["citizens"], "Alice, Bob");
  // One mounted line is enough to flag the whole entry; the other two lines are not mounted.
  EXPECT_EQ(frost["is_mounted"], true);
  // Set by the second row alone, whose text " yes " still counts with the blanks around it.
  EXPECT_EQ(frost["hangar"], true);
  // Attributes come from the first row, not from the catalogue.
  EXPECT_EQ(frost["size"], 1);
  EXPECT_EQ(frost["grade"], "C");
  EXPECT_EQ(frost["comp_class"], "Civilian");
  EXPECT_EQ(frost["type"], "Cooler");
  std::set<std::string> tags(frost["tags"].begin(), frost["tags"].end());
  // ACOM comes from the catalogue, since the inserted rows name no manufacturer. The other tags
  // follow the first row: SIZE 3, GRADE A and MILITARY from the second must not appear.
  EXPECT_EQ(tags, (std::set<std::string>{"ACOM", "SIZE 1", "GRADE C", "CIVILIAN", "COOLER"}));
  // Four rows give three lines, because the two at Area18 belong to the same citizen and merge
  // into a quantity of 2 + 1 = 3.
  ASSERT_EQ(frost["breakdown"].size(), 3u);
  EXPECT_EQ(frost["breakdown"][0], (json{{"location", "Area18"}, {"raw_location", "Area18"}, {"citizen", "Alice"},
                                         {"qty", 3}, {"is_mounted", false}, {"is_storage", false},
                                         {"storage_id", nullptr}, {"geid", "1001"}}));
  // The prefix is removed for display but kept in raw_location, which is the form the edits expect
  // as a place.
  EXPECT_EQ(frost["breakdown"][1], (json{{"location", "Sky Arrow"}, {"raw_location", kMount + "Sky Arrow"},
                                         {"citizen", "Bob"}, {"qty", 1}, {"is_mounted", true}, {"is_storage", false},
                                         {"storage_id", nullptr}, {"geid", "1002"}}));
  // With no location of its own, the row takes its shown place from the storage record: "Crate"
  // followed by "Area18". The raw location stays empty, so an edit has to use storage_id to reach
  // this line.
  EXPECT_EQ(frost["breakdown"][2], (json{{"location", "Crate Area18"}, {"raw_location", ""}, {"citizen", "Alice"},
                                         {"qty", 4}, {"is_mounted", false}, {"is_storage", true},
                                         {"storage_id", "555"}, {"geid", "1001"}}));

  const json& wall = list[1];
  // The owner "UNIVERSAL" and the empty owner read the same, so the name appears once.
  EXPECT_EQ(wall["citizens"], "Universal");
  EXPECT_EQ(wall["size"], 0);  // the first row's null size
  // The second row's LocationID decides its place here, ahead of the stored name "Somewhere".
  EXPECT_EQ(wall["locations"], "Lorville, QV Logistics Station");
  EXPECT_EQ(wall["breakdown"][0]["geid"], "UNIVERSAL");
  // An empty geid becomes null, while "UNIVERSAL" in the line before is passed on as stored.
  EXPECT_EQ(wall["breakdown"][1]["geid"], nullptr);
  EXPECT_EQ(wall["breakdown"][1]["is_mounted"], true);  // by its Mounted column

  const json& lost = list[2];
  // A geid without a character is shown by its last four digits, so 987654 becomes 7654.
  EXPECT_EQ(lost["citizens"], "Citizen (7654)");
  EXPECT_EQ(lost["locations"], "Unknown");

  // The text form is the same document.
  EXPECT_EQ(json::parse(cu::get_merged_component_text()), list);
}

namespace {

// One manual edit: rows before, the call, its answer, and what is left.
struct EditCase {
  // Printed through SCOPED_TRACE, so a failure names its case.
  const char* what;
  std::string setup;  // SQL run after the catalogue
  std::function<util::Result<void>()> call;
  bool ok;
  std::multiset<Row> frost;           // COOL_Frost rows afterwards
  // Left empty when the edit must not touch the hardpoints; the test then compares with the state
  // it read before the call.
  std::set<std::string> loadout = {};  // ship_loadout afterwards
};

// Sky has two Frost hardpoints and one shield, and Other has a Frost at the same path. A clearing
// that ignored the ship or the class would remove too much and be caught.
const char* kLoadout =
    "INSERT INTO ship_loadout (ship_name, hardpoint_path, class_name) VALUES "
    "('Sky', 'hp_cooler_1', 'COOL_Frost'), ('Sky', 'hp_cooler_2', 'COOL_Frost'), ('Sky', 'hp_shield', 'SHLD_Wall'), "
    "('Other', 'hp_cooler_1', 'COOL_Frost');";

// All four entries, for the cases where clearing the hardpoints would be wrong.
std::set<std::string> kFullLoadout = {"Other/hp_cooler_1=COOL_Frost", "Sky/hp_cooler_1=COOL_Frost",
                                      "Sky/hp_cooler_2=COOL_Frost", "Sky/hp_shield=SHLD_Wall"};
// What is left once Sky loses its last Frost: both its Frost entries go, its shield and the other
// ship's entry stay.
std::set<std::string> kSkyCleared = {"Other/hp_cooler_1=COOL_Frost", "Sky/hp_shield=SHLD_Wall"};

// Built from kMount, so it has to be defined after it.
const std::string kSky = kMount + "Sky";

// Covers additions, removals, moves and deletions at the three kinds of place: a named location, a
// ship and a container. The place is passed as text and a container by a storage id after the
// amount, with the place left empty. Numbers are accepted for ids and stored as text, so 556
// becomes "556".
std::vector<EditCase> edit_cases() {
  // Rows for the same citizen and place are treated as one stock and written back as one row: 3 +
  // 2 held and 1 added gives a single row of 6. Removing 4 of 5 leaves 1, and removing 9 of 5
  // deletes both rows but not those of Bob or of Lorville. A move of 4 from 3 is refused instead.
  // Hardpoints go when the last mounted unit leaves the ship, so taking one of two keeps them, and
  // moving a unit onto a ship adds none.
  return {
      {"add at a new place inserts a plain row", "",
       [] { return cu::edit_component_add("Frost", "1001", "Area18", 3); }, true, {{"1001", "Area18", "", 3}}},
      {"the full catalogue name resolves the same class", "",
       [] { return cu::edit_component_add("Frost: Cooler", "1001", "Area18", 1); }, true, {{"1001", "Area18", "", 1}}},
      {"a numeric geid is taken as text",
       "INSERT INTO component (geid, ClassName, LocationName, Count) VALUES ('1001', 'COOL_Frost', 'Area18', 1);",
       [] { return cu::edit_component_add("Frost", 1001, "Area18", 1); }, true, {{"1001", "Area18", "", 2}}},
      {"a manual and a ledger row at one place are summed and collapsed",
       "INSERT INTO component (geid, ClassName, LocationID, LocationName, Count) VALUES "
       "('1001', 'COOL_Frost', NULL, 'Area18', 3), ('1001', 'COOL_Frost', '100', 'Area18', 2), "
       "('1001', 'COOL_Frost', '200', 'Lorville', 7);",
       [] { return cu::edit_component_add("Frost", "1001", "Area18", 1); }, true,
       {{"1001", "Area18", "", 6}, {"1001", "Lorville", "", 7}}},
      {"a removal from two rows takes from their sum",
       "INSERT INTO component (geid, ClassName, LocationID, LocationName, Count) VALUES "
       "('1001', 'COOL_Frost', NULL, 'Area18', 3), ('1001', 'COOL_Frost', '100', 'Area18', 2);",
       [] { return cu::edit_component_delete("Frost", "1001", "Area18", 4); }, true, {{"1001", "Area18", "", 1}}},
      {"a removal past zero removes exactly the rows of that place",
       "INSERT INTO component (geid, ClassName, LocationID, LocationName, Count) VALUES "
       "('1001', 'COOL_Frost', NULL, 'Area18', 3), ('1001', 'COOL_Frost', '100', 'Area18', 2), "
       "('1002', 'COOL_Frost', '101', 'Area18', 1), ('1001', 'COOL_Frost', '200', 'Lorville', 7);",
       [] { return cu::edit_component_delete("Frost", "1001", "Area18", 9); }, true,
       {{"1002", "Area18", "", 1}, {"1001", "Lorville", "", 7}}},
      {"a removal where nothing is held refuses", "",
       [] { return cu::edit_component_delete("Frost", "1001", "Area18", 1); }, false, {}},
      {"the last mounted unit removed clears that ship's hardpoints of the class",
       (std::string(kLoadout) + "INSERT INTO component (geid, ClassName, LocationName, Count) VALUES "
                                "('1001', 'COOL_Frost', '[_M_O_U_N_T_]Sky', 1);"),
       [] { return cu::edit_component_delete("Frost", "1001", kSky, 1); }, true, {}, kSkyCleared},
      {"one of two mounted units removed leaves the hardpoints",
       (std::string(kLoadout) + "INSERT INTO component (geid, ClassName, LocationName, Count) VALUES "
                                "('1001', 'COOL_Frost', '[_M_O_U_N_T_]Sky', 2);"),
       [] { return cu::edit_component_delete("Frost", "1001", kSky, 1); }, true, {{"1001", kSky, "", 1}},
       kFullLoadout},
      {"an addition at a mount location inserts a row there", "",
       [] { return cu::edit_component_add("Frost", "1001", kSky, 1); }, true, {{"1001", kSky, "", 1}}},
      {"a container row is found by its storage id",
       "INSERT INTO component (geid, ClassName, LocationID, LocationName, Count, StorageID) VALUES "
       "('1001', 'COOL_Frost', '555', NULL, 2, '555');",
       [] { return cu::edit_component_add("Frost", "1001", "", 3, "555"); }, true, {{"1001", "", "555", 5}}},
      {"a new container row", "", [] { return cu::edit_component_add("Frost", "1001", "", 3, 556); }, true,
       {{"1001", "", "556", 3}}},
      {"a removal from a container that holds none refuses", "",
       [] { return cu::edit_component_delete("Frost", "1001", "", 1, "555"); }, false, {}},
      {"the four-argument full update adds", "",
       [] { return cu::update_component_inventory_full("Frost", 2, "1001", "Area18"); }, true,
       {{"1001", "Area18", "", 2}}},
      {"the full update removes with a negative delta",
       "INSERT INTO component (geid, ClassName, LocationName, Count) VALUES ('1001', 'COOL_Frost', 'Area18', 5);",
       [] { return cu::update_component_inventory_full("Frost", -2, "1001", "Area18"); }, true,
       {{"1001", "Area18", "", 3}}},
      {"move part of a stock",
       "INSERT INTO component (geid, ClassName, LocationName, Count) VALUES ('1001', 'COOL_Frost', 'Area18', 3), "
       "('1001', 'COOL_Frost', 'Lorville', 1);",
       [] { return cu::edit_component_move_location("Frost", "1001", "Area18", "Lorville", 2); }, true,
       {{"1001", "Area18", "", 1}, {"1001", "Lorville", "", 3}}},
      {"move more than held refuses",
       "INSERT INTO component (geid, ClassName, LocationName, Count) VALUES ('1001', 'COOL_Frost', 'Area18', 3);",
       [] { return cu::edit_component_move_location("Frost", "1001", "Area18", "Lorville", 4); }, false,
       {{"1001", "Area18", "", 3}}},
      {"move onto a ship writes no hardpoint",
       "INSERT INTO component (geid, ClassName, LocationName, Count) VALUES ('1001', 'COOL_Frost', 'Area18', 3);",
       [] { return cu::edit_component_move_ship("Frost", "1001", "Area18", "Nova", 1); }, true,
       {{"1001", "Area18", "", 2}, {"1001", kMount + "Nova", "", 1}}},
      {"move the last mounted unit off the ship clears its hardpoints",
       (std::string(kLoadout) + "INSERT INTO component (geid, ClassName, LocationName, Count) VALUES "
                                "('1001', 'COOL_Frost', '[_M_O_U_N_T_]Sky', 1);"),
       [] { return cu::edit_component_move_location("Frost", "1001", kSky, "Area18", 1); }, true,
       {{"1001", "Area18", "", 1}}, kSkyCleared},
      {"move out of a container to a place",
       "INSERT INTO component (geid, ClassName, LocationID, LocationName, Count, StorageID) VALUES "
       "('1001', 'COOL_Frost', '555', NULL, 2, '555');",
       [] { return cu::edit_component_move_location("Frost", "1001", "", "Area18", 2, "555"); }, true,
       {{"1001", "Area18", "", 2}}},
      {"move onto the same ship refuses and keeps the hardpoints",
       (std::string(kLoadout) + "INSERT INTO component (geid, ClassName, LocationName, Count) VALUES "
                                "('1001', 'COOL_Frost', '[_M_O_U_N_T_]Sky', 1);"),
       [] { return cu::edit_component_move_ship("Frost", "1001", kSky, "Sky", 1); }, false, {{"1001", kSky, "", 1}},
       kFullLoadout},
      {"an unnamed ship's placeholder is no mount target",
       "INSERT INTO component (geid, ClassName, LocationName, Count) VALUES ('1001', 'COOL_Frost', 'Area18', 1);",
       [] { return cu::edit_component_move_ship("Frost", "1001", "Area18", "[UNNAMED-1]", 1); }, false,
       {{"1001", "Area18", "", 1}}},
      {"delete a line by citizen and place",
       (std::string(kLoadout) + "INSERT INTO component (geid, ClassName, LocationID, LocationName, Count) VALUES "
                                "('1001', 'COOL_Frost', NULL, '[_M_O_U_N_T_]Sky', 1), "
                                "('1001', 'COOL_Frost', 'x', '[_M_O_U_N_T_]Sky', 1), "
                                "('1002', 'COOL_Frost', NULL, '[_M_O_U_N_T_]Other', 1);"),
       [] { return cu::delete_component_row("Frost", "Alice", kSky); }, true, {{"1002", kMount + "Other", "", 1}},
       kSkyCleared},
      {"delete for an unknown citizen refuses",
       "INSERT INTO component (geid, ClassName, LocationName, Count) VALUES ('1001', 'COOL_Frost', 'Area18', 1);",
       [] { return cu::delete_component_row("Frost", "Carol", "Area18"); }, false, {{"1001", "Area18", "", 1}}},
      {"delete where nothing matches refuses",
       "INSERT INTO component (geid, ClassName, LocationName, Count) VALUES ('1001', 'COOL_Frost', 'Area18', 1);",
       [] { return cu::delete_component_row("Frost", "Alice", "Lorville"); }, false, {{"1001", "Area18", "", 1}}},
  };
}

}  // namespace

// Gives each case its own database and page, then checks four things after the call: the answer,
// the stock, the hardpoints and the number of pushes.
TEST(ComponentView, EditOutcomes) {
  for (const auto& e : edit_cases()) {
    SCOPED_TRACE(e.what);
    ViewDb db;
    PageGuard page;
    {
      auto c = db.open();
      seed_catalogue(c);
      // Runs after the catalogue and may be empty, which leaves the case with no stock.
      c.exec(e.setup);
    }
    std::set<std::string> before;
    {
      auto c = db.open();
      // Read before the call, because this is the expected state for the cases that name no
      // loadout.
      before = loadout_of(c);
    }
    EXPECT_EQ(e.call().ok(), e.ok);
    auto c = db.open();
    EXPECT_EQ(rows_of(c, "COOL_Frost"), e.frost);
    // The low-poly copy has the same display name and comes first in the catalogue, so a lookup
    // that did not exclude it would write its rows here.
    EXPECT_TRUE(rows_of(c, "COOL_Frost_lowpoly").empty());
    // An empty expectation means "unchanged", not "no entries left".
    EXPECT_EQ(loadout_of(c), e.loadout.empty() ? before : e.loadout);
    // A success pushes the refreshed table once; a refusal pushes nothing.
    EXPECT_EQ(page->calls("receiveComponentData").size(), e.ok ? 1u : 0u);
  }
}

// A manual add receives just a name, a citizen, a place and an amount, so the remaining columns
// have to be filled from the catalogue or with fixed values.
TEST(ComponentView, NewRowsCarryTheCatalogueAttributes) {
  ViewDb db;
  PageGuard page;
  {
    auto c = db.open();
    seed_catalogue(c);
  }
  ASSERT_TRUE(cu::edit_component_add("Frost", "1001", "Area18", 1));
  auto c = db.open();
  auto r = c.query_one("SELECT * FROM component");
  // The row is dereferenced below, so the test must end here if nothing was inserted.
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text("ClassName"), "COOL_Frost");
  // "cold" belongs to COOL_Frost; the low-poly copy would have given "lp".
  EXPECT_EQ(r->text("Description"), "cold");
  EXPECT_EQ(r->text("Class"), "Civilian");
  EXPECT_EQ(r->integer("Size"), 1);
  // A plain place is not a mount, so the flag is 0.
  EXPECT_EQ(r->integer("Mounted"), 0);
  EXPECT_EQ(r->text("Hangar"), "");
  // Null because a manual edit knows the name of the place but not its id.
  EXPECT_TRUE(r->is_null("LocationID"));
  // Null, not empty text: r.text() reads both as "", so this has to be asked separately.
  EXPECT_TRUE(r->is_null("StorageID"));
  EXPECT_EQ(r->text("LastUpdated").size(), 19u);  // YYYY-MM-DD HH:MM:SS
}

// Makes the refused calls one after another on the same 5 units and compares the tables once at
// the end, which shows that none of them wrote.
TEST(ComponentView, BadInputIsRefusedWithALogLineAndWritesNothing) {
  ViewDb db;
  PageGuard page;
  {
    auto c = db.open();
    seed_catalogue(c);
    c.exec("INSERT INTO component (geid, ClassName, LocationName, Count) VALUES ('1001', 'COOL_Frost', 'Area18', 5);");
  }
  using util::Code;
  // Some rows guard against near misses. "Frostbite" begins with "Frost", so a match on the start
  // of the name alone would be wrong. The delta of -9,000,000,000 does not fit in 32 bits and has
  // to be judged before it is narrowed. A true must not pass as the amount 1. Moving 6 of 5 is a
  // conflict and not a bad argument, because the amount is valid in itself.
  const std::vector<std::tuple<const char*, Code, std::function<util::Result<void>()>>> calls = {
      {"a fraction", Code::bad_argument, [] { return cu::edit_component_add("Frost", "1001", "Area18", 1.5); }},
      {"a negative amount", Code::bad_argument, [] { return cu::edit_component_delete("Frost", "1001", "Area18", -2); }},
      {"zero", Code::bad_argument, [] { return cu::edit_component_add("Frost", "1001", "Area18", 0); }},
      {"a huge amount", Code::bad_argument, [] { return cu::edit_component_add("Frost", "1001", "Area18", 2'000'000); }},
      {"a huge delta", Code::bad_argument,
       [] { return cu::update_component_inventory_full("Frost", -9'000'000'000LL, "1001", "Area18"); }},
      {"a text amount", Code::bad_argument, [] { return cu::edit_component_add("Frost", "1001", "Area18", "many"); }},
      {"a flag as amount", Code::bad_argument,
       [] { return cu::edit_component_move_location("Frost", "1001", "Area18", "X", true); }},
      {"an unknown name", Code::not_found, [] { return cu::edit_component_add("Frostbite", "1001", "Area18", 1); }},
      {"a wildcard in the name", Code::not_found, [] { return cu::edit_component_add("Big%Gun", "1001", "Area18", 1); }},
      {"an underscore in the name", Code::not_found,
       [] { return cu::edit_component_add("Big_Gun", "1001", "Area18", 1); }},
      {"more than held", Code::conflict, [] { return cu::edit_component_move_location("Frost", "1001", "Area18", "X", 6); }},
      {"nothing held there", Code::conflict, [] { return cu::edit_component_delete("Frost", "1001", "Lorville", 1); }},
      {"a placeholder ship", Code::bad_argument,
       [] { return cu::edit_component_move_ship("Frost", "1001", "Area18", "[UNNAMED-2]", 1); }},
      {"an unknown citizen", Code::not_found, [] { return cu::delete_component_row("Frost", "Nobody", "Area18"); }},
  };
  for (const auto& [what, code, call] : calls) {
    SCOPED_TRACE(what);
    // Has to live inside the loop; shared between calls, it would hold lines from earlier
    // refusals.
    log::Capture cap;
    std::optional<util::Result<void>> r;
    // The refusal must come back as a result. An exception would be reported here, and the
    // optional would stay empty.
    EXPECT_NO_THROW(r.emplace(call()));
    // Guards the error() reads below, both against an empty optional and against a call that
    // succeeded.
    ASSERT_TRUE(r && !r->ok());
    // The page is told why, in words it can show.
    EXPECT_EQ(r->error().code, code);
    EXPECT_FALSE(r->error().message.empty());
    EXPECT_FALSE(cap.lines().empty());
  }
  auto c = db.open();
  EXPECT_EQ(rows_of(c, "COOL_Frost"), (std::multiset<Row>{{"1001", "Area18", "", 5}}));
  // Counts rows of all classes, which the line above does not, so a row written for another
  // component would show.
  EXPECT_EQ(c.query_one("SELECT COUNT(*) AS n FROM component")->integer("n"), 1);
  EXPECT_TRUE(page->calls("receiveComponentData").empty());
}

// The calls share one database and depend on their order, as the last message needs the row that
// an earlier delete removed.
TEST(ComponentView, EditLogLines) {
  ViewDb db;
  PageGuard page;
  {
    auto c = db.open();
    seed_catalogue(c);
  }
  log::Capture cap;
  ASSERT_TRUE(cu::edit_component_add("Frost", "1001", "Area18", 1));
  EXPECT_TRUE(cap.contains("[SYSTEM] DB Updated for Frost. Pulsing UI..."));
  // The refresh is logged as part of the edit, with no separate ping from the test.
  EXPECT_TRUE(cap.contains("[UI] Received Activity Ping. Refreshing Component..."));
  // An empty place with a storage id addresses a container, and the log line then names the
  // storage in place of the plain form above.
  ASSERT_TRUE(cu::edit_component_add("Frost", "1001", "", 1, "555"));
  EXPECT_TRUE(cap.contains("[SYSTEM] Component DB updated for Frost @ storage 555. Pulsing UI..."));
  // Removes the Area18 row and not the container row, which has another place.
  ASSERT_TRUE(cu::delete_component_row("Frost", "Alice", "Area18"));
  EXPECT_TRUE(cap.contains("[DELETE COMPONENT] Removed 'Frost' for 'Alice' @ 'Area18'."));
  EXPECT_FALSE(cu::delete_component_row("Frost", "Nobody", "Area18"));
  EXPECT_TRUE(cap.contains("[DELETE COMPONENT] Citizen 'Nobody' not found."));
  // Repeats the successful delete. The citizen is still known, so the refusal now comes from the
  // missing row and is worded differently from the one before.
  EXPECT_FALSE(cu::delete_component_row("Frost", "Alice", "Area18"));
  EXPECT_TRUE(cap.contains("[DELETE COMPONENT] No matching row found for 'Frost' / 'Alice' / 'Area18'."));
}

TEST(ComponentView, Lookups) {
  ViewDb db;
  {
    auto c = db.open();
    seed_catalogue(c);
    // Adds entries that the lookups have to leave out: a catalogue key, a placeholder name, a
    // weapon from another category, a blank location and ships with no usable name. COOL_Frost_Two
    // repeats a display name to test that names are listed once.
    c.exec(R"(
      INSERT INTO master_items (ClassName, DisplayName, UI_Category) VALUES
        ('COOL_Frost_Two', 'Frost: Cooler', 'Component_Cooler'),
        ('COOL_Key', '@item_Cooler', 'Component_Cooler'),
        ('COOL_Place', 'placeholder cooler', 'Component_Cooler'),
        ('FPS_Frost', 'Frost Knife', 'FPS_Weapon');
      INSERT INTO location (location_key, location_name) VALUES ('a', 'Area18'), ('b', 'Area 51%'), ('c', '');
      INSERT INTO ship (geid, ClassName, ShipName) VALUES
        ('1001', 'SHIP_Arrow', 'Zed'), ('1001', 'SHIP_Gone', 'Alpha'), ('1001', 'SHIP_Arrow', '[UNNAMED-1]'),
        ('1001', 'SHIP_Arrow', ''), ('1002', 'SHIP_Arrow', 'Bobs');
      INSERT INTO component (geid, ClassName, LocationID, LocationName, Count, StorageID) VALUES
        ('1001', 'COOL_Frost', '1', 'Area18', 2, NULL),
        ('1001', 'COOL_Frost', NULL, 'Area18', 3, NULL),
        ('1002', 'COOL_Frost', NULL, '[_M_O_U_N_T_]Bobs', 1, NULL),
        (NULL, 'COOL_Frost', '555', NULL, 4, '555');
    )");
  }
  // Ship and FPS_Weapon are not component categories, and the several coolers yield their category
  // once.
  EXPECT_EQ(cu::get_component_categories(), (json{"Component_Cooler", "Component_Shield"}));
  // Distinct catalogue names, full (not cut), no keys or placeholders.
  EXPECT_EQ(cu::search_master_components("fro"), (json{"Frost: Cooler"}));
  // An empty text lists all names that qualify, here three, in order.
  EXPECT_EQ(cu::search_master_components(""), (json{"BigXGun: odd", "Frost: Cooler", "Wall"}));
  // The percent sign in the search text has to be found as an ordinary character.
  EXPECT_EQ(cu::search_locations("51%"), (json{"Area 51%"}));
  // A space sorts before a digit, which puts "Area 51%" ahead of "Area18". The blank location name
  // is left out.
  EXPECT_EQ(cu::search_locations("a"), (json{"Area 51%", "Area18"}));

  // Both rows of the place count.
  EXPECT_EQ(cu::get_component_count_at_location("Frost", "1001", "Area18"), 5);
  EXPECT_EQ(cu::get_component_count_at_location("Frost", "1001", "Lorville"), 0);
  // An unknown name counts as 0 and is not an error, so the page cannot tell it from an empty
  // stock by this number.
  EXPECT_EQ(cu::get_component_count_at_location("Nope", "1001", "Area18"), 0);

  // Mounted rows are not a stock to take from; a null geid reads as empty text.
  auto stocks = cu::get_component_storage_locations("Frost");
  // Four rows were inserted and the mounted one is left out. The two at Area18 stay separate here,
  // whereas the count above adds them to 5.
  ASSERT_EQ(stocks.size(), 3u);
  EXPECT_EQ(stocks[0], (json{{"location", "Unknown"}, {"qty", 4}, {"geid", ""}, {"citizen", "Unknown"}}));
  EXPECT_EQ(stocks[1]["location"], "Area18");
  EXPECT_EQ(stocks[1]["citizen"], "Alice");
  EXPECT_EQ(cu::get_component_storage_locations("Nope"), json::array());

  // Named ships only, ordered; no catalogue row gives a null display name.
  EXPECT_EQ(cu::get_ships_for_citizen("1001"),
            (json{{{"ship_name", "Alpha"}, {"display_name", nullptr}},
                  {{"ship_name", "Zed"}, {"display_name", "Anvil Arrow"}}}));
  // The geid may also arrive as a number and must find the same ship as its text form.
  EXPECT_EQ(cu::get_ships_for_citizen(1002), (json{{{"ship_name", "Bobs"}, {"display_name", "Anvil Arrow"}}}));

  auto people = cu::get_characters();
  ASSERT_EQ(people.size(), 3u);
  // The character without a nickname is kept and listed first, with JSON null for the page to
  // handle.
  EXPECT_EQ(people[0]["nickname"], nullptr);
  EXPECT_EQ(people[1], (json{{"geid", "1001"}, {"nickname", "Alice"}}));
}

TEST(ComponentView, RegisteredOperationsAndPing) {
  // Argument counts and defaults as the page calls them.
  const std::vector<std::tuple<const char*, size_t, size_t>> ops = {
      {"get_merged_component", 0, 0},        {"get_component_categories", 0, 0},
      {"search_master_components", 1, 0},    {"search_locations", 1, 0},
      {"get_component_count_at_location", 3, 0}, {"get_component_storage_locations", 1, 0},
      {"get_characters", 0, 0},              {"get_ships_for_citizen", 1, 0},
      {"update_component_inventory_full", 4, 1}, {"edit_component_add", 4, 1},
      {"edit_component_delete", 4, 1},       {"edit_component_move_location", 5, 1},
      {"edit_component_move_ship", 5, 1},    {"delete_component_row", 3, 1},
      {"get_component_tags", 0, 0},          {"get_component_filter_options", 0, 0},
  };
  for (const auto& [name, required, defaults] : ops) {
    const auto* op = app::find_operation(name);
    // An ASSERT, because op is dereferenced in the next two lines.
    ASSERT_NE(op, nullptr) << name;
    EXPECT_EQ(op->required, required) << name;
    // The single default is the storage id, or for the delete its fourth argument. Without it, the
    // page would have to send that argument on each call.
    EXPECT_EQ(op->defaults.size(), defaults) << name;
  }

  ViewDb db;
  PageGuard page;
  {
    auto c = db.open();
    seed_catalogue(c);
    c.exec("INSERT INTO component (geid, ClassName, LocationName, Count) VALUES ('1001', 'COOL_Frost', 'Area18', 1);");
  }
  auto res = app::call_operation("get_merged_component", json::array());
  ASSERT_EQ(res.status, 200);
  // The answer of an operation is wrapped, so the list sits under "result".
  EXPECT_EQ(res.parsed_body()["result"][0]["name"], "Frost");
  // A text amount is turned away with status 400, unlike a refusal by the edit itself, which is
  // reported in the result.
  EXPECT_EQ(app::call_operation("edit_component_add", json{"Frost", "1001", "Area18", "x"}).status, 400);

  cu::register_component_view();
  // Forgets what was recorded so far, so that the single push expected below can come from the
  // ping alone.
  page->clear();
  bridge::execute_inventory_pings();
  auto pushed = page->calls("receiveComponentData");
  ASSERT_EQ(pushed.size(), 1u);
  // Searched as compact JSON with plain quotes, so the push must carry the document without added
  // spaces or a second layer of escaping.
  EXPECT_NE(pushed[0].find("\"name\":\"Frost\""), std::string::npos);
}
