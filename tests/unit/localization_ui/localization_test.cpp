// The localization patch: option checks, in-place and fresh builds, line ends
// and the byte-order mark, the banner, user.cfg, and refusals that leave the
// game folder as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "app/registry.h"
#include "core/db/schema.h"
#include "core/db/user_db.h"
#include "core/log/log.h"
#include "core/platform/platform.h"
#include "core/settings/settings.h"
#include "ui/localization_ui.h"
#include "unit/support/sandbox.h"

using namespace hoardex;
namespace fs = std::filesystem;
namespace lz = hoardex::localization_ui;
using hoardex::testing::read_text;
using hoardex::testing::write_text;
using json = nlohmann::json;

namespace {

// ui_Fix has a rule under two options, so tests can tell which one won. ui_Missing occurs in none
// of the sample files and must not be added to them.
const char* kRules = R"({
  "small_fixes": {"ui_Fix": "Fixed text", "ui_Missing": "not in any file"},
  "component_enhanced": {"item_NameCooler": "Frost S1 C Mil", "item_NameShield": "Guard S2 A Mil"},
  "scrip_viewer": {"ui_Fix": "Scrip text"}
})";

// A clean file as the payload leaves it: BOM, LF ends, no customisation.
const std::string kClean =
    "\xEF\xBB\xBF" "Frontend_PU_Version=Alpha 4.0.1\n"
    "ui_Fix=Broken text\n"
    "item_NameCooler=Frost\n"
    "item_NameShield=Guard\n"
    "ui_Other=Zoë's text\n";

// A player's file: already carries another tool's line, mixed line ends,
// a byte that is not UTF-8, a last line without an end.
const std::string kPlayers =
    "\xEF\xBB\xBF" "item_NameCooler=Frost\r\n"
    "Frontend_PU_Version=Alpha 4.0.1 - OtherTool\r"
    "ui_Fix=Broken text\n"
    "ui_Other=Somebody else's \xFF" "fix\r\n"
    "item_NameShield=Guard";

// A sandbox with rules, clean files, settings and a database, but an empty game folder; tests add
// global.ini or user.cfg themselves, since their presence decides how the patch is built. Members
// are initialised in declaration order, so sb must stay before game, and game before dest and cfg.
struct LocFixture {
  hoardex::testing::Sandbox sb;
  fs::path game = sb.root() / "RSI" / "StarCitizen" / "LIVE";
  fs::path dest = game / "data" / "Localization" / "english" / "global.ini";
  fs::path cfg = game / "user.cfg";
  log::Capture cap;

  explicit LocFixture(const std::string& patch = "4.0.1-live.9493308") {
    write_text(sb.paths().database_dir / lz::kRulesFile, kRules);
    fs::create_directories(sb.paths().user_data_dir);
    // An older clean file stands beside the right one, so a build from the wrong one would show up
    // as a different text.
    write_text(sb.paths().user_data_dir / "global_3.9.ini", "ui_Fix=Old build\n");
    write_text(sb.paths().user_data_dir / "global_4.0.1.ini", kClean);
    fs::create_directories(game);
    settings::write_settings("settings", {{"source", util::path_text(game)}});
    // The path must be set before open_user_db, which takes no path of its own.
    db::set_user_db_path(sb.paths().user_data_dir / "sc_data_4.0.1.db");
    auto c = db::open_user_db();
    db::_ensure_schema(c);
    // The label is stored with blanks around it, while the banners expected below have none, so it
    // has to be trimmed. An empty argument leaves the version table without a row.
    if (!patch.empty()) c.run("INSERT INTO version (patch) VALUES (?)", {"  " + patch + " "});
  }
  // The fault hook outlives the fixture and its lambdas capture locals of the test by reference,
  // so it is cleared here before those locals go.
  ~LocFixture() { lz::set_file_fault(nullptr); }
  // An empty export_dir means the game folder from the settings.
  json apply(std::vector<std::string> options, const std::string& export_dir = "") {
    return lz::apply_global_ini(options, export_dir);
  }
};

