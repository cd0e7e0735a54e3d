/*
 * Tests the scans that read saved game logs for blueprint and RSI reward lines and hand what they
 * find to a writer. The helpers build log lines and files; Calls records what a single-file scan
 * passes on, while ScanFolders sets up settings, folders and a ledger for the scans over whole
 * folders. In a file scan a join line opens a session, a quit or disconnect line ends it, and a
 * blueprint is passed on only inside a session with a known geid. The folder scans choose files by
 * the date in their name and skip test server logs.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "core/bridge/refresh.h"
#include "core/listener/log_scan.h"
#include "core/listener/pattern.h"
#include "core/log/log.h"
#include "core/settings/settings.h"
#include "core/util/files.h"
#include "ui/backup_scan.h"
#include "ui/blueprints_ui.h"
#include "unit/support/fake_window.h"
#include "unit/support/ledger_fixture.h"
#include "unit/support/sandbox.h"

using namespace hoardex;
using nlohmann::json;
namespace fs = std::filesystem;
using backup_scan::Date;

namespace {

// stamp(5) gives <2026-05-01T10:00:05.000Z>. In files from write_log the seconds follow the line's
// index, which the RSI test relies on to tell which line a reward came from.
std::string stamp(int i) { return "<2026-05-01T10:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i % 60) + ".000Z>"; }
// Opens a session. It carries no geid, so a blueprint after it still needs a character line from
// somewhere earlier in the file.
const std::string kJoin = " [Notice] <Join PU> address[1.2.3.4] port[1] shard[x] locationId[-1]";
std::string login(const std::string& nick, const std::string& geid) {
  return " [Notice] <AccountLoginCharacterStatus_Character> Character: nickname=\"" + nick + "\" playerGEID=" + geid +
         " state STATE_CURRENT";
}
// Adds the colon and closing quote that end a notification, so text is passed without them.
std::string note(const std::string& text) {
  return " [Notice] <SHUDEvent_OnNotification> Added notification \"" + text + ": \" [3] to queue.";
}
const std::string kQuit = " [Notice] <SystemQuit> CSystem::Quit invoked. System Fast Shutdown (ExitOnQuit enabled)";

// A log file from lines, each given a stamp, CR LF ends.
void write_log(const fs::path& p, const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) text += stamp(static_cast<int>(i)) + lines[i] + "\r\n";
  hoardex::testing::write_text(p, text);
}

// Stands in for the ledger: seen keeps the calls in order, owned the pairs already held. Filling
// owned beforehand makes a pair count as a duplicate from the start.
struct Calls {
  std::vector<std::pair<std::string, std::string>> seen;
  std::set<std::pair<std::string, std::string>> owned;
  backup_scan::BlueprintWriter writer() {
    // Captures this, so the Calls object must outlive the writer made from it.
    return [this](const std::string& g, const std::string& n) {
      seen.emplace_back(g, n);
      // emplace reports true when the pair was new; the scan counts true as written and false as a
      // duplicate.
      return owned.emplace(g, n).second;
    };
  }
};

}  // namespace

TEST(BackupScan, DatesFromFileNames) {
  // Two-digit years belong to the 2000s, the month may be in any case, and a run of spaces or a
  // tab will do between the parts. The day must exist in its month: 29 February is good in 2024
  // and refused in 2026.
  struct Case {
    const char* name;
    std::optional<Date> want;
  } cases[] = {
      {"Game Build(9324446) 05 Oct 24 (21 28 12).log", Date{2024, 10, 5}},
      {"Game Build(9687209) 11 Apr 25 (18 55 20).log", Date{2025, 4, 11}},
      {"x 25  MAR\t26.log", Date{2026, 3, 25}},
      {"29 Feb 24.log", Date{2024, 2, 29}},
      {"29 Feb 26.log", std::nullopt},  // impossible date
      {"31 Apr 26.log", std::nullopt},
      {"00 Jan 26.log", std::nullopt},
      {"05 Okt 24.log", std::nullopt},    // not a month
      {"05 Oct 245.log", std::nullopt},   // no word boundary after the year
      {"05 Oct 24_b.log", std::nullopt},  // "_" is a word character
      {"05Oct24.log", std::nullopt},
      {"Game.log", std::nullopt},
      {"123 Oct 24.log", Date{2024, 10, 23}},  // two digits anywhere
  };
  for (const auto& c : cases) EXPECT_EQ(backup_scan::backup_date(c.name), c.want) << c.name;
  // The cutoff day itself is on the skipped side. The extra parentheses are needed because the
  // macro would otherwise take the commas inside the braces as separators between its own
  // arguments.
  EXPECT_TRUE((Date{2026, 3, 24} <= backup_scan::kBlueprintCutoff));
  EXPECT_FALSE((Date{2026, 3, 25} <= backup_scan::kBlueprintCutoff));
}

TEST(BackupScan, SiblingFolders) {
  fs::path root = fs::path("games") / "StarCitizen";
  // LIVE and HOTFIX lead to each other whatever their case, and the result is spelled in capitals.
  // A separator at the end of the path makes no difference; PTU has no sibling.
  struct Case {
    fs::path game;
    std::optional<fs::path> want;
  } cases[] = {
      {root / "LIVE", root / "HOTFIX"},
      {root / "Live", root / "HOTFIX"},
      {root / "hotfix", root / "LIVE"},
      {root / "LIVE" / "", root / "HOTFIX"},
      {root / "PTU", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(backup_scan::sibling_folder(c.game), c.want) << c.game;
}

TEST(BackupScan, TestServerLogsByTheirBeginning) {
  hoardex::testing::TempDir d;
  hoardex::testing::write_text(d.path() / "a.log", "Log started\nbranch sc-alpha ptu-sc-alpha-4.1\n");
  // The marker comes after 5000 other bytes, beyond the beginning that is looked at, so this file
  // does not count as a test server log.
  hoardex::testing::write_text(d.path() / "b.log", std::string(5000, 'x') + "ptu-sc-alpha\n");
  hoardex::testing::write_text(d.path() / "c.log", "Log started\nbranch sc-alpha-4.1\n");
  EXPECT_TRUE(backup_scan::is_test_server_log(d.path() / "a.log"));
  EXPECT_FALSE(backup_scan::is_test_server_log(d.path() / "b.log"));
  EXPECT_FALSE(backup_scan::is_test_server_log(d.path() / "c.log"));
  EXPECT_FALSE(backup_scan::is_test_server_log(d.path() / "missing.log"));
}

TEST(BackupScan, BlueprintEventsFollowSessionAndCharacter) {
  hoardex::testing::TempDir d;
  fs::path f = d.path() / "log.log";
  write_log(f, {
                   login("Ada", "111"),
                   note("Received Blueprint: Before Join"),  // outside a session
                   kJoin,
                   note("Received Blueprint: <b>Zephyr Rifle</b> [BP]"),
                   note("Received Blueprint: Zephyr Rifle"),  // the same pair again in this file
                   note("Contract Complete: Gift For Wikelo"),
                   kQuit,
                   note("Received Blueprint: After Quit"),
                   kJoin,
                   " [Notice] <RequestInventory> Type[QueryInventory] for 'Stranger' [555] done",
                   note("Received Blueprint: Stranger Gun"),
               });
  std::map<std::string, listener::WikeloContract> wikelo;
  // The key is the contract's title in lower case. Of the two rewards just the one of kind
  // "blueprint" may reach the writer; the rock may not.
  wikelo["gift for wikelo"].rewards = {{"bp_cls", "Zephyr Cannon", 1, "blueprint"}, {"item_cls", "Rock", 1, "item"}};
  // Ada's old geid in this log is now 999.
  backup_scan::NameMap names{{"ada", "999"}};
  Calls calls;
  calls.owned.insert({"555", "Stranger Gun"});  // already owned: counts as a duplicate
  log::Capture cap;
  auto n = backup_scan::scan_blueprint_file(f, names, wikelo, calls.writer());
  // The tags and the "[BP]" ending are gone from the first name. The same rifle named again in
  // this file does not reach the writer a second time.
  EXPECT_EQ(calls.seen, (std::vector<std::pair<std::string, std::string>>{
                            {"999", "Zephyr Rifle"}, {"999", "Zephyr Cannon"}, {"555", "Stranger Gun"}}));
  // Five "Received Blueprint" lines: two fall outside a session, one is written, one repeats the
  // rifle, and one is already owned. The contract is not part of this total, but its cannon is
  // counted as written, which makes that two.
  EXPECT_EQ(n.total, 5);
  EXPECT_EQ(n.no_session, 2);
  EXPECT_EQ(n.no_geid, 0);
  EXPECT_EQ(n.written, 2);
  EXPECT_EQ(n.duplicate, 1);
  EXPECT_TRUE(cap.contains(
      "[BLUEPRINT SCAN] log.log: total=5 no_session=2 no_geid=0 written=2 skipped(dup/no-match)=1"));
}

TEST(BackupScan, NoGeidAndInactiveDisconnect) {
  hoardex::testing::TempDir d;
  fs::path f = d.path() / "log.log";
  // The first blueprint has a session but no character yet, the second comes after the disconnect
  // has ended the session. The third needs only a new join: the geid from the login outlasts the
  // disconnect.
  write_log(f, {kJoin, note("Received Blueprint: Nobody's"), login("Bo", "222"),
                " <Channel Disconnected> cause=2 reason=Remote Disconnect - player inactive",
                note("Received Blueprint: Inactive"), kJoin, note("Received Blueprint: Back Again")});
  Calls calls;
  auto n = backup_scan::scan_blueprint_file(f, {}, {}, calls.writer());
  EXPECT_EQ(n.no_geid, 1);
  EXPECT_EQ(n.no_session, 1);
  EXPECT_EQ(calls.seen, (std::vector<std::pair<std::string, std::string>>{{"222", "Back Again"}}));
}

TEST(BackupScan, LinesAcrossReadBlocksAreSeenOnce) {
  // Events around the 4 MiB block edges, with long filler lines between.
  hoardex::testing::TempDir d;
  fs::path f = d.path() / "big.log";
  std::vector<std::string> lines{login("Ada", "111"), kJoin};
  std::string filler = " [Notice] <Filler> " + std::string(997, 'f');
  int expected = 0;
  for (int i = 0; i < 13000; ++i) {
    lines.push_back(filler);
    // Gives thirteen events, at i = 999, 1999 and so on to 12999. Their names differ, since a name
    // repeated in one file would be passed on once.
    if (i % 1000 == 999) {
      lines.push_back(note("Received Blueprint: Bp " + std::to_string(i)));
      ++expected;
    }
  }
  // The last line has no line end.
  write_log(f, lines);
  {
    // Appended apart because write_log ends its lines with CR LF, and this line must end with the
    // file.
    std::ofstream out(f, std::ios::binary | std::ios::app);
    out << stamp(1) << note("Received Blueprint: Last");
  }
  // Makes sure the file reaches past the block edges at 4, 8 and 12 MiB; with shorter filler the
  // test would pass without crossing them.
  ASSERT_GT(fs::file_size(f), size_t{12} << 20);
  Calls calls;
  auto n = backup_scan::scan_blueprint_file(f, {}, {}, calls.writer());
  EXPECT_EQ(n.written, expected + 1);
  EXPECT_EQ(calls.seen.back().second, "Last");
}

TEST(BackupScan, BinaryAndRunawayFilesAreReadSafely) {
  hoardex::testing::TempDir d;
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::string noise(3 << 20, '\0');
  for (auto& ch : noise) ch = static_cast<char>(rng());
  // The line end after the noise lets the join stamp start a line of its own. The scan must still
  // recognise the three lines that follow 3 MiB of random bytes.
  hoardex::testing::write_text(d.path() / "binary.log", noise + "\n" + stamp(0) + kJoin + "\n" + stamp(1) +
                                                            login("Ada", "111") + "\n" + stamp(2) +
                                                            note("Received Blueprint: After Noise") + "\n");
  // 70 MiB without one line end, a blueprint text inside it.
  std::string runaway(size_t{70} << 20, 'x');
  // Overwrites 40 bytes at the 1 MiB mark, so the length of the file does not change.
  runaway.replace(size_t{1} << 20, 40, note("Received Blueprint: Hidden").substr(0, 40));
  hoardex::testing::write_text(d.path() / "runaway.log", runaway);
  Calls calls;
  auto bin = backup_scan::scan_blueprint_file(d.path() / "binary.log", {}, {}, calls.writer());
  EXPECT_EQ(calls.seen.back(), (std::pair<std::string, std::string>{"111", "After Noise"}));
  EXPECT_GE(bin.written, 1);
  auto run = backup_scan::scan_blueprint_file(d.path() / "runaway.log", {}, {}, calls.writer());
  EXPECT_EQ(run.written, 0);  // never in a session
  log::Capture cap;
  // A file that cannot be opened gives zero counts and a log line instead of an exception, so a
  // scan over many files can go on.
  auto missing = backup_scan::scan_blueprint_file(d.path() / "gone.log", {}, {}, calls.writer());
  EXPECT_EQ(missing.total, 0);
  EXPECT_TRUE(cap.any_contains("[BLUEPRINT SCAN] Error reading "));
}

TEST(BackupScan, RsiTiersWithStampAndSession) {
  hoardex::testing::TempDir d;
  fs::path f = d.path() / "rsi.log";
  // Tier 1 comes before the join and is dropped. So is the tier of 99999999999, although it stands
  // inside the session.
  write_log(f, {note("RSI Disc. Defense Tier 1 Reward"), login("Ada", "111"), kJoin,
                note("RSI Disc. Defense Tier 2 Reward"), note("RSI Disc. Transport Tier 99999999999 Reward"),
                note("RSI Disc. Personal Tier 3 Reward")});
  std::vector<std::string> got;
  auto n = backup_scan::scan_rsi_file(f, {}, [&](const std::string& g, const std::string& c, int64_t t, const std::string& s) {
    got.push_back(g + "|" + c + "|" + std::to_string(t) + "|" + s);
    // Accepts just the Defense reward: two rewards reach the writer but the scan's result is 1, as
    // it counts the calls that returned true.
    return c == "Defense";
  });
  // The stamps are those of the lines at index 3 and 5, so the reward keeps the time of its own
  // line, not that of the join or the login.
  EXPECT_EQ(got, (std::vector<std::string>{"111|Defense|2|2026-05-01T10:00:03.000Z", "111|Personal|3|2026-05-01T10:00:05.000Z"}));
  EXPECT_EQ(n, 1);
}

namespace {
// box has to stay above game and hotfix, which are built from its root.
struct ScanFolders {
  hoardex::testing::Sandbox box;
  hoardex::testing::LedgerDb db;
  // The sibling lookup ignores case, so "Live" still leads to HOTFIX.
  fs::path game = box.root() / "StarCitizen" / "Live";
  fs::path hotfix = box.root() / "StarCitizen" / "HOTFIX";
  ScanFolders() {
    settings::write_settings("settings", {{"source", util::path_text(game)}});
    // Gives the display name in the log lines a ClassName in the ledger's item list.
    db.exec("INSERT INTO master_items (ClassName, DisplayName, UI_Category) VALUES ('BP_z', 'Zephyr Rifle', 'BP_Weapons_Rifle')");
    db.exec("INSERT INTO character (geid, nickname) VALUES ('111', 'Ada')");
  }
  void backup(const fs::path& root, const std::string& name, std::vector<std::string> lines) {
    write_log(root / "logbackups" / name, lines);
  }
};
}  // namespace

TEST(BackupScan, BlueprintScanOverFolders) {
  ScanFolders s;
  // No logbackups anywhere yet.
  EXPECT_EQ(backup_scan::scan_log_backups(),
            (json{{"ok", false}, {"error", "No logbackups folder found in LIVE or HOTFIX."}}));
  // Only the HOTFIX sibling has backups.
  std::vector<std::string> session{login("Ada", "111"), kJoin, note("Received Blueprint: Zephyr Rifle")};
  s.backup(s.hotfix, "Game Build(1) 24 Mar 26 (10 00 00).log", session);  // on the cutoff: skipped
  s.backup(s.hotfix, "Game Build(1) 25 Mar 26 (10 00 00).log", session);
  s.backup(s.hotfix, "Game Build(1) 26 Mar 26 (10 00 00).log", session);
  s.backup(s.hotfix, "notes.log", session);  // no date: not counted
  // The extension is matched in any case, so this file is considered, and is then skipped for the
  // test server marker at its start.
  s.backup(s.hotfix, "Game Build(1) 27 Mar 26 (10 00 00).LOG", {"ptu-sc-alpha", kJoin});
  s.backup(s.hotfix, "Game Build(1) 28 Mar 26 (10 00 00).txt", session);
  // An entry that cannot be read as a file: logged, and the scan goes on.
  fs::create_directories(s.hotfix / "logbackups" / "Game Build(1) 25 Apr 26 (10 00 00).log");
  hoardex::testing::LoadedPage page;
  // Connects the blueprint view to its push; the test takes this registration back at its end so
  // that later tests do not inherit it.
  blueprints_ui::register_pings();
  // Counts over the page's whole script list so far, which is why the number stays at 1 after the
  // second scan rather than falling to 0.
  auto library_pushes = [&] {
    auto all = page.w->scripts();
    return std::count_if(all.begin(), all.end(), [](const std::string& t) { return t.rfind("receiveBlueprintData(", 0) == 0; });
  };
  log::Capture cap;
  auto r = backup_scan::scan_log_backups();
  // Scanned are 25 March, 26 March and the folder that bears a log's name. Both readable files
  // hold the same pair, so one blueprint is written. 24 March is the date skip and 27 March the
  // PTU skip; the undated file and the .txt appear in no count.
  EXPECT_EQ(r, (json{{"ok", true}, {"scanned", 3}, {"written", 1}, {"skipped_date", 1}, {"skipped_ptu", 1}}));
  EXPECT_TRUE(cap.contains("[BLUEPRINT SCAN] Skipped PTU log: Game Build(1) 27 Mar 26 (10 00 00).LOG"));
  EXPECT_TRUE(cap.any_contains("[BLUEPRINT SCAN] Error reading "));
  EXPECT_TRUE(cap.contains("[BLUEPRINT SCAN] Complete. Dirs scanned: 1, Files: 3, Written: 1, Skipped (date): 1, Skipped (PTU): 1"));
  EXPECT_EQ(s.db.open().query("SELECT * FROM blueprint").size(), 1u);
  EXPECT_EQ(library_pushes(), 1);  // one push for the scan
  // Again: nothing new, nothing pushed.
  auto again = backup_scan::scan_log_backups();
  EXPECT_EQ(again["written"], 0);
  EXPECT_EQ(library_pushes(), 1);
  bridge::register_ping(bridge::View::Blueprint, nullptr);
}

TEST(BackupScan, HeldPushesBecomeOne) {
  hoardex::testing::LedgerDb db;
  hoardex::testing::LoadedPage page;
  {
    // The braces matter: a hold ends with its scope, and the push goes out when the outermost one
    // does, not when the inner one ends.
    blueprints_ui::PushHold outer;
    {
      blueprints_ui::PushHold inner;
      blueprints_ui::notify_activity();
      blueprints_ui::notify_activity();
    }
    EXPECT_TRUE(page.w->scripts().empty());  // the outer hold still holds
  }
  EXPECT_EQ(page.w->scripts().size(), 1u);
  { blueprints_ui::PushHold nothing_due; }
  EXPECT_EQ(page.w->scripts().size(), 1u);
}

TEST(BackupScan, RsiScanReadsLiveLogsAndDatedBackups) {
  ScanFolders s;
  std::vector<std::string> tier{login("Ada", "111"), kJoin, note("RSI Disc. Defense Tier 2 Reward")};
  EXPECT_EQ(backup_scan::scan_rsi_discovery_rewards(),
            (json{{"ok", false}, {"error", "No Game.log or logbackups folder found in LIVE or HOTFIX."}}));
  write_log(s.game / "Game.log", tier);
  // This scan has a later cutoff than the blueprint scan: 8 October 2026 is read and 7 October is
  // not.
  s.backup(s.game, "Game Build(1) 08 Oct 26 (10 00 00).log", {login("Ada", "111"), kJoin, note("RSI Disc. Defense Tier 3 Reward")});
  s.backup(s.game, "Game Build(1) 07 Oct 26 (10 00 00).log", tier);
  s.backup(s.game, "undated.log", tier);
  log::Capture cap;
  EXPECT_EQ(backup_scan::scan_rsi_discovery_rewards(), (json{{"ok", true}, {"scanned", 2}, {"granted", 2}}));
  // Read are Game.log, which needs no date, and the backup of 8 October, granting tier 2 and tier
  // 3. The undated backup counts as a date skip here, unlike in the blueprint scan, so that number
  // is 2.
  EXPECT_TRUE(cap.contains("[RSI SCAN] Complete. Files scanned: 2, tiers newly granted: 2, skipped (date): 2, skipped (PTU): 0"));
  EXPECT_EQ(backup_scan::scan_rsi_discovery_rewards()["granted"], 0);  // granted once
}

TEST(BackupScan, NoFolderConfigured) {
  hoardex::testing::Sandbox box;
  EXPECT_EQ(backup_scan::scan_log_backups(), (json{{"ok", false}, {"error", "No source folder configured."}}));
  EXPECT_EQ(backup_scan::scan_rsi_discovery_rewards(), (json{{"ok", false}, {"error", "No source folder configured."}}));
}

// The real rotated backups (../shared/reallogs beside the source tree), with a
// blueprint line after every real line: the block search must leave the scan
// in the state a plain walk over every line gives, at every line.
TEST(BackupScan, RealBackupsMatchAWalkOverEveryLine) {
  const fs::path backups = util::path_from_text(HOARDEX_REALLOGS_DIR) / "citizenmon" / "logbackups";
  if (!fs::is_directory(backups)) GTEST_SKIP() << "no real logs beside the source tree";
  // The test has patterns of its own, applied to one line after another, so the expected result
  // does not come from the scanner's block search.
  static const listener::Pattern identity(R"re(nickname="([^"]+)"\s+playerGEID=(\d+))re");
  static const listener::Pattern query(R"re(Type\[QueryInventory\] for '([^']+)' \[(\d+)\])re");
  hoardex::testing::TempDir d;
  int files = 0, ends = 0;
  for (const auto& e : fs::directory_iterator(backups)) {
    std::string text = *util::read_file(e.path());
    // Lines as the scanner reads them: CR LF, CR and LF each end one.
    std::vector<std::string> lines;
    std::string cur;
    for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (c == '\r' || c == '\n') {
        lines.push_back(cur);
        cur.clear();
        // Skips the LF of a CR LF pair, which would otherwise add an empty line and one probe too
        // many.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      } else {
        cur.push_back(c);
      }
    }
    if (!cur.empty()) lines.push_back(cur);
    // These 4.1 logs name the join "{Join PU}", which opens no session: a
    // made-up join line at the top opens one, so the real identity and
    // disconnect lines decide the rest.
    std::string out = stamp(0) + kJoin + "\r\n";
    std::vector<std::pair<std::string, std::string>> want;
    std::string geid;
    // Starts as true to match the join line put at the top of the copy.
    bool in_session = true;
    int session_ends = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string& l = lines[i];
      out += l + "\r\n";
      listener::Match m = identity.search(l);
      // The inventory query is tried only when the line has no login identity; either one sets the
      // current geid.
      if (!m) m = query.search(l);
      if (m) geid = m.name(2);
      if (l.find("[Notice] <Join PU>") != std::string::npos) {
        in_session = true;
      } else if (in_session && listener::is_killswitch_text(l)) {
        in_session = false;
        ++session_ends;
      }
      // The probe is written after line i and expected according to the state that line leaves
      // behind. Numbering it keeps the names distinct, so none is dropped as a repeat within the
      // file.
      std::string name = "Probe " + std::to_string(i);
      out += stamp(0) + note("Received Blueprint: " + name) + "\r\n";
      if (in_session && !geid.empty()) want.emplace_back(geid, name);
    }
    fs::path copy = d.path() / e.path().filename();
    hoardex::testing::write_text(copy, out);
    Calls calls;
    auto n = backup_scan::scan_blueprint_file(copy, {}, {}, calls.writer());
    EXPECT_EQ(calls.seen, want) << e.path().filename();
    // One probe per line and nothing else: a blueprint message in the real log itself would upset
    // this count.
    EXPECT_EQ(n.total, static_cast<int64_t>(lines.size()));
    EXPECT_EQ(n.no_session + n.no_geid + n.written, n.total);
    // Without this, a file where no character was ever found would pass by comparing two empty
    // lists.
    EXPECT_FALSE(want.empty()) << e.path().filename();
    ends += session_ends;
    ++files;
  }
  // Tied to the contents of the log folder: adding or removing a file there means changing this
  // number.
  EXPECT_EQ(files, 4);
  EXPECT_GT(ends, 0);  // the real disconnect lines were met
}

TEST(BackupScan, ProgressReachesTheWholeOfWhatIsRead) {
  ScanFolders s;
  std::vector<std::string> session{login("Ada", "111"), kJoin, note("Received Blueprint: Zephyr Rifle")};
  s.backup(s.game, "Game Build(1) 25 Mar 26 (10 00 00).log", session);
  s.backup(s.game, "Game Build(1) 26 Mar 26 (10 00 00).log", session);
  s.backup(s.game, "Game Build(1) 20 Mar 26 (10 00 00).log", session);  // not read: not counted
  // Doubling one size is enough because both files hold the same lines. The one of 20 March lies
  // before the cutoff and must not add to the total.
  uint64_t bytes = fs::file_size(s.game / "logbackups" / "Game Build(1) 25 Mar 26 (10 00 00).log") * 2;
  hoardex::testing::LoadedPage page;
  ASSERT_EQ(backup_scan::scan_log_backups()["scanned"], 2);
  std::vector<json> seen;
  const std::string head = "receiveScanProgress(";
  // Cuts the function name off the front and the last two characters, the closing bracket and
  // semicolon, off the end, which leaves the JSON argument.
  for (const auto& t : page.w->scripts())
    if (t.rfind(head, 0) == 0) seen.push_back(json::parse(t.substr(head.size(), t.size() - head.size() - 2)));
  ASSERT_GE(seen.size(), 2u);  // at least once per file
  EXPECT_EQ(seen.back(), (json{{"scan", "blueprints"}, {"files_done", 2}, {"files_total", 2}, {"bytes_done", bytes},
                               {"bytes_total", bytes}}));
  // The byte count runs on across files, so it may stand still but must not drop when the second
  // file begins.
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i]["bytes_done"], seen[i - 1]["bytes_done"]);
}
