// The Options page's operations: the game folder rule and its save, the log
// check, the characters list, the folder dialog and the page's helpers.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/registry.h"
#include "core/db/connection.h"
#include "core/db/schema.h"
#include "core/db/user_db.h"
#include "core/log/log.h"
#include "core/platform/platform.h"
#include "core/settings/game_folder.h"
#include "core/settings/settings.h"
#include "host/launcher.h"
#include "ui/options_ui.h"
#include "unit/support/sandbox.h"

using namespace hoardex;
namespace ht = hoardex::testing;
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {
// Puts a folder of fake programs first on PATH for one test.
class FakePath {
 public:
  // Keeps the old PATH behind the new folder, so real programs stay reachable while a fake of the
  // same name is found first.
  FakePath() : old_(platform::env("PATH").value_or("")) {
    platform::set_env("PATH", dir_.path().string() + ":" + old_);
  }
  // The body runs before dir_ is destroyed, so PATH stops naming the folder while it still exists.
  ~FakePath() { platform::set_env("PATH", old_); }
  // The script is run by /bin/sh and needs only its body here. Adding the same name again replaces
  // the earlier fake, which the cancel check in the dialog test relies on.
  void add(const std::string& name, const std::string& script) {
    ht::write_text(dir_.path() / name, "#!/bin/sh\n" + script);
    // A PATH lookup passes over a file without the execute bit, so the fake would not be found.
    fs::permissions(dir_.path() / name, fs::perms::owner_all);
  }
  fs::path dir() const { return dir_.path(); }

 private:
  ht::TempDir dir_;
  std::string old_;
};
}  // namespace

// The last two parts of the path must be exactly StarCitizen and LIVE or HOTFIX, in any case and
// with either separator, below a root. Blanks around the path are trimmed, but a closing separator
// is refused. What is stored keeps the typed case and separators.
TEST(Options, SaveSourceFollowsTheGameFolderRule) {
  // Every refused case must give this one text, whatever the reason; its wording is pinned at the
  // end of the test.
  const std::string refused = settings::kBadGameFolder;
  struct Case {
    std::string path;
    bool ok;
    std::string stored;  // what `source` holds afterwards when ok
  };
  const Case cases[] = {
      {"C:\\Games\\StarCitizen\\LIVE", true, "C:\\Games\\StarCitizen\\LIVE"},
      {"D:/RSI/StarCitizen/hotfix  ", true, "D:/RSI/StarCitizen/hotfix"},
      {"  E:\\RSI/starcitizen\\Live", true, "E:\\RSI/starcitizen\\Live"},  // mixed separators, any case
      {"/home/me/Games/StarCitizen/LIVE\t", true, "/home/me/Games/StarCitizen/LIVE"},
      {"/StarCitizen/HOTFIX", true, "/StarCitizen/HOTFIX"},
      {"C:\\Games\\StarCitizen\\LIVE\\", false, ""},
      {"C:\\Games\\StarCitizen\\PTU", false, ""},
      {"C:\\Games\\StarCitizenLIVE", false, ""},
      {"C:\\Games\\MyStarCitizen\\LIVE", false, ""},
      {"StarCitizen\\LIVE", false, ""},
      {"C:\\Games\\StarCitizen\\XLIVE", false, ""},
      {"", false, ""},
      {"   ", false, ""},
      // A control character inside the path: refused with the same text, and
      // the settings file keeps its old value instead of failing to write.
      {"C:\\Games\nX\\StarCitizen\\LIVE", false, ""},
      {"C:\\Ga\rmes\\StarCitizen\\LIVE", false, ""},
      {std::string("C:\\Ga\0mes\\StarCitizen\\LIVE", 27), false, ""},
      {"C:\\Ga\x1bmes\\StarCitizen\\LIVE", false, ""},
  };
  for (const auto& c : cases) {
    ht::Sandbox box;
    // A known old value shows that a refused save leaves the setting as it was.
    settings::write_settings("settings", {{"source", "old"}});
    // A second section shows that saving the source does not drop the other settings.
    settings::write_settings("mining_overlay", {{"enabled", "1"}});
    log::Capture cap;
    json r = settings::eel_save_source(c.path);
    if (c.ok) {
      EXPECT_EQ(r, json({{"ok", true}})) << c.path;
      EXPECT_EQ(settings::get_source(), c.stored) << c.path;
      EXPECT_TRUE(cap.contains("[OPTIONS] Source saved: " + c.stored)) << c.path;
    } else {
      EXPECT_EQ(r, json({{"ok", false}, {"error", refused}})) << c.path;
      EXPECT_EQ(settings::get_source(), "old") << c.path;
      // A refusal is told to the caller only; nothing goes to the log.
      EXPECT_TRUE(cap.lines().empty()) << c.path;
    }
    EXPECT_EQ(settings::read_settings().get("mining_overlay", "enabled"), "1") << c.path;
  }
  // Compared with a literal, because the loop uses the constant itself and would not notice a
  // change of its wording.
  EXPECT_EQ(refused, "Path must end with \\StarCitizen\\LIVE or \\StarCitizen\\HOTFIX");
}

