/*
 * Checks the catalogue list that the item page shows: which master_items rows are returned, in
 * what order and shape, and what comes back when the read fails. The calls under test take no
 * database argument, so a LedgerDb has to be alive before them. Rows go in by SQL and the answer
 * is read as a JSON value, through the registered operation, and as text.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/registry.h"
#include "core/db/user_db.h"
#include "core/log/log.h"
#include "unit/support/ledger_fixture.h"
#include "unit/support/sandbox.h"
#include "ui/itemdb_ui.h"

using namespace hoardex;
using nlohmann::json;

namespace {

struct CatalogueRow {
  const char* cls;
  db::Value display;
  db::Value category;
};

void fill(hoardex::testing::LedgerDb& fx, const std::vector<CatalogueRow>& rows) {
  for (const auto& r : rows)
    fx.exec("INSERT INTO master_items (ClassName, DisplayName, UI_Category) VALUES (?, ?, ?)", {r.cls, r.display, r.category});
}

// at() throws when a record has no ClassName, so a malformed answer fails the test instead of
// adding an empty name.
std::vector<std::string> classes(const json& list) {
  std::vector<std::string> out;
  for (const auto& r : list) out.push_back(r.at("ClassName").get<std::string>());
  return out;
}

}  // namespace

TEST(ItemDbUi, ListsNamedEntriesByCategoryNoneFirstThenName) {
  hoardex::testing::LedgerDb fx;
  fill(fx, {
               {"w_b", "Bolt Rifle", "FPS_Weapon"},
               {"w_a", "Arc Pistol", "FPS_Weapon"},
               {"key", "@item_NameUnset", "FPS_Weapon"},     // an untranslated key: left out
               {"at_mid", "Mail @ Home", "Misc"},            // "@" later in the name: listed
               {"blank", "", "Misc"},                        // left out
               {"unnamed", db::Value(), "Misc"},             // left out
               {"nocat_z", "Zulu Crate", db::Value()},       // no category: first
               {"nocat_a", "Alpha Crate", db::Value()},
               {"armor", "Cobalt Helmet", "FPS_Armor"},
           });
  json list = itemdb_ui::get_itemdb_data();
  // Nine rows go in and six come out. The NULL categories lead, then FPS_Armor, FPS_Weapon and
  // Misc; inside FPS_Weapon the display name decides, so "Arc Pistol" (w_a) precedes "Bolt Rifle"
  // (w_b) though it was inserted later.
  EXPECT_EQ(classes(list), (std::vector<std::string>{"nocat_a", "nocat_z", "armor", "w_a", "w_b", "at_mid"}));
}

TEST(ItemDbUi, RecordsCarryTheCatalogueColumnsWithNullsKept) {
  hoardex::testing::LedgerDb fx;
  fx.exec("INSERT INTO master_items (ClassName, UUID, DisplayName, Type, SubType, UI_Category, Description) VALUES "
          "('full', 'a1b2-c3', 'Full Entry', 'WeaponPersonal', 'Medium', 'FPS_Weapon', 'Line one\nLine \"two\"'), "
          "('bare', NULL, 'Bare Entry', NULL, NULL, NULL, NULL)");
  json list = itemdb_ui::get_itemdb_data();
  ASSERT_EQ(list.size(), 2u);
  // "bare" is first although inserted second, because its category is NULL. Whole objects are
  // compared, so an extra key, a missing key or "" in place of null would fail.
  EXPECT_EQ(list[0], (json{{"ClassName", "bare"},
                           {"UUID", nullptr},
                           {"DisplayName", "Bare Entry"},
                           {"Type", nullptr},
                           {"SubType", nullptr},
                           {"UI_Category", nullptr},
                           {"Description", nullptr}}));
  EXPECT_EQ(list[1], (json{{"ClassName", "full"},
                           {"UUID", "a1b2-c3"},
                           {"DisplayName", "Full Entry"},
                           {"Type", "WeaponPersonal"},
                           {"SubType", "Medium"},
                           {"UI_Category", "FPS_Weapon"},
                           {"Description", "Line one\nLine \"two\""}}));
}

TEST(ItemDbUi, FailuresGiveAnEmptyListAndAreLogged) {
  struct Case {
    const char* what;
    const char* log_start;
  };
  for (const Case& c : {Case{"no catalogue table", "[ITEMDB DB ERROR] get_itemdb_data: "},
                        Case{"no database to open", "[ITEMDB UI ERROR] Could not connect to DB: "}}) {
    SCOPED_TRACE(c.what);
    hoardex::testing::LedgerDb fx;
    fill(fx, {{"w_a", "Arc Pistol", "FPS_Weapon"}});
    hoardex::testing::TempDir elsewhere;
    // The text of the case picks the failure, so rewording it changes the branch taken. One case
    // opens the database but finds no table to query; the other fails while opening, and the log
    // prefix tells them apart.
    if (std::string(c.what) == "no catalogue table")
      fx.exec("DROP TABLE master_items");
    else
      db::set_user_db_path(elsewhere.path() / "missing-folder" / "sc_data_test.db");
    log::Capture cap;
    EXPECT_EQ(itemdb_ui::get_itemdb_data(), json::array());
    EXPECT_TRUE(cap.any_contains(c.log_start)) << (cap.lines().empty() ? "" : cap.lines().back());
  }
}

TEST(ItemDbUi, RegisteredWithoutArguments) {
  hoardex::testing::LedgerDb fx;
  fill(fx, {{"w_a", "Arc Pistol", "FPS_Weapon"}});
  auto ok = app::call_operation("get_itemdb_data", json::array());
  ASSERT_EQ(ok.status, 200);
  EXPECT_EQ(classes(ok.parsed_body().at("result")), std::vector<std::string>{"w_a"});
  EXPECT_EQ(app::call_operation("get_itemdb_data", json::array({1})).status, 400);
}

TEST(ItemDbUi, TextAnswerIsValidJsonForAnyCatalogueText) {
  hoardex::testing::LedgerDb fx;
  struct Case {
    const char* cls;
    std::string text;  // as stored
    std::string read;  // as the page reads it
  };
  // In "controls" the explicit length 18 is 17 characters plus the literal's closing NUL, so the
  // stored text ends in a zero byte that must come back too.
  const std::vector<Case> cases = {
      {"plain", "Plain ASCII text", "Plain ASCII text"},
      {"quotes", "Say \"hi\" \\ bye", "Say \"hi\" \\ bye"},
      {"controls", std::string("tab\there\nnew\x01line", 18), std::string("tab\there\nnew\x01line", 18)},
      {"utf8", "1K \xC2\xB5SCU \xE2\x80\x94 ok", "1K \xC2\xB5SCU \xE2\x80\x94 ok"},
      // A byte that is not UTF-8 becomes U+FFFD; the rest of the answer stands.
      {"broken", "bad \xFF byte", "bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases)
    fx.exec("INSERT INTO master_items (ClassName, DisplayName, UI_Category, Description) VALUES (?, ?, 'Misc', ?)",
            {c.cls, "Name " + c.text, c.text});
  // Parsing is a check in itself: json::parse throws on malformed JSON and on bytes that are not
  // UTF-8.
  json list = json::parse(itemdb_ui::get_itemdb_data_text());
  ASSERT_EQ(list.size(), cases.size());
  // The list is sorted by display name, not by insertion, so records are looked up by class.
  std::map<std::string, json> by_class;
  for (const auto& r : list) by_class[r.at("ClassName").get<std::string>()] = r;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cls);
    EXPECT_EQ(by_class[c.cls].at("Description"), c.read);
    EXPECT_EQ(by_class[c.cls].at("DisplayName"), "Name " + c.read);
  }
  // The value form must agree with the parsed text, including the replaced byte of "broken".
  EXPECT_EQ(itemdb_ui::get_itemdb_data(), list);
}
