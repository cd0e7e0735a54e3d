/*
 * Checks the crafting stock functions against a temporary user database and resource files:
 * rounding, resource lookups, stock changes, the merged table, searches and table creation. Tests
 * that swap a resource file call _reset_caches before the next lookup, because loaded files are
 * cached. Tests of stock changes open a LoadedPage first and count the receiveCraftingData
 * scripts, which tie each successful change to one push to the page. The failure cases capture the
 * log and expect an empty or false result together with an error line.
 */
#include <gtest/gtest.h>

#include "core/db/connection.h"
#include "craft_support.h"
#include "ui/craft_ui.h"

using namespace hoardex;
using hoardex::testing::CraftDb;
using hoardex::testing::LoadedPage;
using hoardex::testing::pushes_of;
using nlohmann::json;

// Rounding works on the decimal digits, not on the binary value behind them: 1.2345 is a tie and
// goes to the even 1.234, 1.2355 goes to 1.236, and 9.9995 carries over to 10. The comparison is
// exact, so 0.1 + 0.2 must come back as the very double written 0.3.
TEST(CraftUi, RoundsHalfToEvenOnTheDecimalText) {
  struct Case {
    double in, out;
  } cases[] = {
      {1.2345, 1.234},  // the text's 5 rounds to the even 4
      {1.2355, 1.236},  {1.23451, 1.235}, {0.0005, 0.0},  {0.0015, 0.002}, {-1.2345, -1.234},
      {2.0, 2.0},       {0.1 + 0.2, 0.3}, {9.9995, 10.0}, {-0.0004, 0.0},  {123456.7891, 123456.789},
  };
  for (const auto& c : cases) EXPECT_EQ(crafting_ui::round3(c.in), c.out) << c.in;
}

TEST(CraftUi, ResourceListAndSearch) {
  CraftDb db;
  auto list = crafting_ui::craft_resources();
  // A name in both lists keeps its mining place and ends as harvest; "@" keys are skipped.
  std::vector<std::pair<std::string, std::string>> want = {
      {"Iron", "mining"}, {"Tin", "mining"}, {"Wood", "harvest"}, {"Yormandi Eye", "harvest"}};
  EXPECT_EQ(list->names, want);
  EXPECT_EQ(list->harvest.size(), 2u);

  // Iron and Tin both contain an "i", so the empty answer comes from the minimum length and not
  // from a lack of matches.
  EXPECT_EQ(crafting_ui::search_craftable_resources("i"), json::array());  // one character
  // The match ignores case and may lie anywhere in the name; "Iron" has no "in" in it.
  EXPECT_EQ(crafting_ui::search_craftable_resources("IN"),
            json::parse(R"([{"name":"Tin","category":"mining"}])"));
}

// A missing file is a normal state and logs nothing, while broken JSON and valid JSON of the wrong
// shape each log an error. The list is empty in all three cases.
TEST(CraftUi, ResourceFilesMissingOrBroken) {
  struct Case {
    const char* text;  // nullptr: no file
    const char* log;
  } cases[] = {
      {nullptr, nullptr},
      {"{not json", "[CRAFTING UI] _load_craftresources error: "},
      {R"({"mining": "Iron"})", "[CRAFTING UI] _load_craftresources error: "},
  };
  for (const auto& c : cases) {
    CraftDb db("{}");
    auto f = db.paths().database_dir / "craftresources.json";
    std::filesystem::remove(f);
    if (c.text) hoardex::testing::write_text(f, c.text);
    // Drops whatever was loaded, so that the lookup below reads the file as it is now. The capture
    // has to start before that lookup, since loading is what logs.
    crafting_ui::_reset_caches();
    log::Capture cap;
    EXPECT_TRUE(crafting_ui::craft_resources()->names.empty()) << (c.text ? c.text : "missing");
    if (c.log) {
      EXPECT_TRUE(cap.any_contains(c.log)) << c.text;
    } else {
      EXPECT_TRUE(cap.lines().empty());
    }
  }
}

TEST(CraftUi, QualityBandsTryOreAndRawNames) {
  CraftDb db;
  hoardex::testing::write_text(db.paths().database_dir / "resource_bands.json", R"J({"craftables": {
      "Iron (Ore)": [{"mappedValue": 700}, {"mappedValue": 300}, {"mappedValue": 700}],
      "Tin": [], "Tin (Raw)": [{"mappedValue": 5}, {"mappedValue": "x"}],
      "Gold": [{"mappedValue": 1}], "Gold (Ore)": [{"mappedValue": 2}]}})J");
  crafting_ui::_reset_caches();
  // The values come back sorted and without duplicates: 700, 300, 700 becomes 300, 700.
  EXPECT_EQ(crafting_ui::get_resource_quality_bands("Iron"), json({300, 700}));
  // "Tin (Raw)" is used, and its entry that is not a number is dropped while the 5 stays.
  EXPECT_EQ(crafting_ui::get_resource_quality_bands("Tin"), json({5}));  // empty list passed over
  // The plain name is tried first and ends the search, so the 2 under "Gold (Ore)" is not merged
  // in.
  EXPECT_EQ(crafting_ui::get_resource_quality_bands("Gold"), json({1}));
  EXPECT_EQ(crafting_ui::get_resource_quality_bands("Copper"), json::array());

  // Valid JSON, but an array where an object is expected, which counts as a load error.
  hoardex::testing::write_text(db.paths().database_dir / "resource_bands.json", "[1]");
  crafting_ui::_reset_caches();
  log::Capture cap;
  EXPECT_EQ(crafting_ui::get_resource_quality_bands("Iron"), json::array());
  EXPECT_TRUE(cap.any_contains("[CRAFTING UI] _load_resource_bands error: "));
}

