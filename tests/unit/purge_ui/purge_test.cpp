/*
 * Runs the purge and location patch calls of purge_ui against a real database and compares whole
 * tables before and after. PurgeFixture builds a sandbox with the shipped scripts and two
 * characters, 100 and 200, who own matching rows; a test then calls purge_ui, which finds the
 * database through the process-wide user database path. Character 100 is usually the target and
 * 200 the control whose rows must stay identical. Tests that alter scripts or data build a new
 * fixture for each case, so nothing carries over.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/db/schema.h"
#include "core/db/script.h"
#include "core/db/user_db.h"
#include "core/log/log.h"
#include "core/platform/platform.h"
#include "unit/support/sandbox.h"
#include "ui/purge_ui.h"

using namespace hoardex;
namespace fs = std::filesystem;
using hoardex::testing::write_text;
using Rows = std::vector<std::vector<db::Value>>;

namespace {

// The snapshots cover just these tables, so a change to a table not listed here would go unnoticed
// by the comparisons below.
const char* kTables[] = {"character", "inventory", "component", "commodity", "storage",
                         "ship",      "ship_loadout", "loadout", "blueprint", "crafting", "location"};

// Two characters with the same kinds of rows at the same places, so a purge
// of one shows at once whether it reached the other.
struct PurgeFixture {
  // Must stay declared before scripts, whose initializer reads its paths.
  hoardex::testing::Sandbox sb;
  fs::path scripts = sb.paths().database_dir;
  PurgeFixture() {
    // The release's own scripts, as the build copies them beside the program.
    fs::path built = platform::executable_path().parent_path().parent_path() / "database";
    // copy_file throws when a script is missing from the build or already present in the sandbox,
    // which fails the test during setup.
    for (const char* f : {"patchdaylocation.sql", "patchdaynuke.sql", "purgeall.sql", "purgecustom.json"})
      fs::copy_file(built / f, scripts / f);
    fs::create_directories(sb.paths().user_data_dir);
    // Has to be set before open_user_db(), and the schema has to exist before the inserts that
    // follow.
    db::set_user_db_path(sb.paths().user_data_dir / "sc_data_4.0.db");
    auto c = db::open_user_db();
    db::_ensure_schema(c);
    c.exec(
        "INSERT INTO location (location_key, location_name, inventory_id) VALUES"
        " ('area_a', 'Area A', 'INV_A'), ('area_b', 'Area B', 'INV_B');"
        "INSERT INTO character (geid, nickname, home) VALUES ('100', 'Ann', 'area_a'), ('200', 'Ben', 'area_a');");
    // Each character ends up with three inventory rows, two components and one row in each of the
    // other owned tables. For 100 the parameters are "100", "box100" and "ship100".
    for (std::string g : {"100", "200"}) {
      db::Params p{g, "box" + g, "ship" + g};
      // The hat carries the outdated name 'Old A' although INV_A is called 'Area A', which gives
      // the location patch something to rename. The boxed item has the box's id as its LocationID
      // and no place name of its own.
      c.run("INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count) VALUES (?1, 'hat', 'INV_A', 'Old A', 1),"
            " (?1, 'gun', 'INV_B', 'Area B', 1), (?1, 'boxed', ?2, NULL, 1)", {p[0], p[1]});
      // Ties the boxed item to its box: for 100 both its StorageID and the storage row inserted
      // next hold "box100".
      c.run("UPDATE inventory SET StorageID = LocationID WHERE ClassName = 'boxed' AND geid = ?", {g});
      c.run("INSERT INTO storage (geid, ClassName, StorageID, LocationName) VALUES (?, 'box', ?, 'Area A')", {p[0], p[1]});
      // Both parts have the LocationID INV_A, but the shield's name marks it as mounted on the
      // ship, so a nuke or rename of area A must leave it alone.
      c.run("INSERT INTO component (geid, ClassName, LocationID, LocationName, Count) VALUES (?1, 'cooler', 'INV_A', 'Old A', 1),"
            " (?1, 'shield', 'INV_A', '[_M_O_U_N_T_]' || ?2, 1)", {p[0], p[2]});
      c.run("INSERT INTO commodity (geid, ClassName, QTY, LocationName) VALUES (?, 'ore', 5, 'Area A')", {p[0]});
      c.run("INSERT INTO ship (geid, ClassName, ShipName) VALUES (?, 'cutter', ?)", {p[0], p[2]});
      // No geid is given here; the row belongs to a character only through the ship's name.
      c.run("INSERT INTO ship_loadout (ship_name, hardpoint_path, class_name) VALUES (?, 'hp_shield', 'shield')", {p[2]});
      c.run("INSERT INTO loadout (geid, port_path, ClassName) VALUES (?, 'head', 'hat')", {p[0]});
      c.run("INSERT INTO blueprint (geid, ClassName) VALUES (?, 'bp')", {p[0]});
      c.run("INSERT INTO crafting (geid, DisplayName, QTY, Quality, Location) VALUES (?, 'Iron', 3, 500, 'Area A')", {p[0]});
    }
  }
  // Rows of one table that belong to `geid` ("" = every row).
  Rows rows(const std::string& table, const std::string& geid = "") {
    auto c = db::open_user_db();
    std::string sql = "SELECT * FROM " + db::quote_ident(table);
    db::Params params;
    if (!geid.empty()) {
      // Ownership differs by table: ship_loadout is matched by ship name, so "100" becomes
      // "ship100", while location belongs to nobody and gives no rows for a character. The
      // parameter list below must follow the same split, as WHERE 0 has no placeholder to bind.
      sql += table == std::string("ship_loadout") ? " WHERE ship_name = ?" : table == std::string("location") ? " WHERE 0" : " WHERE geid = ?";
      if (table != std::string("location")) params.push_back(table == std::string("ship_loadout") ? "ship" + geid : geid);
    }
    Rows out;
    // Whole rows are copied in rowid order, so comparing two snapshots also reveals a changed
    // column, a replaced row or a different order, not just a different count.
    for (const auto& r : c.query(sql + " ORDER BY rowid", params)) {
      std::vector<db::Value> v;
      for (size_t i = 0; i < r.size(); ++i) v.push_back(r.at(i));
      out.push_back(std::move(v));
    }
    return out;
  }
  void open_exec(const std::string& sql) { db::open_user_db().exec(sql); }
  std::map<std::string, Rows> all(const std::string& geid = "") {
    std::map<std::string, Rows> m;
    for (const char* t : kTables) m[t] = rows(t, geid);
    return m;
  }
  std::map<std::string, size_t> counts(const std::string& geid) {
    std::map<std::string, size_t> m;
    for (const char* t : kTables) m[t] = rows(t, geid).size();
    return m;
  }
};

}  // namespace

TEST(Purge, OneCharacterIsPurgedAndNobodyElse) {
  struct Case {
    const char* what;
    std::function<nlohmann::json()> run;
    std::map<std::string, size_t> left;  // character 100's rows left, by table (others unchanged)
  };
  // Some choices reach further than the table they name: component also empties ship_loadout, and
  // storage takes the boxed item with it, leaving 2 of the 3 inventory rows.
  std::vector<Case> cases = {
      {"purge all", [] { return purge_ui::eel_run_purge_all("100"); },
       {{"inventory", 0}, {"component", 0}, {"commodity", 0}, {"storage", 0}, {"ship", 0}, {"ship_loadout", 0},
        {"loadout", 0}, {"blueprint", 0}, {"crafting", 0}}},
      {"custom: components", [] { return purge_ui::eel_run_purge_custom({"component"}, "100"); },
       {{"component", 0}, {"ship_loadout", 0}}},
      {"custom: storage and blueprints", [] { return purge_ui::eel_run_purge_custom({"storage", "blueprint"}, "100"); },
       {{"storage", 0}, {"inventory", 2}, {"blueprint", 0}}},
      {"nuke area A", [] { return purge_ui::eel_run_patch_nuke("area_a", "100"); },
       // the hat, the box with its content, the cooler and the ore; the gun at B and the mounted shield stay
       {{"inventory", 1}, {"storage", 0}, {"component", 1}, {"commodity", 0}}},
  };
  for (const auto& c : cases) {
    PurgeFixture f;
    auto other = f.all("200");
    auto expected = f.counts("100");
    // Tables a case does not list keep the count they had before the run, so an unexpected
    // deletion elsewhere in 100's rows fails too.
    for (const auto& [t, n] : c.left) expected[t] = n;
    auto r = c.run();
    EXPECT_EQ(r, (nlohmann::json{{"ok", true}})) << c.what << r.dump();
    EXPECT_EQ(f.counts("100"), expected) << c.what;
    EXPECT_EQ(f.all("200"), other) << c.what;
    EXPECT_EQ(f.rows("character").size(), 2u) << c.what;  // names and homes stay
  }
}

// An empty id, one made of blanks and a missing one all mean everybody, so a caller that loses the
// id purges all characters.
TEST(Purge, NoCharacterMeansEveryCharacter) {
  for (const char* geid : {"", "   "}) {
    PurgeFixture f;
    ASSERT_EQ(purge_ui::eel_run_purge_all(std::string(geid))["ok"], true);
    for (const char* t : {"inventory", "component", "ship", "ship_loadout", "storage"}) EXPECT_EQ(f.rows(t).size(), 0u) << t;
  }
  PurgeFixture f;
  ASSERT_EQ(purge_ui::eel_run_purge_custom({"inventory"}, std::nullopt)["ok"], true);
  EXPECT_EQ(f.rows("inventory").size(), 0u);
  // Two components for each of the two characters: the custom purge stayed within inventory.
  EXPECT_EQ(f.rows("component").size(), 4u);
}

TEST(Purge, LocationPatchRenamesOnlyRowsAtThePlace) {
  PurgeFixture f;
  auto other = f.all("200");
  ASSERT_EQ(purge_ui::eel_run_patch_location("area_a", "100")["ok"], true);
  auto c = db::open_user_db();
  auto names = [&](const char* table) {
    std::vector<std::string> out;
    for (const auto& r : c.query(std::string("SELECT LocationName FROM ") + table + " WHERE geid = '100' ORDER BY rowid"))
      out.push_back(r.text("LocationName", "(null)"));
    return out;
  };
  // Only the hat changes, from 'Old A' to 'Area A'. The gun is at INV_B, and the boxed item's
  // LocationID is the box, so its name stays null.
  EXPECT_EQ(names("inventory"), (std::vector<std::string>{"Area A", "Area B", "(null)"}));
  // The cooler is renamed, while the mounted shield keeps its marker and ship name despite having
  // the same LocationID.
  EXPECT_EQ(names("component"), (std::vector<std::string>{"Area A", "[_M_O_U_N_T_]ship100"}));
  EXPECT_EQ(f.all("200"), other);
  // A key the location table does not know changes nothing.
  auto before = f.all();
  // An unknown key still answers ok, so the answer alone does not tell whether any row was
  // renamed.
  ASSERT_EQ(purge_ui::eel_run_patch_location("nowhere", std::nullopt)["ok"], true);
  EXPECT_EQ(f.all(), before);
}

TEST(Purge, PlacesOfferedHaveANameAndAnInventoryId) {
  PurgeFixture f;
  // 'Nowhere' is left out for its null inventory id and 'Blank' for its empty key. 'area c' has
  // the key 'aaa' yet is expected last, so the list is not in key order.
  f.open_exec("INSERT INTO location (location_key, location_name, inventory_id) VALUES ('no_id', 'Nowhere', NULL),"
              " ('aaa', 'area c', 'INV_C'), ('', 'Blank', 'X')");
  EXPECT_EQ(purge_ui::get_purge_locations(),
            nlohmann::json::parse(R"([{"location_key":"area_a","location_name":"Area A"},)"
                                  R"({"location_key":"area_b","location_name":"Area B"},)"
                                  R"({"location_key":"aaa","location_name":"area c"}])"));
}

TEST(Purge, HostileTableNamesNeverReachSql) {
  PurgeFixture f;
  auto before = f.all();
  // Names without an exact match are skipped, not reported: "INVENTORY" fails on case alone, and
  // character and location are real tables that a custom purge does not touch.
  auto r = purge_ui::eel_run_purge_custom(
      {"inventory; DROP TABLE ship", "character", "location", "ship_loadout\" --", "INVENTORY", "sqlite_master"}, "100");
  // Skipping every name still counts as success, unlike an empty list, which is answered with an
  // error.
  EXPECT_EQ(r["ok"], true) << r.dump();
  EXPECT_EQ(f.all(), before);
  // The choices offered are the map's, in its order.
  auto offered = purge_ui::get_purge_tables();
  ASSERT_FALSE(offered.empty());
  EXPECT_EQ(offered.front(), "inventory");
  EXPECT_EQ(std::count(offered.begin(), offered.end(), "component"), 1);
}

TEST(Purge, ArgumentsAreCheckedBeforeAnyScriptIsRead) {
  PurgeFixture f;
  fs::remove_all(f.scripts);  // a script read would now fail
  nlohmann::json no_location{{"ok", false}, {"error", "No location selected."}};
  EXPECT_EQ(purge_ui::eel_run_patch_location("", "100"), no_location);
  EXPECT_EQ(purge_ui::eel_run_patch_nuke("", std::nullopt), no_location);
  EXPECT_EQ(purge_ui::eel_run_purge_custom({}, "100"), (nlohmann::json{{"ok", false}, {"error", "No tables selected."}}));
}

// Whatever goes wrong, from a missing file to a statement failing halfway, the caller gets ok
// false with a text, the same text is logged, and the database is as it was.
TEST(Purge, MissingOrFailingScriptsAnswerTheirErrorAndChangeNothing) {
  struct Case {
    const char* file;
    std::string text;  // empty: the file is removed
    std::function<nlohmann::json()> run;
    const char* op;
    const char* error;  // part of the answer's text
  };
  // The cases go from missing files through failing SQL to a bad purgecustom.json. A placeholder
  // the call does not supply is an error, not a null, and each table in the JSON must map to a
  // list of statements, so a bare string is refused.
  std::vector<Case> cases = {
      {"patchdaynuke.sql", "", [] { return purge_ui::eel_run_patch_nuke("area_a", "100"); }, "eel_run_patch_nuke",
       "Missing maintenance file patchdaynuke.sql."},
      {"patchdaylocation.sql", "", [] { return purge_ui::eel_run_patch_location("area_a", "100"); },
       "eel_run_patch_location", "Missing maintenance file patchdaylocation.sql."},
      // the first statement ran; the second fails: the first is undone too
      {"purgeall.sql", "DELETE FROM inventory; DELETE FROM no_such_table;", [] { return purge_ui::eel_run_purge_all("100"); },
       "eel_run_purge_all", "statement 2: no such table: no_such_table"},
      {"purgeall.sql", "DELETE FROM inventory WHERE geid = :who;", [] { return purge_ui::eel_run_purge_all("100"); },
       "eel_run_purge_all", "unknown parameter :who"},
      {"purgecustom.json", R"({"inventory": "DELETE FROM inventory"})",
       [] { return purge_ui::eel_run_purge_custom({"inventory"}, "100"); }, "eel_run_purge_custom", "inventory is not a list"},
      {"purgecustom.json", R"({"inventory": [)", [] { return purge_ui::eel_run_purge_custom({"inventory"}, "100"); },
       "eel_run_purge_custom", "parse error"},
  };
  for (const auto& c : cases) {
    PurgeFixture f;
    if (c.text.empty()) fs::remove(f.scripts / c.file);
    else write_text(f.scripts / c.file, c.text);
    auto before = f.all();
    // Has to exist before the call, or the error line would be missed.
    log::Capture cap;
    auto r = c.run();
    EXPECT_EQ(r["ok"], false) << c.file;
    EXPECT_NE(r["error"].get<std::string>().find(c.error), std::string::npos) << r.dump();
    // The log line must carry the full error of the answer, while the check above looks for just a
    // part of it.
    EXPECT_TRUE(cap.contains(std::string("[OPTIONS] ") + c.op + " error: " + r["error"].get<std::string>())) << c.file;
    EXPECT_EQ(f.all(), before) << c.file;
  }
}

// Scripts are read again on each call, so an edited file takes effect without a restart.
TEST(Purge, AScriptReplacedWhileRunningIsUsedByTheNextCall) {
  PurgeFixture f;
  write_text(f.scripts / "purgeall.sql", "DELETE FROM blueprint WHERE geid = :geid;");
  ASSERT_EQ(purge_ui::eel_run_purge_all("100")["ok"], true);
  EXPECT_EQ(f.rows("blueprint", "100").size(), 0u);
  // The shipped script would have emptied inventory; all three rows remaining proves that the
  // replacement ran.
  EXPECT_EQ(f.rows("inventory", "100").size(), 3u);
  // Comments before and after the statement must not be taken for statements of their own or make
  // the script fail.
  write_text(f.scripts / "purgeall.sql", "-- only a comment\n DELETE FROM crafting WHERE geid = :geid; -- trailing\n");
  ASSERT_EQ(purge_ui::eel_run_purge_all("100")["ok"], true);
  EXPECT_EQ(f.rows("crafting", "100").size(), 0u);
  EXPECT_EQ(f.rows("inventory", "100").size(), 3u);
}