// Answers are compared whole, so a success must carry no "error" key.
json ok() { return {{"ok", true}}; }
json error(const std::string& e) { return {{"ok", false}, {"error", e}}; }

// Every file under a folder with its bytes, to show nothing changed.
std::map<std::string, std::string> files_under(const fs::path& root) {
  // Keys are relative paths with forward slashes on each platform. Only regular files are
  // recorded, so a folder created without files in it does not count as a change.
  std::map<std::string, std::string> out;
  // The iterator would throw on a folder that does not exist.
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[fs::relative(e.path(), root).generic_string()] = read_text(e.path());
  return out;
}

#ifdef _WIN32
// Lines added to user.cfg take the platform's line end, whereas global.ini gets CR LF everywhere.
const char* kEol = "\r\n";
#else
const char* kEol = "\n";
#endif

const char* kDenied =
    "Access denied. Star Citizen appears to be installed under Program Files. Run Hoardex as Administrator to "
    "write files there, or use the 'Save to custom location' option to export the files manually.";

}  // namespace

TEST(LocalizationPatch, SplitsLinesKeepingEachLineEnd) {
  // CR LF is one line end, but a lone CR is one too: "a=1\r\r\n" is the line "a=1\r" followed by
  // an empty line "\r\n". Empty text gives no lines rather than one empty line, and joining the
  // pieces restores the input.
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a=1", {"a=1"}},
      {"a=1\nb=2\r\nc=3\rd=4", {"a=1\n", "b=2\r\n", "c=3\r", "d=4"}},
      {"\n\r\n\r", {"\n", "\r\n", "\r"}},
      {"a=1\r\r\n", {"a=1\r", "\r\n"}},
  };
  for (const auto& c : cases) EXPECT_EQ(lz::split_lines(c.text), c.lines) << c.text;
}

TEST(LocalizationPatch, RulesReplaceOnlyTheLinesOfTheirKeys) {
  auto rules = lz::parse_rules(kRules);
  // A key is the exact text before the equals sign: neither ui_Fixed nor "ui_Fix " with a blank
  // matches ui_Fix. The byte-order mark before the first key is skipped for the match and kept in
  // the output, as is each line's own end. A key that occurs twice is replaced both times.
  std::vector<std::string> lines = {"\xEF\xBB\xBF" "ui_Fix=Broken\r\n", "ui_Fixed=keep\n", "item_NameCooler=Frost",
                                    "comment without equals\n", "ui_Fix =spaced key stays\n", "ui_Fix=twice\n"};
  // Options in the order given: the later option's rule for a key wins.
  auto out = lz::apply_all(lines, {"small_fixes", "scrip_viewer", "component_enhanced"}, rules);
  EXPECT_EQ(out, (std::vector<std::string>{"\xEF\xBB\xBF" "ui_Fix=Scrip text\r\n", "ui_Fixed=keep\n",
                                            "item_NameCooler=Frost S1 C Mil", "comment without equals\n",
                                            "ui_Fix =spaced key stays\n", "ui_Fix=Scrip text\n"}));
  // An option without rules, or none chosen, changes nothing.
  EXPECT_EQ(lz::apply_all(lines, {"blueprint_hunter"}, rules), lines);
  // Rules replace the whole value instead of adding to it, so running them over their own output
  // changes nothing.
  EXPECT_EQ(lz::apply_all(out, {"small_fixes", "scrip_viewer", "component_enhanced"}, rules), out);
}

