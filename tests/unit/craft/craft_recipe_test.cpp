/*
 * Checks how recipe text packed into an item description becomes a craft time and a list of slots,
 * and how quality bands and base stats stored in the database become a stat preview. The parsing
 * tests call the parser on plain strings; the others fill a fresh CraftDb and compare the JSON
 * that comes back. Preview writes the band and base rows of a single blueprint, and row_of picks
 * one result row by key and mode. Two tests break tables or values on purpose and capture the log,
 * so that both the fallback result and the error line are checked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "craft_support.h"
#include "ui/craft_recipe.h"

using namespace hoardex;
using crafting_ui::RecipeSlot;
using hoardex::testing::CraftDb;
using nlohmann::json;

// Pieces after the marker are split at "||": the first gives the time, the others one slot each. A
// trailing unit and "(Ore)" or "(Raw)" after the name are dropped, so "Frame : Gold (Raw) (Ore)
// 1.25SCU" gives Gold, 1.25 and Frame. A piece that does not read is left out without spoiling the
// time or the pieces around it.
TEST(CraftRecipe, RecipeTexts) {
  struct Case {
    const char* description;
    int64_t time;
    std::vector<RecipeSlot> slots;
  } cases[] = {
      {"A rifle.||BP||2m 30s||Barrel : Iron (Ore) 0.5 scu||Grip : Wood 2",
       150,
       {{"Iron", 0.5, "Barrel"}, {"Wood", 2, "Grip"}}},
      {"||BP||1h 30m||Tin 3 QTY||Frame : Gold (Raw) (Ore) 1.25SCU", 5400, {{"Tin", 3, ""}, {"Gold", 1.25, "Frame"}}},
      {"||BP||1d||  Precision Parts : Yormandi Eye   7  ", 86400, {{"Yormandi Eye", 7, "Precision Parts"}}},
      // the slot name is the shortest head after which the rest still reads
      {"||BP||5s||A : B : Iron 1", 5, {{"B : Iron", 1, "A"}}},
      {"||BP||5s||A : 12", 5, {{"A :", 12, ""}}},
      {"no marker: Frame : Iron 1", 0, {}},
      {"", 0, {}},
      {"||BP||", 0, {}},
      // missing parts and bad amounts: skipped, or a zero amount that is dropped
      {"||BP||10m||Frame : Iron||: Iron 1x||Iron 0.5.1 scu||Iron . scu||Iron -2||Iron 0||Iron2", 600, {}},
      // without a name after the slot, the slot head is read as the name
      {"||BP||10m||Frame : 0.5", 600, {{"Frame :", 0.5, ""}}},
      {"||BP||10m||Iron .5||Tin 5.||Gold scu 2 scu", 600, {{"Iron", 0.5, ""}, {"Tin", 5, ""}, {"Gold scu", 2, ""}}},
      // text before the marker is ignored, and so is a second marker's piece that does not read
      {"Mag 40||x||BP||9m||||BP||Iron 1", 540, {{"Iron", 1, ""}}},
  };
  for (const auto& c : cases) {
    auto r = crafting_ui::parse_recipe(c.description);
    EXPECT_EQ(r.time_seconds, c.time) << c.description;
    // The lists are compared whole, so the slots must also keep the order of the text.
    EXPECT_EQ(r.slots, c.slots) << c.description;
  }
}

// A number counts only when a lower-case d, h, m or s follows it directly, and all matches are
// added up: "1d2h3m4s" is 86400 + 7200 + 180 + 4 = 93784, and "1m1m" is 120. Other characters are
// passed over, so "12x3m" keeps just the 3m. A number too large for the type ends at half the
// int64 maximum instead of overflowing.
TEST(CraftRecipe, CraftTimes) {
  struct Case {
    const char* piece;
    int64_t seconds;
  } cases[] = {
      {"2m 30s", 150}, {"1h 30m", 5400}, {"1d2h3m4s", 93784}, {"90", 0},       {"5 m", 0},
      {"3M", 0},       {"x7sy", 7},      {"1m1m", 120},       {"12x3m", 180},  {"", 0},
      {"99999999999999999999999d", std::numeric_limits<int64_t>::max() / 2},
  };
  for (const auto& c : cases) EXPECT_EQ(crafting_ui::parse_craft_time(c.piece), c.seconds) << c.piece;
}

TEST(CraftRecipe, ResourcesMarkHarvestedNames) {
  // Must exist before the call, because its constructor writes the resource list that decides
  // is_harvest. Wood stands in both the mining and the harvest list there and counts as harvested.
  CraftDb db;
  auto r = crafting_ui::get_blueprint_resources("||BP||2m 30s||Barrel : Iron (Ore) 0.5 scu||Grip : Wood 2");
  EXPECT_EQ(r, json::parse(R"({"time_seconds":150,"resources":[
      {"name":"Iron","qty":0.5,"is_harvest":false,"slot_name":"Barrel"},
      {"name":"Wood","qty":2.0,"is_harvest":true,"slot_name":"Grip"}]})"));
}

TEST(CraftRecipe, BlueprintsAndStocksOfACharacter) {
  CraftDb db;
  db.exec("INSERT INTO master_items (ClassName, DisplayName, Description, UI_Category) VALUES "
          "('BP_B', 'Zeta Rifle', 'd||BP||1m', 'BP_Weapons_Rifle'), ('BP_A', 'Alpha Pistol', NULL, 'BP_Weapons_Pistol')");
  db.exec("INSERT INTO blueprint (geid, ClassName) VALUES ('G1', 'BP_B'), ('G1', 'BP_A'), ('G1', 'BP_gone'), "
          "('G2', 'BP_A')");
  // A blueprint without an item row is kept, with its class name as display name and an empty
  // description. It comes first, although "BP_gone" would sort between the two other names, so the
  // order does not rest on the fallback name. A NULL description becomes an empty string.
  EXPECT_EQ(crafting_ui::get_blueprints_for_citizen("G1"), json::parse(R"([
      {"class_name":"BP_gone","display_name":"BP_gone","description":""},
      {"class_name":"BP_A","display_name":"Alpha Pistol","description":""},
      {"class_name":"BP_B","display_name":"Zeta Rifle","description":"d||BP||1m"}])"));

  db.stock("G1", "Iron", 0.5, 0, 700, "Area18");
  db.stock("G1", "Iron", 1.25, 0, 300, "Lorville");
  db.stock("G1", "Wood", 0, 3, 200, "Area18");
  db.stock("G2", "Tin", 1, 0, 1, "Area18");
  auto s = crafting_ui::get_crafting_stock_for_citizen("G1");
  // Checked before the lookups below, since operator[] on a non-const json adds a missing key and
  // would change the size. The Tin belongs to G2 and must not appear.
  EXPECT_EQ(s.size(), 2u);
  // The entry of quality 300 comes before the one of 700, although it was inserted later.
  EXPECT_EQ(s["Iron"], json::parse(R"([{"scu":1.25,"qty":0,"quality":300,"location":"Lorville"},
                                       {"scu":0.5,"qty":0,"quality":700,"location":"Area18"}])"));
  EXPECT_EQ(s["Wood"][0]["qty"], 3);

  // A failing query gives an empty object, the same type as a normal answer, and leaves a log
  // line.
  db.exec("DROP TABLE crafting");
  log::Capture cap;
  EXPECT_EQ(crafting_ui::get_crafting_stock_for_citizen("G1"), json::object());
  EXPECT_TRUE(cap.any_contains("[CRAFTING UI] get_crafting_stock_for_citizen error: "));
}

namespace {

// The blueprint BP_X is fixed in every helper, so each test needs its own Preview to start without
// bands and bases.
struct Preview : CraftDb {
  // One band: the value runs from va at quality sq to vb at quality eq. Equal va and vb make the
  // value independent of the quality, which many tests use to keep the sums simple.
  void band(const std::string& slot, const std::string& stat, const char* type, double sq, double eq, double va,
            double vb, int seq = 0) {
    exec("INSERT INTO crafting_property_modifier VALUES ('BP_X', ?, ?, ?, ?, ?, ?, ?, ?)",
         {slot, stat, type, sq, eq, va, vb, seq});
  }
  // mode and unit are database values rather than strings so that a test can store NULL in them.
  void base(const std::string& stat, const db::Value& mode, double value, const db::Value& unit = "") {
    exec("INSERT INTO crafting_base_stat VALUES ('BP_X', ?, ?, ?, ?)", {stat, mode, value, unit});
  }
  json stats(const json& q = nullptr) { return crafting_ui::get_crafting_stat_preview("BP_X", q)["stats"]; }
};

// The result points into the array passed in. Dereferencing it within the same expression as a
// temporary stats() is fine, but a pointer that is kept needs the array in a variable that lives
// as long.
const json* row_of(const json& stats, const std::string& key, const std::string& mode = "") {
  for (const auto& r : stats)
    if (r["gpp_key"] == key && r["mode_name"] == mode) return &r;
  return nullptr;
}

}  // namespace

TEST(CraftPreview, BandChoiceAndValues) {
  struct Case {
    const char* what;
    json qualities;
    double pct;  // of gpp_x
  } cases[] = {
      // 0.9 + 0.2 * 499/999: not exactly 1
      {"no qualities: 500", nullptr, (0.9 + 0.2 * 499.0 / 999.0 - 1) * 100},
      {"start of the band", {{"Frame", 1}}, -10},
      {"end of the band", {{"Frame", 1000}}, 10},
      {"another slot's quality does not count", {{"Grip", 1000}}, (0.9 + 0.2 * 499.0 / 999.0 - 1) * 100},
  };
  for (const auto& c : cases) {
    Preview p;
    // Values are interpolated linearly over the band. The default quality 500 gives 0.9 + 0.2 *
    // 499 / 999, about 0.9999, hence a change of about -0.01 percent.
    p.band("Frame", "gpp_x", "multiplier", 1, 1000, 0.9, 1.1);
    auto s = p.stats(c.qualities);
    ASSERT_EQ(s.size(), 1u) << c.what;
    EXPECT_NEAR(s[0]["pct_change"].get<double>(), c.pct, 1e-9) << c.what;
    EXPECT_EQ(s[0]["is_additive"], false);
    EXPECT_EQ(s[0]["has_absolute"], false);
    // favor_high follows from the direction of the band: 1.1 at the end is above 0.9 at the start.
    EXPECT_EQ(s[0]["favor_high"], true);
  }
}

TEST(CraftPreview, HighestMatchingSeqWinsAndOutsideIsNotChosen) {
  Preview p;
  p.band("Frame", "gpp_x", "multiplier", 1, 500, 0.8, 1.0, 0);
  p.band("Frame", "gpp_x", "multiplier", 400, 1000, 2.0, 2.0, 1);
  p.band("Grip", "gpp_y", "multiplier", 1, 500, 1.2, 0.8, 0);  // lower is better
  // Quality 450 lies in both Frame bands, and the one with seq 1 wins: 2.0 is a change of +100
  // percent.
  EXPECT_NEAR((*row_of(p.stats({{"Frame", 450}}), "gpp_x"))["pct_change"].get<double>(), 100, 1e-9);
  // Quality 100 lies only in the first band: 0.8 + 0.2 * 99 / 499 is about 0.84, a change of about
  // -16 percent.
  EXPECT_NEAR((*row_of(p.stats({{"Frame", 100}}), "gpp_x"))["pct_change"].get<double>(),
              (0.8 + 0.2 * 99.0 / 499.0 - 1) * 100, 1e-9);
  auto s = p.stats({{"Frame", 450}, {"Grip", 1000}});  // 1000 is outside 1..500: no clamping, no row
  EXPECT_EQ(row_of(s, "gpp_y"), nullptr);
  EXPECT_EQ((*row_of(p.stats({{"Grip", 1}}), "gpp_y"))["favor_high"], false);
}

TEST(CraftPreview, SlotsCombine) {
  Preview p;
  p.band("A", "gpp_x", "multiplier", 1, 1000, 1.1, 1.1);
  p.band("B", "gpp_x", "multiplier", 1, 1000, 1.2, 1.2);
  p.band("A", "gpp_pips", "additive", 1, 1000, 1, 1);
  p.band("B", "gpp_pips", "additive", 1, 1000, 2, 2);
  p.band("C", "gpp_pips", "multiplier", 1, 1000, 3, 3);  // additive wins over a multiplier
  p.band("A", "gpp_hp", "additive", 1, 1000, -1, -1);
  p.base("gpp_hp", nullptr, 100, nullptr);
  p.base("gpp_hp", "B", 200, "HP");
  auto s = p.stats();
  // Multipliers of different slots are multiplied, not added: 1.1 * 1.2 = 1.32, so 32 percent and
  // not 30.
  EXPECT_NEAR((*row_of(s, "gpp_x"))["pct_change"].get<double>(), 32, 1e-9);
  // Comparing the whole object also shows which keys are absent: an additive row has no
  // pct_change, and without a base it has no base_value or result_value.
  EXPECT_EQ(*row_of(s, "gpp_pips"), json::parse(R"({"gpp_key":"gpp_pips","mode_name":"","is_additive":true,
                                                   "has_absolute":false,"additive_delta":3.0})"));
  // A NULL mode is reported as the empty mode and a NULL unit as an empty string. The two slots
  // add up to nothing more than A's -1 here, so 100 becomes 99.
  EXPECT_EQ(*row_of(s, "gpp_hp"), json::parse(R"({"gpp_key":"gpp_hp","mode_name":"","is_additive":true,
      "has_absolute":true,"additive_delta":-1.0,"base_value":100.0,"result_value":99.0,"unit":""})"));
}

TEST(CraftPreview, ModesAndDamagePerSecond) {
  Preview p;
  p.band("Barrel", "gpp_weapon_damage", "multiplier", 1, 1000, 1.1, 1.1);
  p.band("Barrel", "gpp_weapon_firerate", "multiplier", 1, 1000, 0.5, 0.5);
  p.base("gpp_weapon_damage", "Rapid", 10);
  p.base("gpp_weapon_damage", "Single", 10);
  p.base("gpp_weapon_firerate", "Rapid", 600, "rpm");
  p.base("gpp_weapon_firerate", "Single", 120, "rpm");
  auto s = p.stats();
  // One damage row, two fire rate rows and two damage per second rows; the fixed indexes below
  // rely on this count.
  ASSERT_EQ(s.size(), 5u);
  auto dmg = row_of(s, "gpp_weapon_damage");  // equal damage: one row with the empty mode
  ASSERT_TRUE(dmg);
  EXPECT_NEAR((*dmg)["result_value"].get<double>(), 11, 1e-9);
  EXPECT_NEAR((*row_of(s, "gpp_weapon_firerate", "Rapid"))["result_value"].get<double>(), 300, 1e-9);
  EXPECT_NEAR((*row_of(s, "gpp_weapon_firerate", "Single"))["result_value"].get<double>(), 60, 1e-9);
  auto rapid = row_of(s, "__dps__", "Rapid");
  ASSERT_TRUE(rapid);
  // The merged damage row still serves each mode: 10 * 1.1 = 11 damage at 600 * 0.5 = 300 rounds a
  // minute is 55 a second. The base is 10 * 600 / 60 = 100, so the change is -45 percent.
  EXPECT_NEAR((*rapid)["result_value"].get<double>(), 11 * 300 / 60.0, 1e-9);
  EXPECT_NEAR((*rapid)["base_value"].get<double>(), 100, 1e-9);
  EXPECT_NEAR((*rapid)["pct_change"].get<double>(), -45, 1e-9);
  EXPECT_EQ(s[3]["gpp_key"], "__dps__");  // after every other row
  EXPECT_EQ(s[4]["gpp_key"], "__dps__");
}

TEST(CraftPreview, DamagePerSecondFromBasesAlone) {
  Preview p;
  p.band("Barrel", "gpp_weapon_damage", "multiplier", 1, 1000, 2, 2);
  p.base("gpp_weapon_damage", "Rapid", 10);
  p.base("gpp_weapon_damage", "Single", 10);
  p.base("gpp_weapon_firerate", "Rapid", 60, "rpm");  // no rate band: base x 1
  p.base("gpp_weapon_firerate", "Single", 60, "rpm");
  auto s = p.stats();
  auto dps = row_of(s, "__dps__");
  ASSERT_TRUE(dps);  // both modes alike: one row, and their equal bases give its base
  // Damage 10 * 2 at the unchanged rate of 60 a minute gives 20 a second against a base of 10.
  EXPECT_NEAR((*dps)["result_value"].get<double>(), 20, 1e-9);
  EXPECT_NEAR((*dps)["base_value"].get<double>(), 10, 1e-9);
  EXPECT_NEAR((*dps)["pct_change"].get<double>(), 100, 1e-9);

  Preview q;  // a zero base rate: the value stands, the base does not
  q.band("Barrel", "gpp_weapon_damage", "multiplier", 1, 1000, 2, 2);
  q.base("gpp_weapon_damage", nullptr, 5);
  q.base("gpp_weapon_firerate", nullptr, 0, "rpm");
  auto qs = q.stats();
  auto d = row_of(qs, "__dps__");
  ASSERT_TRUE(d);
  // Both keys are present and hold null. They must not be left out, because indexing a const json
  // with a missing key is undefined.
  EXPECT_TRUE((*d)["base_value"].is_null());
  EXPECT_TRUE((*d)["pct_change"].is_null());
}

TEST(CraftPreview, BadValuesGiveTheEmptyPreview) {
  struct Case {
    const char* what;
    const char* sql;
    json qualities;
  } cases[] = {
      {"null band value", "UPDATE crafting_property_modifier SET value_at_end = NULL", nullptr},
      {"text band quality", "UPDATE crafting_property_modifier SET start_quality = 'low'", nullptr},
      {"null base", "INSERT INTO crafting_base_stat VALUES ('BP_X', 'gpp_x', '', NULL, '')", nullptr},
      {"quality not a number", "", {{"Frame", "high"}}},
      {"qualities not a map", "", json::array({1})},
      {"no table", "DROP TABLE crafting_base_stat", nullptr},
  };
  for (const auto& c : cases) {
    Preview p;
    // The item has a type, so the empty item_type expected below shows that an error discards the
    // whole preview and not just its stats.
    p.exec("INSERT INTO master_items (ClassName, Type) VALUES ('BP_X', 'WeaponPersonal')");
    p.band("Frame", "gpp_x", "multiplier", 1, 1000, 0.9, 1.1);
    // The cases with bad qualities leave the tables intact and have no statement to run.
    if (*c.sql) p.exec(c.sql);
    log::Capture cap;
    EXPECT_EQ(crafting_ui::get_crafting_stat_preview("BP_X", c.qualities), json::parse(R"({"item_type":"","stats":[]})"))
        << c.what;
    EXPECT_TRUE(cap.any_contains("[CRAFTING UI] get_crafting_stat_preview error: ")) << c.what;
  }
  Preview p;
  p.exec("INSERT INTO master_items (ClassName, Type) VALUES ('BP_X', 'WeaponPersonal')");
  // Having no bands is not an error: the item type is still reported, beside an empty list.
  EXPECT_EQ(crafting_ui::get_crafting_stat_preview("BP_X", nullptr),
            json::parse(R"({"item_type":"WeaponPersonal","stats":[]})"));  // no bands
}
