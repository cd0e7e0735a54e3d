/*
 * Exercises the blueprint view's backend end to end: each test on stored data fills a fixture
 * database, calls a blueprints_ui function and compares the JSON it returns, the rows left behind
 * and the captured log lines. Reading the library is not a pure read, since get_blueprints may
 * first move ownership rows to another geid, so several tests look at the table after the call.
 * Adding and removing go one step further and push the refreshed library to the page as a script.
 * The catalogue rows come from the fixture's constructor, while characters and ownership are set
 * per test because their number changes the outcome.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/bridge/refresh.h"
#include "core/log/log.h"
#include "unit/support/fake_window.h"
#include "unit/support/ledger_fixture.h"
#include "ui/blueprints_ui.h"

using namespace hoardex;
using nlohmann::json;

namespace {

// Seeds two similar names, an unrelated one, and two entries that a search must hide: a
// placeholder and a name starting with "@".
struct Library : hoardex::testing::LedgerDb {
  Library() {
    bp("BP_CRAFT_rifle_a", "Karna Rifle", "BP_Weapons_Rifle");
    bp("BP_CRAFT_rifle_b", "Karna Rifle Tint", "BP_Weapons_Rifle");
    bp("BP_CRAFT_cannon", "Omnisky III Cannon", "BP_Veh_Weapons_Laser");
    bp("BP_CRAFT_placeholder", "<= PLACEHOLDER =>", "BP_Weapons_Rifle");
    bp("BP_CRAFT_key", "@item_name_karna", "BP_Weapons_Rifle");
    // An ordinary item of the same name is not a blueprint.
    item("rifle_karna_real", "FPS_Weapon", "Karna Rifle Real");
  }
  // Type, Tags and Description are the same for each row, so tests that compare a whole library
  // entry can rely on these literals.
  void bp(const std::string& cls, const std::string& name, const std::string& cat) {
    exec("INSERT INTO master_items (ClassName, DisplayName, UI_Category, Type, Tags, Description) "
         "VALUES (?, ?, ?, 'WeaponPersonal', 'tag1', 'desc||BP||1m')",
         {cls, name, cat});
  }
  // Adds neither a character nor a catalogue row, which lets tests own blueprints under a geid no
  // character has, or of a class the catalogue lacks.
  void owns(const std::string& geid, const std::string& cls) {
    exec("INSERT INTO blueprint (geid, ClassName) VALUES (?, ?)", {geid, cls});
  }
  // Reads the table directly rather than through the code under test. Being a set, the result
  // hides row order and repeated rows.
  std::set<std::string> owned(const std::string& geid) {
    std::set<std::string> out;
    for (const auto& r : open().query("SELECT ClassName FROM blueprint WHERE geid = ?", {geid}))
      out.insert(r.text("ClassName"));
    return out;
  }
};

// Lets tests pick an entry without relying on the library's order. The pointer refers into lib, so
// lib must outlive it, and a missing class gives null, which callers assert on before
// dereferencing.
const json* find_class(const json& lib, const std::string& cls) {
  for (const auto& r : lib)
    if (r["class_name"] == cls) return &r;
  return nullptr;
}

}  // namespace

// The label drops a leading "BP_", turns underscores into blanks and then widens "Veh ". So
// "BP_Veh_Weapons_Ballistic" goes through "Veh Weapons Ballistic", whereas in "BP_Vehicle_Cooler"
// an "i" follows "Veh" and nothing is widened.
TEST(BlueprintsUi, CategoryLabels) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"BP_Veh_Weapons_Ballistic", "Vehicle Weapons Ballistic"},
      {"BP_Weapons_SMG", "Weapons SMG"},
      {"BP_Veh", "Veh"},  // only "Veh " with its blank becomes "Vehicle "
      {"BP_Vehicle_Cooler", "Vehicle Cooler"},
      {"Veh_Cooler", "Vehicle Cooler"},
      {"BP_", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(blueprints_ui::category_label(c.in), c.out) << c.in;
}

TEST(BlueprintsUi, CategoryListAndFilterAgree) {
  // Compared as a vector, so order counts: the five broad labels come first, then the specific
  // ones sorted without regard to case, which is why "Weapons Shotgun" precedes "Weapons SMG".
  const std::vector<std::string> want = {
      "Ammo", "Armour", "Vehicle", "Vehicle Weapon", "Weapons", "Ammo Ballistic", "Ammo Electron", "Ammo Laser",
      "Ammo Plasma", "Ammo Shotgun", "Armour Combat", "Armour Cosmonaut", "Armour Engineer", "Armour Environment",
      "Armour Explorer", "Armour Flightsuit", "Armour Hunter", "Armour Medic", "Armour Miner", "Armour Racer",
      "Armour Radiation", "Armour Salvager", "Armour Stealth", "Armour Undersuit", "Mission", "Vehicle Cooler",
      "Vehicle Mining", "Vehicle Power", "Vehicle QD", "Vehicle Radar", "Vehicle Salvage", "Vehicle Shield",
      "Vehicle Tractor", "Vehicle Weapons Ballistic", "Vehicle Weapons Distortion", "Vehicle Weapons Laser",
      "Vehicle Weapons Neutron", "Vehicle Weapons Tachyon", "Weapons LMG", "Weapons Pistol", "Weapons Rifle",
      "Weapons Shotgun", "Weapons SMG", "Weapons Sniper"};
  EXPECT_EQ(blueprints_ui::get_blueprint_categories(), json(want));

  auto f = blueprints_ui::get_blueprint_filter_options();
  ASSERT_EQ(f.size(), 1u);
  const auto& groups = f.at("categories");
  std::vector<std::string> ids, tags;
  size_t options = 0;
  for (const auto& g : groups) {
    ids.push_back(g.at("id"));
    for (const auto& o : g.at("options")) {
      ++options;
      tags.push_back(o.at("tag"));
      EXPECT_TRUE(o.contains("id") && o.contains("label")) << o.dump();
    }
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"ammo", "armour", "vehicle_comp", "vehicle_weap", "weapons"}));
  // Matches the 44 labels above less the five broad ones and "Mission": 5 ammo, 14 armour, 8
  // components, 5 vehicle weapons and 6 weapons.
  EXPECT_EQ(options, 38u);
  // Spot checks of the rows whose id and label do not follow the tag.
  EXPECT_EQ(groups[1]["options"][5], (json{{"id", "arm_flight"}, {"label", "Flightsuit"}, {"tag", "Armour Flightsuit"}}));
  EXPECT_EQ(groups[2]["label"], "Vehicle Components");
  EXPECT_EQ(groups[2]["options"][3], (json{{"id", "vc_qd"}, {"label", "QD"}, {"tag", "Vehicle QD"}}));
  // Every tag is a label of the category list.
  for (const auto& t : tags) EXPECT_NE(std::find(want.begin(), want.end(), t), want.end()) << t;
}

// With exactly one character, rows held by unknown geids can have just one destination, and
// reading the library moves them there.
TEST(BlueprintsUi, OrphanRowsMoveToTheOnlyCharacter) {
  Library f;
  f.exec("INSERT INTO character (geid, nickname) VALUES ('1111', 'Ada')");
  f.owns("1111", "BP_CRAFT_rifle_a");
  f.owns("2222", "BP_CRAFT_rifle_a");  // already owned by Ada: dropped
  f.owns("2222", "BP_CRAFT_cannon");
  f.owns("3333", "BP_CRAFT_rifle_b");
  log::Capture cap;
  auto lib = blueprints_ui::get_blueprints();
  EXPECT_EQ(f.owned("1111"), (std::set<std::string>{"BP_CRAFT_rifle_a", "BP_CRAFT_cannon", "BP_CRAFT_rifle_b"}));
  EXPECT_TRUE(f.owned("2222").empty());
  EXPECT_TRUE(f.owned("3333").empty());
  // The count covers the rows taken from the orphans, 2 from 2222 and 1 from 3333, including the
  // duplicate that was dropped. Ada therefore gains two classes although the line says 3.
  EXPECT_TRUE(cap.contains("[BLUEPRINT] Migrated 3 blueprint row(s) from orphaned geid(s) ['2222', '3333'] → 1111"));
  ASSERT_EQ(lib.size(), 3u);
  for (const auto& r : lib) EXPECT_EQ(r["citizens"], json::array({"Ada"})) << r.dump();

  // Nothing left to move: no second line.
  cap.clear();
  // Called for its side effect on the table and the log; the returned library is of no interest
  // here.
  blueprints_ui::get_blueprints();
  EXPECT_FALSE(cap.any_contains("Migrated"));
}

// Without a character there is no destination, and with two the right one is unknown, so the rows
// must stay under their geid.
TEST(BlueprintsUi, NoRepairWithZeroOrSeveralCharacters) {
  for (int characters : {0, 2}) {
    Library f;
    if (characters == 2) f.exec("INSERT INTO character (geid, nickname) VALUES ('1111', 'Ada'), ('4444', 'Bo')");
    f.owns("99998765", "BP_CRAFT_rifle_a");
    log::Capture cap;
    auto lib = blueprints_ui::get_blueprints();
    EXPECT_EQ(f.owned("99998765").size(), 1u) << characters;
    ASSERT_EQ(lib.size(), 1u);
    // A geid without a character is shown by its last four digits: 99998765 gives 8765.
    EXPECT_EQ(lib[0]["citizens"], json::array({"Citizen (8765)"}));
    EXPECT_EQ(lib[0]["citizen_geids"], json::array({{{"geid", "99998765"}, {"name", "Citizen (8765)"}}}));
    EXPECT_FALSE(cap.any_contains("Migrated"));
  }
}

TEST(BlueprintsUi, LibraryGroupsOwnersPerClass) {
  Library f;
  f.exec("INSERT INTO character (geid, nickname) VALUES ('1111', 'Ada'), ('2222', 'Bo'), ('3333', 'Ada')");
  f.owns("1111", "BP_CRAFT_cannon");
  f.owns("2222", "BP_CRAFT_cannon");
  f.owns("3333", "BP_CRAFT_cannon");  // the same name again: listed once, under the first geid
  // No catalogue row exists for this class, so the entry must survive the lookup with its class
  // name as the name and blanks elsewhere.
  f.owns("2222", "BP_gone_from_catalogue");
  auto lib = blueprints_ui::get_blueprints();
  ASSERT_EQ(lib.size(), 2u);
  const json* cannon = find_class(lib, "BP_CRAFT_cannon");
  ASSERT_TRUE(cannon);
  // Compared as a whole object, so an extra or missing field fails too. Geid 3333 is absent from
  // both lists because its nickname repeats that of 1111.
  EXPECT_EQ(*cannon, (json{{"name", "Omnisky III Cannon"},
                           {"class_name", "BP_CRAFT_cannon"},
                           {"type", "WeaponPersonal"},
                           {"tags", "tag1"},
                           {"description", "desc||BP||1m"},
                           {"category", "Vehicle Weapons Laser"},
                           {"citizens", {"Ada", "Bo"}},
                           {"citizen_geids", {{{"geid", "1111"}, {"name", "Ada"}}, {{"geid", "2222"}, {"name", "Bo"}}}}}));
  const json* gone = find_class(lib, "BP_gone_from_catalogue");
  ASSERT_TRUE(gone);
  EXPECT_EQ((*gone)["name"], "BP_gone_from_catalogue");
  EXPECT_EQ((*gone)["category"], "");
  EXPECT_EQ((*gone)["type"], "");
  EXPECT_EQ((*gone)["description"], "");
}

TEST(BlueprintsUi, CharactersOrderedByNickname) {
  Library f;
  // The sort uses the stored nickname, not the label shown: "Citizen (2345)" would otherwise land
  // between Ada and Zed.
  f.exec("INSERT INTO character (geid, nickname) VALUES ('1', 'Zed'), ('2', 'Ada'), ('12345', NULL)");
  auto list = blueprints_ui::get_characters_blueprint();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], (json{{"geid", "12345"}, {"nickname", "Citizen (2345)"}}));  // null sorts first
  EXPECT_EQ(list[1]["nickname"], "Ada");
  EXPECT_EQ(list[2]["nickname"], "Zed");
}

// A query matches part of the name without regard to case. The geid, when given, removes that
// character's own blueprints; 9999 owns none, so its result equals the one without a geid.
TEST(BlueprintsUi, SearchFindsBlueprintNamesOnly) {
  Library f;
  f.owns("1111", "BP_CRAFT_rifle_a");
  struct Case {
    std::string query;
    std::optional<std::string> geid;
    std::vector<std::string> want;
  } cases[] = {
      {"k", std::nullopt, {}},  // shorter than 2
      {"", std::nullopt, {}},
      {"ka", std::nullopt, {"Karna Rifle", "Karna Rifle Tint"}},  // no "@" key, no plain item
      {"KARNA", std::nullopt, {"Karna Rifle", "Karna Rifle Tint"}},
      {"ka", std::string("1111"), {"Karna Rifle Tint"}},  // what 1111 owns is left out
      {"ka", std::string("9999"), {"Karna Rifle", "Karna Rifle Tint"}},
      {"place", std::nullopt, {}},
      {"cannon", std::nullopt, {"Omnisky III Cannon"}},
      {"x'; DROP TABLE blueprint; --", std::nullopt, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(blueprints_ui::search_master_blueprints(c.query, c.geid), json(c.want)) << c.query;
  // The table still exists and keeps its row, so the query with SQL in it was treated as plain
  // text.
  EXPECT_EQ(f.owned("1111").size(), 1u);
}

TEST(BlueprintsUi, SearchStopsAtFifteen) {
  Library f;
  for (int i = 0; i < 20; ++i) {
    char name[32];
    // The zero padding makes text order equal number order, so the first 15 of 20 names are "Mag
    // 00" to "Mag 14".
    std::snprintf(name, sizeof name, "Mag %02d", i);
    f.bp("BP_mag_" + std::to_string(i), name, "BP_Ammo_Ballistic");
  }
  auto got = blueprints_ui::search_master_blueprints("Mag", std::nullopt);
  ASSERT_EQ(got.size(), 15u);
  EXPECT_EQ(got[0], "Mag 00");
  EXPECT_EQ(got[14], "Mag 14");
}

TEST(BlueprintsUi, AddAndRemovePushTheLibrary) {
  Library f;
  f.exec("INSERT INTO character (geid, nickname) VALUES ('1111', 'Ada'), ('2222', 'Bo')");
  // Must exist before the first add, because the scripts pushed to the page are counted and read
  // back through it.
  hoardex::testing::LoadedPage page;
  blueprints_ui::register_pings();
  log::Capture cap;

  // Callers pass the display name; the row stored holds the class, here BP_CRAFT_cannon.
  EXPECT_TRUE(blueprints_ui::add_blueprint("1111", "Omnisky III Cannon"));
  EXPECT_FALSE(blueprints_ui::add_blueprint("1111", "Omnisky III Cannon"));  // already owned
  EXPECT_FALSE(blueprints_ui::add_blueprint("1111", "No Such Thing"));
  EXPECT_EQ(f.owned("1111"), (std::set<std::string>{"BP_CRAFT_cannon"}));
  // Three adds but one script: the two that returned false pushed nothing.
  ASSERT_EQ(page.w->scripts().size(), 1u);
  EXPECT_TRUE(cap.contains("[UI] Blueprint activity ping. Refreshing Blueprint UI..."));
  const std::string head = "receiveBlueprintData([";
  EXPECT_EQ(page.w->scripts()[0].substr(0, head.size()), head);

  // Not owned by Bo, and a name that is no blueprint: false, nothing pushed.
  auto not_owned = blueprints_ui::remove_blueprint("2222", "Omnisky III Cannon");
  ASSERT_FALSE(not_owned.ok());
  EXPECT_EQ(not_owned.error().code, util::Code::not_found);
  EXPECT_TRUE(cap.contains("[BLUEPRINT] No matching row to remove for 'Omnisky III Cannon' / geid 2222."));
  // The name does exist in master_items, but as an ordinary item, so the lookup must reject it
  // just like an unknown name.
  auto unknown = blueprints_ui::remove_blueprint("1111", "Karna Rifle Real");
  ASSERT_FALSE(unknown.ok());
  EXPECT_TRUE(cap.contains("[BLUEPRINT UI] remove_blueprint: No master_items match for 'Karna Rifle Real'."));
  EXPECT_EQ(page.w->scripts().size(), 1u);

  EXPECT_TRUE(blueprints_ui::remove_blueprint("1111", "Omnisky III Cannon").ok());
  EXPECT_TRUE(cap.contains("[BLUEPRINT] Removed 'Omnisky III Cannon' for geid 1111."));
  EXPECT_TRUE(f.owned("1111").empty());
  ASSERT_EQ(page.w->scripts().size(), 2u);
  // Removing the last blueprint still pushes, with an empty array, so that the page clears its
  // list.
  EXPECT_EQ(page.w->scripts()[1], "receiveBlueprintData([]);");
  // The registration is global and would otherwise stay in place for later tests in this process.
  bridge::register_ping(bridge::View::Blueprint, nullptr);
}

TEST(BlueprintsUi, DatabaseFailuresGiveEmptyResults) {
  Library f;
  f.exec("DROP TABLE blueprint");
  log::Capture cap;
  EXPECT_EQ(blueprints_ui::get_blueprints(), json::array());
  EXPECT_TRUE(cap.any_contains("[BLUEPRINT UI ERROR] get_blueprints: "));
  // A geid is passed because leaving out owned blueprints is what brings the dropped table into
  // the search.
  EXPECT_EQ(blueprints_ui::search_master_blueprints("ka", std::string("1")), json::array());
  EXPECT_TRUE(cap.any_contains("[BLUEPRINT UI ERROR] search_master_blueprints: "));
  // "Karna Rifle" is in the catalogue, so the failure comes from the missing table and not from
  // the name.
  EXPECT_FALSE(blueprints_ui::remove_blueprint("1", "Karna Rifle").ok());
  EXPECT_TRUE(cap.any_contains("[BLUEPRINT UI ERROR] remove_blueprint: "));
  // Dropped only now, so that the earlier failures can be put down to the blueprint table alone.
  f.exec("DROP TABLE character");
  EXPECT_EQ(blueprints_ui::get_characters_blueprint(), json::array());
  EXPECT_TRUE(cap.any_contains("[BLUEPRINT UI ERROR] get_characters_blueprint: "));
}