TEST(LocalizationPatch, OptionChecksComeFirstAndWriteNothing) {
  LocFixture f;
  // Names are compared with case, and the unknown ones are listed in the order given. An empty
  // name is unknown as well, which is why the second message ends in a comma and a blank.
  struct Case {
    std::vector<std::string> options;
    std::string error;
  } cases[] = {
      {{"small_fixes", "bogus"}, "Unknown option(s): bogus"},
      {{"zz", "small_fixes", "Small_Fixes", ""}, "Unknown option(s): zz, Small_Fixes, "},
      {{}, "No options selected."},
  };
  for (const auto& c : cases) EXPECT_EQ(f.apply(c.options), error(c.error)) << c.error;
  settings::write_settings("settings", {{"source", ""}});
  EXPECT_EQ(f.apply({"small_fixes"}), error("Source folder not set. Configure it in Options first."));
  // An export folder of blanks counts as none given, so the call falls back to the game folder and
  // meets the same missing source.
  EXPECT_EQ(f.apply({"small_fixes"}, "   "), error("Source folder not set. Configure it in Options first."));
  EXPECT_TRUE(files_under(f.game).empty());
}

TEST(LocalizationPatch, PatchesInPlaceKeepingOtherCustomisations) {
  LocFixture f;
  write_text(f.dest, kPlayers);
  // Having user.cfg beside an existing global.ini is what selects patching in place. It already
  // holds the language line, so it must keep its bytes, including the LF ends.
  write_text(f.cfg, "r_DisplayInfo = 0\ng_language = english\n");
  EXPECT_EQ(f.apply({"small_fixes", "component_enhanced"}), ok());
  // Only the rules' lines and the banner changed; every line ends in CR LF,
  // the mark stays, the undecodable byte is gone, the last line has no end.
  const std::string want =
      "\xEF\xBB\xBF" "item_NameCooler=Frost S1 C Mil\r\n"
      "Frontend_PU_Version=4.0.1-live.9493308 - HOARDEX Enhanced\r\n"
      "ui_Fix=Fixed text\r\n"
      "ui_Other=Somebody else's fix\r\n"
      "item_NameShield=Guard S2 A Mil";
  EXPECT_EQ(read_text(f.dest), want);
  EXPECT_EQ(read_text(f.cfg), "r_DisplayInfo = 0\ng_language = english\n");
  EXPECT_TRUE(f.cap.contains("[OPTIONS] Global.ini patched in place (small_fixes, component_enhanced) → " +
                             util::path_text(f.dest)));
  EXPECT_TRUE(f.cap.contains("[OPTIONS] user.cfg already contains g_language = english"));
  // Again with the same options: the same file. Nothing left beside it.
  EXPECT_EQ(f.apply({"small_fixes", "component_enhanced"}), ok());
  EXPECT_EQ(read_text(f.dest), want);
  EXPECT_EQ(files_under(f.dest.parent_path()).size(), 1u);
}

TEST(LocalizationPatch, FreshBuildFromTheCleanFileWhenTheGameFolderLacksUserCfg) {
  LocFixture f;
  write_text(f.dest, kPlayers);  // replaced: without user.cfg it is not patched in place
  EXPECT_EQ(f.apply({"component_enhanced"}), ok());
  // The other tool's text is gone because the lines come from the clean file. ui_Fix stays broken,
  // as small_fixes was not chosen, and the last line has an end here because the clean file's last
  // line has one.
  EXPECT_EQ(read_text(f.dest),
            "\xEF\xBB\xBF" "Frontend_PU_Version=4.0.1-live.9493308 - HOARDEX Enhanced\r\n"
            "ui_Fix=Broken text\r\n"
            "item_NameCooler=Frost S1 C Mil\r\n"
            "item_NameShield=Guard S2 A Mil\r\n"
            "ui_Other=Zoë's text\r\n");
  EXPECT_TRUE(f.cap.contains("[OPTIONS] Global.ini deployed (component_enhanced) → " + util::path_text(f.dest)));
  // Since this run creates user.cfg, another run on the same folder would patch in place.
  EXPECT_TRUE(f.cap.contains("[OPTIONS] Created user.cfg at " + util::path_text(f.cfg)));
  EXPECT_EQ(read_text(f.cfg), "g_language = english" + std::string(kEol));
}

