#include <gtest/gtest.h>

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
  EXPECT_EQ(classes(list), (std::vector<std::string>{"nocat_a", "nocat_z", "armor", "w_a", "w_b", "at_mid"}));
}

TEST(ItemDbUi, RecordsCarryTheCatalogueColumnsWithNullsKept) {
  hoardex::testing::LedgerDb fx;
  fx.exec("INSERT INTO master_items (ClassName, UUID, DisplayName, Type, SubType, UI_Category, Description) VALUES "
          "('full', 'a1b2-c3', 'Full Entry', 'WeaponPersonal', 'Medium', 'FPS_Weapon', 'Line one\nLine \"two\"'), "
          "('bare', NULL, 'Bare Entry', NULL, NULL, NULL, NULL)");
  json list = itemdb_ui::get_itemdb_data();
  ASSERT_EQ(list.size(), 2u);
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
