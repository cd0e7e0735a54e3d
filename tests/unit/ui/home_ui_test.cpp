/*
 * Runs the home-location calls against a real database in a temp folder and reads the stored home
 * back through the same module. HomeFixture makes that database the current one and seeds three
 * characters; tests add the places they need. The database path and the alert hider are
 * process-wide, so what one test sets would reach the next. A failed call has to come back as a
 * value plus a log line, not as an exception.
 */
#include <gtest/gtest.h>

#include "core/db/schema.h"
#include "core/db/user_db.h"
#include "core/log/log.h"
#include "unit/support/sandbox.h"
#include "ui/home_ui.h"

using namespace hoardex;

namespace {
struct HomeFixture {
  hoardex::testing::TempDir dir;
  HomeFixture() {
    db::set_user_db_path(dir.path() / "sc_data_4.0.db");
    auto c = db::open_user_db();
    db::_ensure_schema(c);
    // One home with blanks around it to be trimmed, one NULL home, and one character without a
    // nickname.
    c.exec(
        "INSERT INTO character (geid, nickname, home) VALUES ('100', 'zed', '  stanton2_orison  '), "
        "('200', 'Alpha', NULL), ('300', NULL, 'x')");
  }
  // The hider installed below holds a reference to a test's local string, so it must not stay
  // registered after the test.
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

TEST(HomeUi, SetHomeTakesAKnownKeyAndHidesAlert) {
  HomeFixture f;
  {
    auto c = db::open_user_db();
    c.exec("INSERT INTO location (location_key, location_name) VALUES ('Stanton1_Lorville', 'Lorville')");
  }
  std::string hidden;
  home_ui::set_home_alert_hider([&](const std::string& g) { hidden = g; });
  log::Capture cap;
  auto r = home_ui::eel_set_home("200", "stanton1_LORVILLE");
  EXPECT_EQ(r["ok"], true);
  EXPECT_EQ(hidden, "200");
  // Matched without regard to case, stored as the location table spells it.
  EXPECT_TRUE(cap.contains("[OPTIONS] Home set for GEID 200: Stanton1_Lorville"));
  EXPECT_EQ(home_ui::get_character_home("200"), "Stanton1_Lorville");

  // Refusals change nothing and hide no alert.
  hidden.clear();
  // Each row passes the checks before the one it aims at: the overlong key gets its own message
  // and not "Unknown location", so length is judged before the lookup, and '999' comes with a
  // known key so that only the citizen is wrong.
  struct Case {
    std::string geid, key, error;
  } refused[] = {
      {"", "x", "Missing citizen or location selection."},
      {"200", "", "Missing citizen or location selection."},
      {"200", "Not_A_Known_Place", "Unknown location: choose a known place."},
      {"200", std::string(home_ui::kMaxLocationKey + 1, 'a'), "That location key is too long."},
      {"999", "Stanton1_Lorville", "Unknown citizen."},
  };
  for (const auto& m : refused) {
    auto bad = home_ui::eel_set_home(m.geid, m.key);
    EXPECT_EQ(bad["ok"], false) << m.key;
    EXPECT_EQ(bad["error"], m.error) << m.key;
  }
  EXPECT_EQ(hidden, "");
  EXPECT_EQ(home_ui::get_character_home("200"), "Stanton1_Lorville");
  EXPECT_EQ(home_ui::get_character_home("999"), "");
}

TEST(HomeUi, OffersEveryKnownPlaceByName) {
  HomeFixture f;
  {
    auto c = db::open_user_db();
    c.exec("INSERT INTO location (location_key, location_name) VALUES ('b_key', 'Beta'), ('a_key', NULL), "
           "('c_key', '  '), ('', 'No key'), (NULL, 'Null key')");
  }
  // Five rows give three places: a NULL or blank name falls back to the key, and an empty or NULL
  // key drops the row. Plain byte order of the names would put "Beta" before "a_key".
  EXPECT_EQ(home_ui::get_home_locations(), nlohmann::json::parse(R"([
    {"location_key": "a_key", "location_name": "a_key"},
    {"location_key": "b_key", "location_name": "Beta"},
    {"location_key": "c_key", "location_name": "c_key"}])"));
}

TEST(HomeUi, DatabaseFailureIsReportedNotThrown) {
  hoardex::testing::TempDir dir;
  db::set_user_db_path(dir.path() / "empty.db");  // no character table
  log::Capture cap;
  auto r = home_ui::eel_set_home("1", "x");
  EXPECT_EQ(r["ok"], false);
  EXPECT_FALSE(r["error"].get<std::string>().empty());
  EXPECT_TRUE(cap.any_contains("[OPTIONS] eel_set_home error: "));
  EXPECT_EQ(home_ui::get_all_characters_for_home(), nlohmann::json::array());
  EXPECT_TRUE(cap.any_contains("[OPTIONS] get_all_characters_for_home error: "));
  EXPECT_EQ(home_ui::get_home_locations(), nlohmann::json::array());
  EXPECT_TRUE(cap.any_contains("[OPTIONS] get_home_locations error: "));
}