TEST(LocalizationPatch, ExportsIntoANewFolderAndLeavesTheGameFolderAlone) {
  LocFixture f;
  write_text(f.dest, kPlayers);
  write_text(f.cfg, "g_language = english\n");
  // The game folder is set up so that it would be patched in place, which makes any write to it
  // visible in this snapshot.
  auto before = files_under(f.game);
  fs::path out = f.sb.root() / "exports" / "new";
  // Neither "exports" nor "new" exists yet, so both levels must be created, and the blanks around
  // the path must be trimmed.
  EXPECT_EQ(f.apply({"small_fixes"}, "  " + util::path_text(out) + " "), ok());
  fs::path written = out / "data" / "Localization" / "english" / "global.ini";
  // An export starts from the clean file even though the player has a global.ini: the shield and
  // "Zoë's text" lines are the clean ones.
  EXPECT_EQ(read_text(written),
            "\xEF\xBB\xBF" "Frontend_PU_Version=4.0.1-live.9493308 - HOARDEX Enhanced\r\n"
            "ui_Fix=Fixed text\r\n"
            "item_NameCooler=Frost\r\n"
            "item_NameShield=Guard\r\n"
            "ui_Other=Zoë's text\r\n");
  EXPECT_TRUE(fs::is_regular_file(out / "user.cfg"));
  EXPECT_EQ(files_under(f.game), before);
  EXPECT_TRUE(f.cap.contains("[OPTIONS] Global.ini exported (small_fixes) → " + util::path_text(written)));
}

TEST(LocalizationPatch, WithoutAPatchLabelTheBannerStaysAsTheRulesLeaveIt) {
  LocFixture f("");
  EXPECT_EQ(f.apply({"small_fixes"}), ok());
  // 36 bytes are the first line: 3 for the mark, 20 for the key with its equals sign, 11 for
  // "Alpha 4.0.1" and 2 for CR LF.
  EXPECT_EQ(read_text(f.dest).substr(0, 36), "\xEF\xBB\xBF" "Frontend_PU_Version=Alpha 4.0.1\r\n");
}

TEST(LocalizationPatch, UserCfgGetsTheLanguageLineOnce) {
  // `added` is what follows the old bytes, "\n" standing for the platform's line end.
  struct Case {
    // No value means the file does not exist. When a line is appended, a line end always goes
    // before it, so a file that already ended in one gets a blank line in between.
    std::optional<std::string> before;
    std::string added, log;
  } cases[] = {
      {std::nullopt, "g_language = english\n", "[OPTIONS] Created user.cfg at "},
      {"r_VSync = 1", "\ng_language = english\n", "[OPTIONS] Appended g_language = english to "},
      {"r_VSync = 1\n", "\ng_language = english\n", "[OPTIONS] Appended g_language = english to "},
      {"x\r\ng_language = english", "", "[OPTIONS] user.cfg already contains g_language = english"},
  };
  for (const auto& c : cases) {
    LocFixture f;
    // Exporting lets each case prepare user.cfg without switching the build to patching in place.
    fs::path out = f.sb.root() / "export";
    if (c.before) write_text(out / "user.cfg", *c.before);
    EXPECT_EQ(f.apply({"small_fixes"}, util::path_text(out)), ok());
    std::string want = c.before.value_or("");
    // Only the added part is converted to the platform's line end; the old bytes are expected back
    // exactly as they were.
    for (char ch : c.added) want += ch != '\n' ? std::string(1, ch) : kEol;
    EXPECT_EQ(read_text(out / "user.cfg"), want) << c.log;
    EXPECT_TRUE(f.cap.any_contains(c.log)) << c.log;
  }
}

