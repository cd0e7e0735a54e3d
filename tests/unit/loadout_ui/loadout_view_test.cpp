/*
 * Checks how worn items, keyed by port path, become the slot records, loadout type and body model
 * that the page shows, and how these are read from the database and pushed. The LoadoutSlots tests
 * call the mapping functions on hand-built RawLoadout values and need no database. The Wearers
 * tests seed three characters and go through get_loadout_data, which also makes its character the
 * selected one. notify_loadout_update compares its argument with that selection, so a test of
 * pushes must read a loadout first.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/log/log.h"
#include "unit/support/ledger_fixture.h"
#include "unit/support/view_db.h"
#include "ui/loadout_ui.h"

using namespace hoardex;
using json = nlohmann::json;
using loadout_ui::RawLoadout;
using loadout_ui::Worn;

namespace {
// The paths nest: torso and legs hang under the undersuit, so T is
// "Body_ItemPort:Armor_Undersuit:Armor_Torso". A path built on U alone names a port of the suit
// itself, which may map differently from the same port on T or L.
const std::string U = "Body_ItemPort:Armor_Undersuit";
const std::string T = U + ":Armor_Torso";
const std::string L = U + ":Armor_Legs";

Worn named(const std::string& name) { return Worn{"cls_" + name, name, "about " + name, std::nullopt, std::nullopt}; }

// The slot a lone item at `path` lands in, or "" when none.
std::string slot_of(const std::string& path, bool clothing) {
  RawLoadout raw{{path, named("probe")}};
  json slots = loadout_ui::map_slots(raw, clothing);
  // The slot is found by db_path, not by being present: one weapon also brings records for its
  // attachment slots, and those carry no db_path.
  for (const auto& [name, rec] : slots.items())
    if (rec.value("db_path", "") == path) return name;
  return "";
}
}  // namespace

// Each path is worn alone, so no other item competes for the slot. The pairs around an empty
// result mark the limits: magazine port 8 gives R8 while 9 gives nothing. The clothing flag
// chooses the set of slots, so the eye port is AA as armour and cB as clothing.
TEST(LoadoutSlots, PortPathsLandInTheirSlots) {
  struct Case {
    std::string path;
    bool clothing;
    std::string slot;
  } cases[] = {
      {U + ":Armor_Helmet", false, "A"},
      {"Body_ItemPort:Head_ItemPort:Eye_Accessories_ItemPort", false, "AA"},
      {U, false, "B"},
      {T, false, "C"},
      {T + ":backpack", false, "D"},
      {U + ":Armor_Arms", false, "E"},
      {L, false, "F"},
      {U + ":wep_sidearm", false, "G1"},
      {L + ":wep_sidearm", false, "G1"},
      {T + ":backpack:wep_stocked_3", false, "J1"},
      {T + ":wep_stocked_2", false, "K1"},
      {L + ":utility_attach_1", false, "P1"},
      {L + ":utility_attach_2", false, "H1"},
      {U + ":utility_attach_2", false, ""},  // the second utility port is on the legs only
      {T + ":backpack:gadget_attach_1", false, "S1"},
      {U + ":magazine_attach_1", false, "R1"},
      {T + ":magazine_attach_8", false, "R8"},
      {T + ":magazine_attach_9", false, ""},
      {T + ":grenade_attach_4", false, "L4"},
      {U + ":grenade_attach_1", false, ""},
      {L + ":medPen_attach_2", false, "M2"},
      {U + ":oxyPen_attach_1", false, "N1"},
      {"Body_ItemPort:Head_ItemPort:Hat_ItemPort", true, "cA"},
      {"Body_ItemPort:Head_ItemPort:Eye_Accessories_ItemPort", true, "cB"},
      {"Body_ItemPort:Clothing_Hands", true, "cC"},
      {"Body_ItemPort:Clothing_Torso_1", true, "cD"},
      {"Body_ItemPort:Clothing_Torso_0", true, "cE"},
      {"Body_ItemPort:Clothing_Legs", true, "cF"},
      {"Body_ItemPort:Clothing_Legs:utility_attach_1", true, "cG"},
      {"Body_ItemPort:Clothing_Torso_1:wep_sidearm", true, "cH"},
      {"Body_ItemPort:Clothing_Feet", true, "cI"},
      {U + ":Armor_Helmet", true, ""},  // armour ports are not clothing slots
  };
  for (const auto& c : cases) EXPECT_EQ(slot_of(c.path, c.clothing), c.slot) << c.path;
}

TEST(LoadoutSlots, FirstListedPortWinsAndAttachmentsHangUnderTheirWeapon) {
  // G1 is filled from the legs, so its attachments are looked up under that same path: the
  // suppressor lands in G2, while the scope under the suit's unworn sidearm port leaves G3 empty.
  RawLoadout raw{{U, named("Suit")},
                 {L + ":wep_sidearm", named("Pistol")},
                 {L + ":wep_sidearm:barrel_attach", named("Suppressor")},
                 {U + ":wep_sidearm:optics_attach", named("Stray scope")},  // under no worn weapon
                 {T + ":wep_stocked_3", Worn{"cls_rifle", std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
                 {T + ":backpack:wep_stocked_3", named("Second rifle")}};
  json s = loadout_ui::map_slots(raw, false);
  EXPECT_EQ(s["G1"]["db_path"], L + ":wep_sidearm");
  EXPECT_EQ(s["G1"]["icon"], "graphic/icon_loadout_sidearm.svg");
  EXPECT_EQ(s["G2"], json({{"state", "active"}, {"name", "Suppressor"}, {"description", "about Suppressor"},
                           {"icon", "graphic/icon_loadout_attachbarrel.svg"}}));
  EXPECT_EQ(s["G3"], json({{"state", "empty"}, {"name", "-"}, {"icon", "graphic/icon_loadout_attachscope.svg"}}));
  // The torso port is listed before the backpack one; an item the catalogue
  // does not know still fills its slot.
  EXPECT_EQ(s["J1"]["db_path"], T + ":wep_stocked_3");
  // This item has a class but no name, as when the catalogue has no entry; the class alone is
  // enough to fill the slot.
  EXPECT_EQ(s["J1"]["name"], "Unknown Item");
  EXPECT_EQ(s["J1"]["description"], "");
  EXPECT_EQ(s["J2"]["state"], "empty");
  // Attachment slots whose weapon is not worn are "locked", unlike the "empty" ones under a worn
  // weapon. The icon is read back from the record itself, so this check pins the state, the name
  // and the set of keys.
  for (const char* k : {"K2", "K3", "K4", "P2", "H2"})
    EXPECT_EQ(s[k], json({{"state", "locked"}, {"name", ""}, {"icon", s[k]["icon"]}})) << k;
  // Asked with contains, because s["K1"] on a non-const json would insert the very key whose
  // absence is being checked.
  EXPECT_FALSE(s.contains("K1"));  // a main slot without an item has no record
  EXPECT_FALSE(s.contains("A"));

  // An empty name counts like a missing one, and attachments have their own fallback text.
  RawLoadout attachment_unknown{{U + ":wep_sidearm", named("Pistol")},
                                {U + ":wep_sidearm:underbarrel_attach", Worn{"cls_x", "", std::nullopt, {}, {}}}};
  EXPECT_EQ(loadout_ui::map_slots(attachment_unknown, false)["G4"]["name"], "Unknown Attachment");
}

// The eye port belongs to both slot sets, so alone it decides nothing and the type stays armour;
// beside a clothing port it gives way to clothing. One armour path outweighs any clothing worn
// with it.
TEST(LoadoutSlots, TypeIsArmourUnlessOnlyClothingIsWorn) {
  const std::string eye = "Body_ItemPort:Head_ItemPort:Eye_Accessories_ItemPort";
  struct Case {
    std::vector<std::string> paths;
    std::string type;
  } cases[] = {
      {{eye}, "armor"},
      {{"Body_ItemPort:Clothing_Legs", eye}, "clothing"},
      {{"Body_ItemPort:Head_ItemPort:Hat_ItemPort"}, "clothing"},
      {{"Body_ItemPort:Clothing_Torso_0", U + ":Armor_Helmet"}, "armor"},
      {{"Body_ItemPort:Clothing_Legs:Armor_Whatever"}, "armor"},  // ":Armor_" anywhere counts
      {{"Body_ItemPort:Something_Else"}, "armor"},
  };
  for (const auto& c : cases) {
    RawLoadout raw;
    for (const auto& p : c.paths) raw[p] = named("x");
    EXPECT_EQ(loadout_ui::detect_loadout_type(raw), c.type) << c.paths[0];
  }
}

// A core piece at T with a class settles the model alone, even when its tags name no weight and
// the result is null. The suit at U is consulted only when T is absent or has an empty class. Tags
// are split at commas, trimmed and compared without case, so "Armor, Medium " gives medium.
TEST(LoadoutSlots, ModelKeyFromCorePieceElseSuit) {
  auto worn = [](const char* tags, const char* sub = nullptr, const char* cls = "cls") {
    Worn w{cls, "n", std::nullopt, std::nullopt, std::nullopt};
    // A null argument leaves the field unset, which is not the same as an empty text: both forms
    // of tags are tried below.
    if (tags) w.tags = tags;
    if (sub) w.sub_type = sub;
    return w;
  };
  // For a suit the order is superheavy tag, "Heavy" sub-type, flightsuit tag, undersuit tag. The
  // sub-type counts only when there are tags: empty tags with "Heavy" still give null.
  struct Case {
    const char* what;
    RawLoadout raw;
    json model;
  } cases[] = {
      {"medium core over any suit", {{T, worn("Armor, Medium ")}, {U, worn("superheavy")}}, "medium"},
      {"heavy before light", {{T, worn("light,heavy")}}, "heavy"},
      {"core without a weight names none", {{T, worn("Armor,Core")}, {U, worn("undersuit")}}, nullptr},
      {"core the catalogue lacks", {{T, worn(nullptr)}, {U, worn("undersuit")}}, nullptr},
      {"superheavy suit, though Heavy", {{U, worn("Superheavy", "Heavy")}}, "superheavy"},
      {"heavy sub-type is a fat suit", {{U, worn("flightsuit", "Heavy")}}, "fatsuit"},
      {"sub-type is case-sensitive", {{U, worn("undersuit", "heavy")}}, "undersuit"},
      {"flight suit", {{U, worn("undersuit, flightsuit")}}, "flightsuit"},
      {"a flightsuit class with undersuit tokens", {{U, worn("undersuit", "Light", "flightsuit_01")}}, "undersuit"},
      {"suit with no known token", {{U, worn("Armor")}}, nullptr},
      {"empty tags", {{U, worn("", "Heavy")}}, nullptr},
      {"core without a class falls to the suit", {{T, worn("heavy", nullptr, "")}, {U, worn("undersuit")}}, "undersuit"},
      {"nothing on the body", {{L, worn("heavy")}}, nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(loadout_ui::resolve_model_key(c.raw), c.model) << c.what;
}

namespace {
// 7001 wears a suit and a medium core, 7002 a shirt and has an empty gender, 7003 wears nothing.
// GoogleTest builds a new fixture for each test, so SetUp inserts these rows every time.
struct Wearers : ::testing::Test {
  hoardex::testing::LedgerDb db;
  void SetUp() override {
    db.item("suit_a", "Armor", "Pembroke Suit", "Armor", "undersuit,Heavy", "Heavy");
    db.item("core_m", "Armor", "Core M", "Armor", "Medium");
    db.item("shirt_a", "Clothing", "Shirt", "Clothing", "");
    db.exec("INSERT INTO character (geid, nickname, gender) VALUES ('7001', 'Vera', 'F'), ('7002', 'Ned', ''), "
            "('7003', 'Idle', 'F')");
    db.exec("INSERT INTO loadout (geid, port_path, ClassName) VALUES (?, ?, 'suit_a'), (?, ?, 'core_m'), "
            "('7002', 'Body_ItemPort:Clothing_Torso_0', 'shirt_a')",
            {"7001", U, "7001", T});
  }
};
}  // namespace

TEST_F(Wearers, LoadoutRecordOfACharacter) {
  json vera = loadout_ui::get_loadout_data("7001");
  EXPECT_EQ(vera["type"], "armor");
  // The core's "Medium" tag wins over the suit, which alone would count as heavy.
  EXPECT_EQ(vera["model"], "medium");
  EXPECT_EQ(vera["gender"], "F");
  EXPECT_EQ(vera["slots"]["B"]["name"], "Pembroke Suit");
  EXPECT_EQ(vera["slots"]["C"]["db_path"], T);
  // Reading a loadout has the side effect of selecting its character.
  EXPECT_EQ(loadout_ui::selected_geid(), "7001");

  json ned = loadout_ui::get_loadout_data("7002");
  EXPECT_EQ(ned["type"], "clothing");
  EXPECT_EQ(ned["model"], "clothing");
  EXPECT_EQ(ned["gender"], "M");  // empty gender reads as M
  EXPECT_EQ(ned["slots"]["cE"]["name"], "Shirt");
  EXPECT_EQ(ned["slots"]["cH2"]["state"], "locked");

  // With no rows the slots object is wholly empty, without even the locked attachment records.
  const json empty_f = {{"type", "armor"}, {"slots", json::object()}, {"model", nullptr}, {"gender", "F"}};
  EXPECT_EQ(loadout_ui::get_loadout_data("7003"), empty_f);  // no loadout rows, stored gender
  // The quote and the OR belong to the id. Pasted into the SQL text they could match other
  // characters' rows; bound as a value they match none.
  json unknown = loadout_ui::get_loadout_data("no such' OR 1=1 --");
  EXPECT_EQ(unknown["gender"], "M");
  EXPECT_TRUE(unknown["slots"].empty());
}

TEST_F(Wearers, GenderIsStoredOnlyForAKnownCharacterAndNeverBlank) {
  loadout_ui::set_character_gender("7002", "F");
  // Blanks alone are ignored, so 7001 keeps its stored F.
  loadout_ui::set_character_gender("7001", "   ");
  // An unknown id must not create a row, hence the count of 3 below.
  loadout_ui::set_character_gender("9999", "F");
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM character WHERE geid = '7002' AND gender = 'F'"), 1);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM character WHERE geid = '7001' AND gender = 'F'"), 1);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM character"), 3);
  EXPECT_EQ(loadout_ui::get_loadout_data("7002")["gender"], "F");
}

TEST_F(Wearers, UpdatePushesTheLoadoutOnlyForTheCharacterShown) {
  loadout_ui::get_loadout_data("7001");
  hoardex::testing::PageGuard page;
  log::Capture cap;
  loadout_ui::notify_loadout_update("7002");
  // The citizen list goes out on every update, whichever character changed; only the loadout
  // depends on the selection.
  EXPECT_EQ(page->calls("receiveCitizenList").size(), 1u);
  EXPECT_TRUE(page->calls("receiveLoadoutData").empty());
  EXPECT_FALSE(cap.any_contains("[UI-SYNC]"));

  loadout_ui::notify_loadout_update("7001");
  EXPECT_EQ(page->calls("receiveCitizenList").size(), 2u);
  auto pushed = page->calls("receiveLoadoutData");
  ASSERT_EQ(pushed.size(), 1u);
  // The recorded call is script text, so the function name with its bracket and the last two
  // characters are cut off to leave the JSON argument.
  json rec = json::parse(pushed[0].substr(std::string("receiveLoadoutData(").size(),
                                          pushed[0].size() - std::string("receiveLoadoutData(").size() - 2));
  EXPECT_EQ(rec, loadout_ui::map_db_data_to_slots("7001"));
  EXPECT_TRUE(cap.contains("[UI-SYNC] Pushing update for active GEID: 7001"));
}

TEST_F(Wearers, DatabaseFailuresNeverLeaveTheOperations) {
  loadout_ui::get_loadout_data("7001");
  // Dropped after the selection is made, so the notify call below gets as far as reading the
  // loadout instead of stopping at another character.
  db.exec("DROP TABLE loadout");
  hoardex::testing::PageGuard page;
  log::Capture cap;
  json rec;
  EXPECT_NO_THROW(rec = loadout_ui::get_loadout_data("7001"));
  // The stored gender is F, yet M comes back: a failed read yields the complete default record,
  // not a partly filled one.
  EXPECT_EQ(rec, json({{"type", "armor"}, {"slots", json::object()}, {"model", nullptr}, {"gender", "M"}}));
  EXPECT_NO_THROW(loadout_ui::notify_loadout_update("7001"));
  EXPECT_TRUE(page->calls("receiveLoadoutData").empty());  // the page keeps what it shows
  // Storing a gender still works without the loadout table, so this one must go too before that
  // call can fail.
  db.exec("DROP TABLE character");
  EXPECT_NO_THROW(loadout_ui::set_character_gender("7001", "F"));
  EXPECT_TRUE(cap.any_contains("[UI ERROR] get_loadout_data failed: "));
  EXPECT_TRUE(cap.any_contains("[UI ERROR] notify_loadout_update failed: "));
  EXPECT_TRUE(cap.any_contains("[UI ERROR] set_character_gender failed: "));
}

// The page's requests and the listener's updates meet on the selection;
// under the thread sanitizer a race there is reported.
TEST_F(Wearers, SelectionIsSharedSafelyBetweenThreads) {
  hoardex::testing::PageGuard page;
  std::thread page_calls([] {
    // The last pass has i = 19, which is odd, so the final selection is 7001 however the two
    // threads interleave.
    for (int i = 0; i < 20; ++i) loadout_ui::get_loadout_data(i % 2 ? "7001" : "7002");
  });
  for (int i = 0; i < 20; ++i) loadout_ui::notify_loadout_update("7001");
  page_calls.join();
  EXPECT_EQ(loadout_ui::selected_geid(), "7001");
  // One list per notify call. How many loadouts were pushed depends on timing, so that is not
  // checked.
  EXPECT_EQ(page->calls("receiveCitizenList").size(), 20u);
}
