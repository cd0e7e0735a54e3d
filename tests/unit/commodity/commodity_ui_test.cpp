/*
 * Checks the commodity view from the bottom up: tags and icons derived from class names, then
 * edits and lookups on a seeded database, then the same calls made through the operation registry.
 * The functions under test take no connection, so a database test creates its ViewDb first, seeds
 * it through a connection held in an inner scope, makes the call and reopens the database to
 * compare rows. PageGuard records the pushes to the page, which lets a test count refreshes.
 * Expected rows are flattened to text, so a whole table can be compared in one step.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "app/registry.h"
#include "core/bridge/refresh.h"
#include "core/log/log.h"
#include "ui/commodity_ui.h"
#include "unit/support/view_db.h"

using namespace hoardex;
using hoardex::testing::PageGuard;
using hoardex::testing::ViewDb;
using json = nlohmann::json;
namespace cm = hoardex::commodity_ui;
using Tags = std::set<std::string>;

namespace {

// Returns the tags as a set, so the cases need not fix their order. A set would swallow a repeated
// tag, which is why the sizes are compared first.
Tags tags(std::string_view cls) {
  auto v = cm::commodity_tags(cls);
  Tags out(v.begin(), v.end());
  EXPECT_EQ(out.size(), v.size()) << "duplicate tags for " << cls;
  return out;
}

// One class name with all that is derived from it: the box size, the tags, and the icon that
// follows from those tags.
struct TagCase {
  const char* cls;
  // 0 when the class name carries no SCU number, as in Commodity_Metal_Gold.
  int size;
  Tags want;
  const char* icon;  // nullptr: none
  bool red;
};

// The rows pin how rules combine. A sub-kind brings its parent, so Metal_Ore gives METAL ORE and
// METAL, but NonMetal must not give METAL although the text contains it. An ASD reward with
// Organic in its name gets no ORGANIC tag. Where several tags could supply the icon, RESTRICTED
// wins over PROCESSED GOODS, and ASD wins over RESTRICTED. 3SCU is read as size 3 yet has no tag.
// Case is ignored in the class name but not in the icon name, hence the capital in
// commodity_Waste.
const TagCase kTagCases[] = {
    {"Carryable_TBO_FL_16SCU_Commodity_Metal_Ore_Gold", 16, {"16 SCU", "METAL ORE", "METAL"}, "commodity_metals", false},
    {"Carryable_TBO_FL_1SCU_Commodity_Metal_Gold", 1, {"1 SCU", "METAL"}, "commodity_metals", false},
    {"Commodity_Metal_Gold", 0, {"METAL"}, "commodity_metals", false},
    {"carryable_tbo_fl_32scu_commodity_mineral_raw_x", 32, {"32 SCU", "MINERAL RAW", "MINERAL"}, "commodity_minerals",
     false},
    {"Carryable_TBO_FL_8SCU_Commodity_Gas_Neon", 8, {"8 SCU", "GAS"}, "commodity_gas", false},
    {"Carryable_TBO_FL_4SCU_Commodity_NonMetal_Ice", 4, {"4 SCU", "NON METAL"}, "commodity_nonmetals", false},
    {"Carryable_TBO_FL_2SCU_Commodity_Organic_Beans", 2, {"2 SCU", "ORGANIC"}, "commodity_organics", false},
    {"Carryable_TBO_FL_24SCU_Commodity_Waste", 24, {"24 SCU", "WASTE"}, "commodity_Waste", false},
    {"Carryable_TBO_FL_1SCU_Commodity_ProcessedGoods_Widow", 1, {"1 SCU", "PROCESSED GOODS", "RESTRICTED"},
     "commodity_restricted", true},
    {"Carryable_TBO_FL_1SCU_Commodity_ProcessedGoods_Holiday_Gift", 1, {"1 SCU", "PROCESSED GOODS", "SEASONAL"},
     "commodity_seasonal", false},
    {"Commodity_ProcessedGoods_Ship_Ammo", 0, {"PROCESSED GOODS", "SHIP AMMUNITION"}, "commodity_ammunition", false},
    {"Commodity_ProcessedGoods_Chips", 0, {"PROCESSED GOODS"}, "commodity_processed_goods", false},
    {"Carryable_Creature_Trophy_Tooth", 0, {"CREATURE PARTS"}, "commodity_container", false},
    {"ASDReward_PWL_Organic_AltruciaToxin", 0, {"ASD", "RCMBNT", "RCMBNT-PWL", "RESTRICTED"}, "commodity_asd", true},
    {"asdreward_xtl_core", 0, {"ASD", "RCMBNT", "RCMBNT-XTL"}, "commodity_asd", true},
    {"Carryable_TBO_InventoryContainer_Pirate", 0, {"INVENTORY CONTAINER", "STOR*ALL", "SKULL"}, nullptr, false},
    {"Carryable_TBO_FL_3SCU_Commodity_Odd", 3, {}, nullptr, false},
    {"something_else", 0, {}, nullptr, false},
};

}  // namespace

TEST(CommodityTags, RulesSizesAndIcons) {
  for (const auto& c : kTagCases) {
    SCOPED_TRACE(c.cls);
    EXPECT_EQ(tags(c.cls), c.want);
    EXPECT_EQ(cm::box_size_of(c.cls), c.size);
    // The icon is chosen from the tags, not from the class name, so a changed tag rule can change
    // an icon as well.
    auto icon = cm::commodity_icon(cm::commodity_tags(c.cls));
    // A nullptr in the table becomes nullopt: a class without an icon must give an empty optional,
    // not an empty string.
    EXPECT_EQ(icon.name, c.icon ? std::optional<std::string>(c.icon) : std::nullopt);
    EXPECT_EQ(icon.red, c.red);
  }
}

TEST(CommodityTags, TagListAndFilterGroups) {
  const auto& all = cm::get_commodity_tags();
  EXPECT_EQ(all.size(), 28u);
  // The set has as many entries as the list, which proves that the 28 tags are distinct.
  EXPECT_EQ(Tags(all.begin(), all.end()).size(), 28u);
  EXPECT_EQ(all.front(), "1 SCU");
  EXPECT_EQ(all.back(), "SHIP AMMUNITION");
  auto f = cm::get_commodity_filter_options();
  std::vector<std::string> labels;
  for (const auto& g : f["groups"]) {
    labels.push_back(g["label"]);
    // A filter option whose tag is not in the list could not match a tagged commodity. The option
    // is dumped on failure because the loop does not name it.
    for (const auto& o : g["options"]) EXPECT_TRUE(std::count(all.begin(), all.end(), o["tag"])) << o.dump();
  }
  // Compared as a vector, so the order of the groups counts as well as their labels.
  EXPECT_EQ(labels, (std::vector<std::string>{"SCU Sizes", "Commodity Types", "ASD / Recovery", "Misc"}));
  // Index 4 counts from zero and pins 16 SCU as the fifth size; adding or moving a smaller size
  // breaks this line. The object must match in full, so an extra key fails too.
  EXPECT_EQ(f["groups"][0]["options"][4], (json{{"id", "scu_16"}, {"label", "16 SCU"}, {"tag", "16 SCU"}}));
  EXPECT_EQ(f["groups"][1]["options"].size(), 9u);
}

namespace {

// Gold in boxes of 8 and 16 SCU and as loose units; a key-named and an
// unprocessed class that edits must skip; a name with a LIKE wildcard's
// neighbour.
void seed_catalogue(db::Connection& c) {
  // The order of the rows matters: the unprocessed 8 SCU gold comes first, so a lookup that took
  // the first 8 SCU match would store g-raw instead of g-1. The loose class has a null guid, which
  // the expected rows show as empty text. Neon_Sign shares its display name with the gas but sits
  // in another category, so a lookup by name alone would find it too.
  c.exec(R"(
    INSERT INTO character (geid, nickname) VALUES ('1001', 'Alice'), ('1002', 'Bob');
    INSERT INTO master_items (ClassName, DisplayName, UI_Category, GUID) VALUES
      ('Carryable_TBO_FL_8SCU_Commodity_Metal_Gold_Unprocessed', 'Gold', 'Commodity', 'g-raw'),
      ('Carryable_TBO_FL_8SCU_Commodity_Metal_Gold', 'Gold', 'Commodity', 'g-1'),
      ('Carryable_TBO_FL_16SCU_Commodity_Metal_Gold', 'Gold', 'Commodity', 'g-1'),
      ('Commodity_Metal_Gold', 'Gold', 'Commodity', NULL),
      ('Carryable_TBO_FL_1SCU_Commodity_Gas_Neon', 'Neon', 'Commodity', 'n-1'),
      ('Carryable_TBO_FL_1SCU_Commodity_Gas_Neon@key', 'Neon', 'Commodity', 'n-2'),
      ('Carryable_TBO_FL_1SCU_Commodity_Gas_Argon', 'Argon Gas', 'Commodity', 'a-1'),
      ('Neon_Sign', 'Neon', 'Misc', '');
    INSERT INTO location (location_key, location_name) VALUES ('a', 'Area18'), ('b', 'Lorville'), ('c', 'Neon City');
  )");
}

// The classes that "Gold" must resolve to for box size 8, box size 16 and no box size.
const std::string k8 = "Carryable_TBO_FL_8SCU_Commodity_Metal_Gold";
const std::string k16 = "Carryable_TBO_FL_16SCU_Commodity_Metal_Gold";
const std::string kLoose = "Commodity_Metal_Gold";

using Rows = std::set<std::string>;  // "geid|class|place|size|qty|guid"

// Flattens the whole table to one string per row. Reading it all, not just the edited row, also
// shows a write to a row that should have been left alone; as a set, it does not depend on the
// order the query returns.
Rows rows_of(db::Connection& c) {
  Rows out;
  for (const auto& r : c.query("SELECT geid, ClassName, LocationName, Size, QTY, guid FROM commodity"))
    out.insert(r.text("geid") + "|" + r.text("ClassName") + "|" + r.text("LocationName") + "|" + r.text("Size") + "|" +
               r.text("QTY") + "|" + r.text("guid"));
  return out;
}

// Builds the text that rows_of produces, so the column order and the separator must change in both
// together. row("1001", kLoose, "Area18", 0, 10, "") gives
// "1001|Commodity_Metal_Gold|Area18|0|10|", where the trailing bar is the empty guid.
std::string row(const std::string& geid, const std::string& cls, const std::string& place, int size, int qty,
                const std::string& guid) {
  return geid + "|" + cls + "|" + place + "|" + std::to_string(size) + "|" + std::to_string(qty) + "|" + guid;
}

// One manual edit with the stock before it, the expected answer and the complete table after it.
struct EditCase {
  const char* what;
  // SQL run after the catalogue is seeded; empty when the edit starts from no stock.
  std::string setup;
  // Kept as a function so that the edit runs once the case's own database and page exist, not
  // while the table is being built.
  std::function<util::Result<void>()> call;
  bool ok;
  // Holds the untouched rows too, because it is compared with the full table.
  Rows after;
};

// The starting stock for most edits: Alice holds 3 boxes of 8 SCU and 10 loose units at Area18.
// The amounts in the cases are worked out from these two numbers.
const std::string kHeld =
    "INSERT INTO commodity (geid, guid, ClassName, Size, QTY, LocationName) VALUES "
    "('1001', 'g-1', 'Carryable_TBO_FL_8SCU_Commodity_Metal_Gold', 8, 3, 'Area18'), "
    "('1001', '', 'Commodity_Metal_Gold', 0, 10, 'Area18');";

std::vector<EditCase> edit_cases() {
  // The two rows of kHeld as rows_of prints them. They stand for "unchanged" in the cases below
  // and must follow a change to kHeld.
  const std::string held8 = row("1001", k8, "Area18", 8, 3, "g-1");
  const std::string loose10 = row("1001", kLoose, "Area18", 0, 10, "");
  // Adding 2 boxes to the 3 held gives 5, and taking 4 of 10 loose units leaves 6. Removing 7 of 3
  // boxes succeeds and deletes the row, whereas moving 4 of 3 is refused, so a removal stops at
  // zero but a move needs the full amount. Moving all 10 loose units to a place holding 1 gives 11
  // there and leaves no row behind. A box size may come as a number, as text or as null, and null
  // means loose units, the same as 0.
  return {
      {"add boxes of a size inserts that box class with its guid", "",
       [] { return cm::edit_commodity_add("Gold", 16, "1001", "Lorville", 2); }, true,
       {row("1001", k16, "Lorville", 16, 2, "g-1")}},
      {"a box size given as text", "", [] { return cm::edit_commodity_add("Gold", "8", "1001", "Lorville", 1); },
       true, {row("1001", k8, "Lorville", 8, 1, "g-1")}},
      {"loose units land on the loose class, never a box class", "",
       [] { return cm::edit_commodity_add("Gold", 0, "1001", "Lorville", 5); }, true,
       {row("1001", kLoose, "Lorville", 0, 5, "")}},
      {"no box size means loose units", "",
       [] { return cm::edit_commodity_add("Gold", nullptr, 1001, "Lorville", 5); }, true,
       {row("1001", kLoose, "Lorville", 0, 5, "")}},
      {"adding to a held row", kHeld, [] { return cm::edit_commodity_add("Gold", 8, "1001", "Area18", 2); }, true,
       {row("1001", k8, "Area18", 8, 5, "g-1"), loose10}},
      {"removing loose units takes from the loose row", kHeld,
       [] { return cm::edit_commodity_delete("Gold", 0, "1001", "Area18", 4); }, true,
       {held8, row("1001", kLoose, "Area18", 0, 6, "")}},
      {"removing more boxes than held deletes the row", kHeld,
       [] { return cm::edit_commodity_delete("Gold", 8, "1001", "Area18", 7); }, true, {loose10}},
      {"removing where none are held refuses", kHeld,
       [] { return cm::edit_commodity_delete("Gold", 16, "1001", "Area18", 1); }, false, {held8, loose10}},
      {"a size the name has no box of refuses", kHeld,
       [] { return cm::edit_commodity_add("Gold", 4, "1001", "Area18", 1); }, false, {held8, loose10}},
      {"the full update with a negative delta", kHeld,
       [] { return cm::update_commodity_inventory_full("Gold", 8, -1, "1001", "Area18"); }, true,
       {row("1001", k8, "Area18", 8, 2, "g-1"), loose10}},
      {"a key-named class is never written", "",
       [] { return cm::edit_commodity_add("Neon", 1, "1001", "Area18", 1); }, true,
       {row("1001", "Carryable_TBO_FL_1SCU_Commodity_Gas_Neon", "Area18", 1, 1, "n-1")}},
      {"move boxes to a new place", kHeld,
       [] { return cm::edit_commodity_move_location("Gold", 8, "1001", "Area18", "Lorville", 2); }, true,
       {row("1001", k8, "Area18", 8, 1, "g-1"), row("1001", k8, "Lorville", 8, 2, "g-1"), loose10}},
      {"move all loose units to a place that holds some",
       kHeld + "INSERT INTO commodity (geid, guid, ClassName, Size, QTY, LocationName) VALUES "
               "('1001', '', 'Commodity_Metal_Gold', 0, 1, 'Lorville');",
       [] { return cm::edit_commodity_move_location("Gold", 0, "1001", "Area18", "Lorville", 10); }, true,
       {held8, row("1001", kLoose, "Lorville", 0, 11, "")}},
      {"move more than held refuses", kHeld,
       [] { return cm::edit_commodity_move_location("Gold", 8, "1001", "Area18", "Lorville", 4); }, false,
       {held8, loose10}},
      {"delete a box line", kHeld, [] { return cm::delete_commodity_row("Gold", "Alice", "Area18", 8); }, true,
       {loose10}},
      {"delete the loose line", kHeld, [] { return cm::delete_commodity_row("Gold", "Alice", "Area18", 0); }, true,
       {held8}},
      {"delete never falls back from an unfound box size", kHeld,
       [] { return cm::delete_commodity_row("Gold", "Alice", "Area18", 4); }, false, {held8, loose10}},
      {"delete for an unknown citizen", kHeld, [] { return cm::delete_commodity_row("Gold", "Carol", "Area18", 8); },
       false, {held8, loose10}},
      {"delete where the citizen holds none", kHeld,
       [] { return cm::delete_commodity_row("Gold", "Bob", "Area18", 8); }, false, {held8, loose10}},
  };
}

}  // namespace

// Runs the edit cases on a fresh database and page for each, so neither rows nor recorded pushes
// carry over from one case to the next.
TEST(CommodityView, EditOutcomes) {
  for (const auto& e : edit_cases()) {
    SCOPED_TRACE(e.what);
    ViewDb db;
    PageGuard page;
    {
      // The braces end this connection before the edit runs, so the edit does not share the
      // database with an open seeding connection.
      auto c = db.open();
      seed_catalogue(c);
      c.exec(e.setup);
    }
    // An EXPECT, not an ASSERT: the rows are still compared when the answer is wrong, which shows
    // what the edit did.
    EXPECT_EQ(e.call().ok(), e.ok);
    auto c = db.open();
    EXPECT_EQ(rows_of(c), e.after);
    // The edit itself pushes the refreshed table, exactly once on success. A second push would
    // mean a doubled refresh, and a push after a refusal would announce a change that was not
    // made.
    EXPECT_EQ(page->calls("receiveCommodityData").size(), e.ok ? 1u : 0u);
  }
}

// Runs all refused calls against one database and checks the rows once at the end. That works
// because no call may write, so the stock is the same for the last call as for the first.
TEST(CommodityView, BadInputIsRefusedWithALogLineAndWritesNothing) {
  ViewDb db;
  PageGuard page;
  {
    auto c = db.open();
    seed_catalogue(c);
    c.exec(kHeld);
  }
  using util::Code;
  // The code tells the kinds of refusal apart. bad_argument is for a value that cannot be used as
  // an amount or a box size, such as 0.5, -3 or true. not_found is for a name, or a size of that
  // name, that the catalogue lacks. conflict is for valid input that the stock cannot meet, such
  // as moving 4 of 3 boxes.
  const std::vector<std::tuple<const char*, Code, std::function<util::Result<void>()>>> calls = {
      {"a fraction", Code::bad_argument, [] { return cm::edit_commodity_add("Gold", 8, "1001", "Area18", 0.5); }},
      {"a negative amount", Code::bad_argument, [] { return cm::edit_commodity_delete("Gold", 8, "1001", "Area18", -3); }},
      {"a huge amount", Code::bad_argument, [] { return cm::edit_commodity_add("Gold", 8, "1001", "Area18", 5'000'000); }},
      {"a text amount", Code::bad_argument,
       [] { return cm::edit_commodity_move_location("Gold", 8, "1001", "Area18", "X", "two"); }},
      {"a box size that is not a number", Code::bad_argument,
       [] { return cm::edit_commodity_add("Gold", "big", "1001", "Area18", 1); }},
      {"a fractional box size", Code::bad_argument, [] { return cm::edit_commodity_add("Gold", 8.5, "1001", "Area18", 1); }},
      {"a box size that is not a number, on delete", Code::bad_argument,
       [] { return cm::delete_commodity_row("Gold", "Alice", "Area18", "x"); }},
      {"a box size that is not a number, on move", Code::bad_argument,
       [] { return cm::edit_commodity_move_location("Gold", true, "1001", "Area18", "X", 1); }},
      {"an unknown name", Code::not_found, [] { return cm::edit_commodity_add("Unobtainium", 8, "1001", "Area18", 1); }},
      {"an unknown name, on delete", Code::not_found,
       [] { return cm::delete_commodity_row("Unobtainium", "Alice", "Area18", 8); }},
      {"a box size the name lacks", Code::not_found, [] { return cm::edit_commodity_add("Gold", 4, "1001", "Area18", 1); }},
      {"none held there", Code::conflict, [] { return cm::edit_commodity_delete("Gold", 16, "1001", "Area18", 1); }},
      {"more than held", Code::conflict,
       [] { return cm::edit_commodity_move_location("Gold", 8, "1001", "Area18", "X", 4); }},
  };
  for (const auto& [what, code, call] : calls) {
    SCOPED_TRACE(what);
    // Created anew for each call, so a line logged by an earlier refusal cannot satisfy the check
    // below.
    log::Capture cap;
    // The optional lets the result be created inside the EXPECT_NO_THROW statement and still be
    // read after it.
    std::optional<util::Result<void>> r;
    EXPECT_NO_THROW(r.emplace(call()));
    // Must be an ASSERT, since error() is read next and there is no error to read in a successful
    // result.
    ASSERT_TRUE(r && !r->ok());
    EXPECT_EQ(r->error().code, code);
    EXPECT_FALSE(r->error().message.empty());
    EXPECT_FALSE(cap.lines().empty());
  }
  auto c = db.open();
  EXPECT_EQ(rows_of(c), (Rows{row("1001", k8, "Area18", 8, 3, "g-1"), row("1001", kLoose, "Area18", 0, 10, "")}));
  EXPECT_TRUE(page->calls("receiveCommodityData").empty());
}

// The calls build on one another: the add creates the row that the first delete removes, and the
// second delete needs it gone. Reordering them changes which message is logged.
TEST(CommodityView, EditLogLines) {
  ViewDb db;
  PageGuard page;
  {
    auto c = db.open();
    seed_catalogue(c);
  }
  log::Capture cap;
  ASSERT_TRUE(cm::edit_commodity_add("Gold", 8, "1001", "Area18", 2));
  // The line names the resolved class, not the display name that was passed in, which shows the
  // catalogue row the edit chose.
  EXPECT_TRUE(cap.contains("[COMMODITY MANUAL] Updated '" + k8 + "' for geid 1001 at Area18. delta=2"));
  EXPECT_TRUE(cap.contains("[UI] Received Activity Ping. Refreshing Commodity..."));
  EXPECT_FALSE(cm::edit_commodity_add("Gold", 4, "1001", "Area18", 2));
  EXPECT_TRUE(cap.contains("[COMMODITY MANUAL] No valid master_items row for 'Gold' scu=4"));
  ASSERT_TRUE(cm::delete_commodity_row("Gold", "Alice", "Area18", 8));
  EXPECT_TRUE(cap.contains("[DELETE COMMODITY] Removed 'Gold' (8SCU) for 'Alice' @ 'Area18'."));
  // The same call as before now finds the class and the citizen but no row. The two calls after it
  // stop earlier, at the class and at the citizen, and each stage has its own message.
  EXPECT_FALSE(cm::delete_commodity_row("Gold", "Alice", "Area18", 8));
  EXPECT_TRUE(cap.contains("[DELETE COMMODITY] No matching row for 'Gold' / 'Alice' / 'Area18'."));
  EXPECT_FALSE(cm::delete_commodity_row("Gold", "Alice", "Area18", 4));
  EXPECT_TRUE(cap.contains("[DELETE COMMODITY] ClassName not found for 'Gold' 4SCU."));
  EXPECT_FALSE(cm::delete_commodity_row("Gold", "Zed", "Area18", 8));
  EXPECT_TRUE(cap.contains("[DELETE COMMODITY] Citizen 'Zed' not found."));
}

TEST(CommodityView, StacksBoxesOfSeveralSizes) {
  ViewDb db;
  {
    auto c = db.open();
    seed_catalogue(c);
    // The rows after the two box rows cover the gaps: a shared owner with no location, a class
    // absent from the catalogue with null size and amount, and a geid with no character.
    c.exec(R"(
      INSERT INTO commodity (geid, guid, ClassName, Size, QTY, LocationName) VALUES
        ('1001', 'g-1', 'Carryable_TBO_FL_8SCU_Commodity_Metal_Gold', 8, 3, 'Area18'),
        ('1001', 'g-1', 'Carryable_TBO_FL_16SCU_Commodity_Metal_Gold', 16, 2, 'Area18'),
        ('Universal', '', 'Commodity_Metal_Gold', 0, 7, NULL),
        ('', 'x', 'Unknown_Goo', NULL, NULL, 'Lorville'),
        ('4242', 'x', 'Carryable_TBO_FL_1SCU_Commodity_Gas_Neon', 1, 4, 'Area18');
    )");
  }
  auto list = cm::get_merged_commodity();
  // Five rows become three entries, because the two box sizes and the loose units share the
  // display name Gold.
  ASSERT_EQ(list.size(), 3u);
  const json& gold = list[0];
  EXPECT_EQ(gold["name"], "Gold");
  // Quantities add up across box sizes and loose units: 3 + 2 + 7 = 12.
  EXPECT_EQ(gold["qty"], 12);
  // 3 boxes of 8 and 2 of 16 give 24 + 32 = 56. The 7 loose units have size 0 and add nothing.
  EXPECT_EQ(gold["total_scu"], 56);
  EXPECT_EQ(gold["icon"], "commodity_metals");
  EXPECT_EQ(gold["icon_red"], false);
  // Tags of the first row's class only.
  EXPECT_EQ(Tags(gold["tags"].begin(), gold["tags"].end()), (Tags{"8 SCU", "METAL"}));
  ASSERT_EQ(gold["breakdown"].size(), 3u);
  EXPECT_EQ(gold["breakdown"][0], (json{{"class_name", k8}, {"size", 8}, {"qty", 3}, {"total_scu", 24},
                                        {"location", "Area18"}, {"raw_location", "Area18"}, {"citizen", "Alice"},
                                        {"geid", "1001"}}));
  EXPECT_EQ(gold["breakdown"][1]["total_scu"], 32);
  // A null LocationName reads as "Unknown" in both location fields, and the geid "Universal" is
  // kept as it is.
  EXPECT_EQ(gold["breakdown"][2], (json{{"class_name", kLoose}, {"size", 0}, {"qty", 7}, {"total_scu", 0},
                                        {"location", "Unknown"}, {"raw_location", "Unknown"},
                                        {"citizen", "Universal"}, {"geid", "Universal"}}));
  // Without a catalogue row the class name serves as the name, and the null amount counts as 0.
  const json& goo = list[1];
  EXPECT_EQ(goo["name"], "Unknown_Goo");
  EXPECT_EQ(goo["qty"], 0);
  EXPECT_EQ(goo["icon"], nullptr);
  // An empty geid goes out as JSON null while its citizen reads "Universal", so these two fields
  // must not be derived from each other on the page.
  EXPECT_EQ(goo["breakdown"][0]["geid"], nullptr);
  EXPECT_EQ(goo["breakdown"][0]["citizen"], "Universal");
  EXPECT_EQ(list[2]["breakdown"][0]["citizen"], "Citizen (4242)");
  EXPECT_EQ(json::parse(cm::get_merged_commodity_text()), list);
}

TEST(CommodityView, Lookups) {
  ViewDb db;
  {
    auto c = db.open();
    seed_catalogue(c);
    // Adds names Quant 100 to Quant 124, enough to overrun the limit of the search tested below.
    for (int i = 0; i < 25; ++i)
      c.run("INSERT INTO master_items (ClassName, DisplayName, UI_Category) VALUES (?, ?, 'Commodity')",
            {"Carryable_TBO_FL_1SCU_Commodity_Gas_Q" + std::to_string(i), "Quant " + std::to_string(100 + i)});
  }
  // Two letters give nothing, three give results; this minimum does not hold for the location
  // search further down.
  EXPECT_EQ(cm::search_master_commodities("Ne"), json::array());
  EXPECT_EQ(cm::search_master_commodities("neo"), (json{"Neon"}));
  // "gas" finds Neon and the Quant names through their class names. The result stops at 20 names:
  // Argon Gas, Neon and 18 of the 25 Quants, the last being Quant 117.
  EXPECT_EQ(cm::search_master_commodities("gas"), (json{"Argon Gas", "Neon", "Quant 100", "Quant 101", "Quant 102",
                                                         "Quant 103", "Quant 104", "Quant 105", "Quant 106",
                                                         "Quant 107", "Quant 108", "Quant 109", "Quant 110",
                                                         "Quant 111", "Quant 112", "Quant 113", "Quant 114",
                                                         "Quant 115", "Quant 116", "Quant 117"}));
  EXPECT_EQ(cm::search_master_commodities("go_d"), json::array());  // "_" is no wildcard
  // The loose class offers no size, and the unprocessed class does not make 8 appear twice.
  EXPECT_EQ(cm::get_commodity_scu_options_for_name("Gold"), (json{8, 16}));
  EXPECT_EQ(cm::get_commodity_scu_options_for_name("Neon"), (json{1}));
  EXPECT_EQ(cm::get_commodity_scu_options_for_name(""), json::array());
  EXPECT_EQ(cm::search_locations_commodity("ne"), (json{"Neon City"}));
  // An empty search text lists all the locations, in order of name.
  EXPECT_EQ(cm::search_locations_commodity(""), (json{"Area18", "Lorville", "Neon City"}));
  auto people = cm::get_characters_commodity();
  ASSERT_EQ(people.size(), 2u);
  EXPECT_EQ(people[0], (json{{"geid", "1001"}, {"nickname", "Alice"}}));
}

TEST(CommodityView, RegisteredOperationsAndPing) {
  const std::vector<std::tuple<const char*, size_t, size_t>> ops = {
      {"get_merged_commodity", 0, 0},          {"get_commodity_tags", 0, 0},
      {"get_commodity_filter_options", 0, 0},  {"search_master_commodities", 1, 0},
      {"get_commodity_scu_options_for_name", 1, 0}, {"search_locations_commodity", 1, 0},
      {"get_characters_commodity", 0, 0},      {"update_commodity_inventory_full", 5, 0},
      {"edit_commodity_add", 5, 0},            {"edit_commodity_delete", 5, 0},
      {"edit_commodity_move_location", 6, 0},  {"delete_commodity_row", 3, 1},
  };
  for (const auto& [name, required, defaults] : ops) {
    const auto* op = app::find_operation(name);
    // Stops the test before the null pointer is used in the lines that follow.
    ASSERT_NE(op, nullptr) << name;
    EXPECT_EQ(op->required, required) << name;
    // delete_commodity_row alone has a default, for its box size; the other operations need all
    // their arguments.
    EXPECT_EQ(op->defaults.size(), defaults) << name;
  }
  ViewDb db;
  PageGuard page;
  {
    auto c = db.open();
    seed_catalogue(c);
    c.exec(kHeld);
  }
  // A box size sent as text reaches the edit, which refuses it itself.
  auto bad = app::call_operation("edit_commodity_add", json{"Gold", "big", "1001", "Area18", 1});
  // The refusal is an ordinary answer with status 200 and result false. Its cause travels
  // separately in reason, which is what the code check reads.
  EXPECT_EQ(bad.status, 200);
  EXPECT_EQ(bad.body["result"], false);
  ASSERT_TRUE(bad.reason);
  EXPECT_EQ(bad.reason->code, util::Code::bad_argument);
  auto good = app::call_operation("delete_commodity_row", json{"Gold", "Alice", "Area18"});
  EXPECT_EQ(good.body["result"], true);  // no box size: the loose line

  cm::register_commodity_view();
  // Drops the push made by the delete above, so the count below covers the ping alone.
  page->clear();
  bridge::execute_inventory_pings();
  auto pushed = page->calls("receiveCommodityData");
  ASSERT_EQ(pushed.size(), 1u);
  // The 3 boxes of 8 SCU that remain give 24. The text is matched without a space after the colon,
  // so the pushed JSON must stay compact.
  EXPECT_NE(pushed[0].find("\"total_scu\":24"), std::string::npos);
}