TEST(LocalizationPatch, MissingOrBadRulesAndMissingCleanFile) {
  // The cases go from no file, through text that does not parse, to entries of the wrong shape. A
  // key with an equals sign could never match, since a key ends at the first one, and a line break
  // in a text would put an extra line into global.ini.
  struct Case {
    std::optional<std::string> rules;
    std::string error_start;
  } cases[] = {
      {std::nullopt, "Could not load customglobal.json: No such file: "},
      {"{not json", "Could not load customglobal.json: "},
      {"[]", "Could not load customglobal.json: the rules are not an object"},
      {R"({"small_fixes": ["a"]})", "Could not load customglobal.json: small_fixes is not an object of keys"},
      {R"({"small_fixes": {"a": 1}})", "Could not load customglobal.json: small_fixes: the text of a is not text"},
      {R"({"small_fixes": {"a=b": "x"}})", "Could not load customglobal.json: small_fixes: \"a=b\" is not a key"},
      {R"({"small_fixes": {"a": "x\r\nb=y"}})", "Could not load customglobal.json: small_fixes: the text of a holds a line break"},
  };
  for (const auto& c : cases) {
    LocFixture f;
    // The fixture has written good rules, so they are removed first; otherwise the case without a
    // value would find them.
    fs::remove(f.sb.paths().database_dir / lz::kRulesFile);
    if (c.rules) write_text(f.sb.paths().database_dir / lz::kRulesFile, *c.rules);
    auto r = f.apply({"small_fixes"});
    EXPECT_EQ(r["ok"], false);
    // rfind with position 0 is a test for the start of the text; what follows can be a path or the
    // parser's own words.
    EXPECT_EQ(r["error"].get<std::string>().rfind(c.error_start, 0), 0u) << r.dump();
    // The rules are loaded before anything is written, so a bad file leaves no trace in the game
    // folder.
    EXPECT_TRUE(files_under(f.game).empty());
  }
  LocFixture f;
  // Both clean files go, so there is none left to build from.
  fs::remove(f.sb.paths().user_data_dir / "global_3.9.ini");
  fs::remove(f.sb.paths().user_data_dir / "global_4.0.1.ini");
  EXPECT_EQ(f.apply({"small_fixes"}),
            error("global.ini not found in Hoardex data folder. Re-launch Hoardex to restore it."));
  EXPECT_TRUE(files_under(f.game).empty());
}

// A folder that refuses writes: a clear answer, the player's files as they were.
TEST(LocalizationPatch, RefusedWritesLeaveTheFilesUntouched) {
  const auto denied = std::make_error_code(std::errc::permission_denied);
  const auto io = std::make_error_code(std::errc::io_error);
  // A read-only file system gets the same answer as a denied permission, because both call for
  // another place or more rights; other errors name the step that failed.
  struct Case {
    std::string step;
    std::error_code code;
    std::string error_start;
  } cases[] = {
      {"create folder", denied, kDenied},
      {"create folder", std::make_error_code(std::errc::read_only_file_system), kDenied},
      {"create folder", io, "Could not create Localization folder: "},
      {"write", denied, kDenied},
      {"write", io, "Could not write global.ini: "},
  };
  for (const auto& c : cases) {
    LocFixture f;
    write_text(f.dest, kPlayers);
    write_text(f.cfg, "g_language = english\n");
    auto before = files_under(f.game);
    // The hook is asked by step name, and an empty error code lets the step proceed, so just the
    // step under test fails.
    lz::set_file_fault([&](std::string_view step) { return step == c.step ? c.code : std::error_code{}; });
    auto r = f.apply({"small_fixes"});
    EXPECT_EQ(r["ok"], false) << c.step;
    EXPECT_EQ(r["error"].get<std::string>().rfind(c.error_start, 0), 0u) << r.dump();
    EXPECT_EQ(files_under(f.game), before) << c.step;
    // Each success message starts this way, so a refused run must not log one.
    EXPECT_FALSE(f.cap.any_contains("[OPTIONS] Global.ini "));
  }
  // user.cfg is never a reason to fail.
  LocFixture f;
  // Here global.ini is already delivered when the language line fails, so the answer stays ok and
  // the failure is only logged.
  lz::set_file_fault([&](std::string_view step) { return step == "user.cfg" ? denied : std::error_code{}; });
  EXPECT_EQ(f.apply({"small_fixes"}), ok());
  EXPECT_TRUE(f.cap.any_contains("[OPTIONS] user.cfg update failed (non-critical): "));
  EXPECT_TRUE(fs::is_regular_file(f.dest));
}