// A quantity of at least one whole unit, up or down, selects units mode; otherwise the SCU amount
// is applied. A result of zero or less deletes the row and still counts as success: 3 - 1 - 2 = 0
// units and 2 - 0.5 - 5 = -3.5 SCU both end as "none". Only a change that would start a stock with
// nothing or less answers false.
TEST(CraftUi, StockChanges) {
  struct Step {
    double scu, qty;
    bool ok;
    const char* held;  // SCU/QTY after, or none
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"new mined stock rounds to 3 decimals", {{1.2345, 0, true, "1.234/0"}}},
      {"add then subtract to below zero deletes", {{2, 0, true, "2.0/0"}, {-0.5, 0, true, "1.5/0"}, {-5, 0, true, "none"}}},
      {"units mode ignores the SCU", {{0.5, 3, true, "0.0/3"}, {0, -1, true, "0.0/2"}, {9, -2, true, "none"}}},
      {"nothing to add to a missing stock", {{0, 0, false, "none"}, {-1, 0, false, "none"}, {0, -3, false, "none"}}},
      {"a fraction of a unit is SCU mode", {{0.25, 0.9, true, "0.25/0"}}},
  };
  for (const auto& c : cases) {
    CraftDb db;
    // Opened before the first change, so that its pushes are recorded.
    LoadedPage page;
    size_t pushes = 0;
    for (const auto& s : c.steps) {
      EXPECT_EQ(crafting_ui::update_crafting_inventory("Iron", s.scu, s.qty, 500, "G1", "Area18"), s.ok) << c.what;
      EXPECT_EQ(db.held("G1", "Iron", 500, "Area18"), s.held) << c.what;
      if (s.ok) ++pushes;
      // The page keeps its scripts, so the count is cumulative: one more after each success,
      // unchanged after a refusal.
      EXPECT_EQ(pushes_of(*page.w, "receiveCraftingData"), pushes) << c.what;
    }
  }
}

TEST(CraftUi, MoveMergesAndDeleteAlwaysAnswersTrue) {
  CraftDb db;
  LoadedPage page;
  db.stock("G1", "Iron", 1.5, 0, 500, "Area18");
  db.stock("G1", "Iron", 0.25, 0, 500, "Lorville");
  db.stock("G1", "Wood", 0, 4, 300, "Area18");
  EXPECT_TRUE(crafting_ui::move_crafting_resource("Iron", "G1", 500, "Area18", "Lorville"));
  EXPECT_EQ(db.held("G1", "Iron", 500, "Area18"), "none");
  // The stock already at the target has the same name, owner and quality, so the amounts are
  // added: 1.5 + 0.25 = 1.75.
  EXPECT_EQ(db.held("G1", "Iron", 500, "Lorville"), "1.75/0");
  // Merging a row with itself would double the amount or delete it, so this move must leave the 4
  // units alone while still answering true.
  EXPECT_TRUE(crafting_ui::move_crafting_resource("Wood", "G1", 300, "Area18", "Area18"));
  EXPECT_EQ(db.held("G1", "Wood", 300, "Area18"), "0.0/4");  // onto its own place: unchanged
  EXPECT_TRUE(crafting_ui::move_crafting_resource("Wood", "G1", 300, "Area18", "Orison"));
  EXPECT_EQ(db.held("G1", "Wood", 300, "Orison"), "0.0/4");
  // Quality is part of what identifies a stock: 301 does not match the row of 300, and the failed
  // move sends no push.
  EXPECT_FALSE(crafting_ui::move_crafting_resource("Wood", "G1", 301, "Orison", "Area18"));
  EXPECT_EQ(pushes_of(*page.w, "receiveCraftingData"), 3u);

  EXPECT_TRUE(crafting_ui::delete_crafting_row("Wood", "G1", 300, "Orison"));
  EXPECT_TRUE(crafting_ui::delete_crafting_row("Wood", "G1", 300, "Orison"));  // nothing matched
  EXPECT_EQ(db.stocks(), 1);
  // Both deletes push, including the one that matched nothing: 3 + 2 = 5.
  EXPECT_EQ(pushes_of(*page.w, "receiveCraftingData"), 5u);
}

