/*
 * Checks how the mining overlay's data is worked out: its window size, its settings and its table
 * of mineral signatures. Settings arrive by two routes, text from the ini section and a JSON
 * record from the page, and both must end in the same Settings value with the same defaults and
 * the same 1..20 column range. Signature JSON is parsed into minerals, which build_rows then
 * filters, sorts and cuts to the column count. load() comes before the save tests read current(),
 * since the settings in memory are shared by the whole process.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/log/log.h"
#include "core/platform/platform.h"
#include "core/settings/settings.h"
#include "ui/overlay_mining.h"
#include "unit/support/sandbox.h"

using namespace hoardex;
using overlay_mining::Settings;
using overlay_mining::Size;
using nlohmann::json;

namespace hoardex::overlay_mining {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// Settings. Without it a failed comparison would print raw bytes instead of the fields.
void PrintTo(const Settings& s, std::ostream* os) {
  *os << "{" << s.enabled << ", " << s.locked << ", " << s.mode << ", " << s.columns << ", [";
  for (const auto& n : s.custom_minerals) *os << n << ";";
  *os << "]}";
}
}  // namespace hoardex::overlay_mining

namespace {
// The default arguments double as the expected defaults: a bare S() in a table below means
// "nothing was taken from the input". Changing one here changes what many cases demand.
Settings S(bool enabled = false, bool locked = true, std::string mode = "full_alpha", int columns = 5,
           std::vector<std::string> minerals = {}) {
  // Filled by position, so the order here must follow the order of the fields in Settings;
  // swapping the two booleans would still compile.
  return Settings{enabled, locked, std::move(mode), columns, std::move(minerals)};
}
}  // namespace

// The expected sizes follow two layouts. With the table on, the width is 140 plus 58 per column
// and the height 36 plus 21 per row, plus 28 per alert and 8 more if there are alerts. With it
// off, the width is 500 and the height 28 per alert plus 24. Both are raised to at least 200 by
// 40.
TEST(OverlaySize, FromColumnsRowsAndAlerts) {
  struct Case {
    bool enabled;
    int columns;
    size_t rows, alerts;
    Size size;
  } cases[] = {
      {true, 5, 10, 1, {430, 282}},    // 36 + 210, then 28 + 8 for the alert
      {false, 5, 0, 2, {500, 80}},     // alerts alone: 28 × 2 + 24
      {true, 5, 0, 0, {430, 40}},      // an empty custom list: 36 raised to the minimum
      {false, 5, 0, 0, {500, 40}},     // nothing to show
      {false, 5, 26, 0, {500, 40}},    // rows count only while enabled
      {true, 1, 0, 0, {200, 40}},      // 198 wide, raised to the minimum
      {true, 20, 26, 0, {1300, 582}},  // the widest table, every mineral
      {true, 5, 3, 2, {430, 163}},     // 36 + 63 + 56 + 8
      {false, 5, 0, 1, {500, 52}},
      {true, 0, 0, 0, {200, 40}},      // a count outside 1..20 is taken as clamped
      {true, 500, 1, 0, {1300, 57}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(overlay_mining::overlay_size(c.enabled, c.columns, c.rows, c.alerts), c.size)
        << c.enabled << " " << c.columns << " " << c.rows << " " << c.alerts;
}

// An unreadable value keeps its default and logs one line, while a number out of range is moved to
// the nearer end and logged. An empty mode or an empty mineral list falls back silently.
TEST(MiningSettings, ReadFromTheSectionWithDefaultsAndClamping) {
  struct Case {
    std::string section;  // the lines of [mining_overlay]
    Settings want;
    std::string logged;  // a fragment of the one log line expected, or empty for none
  } cases[] = {
      {"", S(), ""},
      {"enabled = true\nlocked = false\nmode = custom_sig\ncolumns = 7\ncustom_minerals = Gold, Tin ,,Iron",
       S(true, false, "custom_sig", 7, {"Gold", "Tin", "Iron"}), ""},
      {"enabled = yes\nlocked = off", S(true, false), ""},
      {"enabled = On\nlocked = 0", S(true, false), ""},
      {"enabled = 1\nlocked = no", S(true, false), ""},
      {"enabled = TRUE", S(true), ""},
      {"enabled = maybe", S(), "enabled = maybe cannot be read; false kept"},
      {"locked = sometimes", S(), "locked = sometimes cannot be read; true kept"},
      {"columns = 0", S(false, true, "full_alpha", 1), "columns = 0 is outside 1..20; 1 used"},
      {"columns = 500", S(false, true, "full_alpha", 20), "columns = 500 is outside 1..20; 20 used"},
      {"columns = -4", S(false, true, "full_alpha", 1), "is outside 1..20"},
      {"columns = 99999999999999999999", S(false, true, "full_alpha", 20), "is outside 1..20"},
      {"columns = five", S(), "columns = five cannot be read; 5 kept"},
      {"columns = 7.5", S(), "columns = 7.5 cannot be read; 5 kept"},
      {"columns =", S(), "cannot be read; 5 kept"},
      {"custom_minerals = ,, ,", S(), ""},
      {"mode =", S(), ""},
  };
  for (const auto& c : cases) {
    // Made anew for each case and before the parse, so a line logged by an earlier case cannot
    // satisfy or spoil this one.
    log::Capture cap;
    // Another section comes first, so the parser has to pick its keys by section and not by
    // position.
    Settings got = overlay_mining::settings_from_ini("[settings]\nsource = x\n\n[mining_overlay]\n" + c.section + "\n");
    EXPECT_EQ(got, c.want) << c.section;
    if (c.logged.empty())
      EXPECT_TRUE(cap.lines().empty()) << c.section;
    else
      EXPECT_TRUE(cap.any_contains("[OVERLAY] _load_mining_settings error: ") && cap.any_contains(c.logged))
          << c.section;
  }
}

// The record is read more strictly than the ini text for booleans ("yes" and 0 are refused) but
// more freely for columns: 2.9 is cut to 2, the text "12" is read as 12, and 1e300 is held to 20
// before it could overflow an int. From the mineral list, " Gold " is trimmed, then the blank, the
// number, the repeated name and the names holding a comma or a line break are dropped.
TEST(MiningSettings, FromThePageRecord) {
  struct Case {
    json record;
    Settings want;
  } cases[] = {
      {json::object(), S()},
      {json(nullptr), S()},
      {{{"enabled", true}, {"locked", false}, {"mode", "custom_alpha"}, {"columns", 8}, {"custom_minerals", {"Gold"}}},
       S(true, false, "custom_alpha", 8, {"Gold"})},
      {{{"columns", 0}}, S(false, true, "full_alpha", 1)},
      {{{"columns", 25}}, S(false, true, "full_alpha", 20)},
      {{{"columns", 2.9}}, S(false, true, "full_alpha", 2)},
      {{{"columns", "12"}}, S(false, true, "full_alpha", 12)},
      {{{"columns", "many"}}, S()},
      {{{"columns", true}}, S()},
      {{{"columns", 1e300}}, S(false, true, "full_alpha", 20)},
      {{{"enabled", "yes"}, {"locked", 0}}, S()},  // not booleans: the defaults
      {{{"mode", 3}}, S()},
      {{{"mode", "custom\n[settings]"}}, S()},  // one line of settings.ini, or nothing
      {{{"custom_minerals", {" Gold ", "", 3, "Gold", "Tin,Iron", "Ice\nBerg"}}}, S(false, true, "full_alpha", 5, {"Gold"})},
      {{{"custom_minerals", "Gold"}}, S()},
  };
  for (const auto& c : cases) EXPECT_EQ(overlay_mining::settings_from_record(c.record), c.want) << c.record.dump();
}

TEST(MiningSettings, SavingKeepsTheOtherSettingsAndReadsBack) {
  hoardex::testing::Sandbox box;
  // The file already holds another section and an unknown key in the overlay's own section; a save
  // that rewrote either from scratch would lose them.
  hoardex::testing::write_text(box.paths().settings_path,
                      "[settings]\nsource = C:\\Games\\StarCitizen\\LIVE\nbrowser = chromium\n\n"
                      "[mining_overlay]\nenabled = false\nextra = kept\n");
  overlay_mining::load();
  json record = {{"enabled", true}, {"locked", false}, {"mode", "custom_sig"}, {"columns", 0},
                 {"custom_minerals", {"Gold", "Tin"}}};
  ASSERT_TRUE(overlay_mining::save_mining_settings(record));
  Settings want = S(true, false, "custom_sig", 1, {"Gold", "Tin"});
  // The wanted value is compared twice, with the settings in memory and with those loaded again,
  // so a save that updates just one of them fails.
  EXPECT_EQ(overlay_mining::current(), want);
  EXPECT_EQ(overlay_mining::_load_mining_settings(), want);
  settings::Ini ini = settings::read_settings();
  EXPECT_EQ(ini.get("settings", "source"), "C:\\Games\\StarCitizen\\LIVE");
  EXPECT_EQ(ini.get("settings", "browser"), "chromium");
  EXPECT_EQ(ini.get("mining_overlay", "extra"), "kept");
  // Names are joined by bare commas on one line, which is why a name with a comma or a line break
  // cannot be accepted from a record.
  EXPECT_EQ(ini.get("mining_overlay", "custom_minerals"), "Gold,Tin");
  EXPECT_EQ(ini.get("mining_overlay", "columns"), "1");

  auto got = overlay_mining::get_mining_settings();
  EXPECT_EQ(got["enabled"], true);
  EXPECT_EQ(got["columns"], 1);
  EXPECT_EQ(got["custom_minerals"], json({"Gold", "Tin"}));
  EXPECT_TRUE(got["all_minerals"].is_array());
}

TEST(MiningSettings, AFileThatCannotBeWrittenAnswersFalseAndKeepsMemory) {
  hoardex::testing::Sandbox box;
  // With no settings file, load() fills the memory with defaults, which gives a known state to
  // compare with after the failed save.
  std::filesystem::remove_all(box.paths().settings_path);
  overlay_mining::load();
  const Settings before = overlay_mining::current();
  // A folder where the file should be: it can be neither read nor replaced.
  std::filesystem::create_directories(box.paths().settings_path);
  log::Capture cap;
  EXPECT_FALSE(overlay_mining::save_mining_settings({{"enabled", true}, {"columns", 9}}));
  // Columns 9 is a valid value, so only the failed write can be the reason that the old settings
  // stay.
  EXPECT_EQ(overlay_mining::current(), before);
  EXPECT_TRUE(cap.any_contains("[OVERLAY] _save_mining_settings error: "));
  EXPECT_TRUE(cap.any_contains("[MAIN] save_mine_assist_settings error: "));
  std::filesystem::remove_all(box.paths().settings_path);
}

// A bad entry is skipped, but a bad document throws. Of the five entries two survive: a text name
// is enough to keep Tin, whose unusable base becomes 0 and whose signatures become empty.
TEST(SignatureData, ParsesTheListAndRefusesWhatIsNot) {
  auto m = overlay_mining::parse_signature_data(
      R"([{"mineral": "Gold", "base_signature": 3300, "signatures": {"1": 3300, "2": 6600}},
          {"mineral": 7}, "junk", {"base_signature": 1},
          {"mineral": "Tin", "base_signature": "high", "signatures": [1, 2]}])");
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].name, "Gold");
  EXPECT_EQ(m[0].base_signature, 3300);
  EXPECT_EQ(m[1].name, "Tin");
  EXPECT_EQ(m[1].base_signature, 0);
  EXPECT_TRUE(m[1].signatures.empty());
  for (const char* bad : {"", "not json", "{\"mineral\": \"Gold\"}", "[1, 2", "42"})
    EXPECT_ANY_THROW(overlay_mining::parse_signature_data(bad)) << bad;
}

TEST(SignatureData, RowsByMode) {
  auto minerals = overlay_mining::parse_signature_data(R"([
    {"mineral": "tin", "base_signature": 3000, "signatures": {"1": 3000, "2": 6000, "3": 9000}},
    {"mineral": "Gold", "base_signature": 3500, "signatures": {"1": 3500, "3": 10500}},
    {"mineral": "Agricium", "base_signature": 3000, "signatures": {"1": "3.0k", "2": {"x": 1}}},
    {"mineral": "Quartz", "base_signature": 4100, "signatures": {}}])");
  auto names = [](const json& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r["mineral"]);
    return out;
  };
  using V = std::vector<std::string>;
  // The sig modes sort from the highest base signature down: 4100, 3500, then the two at 3000.
  // That tie needs a stable sort to leave tin before Agricium. Custom modes pass over names the
  // data lacks, and an unknown mode acts as full_alpha.
  struct Case {
    std::string mode;
    std::vector<std::string> custom;
    V want;
  } cases[] = {
      {"full_alpha", {}, {"Agricium", "Gold", "Quartz", "tin"}},   // without regard to case
      {"full_sig", {}, {"Quartz", "Gold", "tin", "Agricium"}},     // a tie keeps the file's order
      {"custom_alpha", {"tin", "Quartz", "Nothing"}, {"Quartz", "tin"}},
      {"custom_sig", {"Agricium", "Gold"}, {"Gold", "Agricium"}},
      {"custom_alpha", {}, {}},
      {"custom_alpha", {"gold"}, {}},  // names match exactly
      {"anything", {}, {"Agricium", "Gold", "Quartz", "tin"}},
  };
  for (const auto& c : cases) {
    Settings s;
    s.mode = c.mode;
    s.custom_minerals = c.custom;
    EXPECT_EQ(names(overlay_mining::build_rows(minerals, s)), c.want) << c.mode;
  }
  Settings s;
  // Each row gets exactly as many signatures as there are columns, the value for count n at index
  // n - 1. Gold has no "2", so its middle place is filled with 0 to keep 10500 under the third
  // column.
  s.columns = 3;
  json rows = overlay_mining::build_rows(minerals, s);
  EXPECT_EQ(rows[0], json({{"mineral", "Agricium"}, {"sigs", {"3.0k", 0, 0}}}));  // no value, or not a value: 0
  EXPECT_EQ(rows[1], json({{"mineral", "Gold"}, {"sigs", {3500, 0, 10500}}}));
  EXPECT_EQ(rows[2]["sigs"], json({0, 0, 0}));
}

TEST(SignatureData, TheShippedFileHasTwentyCountsPerMineral) {
  // The release files beside the program, as the build copies them.
  const auto file = platform::executable_path().parent_path().parent_path() / "database" / overlay_mining::kSignatureFile;
  auto minerals = overlay_mining::parse_signature_data(hoardex::testing::read_text(file));
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(minerals.empty());
  for (const auto& m : minerals) {
    EXPECT_FALSE(m.name.empty());
    EXPECT_GT(m.base_signature, 0) << m.name;
    // Twenty is the largest column count the settings allow, so the widest table finds a value for
    // each column.
    for (int n = 1; n <= 20; ++n) EXPECT_TRUE(m.signatures.contains(std::to_string(n))) << m.name << " " << n;
  }
}

TEST(SignatureData, AFileThatCannotBeReadGivesAnEmptyTableAndALogLine) {
  hoardex::testing::TempDir dir;
  struct Case {
    std::string name, text;
  } cases[] = {{"not_json.json", "signatures, but not JSON"}, {"object.json", "{\"mineral\": \"Gold\"}"}, {"missing.json", ""}};
  for (const auto& c : cases) {
    // The empty text marks the file that is not written, which makes missing.json a test of a path
    // that does not exist.
    if (!c.text.empty()) hoardex::testing::write_text(dir.path() / c.name, c.text);
    log::Capture cap;
    EXPECT_TRUE(overlay_mining::load_signature_file(dir.path() / c.name).empty()) << c.name;
    EXPECT_TRUE(cap.any_contains("[OVERLAY] _load_signature_data error: ")) << c.name;
  }
  // A folder does exist at its path, so a check for existence alone would not catch it.
  std::filesystem::create_directories(dir.path() / "folder.json");
  log::Capture cap;
  EXPECT_TRUE(overlay_mining::load_signature_file(dir.path() / "folder.json").empty());
  EXPECT_TRUE(cap.any_contains("[OVERLAY] _load_signature_data error: "));
}