// The same through the system itself: an export folder that is a file, and a
// game folder whose Localization folder may not be written.
TEST(LocalizationPatch, AnExportFolderThatIsAFileIsRefused) {
  LocFixture f;
  fs::path not_a_folder = f.sb.root() / "export.txt";
  write_text(not_a_folder, "x");
  auto r = f.apply({"small_fixes"}, util::path_text(not_a_folder));
  // A folder cannot be made below a file. That is not a permission error, so the general message
  // is expected instead of the one about Administrator rights.
  EXPECT_EQ(r["error"].get<std::string>().rfind("Could not create Localization folder: ", 0), 0u) << r.dump();
  EXPECT_EQ(read_text(not_a_folder), "x");
  EXPECT_TRUE(files_under(f.game).empty());
}

TEST(LocalizationPatch, AReadOnlyGameFolderIsRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "folder permissions are access lists on Windows; the hook test covers the answer";
#else
  LocFixture f;
  write_text(f.dest, kPlayers);
  write_text(f.cfg, "g_language = english\n");
  auto before = files_under(f.game);
  // Without write permission on the folder no file can be created beside global.ini, even though
  // the file itself is still writable.
  fs::permissions(f.dest.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
  // Root writes anyway: then only the hook test above shows the refusal.
  bool refused = !std::ofstream(f.dest.parent_path() / "probe");
  if (refused) {
    EXPECT_EQ(f.apply({"small_fixes"}), error(kDenied));
    EXPECT_EQ(files_under(f.game), before);
  }
  // The probe exists only if the folder accepted it; removing a file that is not there is no
  // error.
  fs::remove(f.dest.parent_path() / "probe");
  // Restored so that the sandbox can delete the folder afterwards.
  fs::permissions(f.dest.parent_path(), fs::perms::owner_all);
  // GTEST_SKIP returns from the test, so it has to come after the cleanup.
  if (!refused) GTEST_SKIP() << "running as a user the system lets write everywhere";
#endif
}

TEST(LocalizationPatch, ThePageCallsItWithOneOptionOrAList) {
  LocFixture f;
  // The outer array is the argument list. Its first entry is either one option as plain text or,
  // in the next call, a list of options.
  EXPECT_EQ(app::call_operation("apply_global_ini", json::array({"small_fixes"})).body, json({{"result", ok()}}));
  EXPECT_EQ(app::call_operation("apply_global_ini", json::array({json::array({"small_fixes", "scrip_viewer"})})).body,
            json({{"result", ok()}}));
  // The first call created both global.ini and user.cfg, so the second one finds them and patches
  // in place.
  EXPECT_TRUE(f.cap.contains("[OPTIONS] Global.ini patched in place (small_fixes, scrip_viewer) → " +
                             util::path_text(f.dest)));
  // A number, a null, a list holding a number and a name with a line break are refused with status
  // 400, instead of reaching the "Unknown option(s)" answer.
  for (const json& bad : {json(1), json(nullptr), json::array({1}), json::array({"a\nb"})})
    EXPECT_EQ(app::call_operation("apply_global_ini", json::array({bad})).status, 400) << bad.dump();
}

// The release's own rules file: every option, each rule a key it can match.
TEST(LocalizationPatch, TheReleaseRulesLoad) {
  fs::path built = platform::executable_path().parent_path().parent_path() / "database" / lz::kRulesFile;
  auto text = util::read_file(built);
  // ASSERT ends the test here, because the text is dereferenced next.
  ASSERT_TRUE(text) << util::path_text(built);
  auto rules = lz::parse_rules(*text);
  std::vector<std::string> names;
  for (const auto& [option, entries] : rules) names.push_back(option);
  // The names must equal kOptions in the same order, so a missing or an extra option in the rules
  // file fails.
  EXPECT_EQ(names, std::vector<std::string>(std::begin(lz::kOptions), std::end(lz::kOptions)));
  size_t n = 0;
  for (const auto& [option, entries] : rules) n += entries.size();
  // Only the total must be above zero; a single option may have no entries.
  EXPECT_GT(n, 0u);
}