// A saved folder is the one the listener follows from then on: a new one
// restarts a running listener, a stopped one is started, the same one is left
// alone, a refused one touches nothing.
TEST(Options, SavedFolderSwitchesMonitoring) {
  const std::string live = "C:\\Games\\StarCitizen\\LIVE", hotfix = "C:\\Games\\StarCitizen\\HOTFIX";
  struct Case {
    std::string before;  // source before the save ("" = unset)
    bool running;
    std::string typed;
    std::vector<bool> calls;  // what the monitoring switch was told, in order
    std::string monitoring;   // the record's field; "" = absent
  };
  // With LIVE saved and the listener running, typing HOTFIX must give a stop and then a start, so
  // calls is {false, true} and the answer "restarted". Typing LIVE with blanks around it is the
  // same folder once trimmed, so a running listener gets no call and the answer is "running".
  const Case cases[] = {
      {live, true, hotfix, {false, true}, "restarted"},
      {live, false, hotfix, {true}, "started"},
      {"", false, live, {true}, "started"},
      {live, false, live, {true}, "started"},
      {live, true, "  " + live + " ", {}, "running"},
      {live, true, "C:\\Games\\StarCitizen\\PTU", {}, ""},
  };
  for (const auto& c : cases) {
    ht::Sandbox box;
    // With an empty before, the key is left unwritten, so the save meets a source that was never
    // set.
    if (!c.before.empty()) settings::write_settings("settings", {{"source", c.before}});
    std::vector<bool> calls;
    bool running = c.running;
    // The first function answers whether the listener runs, the second switches it. Both hold
    // references to locals of this loop pass, so they must be taken out again before the pass
    // ends.
    options_ui::set_monitoring_control({[&] { return running; }, [&](bool on) {
                                          calls.push_back(on);
                                          // The fake follows the switch, so a question asked after
                                          // the stop gets a true answer.
                                          running = on;
                                        }});
    json r = options_ui::save_game_folder(c.typed);
    // Cleared before the checks; the control is shared by the whole process and would otherwise
    // refer to dead locals.
    options_ui::set_monitoring_control({});
    EXPECT_EQ(calls, c.calls) << c.typed;
    // A save that succeeds with a switch in place names a monitoring state, so an empty expected
    // state stands for a refused save.
    EXPECT_EQ(r.value("ok", false), !c.monitoring.empty()) << c.typed;
    EXPECT_EQ(r.value("monitoring", ""), c.monitoring) << c.typed;
  }
  // Without a switch (no listener in this program) a save is only a save.
  ht::Sandbox box;
  // The whole record is compared, so a monitoring field would fail here.
  EXPECT_EQ(options_ui::save_game_folder(live), json({{"ok", true}}));
}

