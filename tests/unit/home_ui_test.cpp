/*
 * Checks how a citizen's home location is read, listed and stored, against a database in a
 * temporary directory made anew for each test. The database path is global, so a test points it at
 * its own directory before the first home_ui call. Database errors are expected back as a result
 * value plus a log line, not as an exception.
 */
#include <gtest/gtest.h>

#include "core/db/schema.h"
#include "core/db/user_db.h"
#include "core/log/log.h"
#include "support/sandbox.h"
#include "ui/home_ui.h"

using namespace hoardex;

namespace {
struct HomeFixture {
  hoardex::testing::TempDir dir;
  HomeFixture() {
    db::set_user_db_path(dir.path() / "sc_data_4.0.db");
    auto c = db::open_user_db();
    db::_ensure_schema(c);
    // One row has blanks around its home, one has a NULL home and one a NULL nickname, which are
    // the three forms the reading and listing tests tell apart.
    c.exec(
        "INSERT INTO character (geid, nickname, home) VALUES ('100', 'zed', '  stanton2_orison  '), "
        "('200', 'Alpha', NULL), ('300', NULL, 'x')");
  }
  // The hider outlives a test unless cleared, and the one set below refers to a local string of
  // its test.
  ~HomeFixture() { home_ui::set_home_alert_hider(nullptr); }
};
}  // namespace

TEST(HomeUi, ReadsTrimmedHomesAndListsNamedCharacters) {
  HomeFixture f;
  EXPECT_EQ(home_ui::get_character_home("100"), "stanton2_orison");
  EXPECT_EQ(home_ui::get_character_home("200"), "");
  EXPECT_EQ(home_ui::get_character_home("999"), "");
  auto list = home_ui::get_all_characters_for_home();
  ASSERT_EQ(list.size(), 2u);  // the character without a nickname is not offered
  EXPECT_EQ(list[0]["nickname"], "Alpha");  // byte order: upper case first
  EXPECT_EQ(list[0]["home"], "");
  EXPECT_EQ(list[1]["home"], "stanton2_orison");
}

TEST(HomeUi, SetHomeStoresKeyAsGivenAndHidesAlert) {
  HomeFixture f;
  std::string hidden;
  home_ui::set_home_alert_hider([&](const std::string& g) { hidden = g; });
  log::Capture cap;
  auto r = home_ui::eel_set_home("200", "Not_A_Known_Place");
  EXPECT_EQ(r["ok"], true);
  EXPECT_EQ(hidden, "200");
  EXPECT_TRUE(cap.contains("[OPTIONS] Home set for GEID 200: Not_A_Known_Place"));
  EXPECT_EQ(home_ui::get_character_home("200"), "Not_A_Known_Place");
  EXPECT_EQ(home_ui::eel_set_home("999", "x")["ok"], true);  // unknown character: no row, still ok

  struct Case {
    const char *geid, *key;
  } missing[] = {{"", "x"}, {"200", ""}};
  for (auto& m : missing) {
    auto bad = home_ui::eel_set_home(m.geid, m.key);
    EXPECT_EQ(bad["ok"], false);
    EXPECT_EQ(bad["error"], "Missing citizen or location selection.");
  }
}

TEST(HomeUi, DatabaseFailureIsReportedNotThrown) {
  hoardex::testing::TempDir dir;
  db::set_user_db_path(dir.path() / "empty.db");  // no character table
  log::Capture cap;
  auto r = home_ui::eel_set_home("1", "x");
  EXPECT_EQ(r["ok"], false);
  EXPECT_FALSE(r["error"].get<std::string>().empty());
  EXPECT_TRUE(cap.any_contains("[OPTIONS] eel_set_home error: "));
  // A failed listing yields an empty array, so a caller can loop over it as usual.
  EXPECT_EQ(home_ui::get_all_characters_for_home(), nlohmann::json::array());
  EXPECT_TRUE(cap.any_contains("[OPTIONS] get_all_characters_for_home error: "));
}
