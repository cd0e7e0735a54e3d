/*
 * Checks the rules that turn an item's text fields into tags, and that the inventory filter menu
 * agrees with the full tag list. A table of items goes through tags_of, which runs
 * generate_sql_tags and hands back a set, so the cases fix which tags come out but not their
 * order. A second test starts a step earlier, from a database row that source_from_row turns into
 * a TagSource. The last one walks the filter JSON from categories to groups to options and looks
 * up the offered tags in get_all_possible_tags.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "ui/item_tags.h"

using namespace hoardex;
using item_tags::TagSource;

namespace {
// Rows fill item by position and its fields all take strings, so reordering TagSource would still
// compile but feed text to the wrong rules.
struct TagCase {
  const char* what;
  TagSource item;  // type, subtype, class, tags, name, description, category, tag database
  // The complete result, not a minimum: an extra tag fails the case too.
  std::set<std::string> expected;
};

// A set would swallow a repeated tag, so the sizes are compared first: three tags with one
// repeated leave a set of two and fail. The check is EXPECT_EQ because gtest's fatal ASSERT macros
// don't compile in a function that returns a value.
std::set<std::string> tags_of(const TagSource& s) {
  auto v = item_tags::generate_sql_tags(s);
  std::set<std::string> out(v.begin(), v.end());
  EXPECT_EQ(out.size(), v.size()) << "duplicate tags";
  return out;
}
}  // namespace

// Some rows pair up to show what decides a tag. Subtype Heavy gives ARMOUR HEAVY although the
// description says Medium, while an empty subtype lets the same description give ARMOUR MEDIUM.
// One multitool gets TOOLS under category FPS_Gadget but not under Gadget.
TEST(ItemTags, RulesAsATableOfCases) {
  // Other rows are near misses that hold a rule to its limits: x_char_armor_torso doesn't start
  // with the armour type, so subtype heavy adds nothing to ARMOUR, and a class with both flair and
  // quikflare must give FLARE without FLAIR.
  const TagCase cases[] = {
      {"medium armour by description only",
       {"Char_Armor_Torso", "", "cds_armor_medium_core_01", "", "Venture Core", "Item Type: Medium\nDamage Reduction: 30%", "", ""},
       {"ARMOUR", "ARMOUR MEDIUM", "ARMOUR CORE"}},
      {"subtype wins over the description",
       {"Char_Armor_Arms", "Heavy", "x_arms", "", "Arms", "Item Type: Medium", "", ""},
       {"ARMOUR", "ARMOUR HEAVY", "ARMOUR ARMS"}},
      {"flight helmet from an undersuit class",
       {"Char_Armor_Helmet", "", "rsi_undersuit_helmet_01", "", "Helmet", "", "", ""},
       {"ARMOUR", "ARMOUR HELMET", "ARMOUR HELMET (FLIGHT)"}},
      {"racing helmet by tag and name",
       {"Char_Armor_Light", "Light", "race_hat", "Helmet", "Racing Helm", "", "", ""},
       {"ARMOUR", "ARMOUR LIGHT", "ARMOUR HELMET", "ARMOUR HELMET (RACE)"}},
      {"superheavy from the tag database tokens",
       {"Char_Armor_Torso", "", "big_core", "", "Core", "", "", " Foo , SuperHeavy "},
       {"ARMOUR", "ARMOUR SUPERHEAVY", "ARMOUR CORE"}},
      {"flight suit undersuit with utility class",
       {"Char_Armor_Undersuit", "", "flightsuit_utility_01", "", "Racing Suit", "", "", ""},
       {"ARMOUR", "ARMOUR UNDERSUIT", "ARMOUR FLIGHTSUIT", "ARMOUR RACING SUIT", "ARMOUR UTILITY"}},
      {"a type merely containing char_armor gets the bare tag only",
       {"x_char_armor_torso", "heavy", "c", "", "n", "", "", ""},
       {"ARMOUR"}},
      {"pistol that is also a toy",
       {"WeaponPersonal", "Small", "sasu_pistol_toy_01", "", "Toy", "", "", ""},
       {"WEAPON", "WEAPON SIDEARM", "WEAPON PISTOL", "TOY PISTOL"}},
      {"large energy rifle with plasma description",
       {"WeaponPersonal", "Large", "ksar_rifle_energy_01", "", "Rifle", "Class: Energy (Plasma)", "", ""},
       {"WEAPON", "WEAPON PRIMARY", "WEAPON LARGE", "WEAPON ASSAULT RIFLE", "WEAPON ENERGY", "WEAPON PLASMA"}},
      {"sniper and grenade launcher come from the item-type line",
       {"WeaponPersonal", "Medium", "behr_sniper_ballistic_01", "", "P6", "Item Type: Sniper Rifle\nClass: Ballistic", "", ""},
       {"WEAPON", "WEAPON PRIMARY", "WEAPON SNIPER RIFLE", "WEAPON BALLISTIC"}},
      {"grenade launcher",
       {"WeaponPersonal", "Medium", "behr_glauncher_ballistic_01", "", "GP-33", "Item Type: Grenade Launcher", "", ""},
       {"WEAPON", "WEAPON PRIMARY", "WEAPON GRENADE LAUNCHER", "WEAPON BALLISTIC"}},
      {"electron and tractor beam descriptions",
       {"WeaponPersonal", "", "tool_x", "", "T", "Class: Electron / Class: Tractor Beam / Class: Rocket", "", ""},
       {"WEAPON", "WEAPON ELECTRON", "WEAPON TRACTOR BEAM", "WEAPON ROCKET"}},
      {"weapon rules need weaponpersonal",
       {"WeaponAttachment", "Barrel", "rifle_barrel_ballistic", "", "B", "", "", ""},
       {"WEAPON ATTACHMENT", "WEAPON ATTACH BARREL"}},
      {"magazine and missile subtypes",
       {"WeaponAttachment", "Missile", "m", "", "M", "", "", ""},
       {"WEAPON ATTACHMENT", "WEAPON MAGAZINE"}},
      {"quikflare is a flare, never flair",
       {"Misc", "", "flair_quikflare_01", "", "QuikFlare Red", "", "", ""},
       {"FLARE", "MISCELLANEOUS"}},
      {"flair by type",
       {"Flair_Cockpit", "", "x", "", "Bobble", "", "", ""},
       {"FLAIR"}},
      {"template class never gets ASD",
       {"", "", "asdreward_template", "", "ASD Thing", "asd", "", ""},
       {}},
      {"ASD by description",
       {"", "", "keycard_1", "", "Card", "Issued by ASD", "", ""},
       {"ASD"}},
      {"quest item tag in any case",
       {"", "", "x", "MissionQuestITEM", "Parcel", "", "", ""},
       {"QUEST ITEM"}},
      {"tools only inside an fps category",
       {"WeaponPersonal", "Gadget", "grin_multitool_01", "", "Multi-Tool", "", "FPS_Gadget", ""},
       {"WEAPON", "TOOLS"}},
      {"tools need the fps category",
       {"WeaponPersonal", "Gadget", "grin_multitool_01", "", "Multi-Tool", "", "Gadget", ""},
       {"WEAPON"}},
      {"stims, medical and knife by tags",
       {"", "", "x", "medical_injection knife", "Stim", "", "", ""},
       {"STIMS", "WEAPON KNIFE"}},
      {"medpack subtype and crlf tag",
       {"", "MedPack", "x", "crlf", "Kit", "", "", ""},
       {"MEDICAL"}},
      {"clothing types",
       {"Char_Clothing_Torso_0", "", "shirt", "", "Shirt", "", "", ""},
       {"CLOTHING SHIRT"}},
      {"eyes",
       {"Char_Accessory_Eyes", "", "glasses", "", "Shades", "", "", ""},
       {"CLOTHING EYES"}},
      {"harvestable ore",
       {"", "Harvestable", "harvestable_ore_hadanite", "", "Hadanite", "", "", ""},
       {"HARVESTABLES", "HARVESTABLES ORE"}},
      {"stor*all box is also a commodity carryable",
       {"InventoryContainer", "", "Carryable_TBO_InventoryContainer_1SCU", "", "Box", "", "", ""},
       {"COMMODITY", "STOR*ALL"}},
      {"prison stash",
       {"", "", "x", "stash_shank", "Shank", "", "", ""},
       {"PRISON"}},
      {"misc coin and poster",
       {"Misc", "", "x", "coin poster", "Coin", "", "", ""},
       {"MISCELLANEOUS", "MISC COIN", "MISC POSTER"}},
      {"card, datapad, drink, food, hacking",
       {"RemovableChip", "Hacking", "x", "tablet", "Chip", "", "", ""},
       {"ACCESS CARD", "DATAPAD", "HACKING"}},
      {"drink", {"Drink", "", "x", "", "Water", "", "", ""}, {"DRINKS"}},
      {"food", {"Food", "", "x", "", "Bar", "", "", ""}, {"FOOD"}},
      {"chess, plush, trophy",
       {"", "", "game_chess_creature_trophy", "plush", "Piece", "", "", ""},
       {"MISC CHESS PIECE", "PLUSHIE", "CREATURE TROPHY"}},
      {"festivals",
       {"", "", "holidaybox_coramor", "", "Luminalia Gift", "", "", ""},
       {"FESTIVE", "FESTIVE CORAMOR", "FESTIVE LUMINALIA"}},
      {"red festival letter",
       {"", "", "holidayletter_01", "", "Year of the Rooster", "", "", ""},
       {"FESTIVE", "FESTIVE RED FESTIVAL"}},
      {"an empty row has no tags", {}, {}},
  };
  // A mismatch doesn't stop the loop, so one run reports each failing row by its what text.
  for (const auto& c : cases) EXPECT_EQ(tags_of(c.item), c.expected) << c.what;
}

// Covers two kinds of absence: ClassName is a column holding null, while the category column isn't
// in the row at all. Both must come out as empty strings.
TEST(ItemTags, SourceReadsMissingColumnsAsEmpty) {
  // A row without UI_Category (older joins) still computes.
  auto row = hoardex::db::Row(std::make_shared<std::vector<std::string>>(std::vector<std::string>{"Type", "ClassName"}),
                              {hoardex::db::Value("WeaponPersonal"), hoardex::db::Value(nullptr)});
  auto src = item_tags::source_from_row(row);
  EXPECT_EQ(src.type, "WeaponPersonal");
  EXPECT_EQ(src.class_name, "");
  EXPECT_EQ(src.category, "");
  // Compared as a vector, so the output is exact: with no subtype, the type alone gives WEAPON and
  // no size or slot tag.
  EXPECT_EQ(item_tags::generate_sql_tags(src), std::vector<std::string>{"WEAPON"});
}

TEST(ItemTags, TagListAndFilterOptionsAgree) {
  const auto& all = item_tags::get_all_possible_tags();
  // Fatal, since front() and back() are undefined on an empty list.
  ASSERT_EQ(all.size(), 79u);
  EXPECT_EQ(all.front(), "ARMOUR");
  EXPECT_EQ(all.back(), "TOOLS");
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size());
  // The rules do emit this tag, as the superheavy row of the table shows, but the list leaves it
  // out, so the option loop below has to make an exception for it.
  EXPECT_EQ(std::count(all.begin(), all.end(), "ARMOUR SUPERHEAVY"), 0);

  auto f = item_tags::get_inventory_filter_options();
  // Has to precede the lookup: f isn't const, so operator[] would insert a null for a missing key.
  // cats then refers into f, which must outlive it.
  ASSERT_TRUE(f.contains("categories"));
  const auto& cats = f["categories"];
  std::vector<std::string> ids;
  for (const auto& c : cats) ids.push_back(c["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"armour", "cards", "clothes", "festivals", "medical", "other", "utilities",
                                           "weapons", "weapon_attachments"}));
  size_t options = 0;
  for (const auto& c : cats) {
    for (const auto& g : c["groups"]) {
      // Without this a group with no options would pass unnoticed, as the inner loop would have
      // nothing to check.
      ASSERT_FALSE(g["options"].empty());
      for (const auto& o : g["options"]) {
        ++options;
        // select_all exactly on the options without a tag
        EXPECT_EQ(o.contains("select_all"), o["tag"].is_null()) << o.dump();
        // o is const, and operator[] on const json must not be given a missing key, hence the test
        // first. The tag lookups have no such guard, so each option must carry that key, null when
        // it has no tag.
        if (o.contains("select_all")) {
          EXPECT_EQ(o["select_all"], true);
        }
        // every offered tag is a tag the rules can produce
        if (o["tag"].is_string() && o["tag"] != "ARMOUR SUPERHEAVY") {
          EXPECT_EQ(std::count(all.begin(), all.end(), o["tag"].get<std::string>()), 1) << o.dump();
        }
      }
    }
  }
  // Options with a null tag count too, so this isn't the number of distinct tags.
  EXPECT_EQ(options, 78u);
  // Groups follow the rows: armour is ungrouped, Type, Slot; weapons ungrouped, Slot, Type, Damage.
  auto labels = [&](size_t i) {
    // Kept as json because an ungrouped block's label is null, which wouldn't convert to a string.
    std::vector<nlohmann::json> out;
    for (const auto& g : cats[i]["groups"]) out.push_back(g["label"]);
    return out;
  };
  // Positions follow the id order checked above: 0 is armour, 1 cards, 7 weapons.
  EXPECT_EQ(labels(0), (std::vector<nlohmann::json>{nullptr, "Type", "Slot"}));
  EXPECT_EQ(labels(7), (std::vector<nlohmann::json>{nullptr, "Slot", "Type", "Damage"}));
  EXPECT_EQ(cats[7]["groups"][3]["options"].size(), 6u);
  EXPECT_EQ(cats[1]["label"], "CARDS / CHIPS / DATAPADS");
}