// A folder on another machine is refused before it is ever opened: opening
// it would make the system connect there with the user's credentials.
TEST(Options, NetworkFoldersAreRefused) {
  const char* cases[] = {
      "\\\\fileserver\\games\\StarCitizen\\LIVE",
      "//fileserver/games/StarCitizen/LIVE",
      "  \\/fileserver/games/StarCitizen/HOTFIX",
      "\\\\?\\UNC\\fileserver\\games\\StarCitizen\\LIVE",
      "\\\\?\\C:\\Games\\StarCitizen\\LIVE",
      "\\\\.\\C:\\Games\\StarCitizen\\LIVE",
  };
  for (const char* path : cases) {
    ht::Sandbox box;
    settings::write_settings("settings", {{"source", "old"}});
    EXPECT_TRUE(settings::is_network_path(path)) << path;
    EXPECT_FALSE(settings::is_game_folder(path)) << path;
    // The network refusal has its own text and must win over the general one, although most of
    // these paths end in a proper game folder.
    EXPECT_EQ(settings::eel_save_source(path), json({{"ok", false}, {"error", settings::kNetworkGameFolder}})) << path;
    EXPECT_EQ(settings::get_source(), "old") << path;
  }
  // One leading separator, or a drive letter, is still local.
  for (const char* local : {"C:\\Games\\StarCitizen\\LIVE", "/home/me/StarCitizen/LIVE", "\\Games\\StarCitizen\\LIVE"})
    EXPECT_FALSE(settings::is_network_path(local)) << local;

  // One stored by hand is not looked at: here "//" is a local path that holds a log.
  ht::Sandbox box;
  fs::path game = box.root() / "StarCitizen" / "LIVE";
  fs::create_directories(game);
  ht::write_text(game / "Game.log", "");
  // The extra slash makes the stored text look like a network path while the system still finds
  // the same folder. The answer false therefore comes from the rule and not from a missing log.
  settings::write_settings("settings", {{"source", "/" + game.string()}});
  EXPECT_EQ(settings::eel_check_log_exists(), json({{"exists", false}}));
  // The same folder and log with a single slash are found, which proves the point above.
  settings::write_settings("settings", {{"source", game.string()}});
  EXPECT_EQ(settings::eel_check_log_exists(), json({{"exists", true}}));
}

// Follows one source setting from unset to a folder with a log, and checks at each step that the
// getter, the page record and the log check agree.
TEST(Options, CheckLogExistsAndSourceReads) {
  ht::Sandbox box;
  // An unset source reads as empty text and not as an error.
  EXPECT_EQ(settings::eel_get_source(), "");
  EXPECT_EQ(settings::eel_check_log_exists(), json({{"exists", false}}));
  EXPECT_EQ(options_ui::load_options_page(), json({{"source", ""}}));

  fs::path game = box.root() / "RSI" / "StarCitizen" / "LIVE";
  fs::create_directories(game);
  // The later checks all read this saved value, so the test stops here if the save fails.
  ASSERT_EQ(settings::eel_save_source(game.string())["ok"], true);
  EXPECT_EQ(settings::eel_get_source(), game.string());
  EXPECT_EQ(options_ui::load_options_page(), json({{"source", game.string()}}));
  EXPECT_EQ(settings::eel_check_log_exists(), json({{"exists", false}}));  // folder without a log
  fs::create_directories(game / "Game.log");
  EXPECT_EQ(settings::eel_check_log_exists(), json({{"exists", false}}));  // a folder named Game.log is not a log
  // The folder has to go first, or the file of the same name could not be written.
  fs::remove(game / "Game.log");
  // An empty file is enough: only its presence as a regular file counts, not its content.
  ht::write_text(game / "Game.log", "");
  EXPECT_EQ(settings::eel_check_log_exists(), json({{"exists", true}}));
}

// Order is by byte value, so the empty nickname comes first and capitals come before small
// letters: "", Alpha, Charlie, bravo. A NULL nickname drops the row, an empty one does not.
TEST(Options, CitizensSkipNullNicknamesInByteOrder) {
  ht::Sandbox box;
  fs::create_directories(box.paths().user_data_dir);
  fs::path dbp = box.paths().user_data_dir / "sc_data_4.0.1.db";
  {
    // The inner block ends this connection before the code under test opens the same file.
    auto c = db::Connection::open(dbp);
    db::_ensure_schema(c);
    c.exec(
        "INSERT INTO character (geid, nickname) VALUES ('100', 'bravo'), ('200', 'Alpha'), ('300', NULL),"
        " ('400', ''), ('500', 'Charlie')");
  }
  db::set_user_db_path(dbp);
  json expected = json::parse(R"([
    {"geid": "400", "nickname": ""}, {"geid": "200", "nickname": "Alpha"},
    {"geid": "500", "nickname": "Charlie"}, {"geid": "100", "nickname": "bravo"}])");
  EXPECT_EQ(settings::get_options_citizens(), expected);

  // A database without the table answers an empty list and says why.
  fs::path empty = box.paths().user_data_dir / "empty.db";
  // The connection is a temporary that ends with this statement, leaving a valid database that
  // lacks the character table.
  db::Connection::open(empty).exec("CREATE TABLE other (x)");
  db::set_user_db_path(empty);
  log::Capture cap;
  EXPECT_EQ(settings::get_options_citizens(), json::array());
  EXPECT_TRUE(cap.any_contains("[OPTIONS] get_options_citizens error: "));
}