TEST(CraftUi, MergedTable) {
  CraftDb db;
  db.exec("INSERT INTO character (geid, nickname) VALUES ('G1', 'Ayla')");
  db.stock("G1", "Iron", 0.1, 0, 500, "Area18");
  db.stock("G1", "Iron", 0.2, 0, 900, "Area18");
  db.stock("987654", "Iron", 1.5, 0, 100, "Lorville");
  db.stock("G2", "Wood", 0, 3, 200, "Orison");
  // Written as plain SQL because stock() takes typed numbers and strings and cannot pass NULL.
  db.exec("INSERT INTO crafting (geid, DisplayName, SCU, QTY, Quality, Location) VALUES ('G1', 'Zinc', NULL, NULL, NULL, NULL)");
  auto t = crafting_ui::get_merged_crafting();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0]["name"], "Iron");
  EXPECT_EQ(t[0]["category"], "mining");
  EXPECT_EQ(t[0]["total_scu"], 1.8);  // 0.1 + 0.2 is 0.30000000000000004 before its rounding
  EXPECT_EQ(t[0]["breakdown"].size(), 3u);
  // A set, because Ayla owns two of the three rows and the order of the breakdown is not checked
  // here. An owner without a character row is shown by the last four characters of the id: 987654
  // becomes "Citizen (7654)".
  std::set<std::string> owners;
  for (const auto& b : t[0]["breakdown"]) owners.insert(b["citizen"].get<std::string>());
  EXPECT_EQ(owners, (std::set<std::string>{"Ayla", "Citizen (7654)"}));
  EXPECT_EQ(t[1]["name"], "Wood");
  EXPECT_EQ(t[1]["category"], "harvest");
  EXPECT_EQ(t[1]["total_qty"], 3);
  EXPECT_EQ(t[1]["breakdown"][0]["citizen"], "G2");  // shorter than four characters
  EXPECT_EQ(t[2]["category"], "mining");             // not listed
  // NULL amounts and quality read as zero, and a NULL location as "Unknown".
  EXPECT_EQ(t[2]["breakdown"][0], json::parse(R"({"scu":0.0,"qty":0,"quality":0,"location":"Unknown",
                                                  "citizen":"Ayla","geid":"G1"})"));
}

TEST(CraftUi, LocationsAndCharacters) {
  CraftDb db;
  db.location("a", "Area18", "1");
  db.location("b", "Area18", "2");
  db.location("c", "Port Tressler", "3");
  db.location("d", "", "4");
  db.exec("INSERT INTO character (geid, nickname) VALUES ('2', 'Zed'), ('1', 'Ayla')");
  // Two locations share the name Area18, and it is listed once.
  EXPECT_EQ(crafting_ui::search_locations_crafting("r"), json({"Area18", "Port Tressler"}));
  EXPECT_EQ(crafting_ui::search_locations_crafting("'; DROP TABLE location; --"), json::array());
  // Zed was inserted first but comes second, so the list is ordered and does not follow insertion.
  EXPECT_EQ(crafting_ui::get_characters_crafting(),
            json::parse(R"([{"geid":"1","nickname":"Ayla"},{"geid":"2","nickname":"Zed"}])"));
}

// Starts from a bare folder instead of CraftDb, because it needs a crafting table without the QTY
// column. The first _ensure_table adds the column and creates craft_queue.
TEST(CraftUi, TablesMadeOnLoadAndOldTableGetsQty) {
  hoardex::testing::TempDir dir;
  auto path = dir.path() / "old.db";
  db::Connection::open(path).exec(
      "CREATE TABLE crafting (geid TEXT, DisplayName TEXT, SCU REAL, Quality INTEGER, Location TEXT)");
  db::set_user_db_path(path);
  crafting_ui::_ensure_table();
  crafting_ui::_ensure_table();  // the column is there now: no failure logged
  auto c = db::Connection::open(path);
  auto cols = c.column_names("crafting");
  EXPECT_NE(std::find(cols.begin(), cols.end(), "QTY"), cols.end());
  EXPECT_TRUE(c.table_exists("craft_queue"));
  // The path is shared state, so it is cleared here; otherwise later code would still point into
  // this test's temporary folder.
  db::set_user_db_path({});
}

TEST(CraftUi, DatabaseFailuresGiveEmptyOrFalse) {
  CraftDb db;
  db.exec("DROP TABLE crafting");
  log::Capture cap;
  EXPECT_EQ(crafting_ui::get_merged_crafting(), json::array());
  EXPECT_FALSE(crafting_ui::update_crafting_inventory("Iron", 1, 0, 500, "G1", "Area18"));
  EXPECT_FALSE(crafting_ui::move_crafting_resource("Iron", "G1", 500, "A", "B"));
  // False here means that the statement failed. A delete that merely matches no row answers true.
  EXPECT_FALSE(crafting_ui::delete_crafting_row("Iron", "G1", 500, "A"));
  // One capture spans all four calls, so each message is told apart by the operation name in it.
  for (const char* op : {"get_merged_crafting", "update_crafting_inventory", "move_crafting_resource",
                         "delete_crafting_row"})
    EXPECT_TRUE(cap.any_contains(std::string("[CRAFTING UI] ") + op + " error: ")) << op;
}