// The fake zenity writes down what it was given, so the test sees the arguments as the program
// receives them, after any splitting a shell might have done.
TEST(Options, FolderDialogUsesZenityByArgumentList) {
  FakePath path;
  // Records its arguments one per line and answers with a chosen folder.
  path.add("zenity", "for a in \"$@\"; do echo \"$a\" >> \"" + (path.dir() / "args").string() +
                         "\"; done\necho '/games/My Folder/StarCitizen/LIVE'\n");
  // The newline that echo adds is gone, and the blank inside "My Folder" is kept.
  EXPECT_EQ(settings::eel_browse_for_folder(), "/games/My Folder/StarCitizen/LIVE");
  // One line for each argument: the title has blanks and brackets and still arrives whole, as the
  // third and last one.
  EXPECT_EQ(ht::read_text(path.dir() / "args"),
            "--file-selection\n--directory\n--title=Select your StarCitizen folder (LIVE or HOTFIX)\n");

  path.add("zenity", "exit 1\n");  // the user cancelled
  // Cancelling gives the same empty text as a missing zenity, so callers cannot tell the two apart
  // from this result.
  EXPECT_EQ(settings::eel_browse_for_folder(), "");
}

TEST(Options, FolderDialogWithoutZenityIsEmpty) {
  // FakePath would not do here, because it keeps the old PATH behind its folder and a real zenity
  // could be found there.
  std::string old = platform::env("PATH").value_or("");
  ht::TempDir empty;
  platform::set_env("PATH", empty.path().string());
  EXPECT_EQ(settings::eel_browse_for_folder(), "");
  platform::set_env("PATH", old);
}

// The page tells "no picker here" from "cancelled" by asking first.
TEST(Options, FolderDialogNeedsZenityAndADisplay) {
  FakePath path;
  path.add("zenity", "exit 0\n");
  // Kept as optionals, so a variable that was unset is put back as unset and not as empty text.
  auto old_display = platform::env("DISPLAY"), old_wayland = platform::env("WAYLAND_DISPLAY");
  // A picker needs both zenity and a display. An empty DISPLAY counts as none.
  struct Case {
    std::optional<std::string> display;
    bool zenity;
    bool picker;
  } cases[] = {{":0", true, true}, {std::nullopt, true, false}, {"", true, false}, {":0", false, false}};
  for (const auto& c : cases) {
    platform::set_env("DISPLAY", c.display);
    // Wayland is taken away in each case, so that DISPLAY alone decides and the desktop running
    // the test has no say.
    platform::set_env("WAYLAND_DISPLAY", std::nullopt);
    std::string old_path = platform::env("PATH").value_or("");
    // The temporary folder lasts only for this statement; all that matters is that PATH leads to
    // no zenity.
    if (!c.zenity) platform::set_env("PATH", ht::TempDir().path().string());
    EXPECT_EQ(settings::eel_has_folder_picker(), c.picker) << c.display.value_or("(unset)") << c.zenity;
    // Restored in each pass, because the next case may need the fake zenity again.
    platform::set_env("PATH", old_path);
  }
  platform::set_env("DISPLAY", old_display);
  platform::set_env("WAYLAND_DISPLAY", old_wayland);
}

TEST(Options, OpenUrlLetsOnlyWebAddressesOut) {
  struct Case {
    std::string url;
    bool opened;
  };
  const Case cases[] = {
      {"https://robertsspaceindustries.com/", true},
      {"http://example.com/a?b=c", true},
      {"HTTPS://EXAMPLE.COM", true},
      {"HtTp://example.com", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com", false},
      {"httpx://example.com", false},
      {"//example.com", false},
      {"example.com", false},
      {"", false},
      {"-https://x", false},
      {"https://example.com/\nsecond", false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> opened;
    // The opener is passed in, so the test records the address instead of starting a browser.
    options_ui::open_url(c.url, [&](const std::string& u) {
      opened.push_back(u);
      return true;
    });
    if (c.opened) {
      // Exactly one call, with the address unchanged: capitals in the scheme are not rewritten.
      EXPECT_EQ(opened, std::vector<std::string>{c.url}) << c.url;
    } else {
      EXPECT_TRUE(opened.empty()) << c.url;
    }
  }
}

// Calls the operations by name with a JSON array of arguments, as the page does. A returned value
// is wrapped in "result"; a wrong number or type of arguments gives status 400.
TEST(Options, RegistryRowsOfThePage) {
  ht::Sandbox box;
  EXPECT_EQ(app::call_operation("load_options_page", json::array()).body, json({{"result", {{"source", ""}}}}));
  auto saved = app::call_operation("eel_save_source", json::array({"C:\\Games\\StarCitizen\\LIVE"}));
  EXPECT_EQ(saved.status, 200);
  EXPECT_EQ(saved.body, json({{"result", {{"ok", true}}}}));
  EXPECT_EQ(app::call_operation("eel_get_source", json::array()).body["result"], "C:\\Games\\StarCitizen\\LIVE");
  // Whether there is a picker depends on the machine, so the answer is compared with a direct call
  // and not with a fixed value.
  EXPECT_EQ(app::call_operation("eel_has_folder_picker", json::array()).body["result"], settings::eel_has_folder_picker());
  EXPECT_EQ(app::call_operation("eel_save_source", json::array()).status, 400);
  EXPECT_EQ(app::call_operation("eel_save_source", json::array({42})).status, 400);  // not text
  // A refused address is not an error for the page: the result is null, the same as for an
  // operation that returns nothing.
  EXPECT_EQ(app::call_operation("open_url", json::array({"file:///etc/passwd"})).body, json({{"result", nullptr}}));
  // No window handed to the bridge: nothing to toggle, and no failure.
  EXPECT_EQ(app::call_operation("toggle_fullscreen", json::array()).body, json({{"result", nullptr}}));
  // These are only looked up. Calling eel_browse_for_folder could open a real dialog and hold up
  // the test.
  for (const char* op : {"eel_check_log_exists", "eel_browse_for_folder", "get_options_citizens"})
    EXPECT_NE(app::find_operation(op), nullptr) << op;
}

TEST(Launcher, PrefersTheConfiguredThenAnAppModeBrowserThenTheDefault) {
  const std::string url = "http://127.0.0.1:1/index.html?token=t";
  auto only = [](std::set<std::string> present) {
    return [present](const std::string& n) -> std::optional<fs::path> {
      if (present.count(n)) return fs::path("/opt/bin/" + n);
      return std::nullopt;
    };
  };
  using V = std::vector<std::string>;
  const std::string size = "--window-size=1500,1000";
  // An empty command is the signal that no browser with an app mode was found.
  EXPECT_EQ(host::window_command(url, "", only({})), V{});  // the default browser then
  EXPECT_EQ(host::window_command(url, "", only({"msedge"})), (V{"/opt/bin/msedge", "--app=" + url, size}));
  // With both present, chromium-browser is chosen before google-chrome.
  EXPECT_EQ(host::window_command(url, "", only({"google-chrome", "chromium-browser"})),
            (V{"/opt/bin/chromium-browser", "--app=" + url, size}));
  // The configured name wins although chromium is there too.
  EXPECT_EQ(host::window_command(url, "brave", only({"brave", "chromium"})),
            (V{"/opt/bin/brave", "--app=" + url, size}));
  log::Capture cap;
  // A configured browser that cannot be found is logged, and the search goes on as if none had
  // been named.
  EXPECT_EQ(host::window_command(url, "missing-browser", only({"microsoft-edge"})),
            (V{"/opt/bin/microsoft-edge", "--app=" + url, size}));
  EXPECT_TRUE(cap.contains("[HOST] Browser named in settings not found: missing-browser"));
}

// The expected values fit an overlay of 500 by 100: for 800 by 600, (800 - 500) / 2 = 150 and (600
// - 100) / 2 = 250. For a height of 1441, 1341 / 2 is cut to 670. An unknown or zero screen size
// gives no origin, leaving the place open.
TEST(Launcher, OverlayIsCentredOnTheScreenWhenItsSizeIsKnown) {
  using host::Origin;
  struct Case {
    std::optional<std::pair<int, int>> screen;
    std::optional<Origin> origin;
  } cases[] = {
      {std::pair{800, 600}, Origin{150, 250}},
      {std::pair{1920, 1080}, Origin{710, 490}},
      {std::pair{2560, 1441}, Origin{1030, 670}},  // halves round down
      {std::nullopt, std::nullopt},
      {std::pair{0, 0}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(host::overlay_origin(c.screen), c.origin);
}
