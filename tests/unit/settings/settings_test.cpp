/*
 * Exercises version ordering, the INI parser, the settings functions, path resolution, the choice
 * of database file and the SQLite health check. Tests that touch files create a Sandbox first,
 * because the settings functions take no path and work on the folders it sets up. Most then place
 * files by hand, call one function, and look at the files left on disk or at messages collected by
 * log::Capture. The first-start tests join these parts: migration copies a bundled database,
 * writes the settings, and find_db then picks the copy.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <thread>
#include <tuple>

#include "core/db/connection.h"
#include "core/log/log.h"
#include "core/platform/platform.h"
#include "core/settings/ini.h"
#include "core/settings/settings.h"
#include "core/settings/version_key.h"
#include "unit/support/sandbox.h"

using namespace hoardex;
using namespace hoardex::settings;
using hoardex::testing::read_text;
using hoardex::testing::Sandbox;
using hoardex::testing::write_text;
namespace fs = std::filesystem;

// Parts compare as numbers, so 4.9 is below 4.10, and a key that is a prefix of another sorts
// first, so 4.7 is below 4.7.0. "4.x" does not parse and becomes {0}, which is below {0, 1}.
TEST(VersionKey, OrdersAsDottedIntegers) {
  struct Case {
    const char *lower, *higher;
  } cases[] = {
      {"4.7", "4.7.0"}, {"4.7.0", "4.7.8"}, {"4.7.8", "4.10"}, {"4.9", "4.10"}, {"0", "4.0"}, {"4.x", "0.1"},
  };
  for (auto& c : cases) EXPECT_LT(version_key(c.lower), version_key(c.higher)) << c.lower << " < " << c.higher;
  // An empty part, empty text, a sign and a number too large to hold each make the whole key {0};
  // the valid parts are not kept.
  EXPECT_EQ(version_key("4..7"), VersionKey{0});
  EXPECT_EQ(version_key(""), VersionKey{0});
  EXPECT_EQ(version_key("4.-1"), VersionKey{0});
  EXPECT_EQ(version_key("99999999999999999999999"), VersionKey{0});
}

// Prefix and suffix match without regard to case. "sc_data.db" lacks the underscore of the prefix,
// so it has no version and gets {0}.
TEST(VersionKey, FromFileName) {
  EXPECT_EQ(version_key_of_name("sc_data_4.9.6.db", "sc_data_", ".db"), (VersionKey{4, 9, 6}));
  EXPECT_EQ(version_key_of_name("SC_DATA_4.10.DB", "sc_data_", ".db"), (VersionKey{4, 10}));
  EXPECT_EQ(version_key_of_name("sc_data.db", "sc_data_", ".db"), VersionKey{0});
  EXPECT_EQ(version_key_of_name("sc_data_4.x.db", "sc_data_", ".db"), VersionKey{0});
  EXPECT_EQ(version_key_of_name("global_4.8.ini", "global_", ".ini"), (VersionKey{4, 8}));
}

TEST(Ini, ReadsLooseFormsAndWritesCanonically) {
  Ini ini = Ini::parse("\xEF\xBB\xBF[settings]\r\nSource: C:\\SC\\LIVE \r\n; note\n[mining_overlay]\nopacity=0.5\n");
  EXPECT_EQ(ini.get("settings", "source"), "C:\\SC\\LIVE");
  EXPECT_EQ(ini.get("settings", "SOURCE"), "C:\\SC\\LIVE");
  EXPECT_EQ(ini.get("mining_overlay", "opacity"), "0.5");
  EXPECT_EQ(ini.get("nothing", "source"), "");
  // Writing lowers the key, uses " = " and ends each section with a blank line; the comment is not
  // carried over.
  EXPECT_EQ(ini.serialize(), "[settings]\nsource = C:\\SC\\LIVE\n\n[mining_overlay]\nopacity = 0.5\n\n");
}

TEST(Settings, MissingFileReadsAsDefaults) {
  Sandbox sb;
  EXPECT_EQ(get_source(), "");
  EXPECT_EQ(get_log_path(), "");
  EXPECT_EQ(get_applied_version(), "");
  EXPECT_EQ(get_last_backup_date(), "");
  EXPECT_EQ(get_log_hwm(), "");
  // Without a version file the answer is "0", not empty text, so it still parses as a version.
  EXPECT_EQ(get_local_version(), "0");
}

TEST(Settings, WriteKeepsOtherSectionsAndKeys) {
  Sandbox sb;
  write_text(sb.paths().settings_path, "[settings]\nsource = D:/RSI/StarCitizen/LIVE\n\n[mining_overlay]\nopacity = 0.7\n");
  // Changes one key in a file that already has others; the checks below show the rest of the file
  // is merged, not overwritten.
  _save_last_backup_date("2026:05:26");
  Ini ini = read_settings();
  EXPECT_EQ(ini.get("settings", "source"), "D:/RSI/StarCitizen/LIVE");
  EXPECT_EQ(ini.get("settings", "last_backup"), "2026:05:26");
  EXPECT_EQ(ini.get("mining_overlay", "opacity"), "0.7");
#ifdef _WIN32
  EXPECT_EQ(get_log_path(), "D:/RSI/StarCitizen/LIVE\\Game.log");  // joined with the native separator
#else
  EXPECT_EQ(get_log_path(), "D:/RSI/StarCitizen/LIVE/Game.log");
#endif
  std::string text = read_text(sb.paths().settings_path);
  // The written file must not start with a byte order mark.
  EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF");
}

TEST(Settings, ANetworkFolderStoredByHandGivesNoLogPath) {
  // Both slash styles count as a network path. The stored source is still returned unchanged; only
  // the log path derived from it is withheld.
  for (const char* src : {"\\\\host\\share\\StarCitizen\\LIVE", "//host/share/StarCitizen/LIVE"}) {
    Sandbox sb;
    write_text(sb.paths().settings_path, std::string("[settings]\nsource = ") + src + "\n");
    EXPECT_EQ(get_source(), src);
    EXPECT_EQ(get_log_path(), "") << src;
  }
}

TEST(Settings, RefusesLineBreaksInValues) {
  Sandbox sb;
  write_settings("settings", {{"source", "C:/StarCitizen/LIVE"}});
  // Either character would let a value spill onto a line of its own, where it would be read as
  // another source entry. The refused write must leave the file as it was.
  for (const char* bad : {"x\n[settings]\nsource = evil", "x\rsource = evil"})
    EXPECT_THROW(write_settings("settings", {{"last_backup", bad}}), std::runtime_error);
  EXPECT_EQ(get_source(), "C:/StarCitizen/LIVE");
  EXPECT_EQ(get_last_backup_date(), "");
}

TEST(Settings, ConcurrentWritersLoseNothing) {
  Sandbox sb;
  write_settings("settings", {{"source", "C:/Games/StarCitizen/LIVE"}});
  std::vector<std::thread> threads;
  // Writers of both sections this program keeps, each with its own key.
  auto section_of = [](int t) { return t % 2 ? "mining_overlay" : "settings"; };
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, section_of] {
      // Each write has to keep what the other threads wrote. If two overlapped between reading and
      // replacing the file, one key or an older value of it could be lost.
      for (int i = 0; i < 50; ++i) write_settings(section_of(t), {{"n" + std::to_string(t), std::to_string(i)}});
    });
  for (auto& th : threads) th.join();
  Ini ini = read_settings();
  EXPECT_EQ(ini.get("settings", "source"), "C:/Games/StarCitizen/LIVE");
  // Each thread writes 0 to 49 under its own key, so 49 must be the last value of all four.
  for (int t = 0; t < 4; ++t) EXPECT_EQ(ini.get(section_of(t), "n" + std::to_string(t)), "49");
  // nothing left behind by the atomic replace
  for (auto& e : fs::directory_iterator(sb.paths().user_data_dir))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST(Settings, AFileThatCannotBeReadIsNotReplaced) {
  Sandbox sb;
  // There but unreadable (a folder in its place here; on Windows, a file
  // another program holds without sharing it).
  fs::create_directories(sb.paths().settings_path / "held");
  EXPECT_THROW(write_settings("settings", {{"source", "C:/StarCitizen/LIVE"}}), std::runtime_error);
  // The folder and its content survive, so the failed write neither removed nor replaced what it
  // could not read.
  EXPECT_TRUE(fs::is_directory(sb.paths().settings_path / "held"));
}

TEST(Settings, HighWaterMarkAndVersionFile) {
  Sandbox sb;
  save_log_hwm("2026-05-26T11:53:34.691Z");
  // The text is stored exactly, with no line end added. version.txt below is the opposite case:
  // its trailing CRLF is trimmed on reading.
  EXPECT_EQ(read_text(sb.paths().user_data_dir / "log_hwm.txt"), "2026-05-26T11:53:34.691Z");
  EXPECT_EQ(get_log_hwm(), "2026-05-26T11:53:34.691Z");
  write_text(sb.paths().base_dir / "version.txt", "4.9.6\r\n");
  EXPECT_EQ(get_local_version(), "4.9.6");
}

TEST(Settings, UnwritableUserFolderIsLoggedNotThrown) {
  Sandbox sb;
  // A file where the folder should be: nothing can be created below it.
  write_text(sb.paths().user_data_dir, "not a folder");
  log::Capture cap;
  save_log_hwm("2026-05-26T11:53:34.691Z");
  EXPECT_TRUE(cap.any_contains("[OPTIONS] save_log_hwm failed: "));
  // This one writes its log into the same unusable folder, so it has to swallow its own failure as
  // well.
  EXPECT_NO_THROW(_log_frozen_error("x"));
  EXPECT_NO_THROW(_migrate_legacy_settings());
}

TEST(Paths, WithoutAppdataUsesPerUserDataFolderNotRelease) {
  // Passing false leaves the sandbox without APPDATA, so the user folder resolves below xdg while
  // the database folder stays in the release.
  Sandbox sb(false);
  EXPECT_EQ(sb.paths().user_data_dir, sb.root() / "xdg" / "Hoardex");
  EXPECT_EQ(sb.paths().database_dir, sb.release() / "database");
  EXPECT_FALSE(sb.paths().installed);
}

// APPDATA is UTF-8 text; a user name outside ASCII names that very folder
// (Windows's narrow-text paths would follow the C locale instead).
TEST(Paths, AppdataOutsideAsciiNamesThatFolder) {
  Sandbox sb;
  fs::path appdata = sb.root() / util::path_from_text("Zoë — 星") / "Roaming";
  platform::set_env("APPDATA", util::path_text(appdata));
  // Paths have to be resolved again, because the sandbox set them up before APPDATA was changed.
  init_paths(sb.release());
  EXPECT_EQ(sb.paths().user_data_dir, appdata / "Hoardex");
  write_settings("settings", {{"source", "C:\\Games\\StarCitizen\\LIVE"}});
  // The test itself creates no folder at this path, yet after one write both folder and file
  // exist.
  EXPECT_TRUE(fs::is_regular_file(appdata / "Hoardex" / "settings.ini"));
}

TEST(Paths, InstalledLayoutReadsAssetsFromInternal) {
  Sandbox sb;
  fs::create_directories(sb.release() / "_internal" / "database");
  // The _internal folder was created after the sandbox resolved its paths, so they are resolved
  // again to notice the installed layout.
  settings::init_paths(sb.release());
  EXPECT_TRUE(sb.paths().installed);
  EXPECT_EQ(sb.paths().database_dir, sb.release() / "_internal" / "database");
  _log_frozen_error("boom\nsecond line");
  std::string text = read_text(sb.paths().user_data_dir / "hoardex_debug.log");
  ASSERT_FALSE(text.empty());
  // An entry opens with a bracketed stamp, followed by the message with its inner line break kept
  // and one line end added.
  EXPECT_EQ(text.front(), '[');
  EXPECT_NE(text.find("] boom\nsecond line\n"), std::string::npos);
}

namespace {
// Creates a valid database with the ids "0" up to characters - 1. Without the character table it
// still opens as SQLite, which separates "no such table" from "not a database".
void make_db(const fs::path& p, int characters, bool with_table = true) {
  auto c = db::Connection::open(p);
  if (!with_table) {
    c.exec("CREATE TABLE other (x)");
    return;
  }
  c.exec("CREATE TABLE character (geid TEXT PRIMARY KEY, nickname TEXT)");
  for (int i = 0; i < characters; ++i) c.run("INSERT INTO character VALUES (?, 'n')", {std::to_string(i)});
}
}  // namespace

TEST(FindDb, RanksByCharacterDataThenVersion) {
  // Character data outranks version: 4.9.6 with one character beats 4.9.7 with none. Among equals
  // the higher version wins, and a name that does not parse ranks as {0}. With no candidate at
  // all, the answer is the plain name sc_data.db in the user folder.
  struct Case {
    std::vector<std::pair<std::string, int>> files;  // name, characters (-1: not a database)
    std::string expected;
  } cases[] = {
      {{{"sc_data_4.7.8.db", 0}, {"sc_data_4.7.db", 0}}, "sc_data_4.7.8.db"},
      {{{"sc_data_4.10.db", 0}, {"sc_data_4.9.db", 0}}, "sc_data_4.10.db"},
      {{{"sc_data_4.9.6.db", 1}, {"sc_data_4.9.7.db", 0}}, "sc_data_4.9.6.db"},
      {{{"sc_data_4.x.db", 0}, {"sc_data_0.1.db", 0}}, "sc_data_0.1.db"},
      {{{"sc_data_9.0.db", -1}, {"sc_data_4.0.db", 2}}, "sc_data_4.0.db"},
      {{{"sc_data_5.0.db", -2}, {"sc_data_4.0.db", 0}}, "sc_data_5.0.db"},  // no character table: ranks by version
      {{}, "sc_data.db"},
  };
  for (auto& c : cases) {
    Sandbox sb;
    log::Capture cap;
    fs::create_directories(sb.paths().user_data_dir);
    write_text(sb.paths().user_data_dir / "notes.txt", "x");
    for (auto& [name, n] : c.files) {
      if (n == -1)
        write_text(sb.paths().user_data_dir / name, "this is not an sqlite file at all, just text");
      else
        make_db(sb.paths().user_data_dir / name, n, n != -2);
    }
    EXPECT_EQ(find_db().filename(), c.expected);
    EXPECT_EQ(find_db().parent_path(), sb.paths().user_data_dir);
    // The warning is expected exactly when a case holds a text file posing as a database; the one
    // such file is sc_data_9.0.db, so the message can be fixed.
    bool corrupt = std::any_of(c.files.begin(), c.files.end(), [](const auto& f) { return f.second == -1; });
    EXPECT_EQ(cap.any_contains("[OPTIONS] Cannot read database sc_data_9.0.db (ranked as empty): "), corrupt);
  }
}

TEST(FirstStart, SeedsOnlyAnEmptyFolderAndMigratesLegacySource) {
  Sandbox sb;
  // Two bundled versions: only the higher, 4.0.1, may be copied.
  make_db(sb.paths().database_dir / "sc_data_4.0.db", 0);
  make_db(sb.paths().database_dir / "sc_data_4.0.1.db", 0);
  write_text(sb.paths().database_dir / "settings.ini", "\xEF\xBB\xBF[settings]\nsource =  C:\\Games\\StarCitizen\\LIVE  \n");
  log::Capture cap;
  _migrate_legacy_settings();
  EXPECT_TRUE(cap.contains("[OPTIONS] Migrated source path from legacy settings: C:\\Games\\StarCitizen\\LIVE"));
  EXPECT_TRUE(fs::exists(sb.paths().user_data_dir / "sc_data_4.0.1.db"));
  EXPECT_FALSE(fs::exists(sb.paths().user_data_dir / "sc_data_4.0.db"));
  // A leftover .part file would mean the copy was not completed under its final name.
  EXPECT_FALSE(fs::exists(sb.paths().user_data_dir / "sc_data_4.0.1.db.part"));
  EXPECT_EQ(get_source(), "C:\\Games\\StarCitizen\\LIVE");
  // make_db creates the table without a home column, so the migration has to add it to the seeded
  // copy.
  EXPECT_TRUE(cap.contains("[OPTIONS] Added character.home column to existing database."));
  auto cols = db::Connection::open(find_db()).column_names("character");
  EXPECT_NE(std::find(cols.begin(), cols.end(), "home"), cols.end());

  // Second start: settings exist, a database exists: nothing copied, nothing added.
  fs::remove(sb.paths().user_data_dir / "sc_data_4.0.1.db");
  // An empty file counts as an existing database, which stops a new seed. SQLite opens it as a
  // database without tables, so the column check fails and must be logged, not thrown.
  write_text(sb.paths().user_data_dir / "sc_data_1.db", "");
  cap.clear();
  _migrate_legacy_settings();
  EXPECT_FALSE(cap.any_contains("Seeded database"));
  EXPECT_FALSE(cap.any_contains("Migrated source"));
  EXPECT_TRUE(cap.any_contains("[OPTIONS] character.home column check failed (non-critical): "));
}

TEST(FirstStart, EmptyLegacySourceWritesNothingAndMissingSeedWarns) {
  Sandbox sb;
  write_text(sb.paths().database_dir / "settings.ini", "[settings]\nsource =\n");
  log::Capture cap;
  _migrate_legacy_settings();
  // An empty legacy source must not create a settings file, or defaults would be stored as if the
  // user had chosen them.
  EXPECT_FALSE(fs::exists(sb.paths().settings_path));
  EXPECT_TRUE(cap.contains("[OPTIONS] WARNING: No bundled sc_data_*.db found to seed."));
}

TEST(Ini, DropsLinesThatAreNotWellFormed) {
  using namespace std::string_literals;
  // A kept line needs a key without spaces and valid UTF-8 free of control characters; the value
  // may be empty. In the NUL row the literal is split so that b is not read as a hex digit, and
  // the s suffix keeps the text after the NUL.
  struct Case {
    std::string line;
    bool kept;
  } cases[] = {
      {"source = C:\\Games\\StarCitizen\\LIVE", true},
      {"last_backup = 2026:05:26", true},  // the first "=" or ":" separates
      {"payload_applied_version =", true},
      {"browser = chromium --app", true},
      {"my key = x", false},
      {"s\x01urce = x", false},
      {"source = a\x00" "b"s, false},
      {"source = a\x1b[2Jb", false},
      {"source = \xff\xfe garbage", false},
      {"\xc3(bad = x", false},
      {"= no key", false},
      {"just text", false},
  };
  for (const auto& c : cases) {
    Ini ini = Ini::parse("[settings]\n" + c.line + "\n");
    const auto* entries = ini.section("settings");
    ASSERT_NE(entries, nullptr) << c.line;
    // The section exists even when its only line is dropped, so a rejected line shows as zero
    // entries, not as a missing section.
    EXPECT_EQ(entries->size(), c.kept ? 1u : 0u) << c.line;
  }
  // A header that is not a name opens no section; its keys are not taken
  // into the section before it either.
  Ini ini = Ini::parse("[settings]\nsource = x\n[\x01\x02]\nsource = junk\n");
  EXPECT_EQ(ini.get("settings", "source"), "x");
  EXPECT_EQ(ini.sections().size(), 1u);
}

TEST(Settings, RewriteKeepsOnlyKnownSectionsAndWellFormedLines) {
  Sandbox sb;
  using namespace std::string_literals;
  // Mixes good lines with control bytes, a NUL inside last_backup, bytes that are not UTF-8, a
  // section with an unreadable name and a well-formed but unknown section.
  std::string damaged =
      "[settings]\nsource = D:/RSI/StarCitizen/LIVE\n\x01\x02\x03garbage\x7f\nlast_backup = 20\x00" "26\n"s +
      "[mining_overlay]\nopacity = 0.7\n\xff\xfe\xfd\n"
      "[\xde\xad]\nx = 1\n[zzzz]\nleft = over\n"s;
  write_text(sb.paths().settings_path, damaged);
  write_settings("settings", {{"payload_applied_version", "4.1"}});
  // The damaged last_backup line is dropped whole, not shortened to "20", and the new key follows
  // the surviving source.
  EXPECT_EQ(read_text(sb.paths().settings_path),
            "[settings]\nsource = D:/RSI/StarCitizen/LIVE\npayload_applied_version = 4.1\n\n"
            "[mining_overlay]\nopacity = 0.7\n\n");
  // The section being written is kept even when this program does not read it.
  write_settings("extra", {{"k", "v"}});
  EXPECT_EQ(read_settings().get("extra", "k"), "v");
  EXPECT_EQ(read_settings().get("mining_overlay", "opacity"), "0.7");
}

TEST(Settings, SpecialFileReadsAsLoggedDefaultsAndIsNotReplaced) {
  struct Case {
    const char* name;
    bool fifo;
  } cases[] = {{"folder", false}
#ifndef _WIN32
               ,
               {"FIFO", true}
#endif
  };
  for (const auto& c : cases) {
    Sandbox sb;
    fs::create_directories(sb.paths().user_data_dir);
    if (c.fifo) {
      // The helper returns an optional, so a failure to start mkfifo and a non-zero exit are both
      // caught before the FIFO is relied on.
      auto made = platform::run_capture({"mkfifo", sb.paths().settings_path.string()});
      ASSERT_TRUE(made && made->exit_code == 0) << c.name;
    } else {
      fs::create_directories(sb.paths().settings_path);
    }
    log::Capture cap;
    // Each would wait for a writer forever if the FIFO were opened for a plain read.
    EXPECT_EQ(get_source(), "") << c.name;
    EXPECT_EQ(get_log_path(), "") << c.name;
    EXPECT_EQ(get_last_backup_date(), "") << c.name;
    EXPECT_TRUE(cap.any_contains("[OPTIONS ERROR] Cannot read ")) << c.name;
    EXPECT_TRUE(cap.any_contains("); defaults used.")) << c.name;
    // Reading falls back to defaults, but writing must throw: merging into defaults would discard
    // whatever the path holds.
    EXPECT_THROW(_save_last_backup_date("2026:05:26"), std::runtime_error) << c.name;
    // Asks for the type without opening the path, so it cannot block on the FIFO, and a regular
    // file put in its place would show.
    auto status = fs::symlink_status(sb.paths().settings_path).type();
    EXPECT_EQ(status, c.fifo ? fs::file_type::fifo : fs::file_type::directory) << c.name;
    EXPECT_NO_THROW(_migrate_legacy_settings()) << c.name;
  }
}

namespace {
// A database whose character table still reads while another table's pages
// are overwritten with garbage.
void make_damaged_db(const fs::path& p, int characters) {
  make_db(p, characters);
  {
    // The inner scope closes the connection before the file is read as raw bytes. The 64 blobs of
    // 1000 bytes, added after the character rows, give the file a tail of filler pages to damage.
    auto c = db::Connection::open(p);
    c.exec("CREATE TABLE filler (x BLOB)");
    db::Transaction tx(c);
    for (int i = 0; i < 64; ++i) c.run("INSERT INTO filler VALUES (randomblob(1000))");
    tx.commit();
  }
  std::string bytes = read_text(p);
  // A fatal assertion leaves only this helper; the calling test continues.
  ASSERT_GT(bytes.size(), 8u * 4096);
  // Overwrites two blocks of 4096 bytes, SQLite's default page size, and spares the last one. In a
  // file of 20 blocks, counted from 0, these are 17 and 18.
  for (size_t i = bytes.size() - 3 * 4096; i < bytes.size() - 4096; ++i) bytes[i] = static_cast<char>(0xA5);
  write_text(p, bytes);
}
}  // namespace

TEST(FindDb, ADamagedCandidateIsLoggedAndPassedOver) {
  // A sound file wins even with no characters against a damaged one with three. When both are
  // damaged the usual ranking returns, so equal counts fall to the higher version.
  struct Case {
    std::vector<std::tuple<std::string, int, bool>> files;  // name, characters, damaged
    std::string expected;
  } cases[] = {
      {{{"sc_data_4.9.db", 1, false}, {"sc_data_5.0.db", 3, true}}, "sc_data_4.9.db"},
      {{{"sc_data_4.9.db", 0, false}, {"sc_data_5.0.db", 3, true}}, "sc_data_4.9.db"},
      // Only damaged ones: the best of them is still the user's data.
      {{{"sc_data_4.9.db", 1, true}, {"sc_data_5.0.db", 1, true}}, "sc_data_5.0.db"},
  };
  for (auto& c : cases) {
    Sandbox sb;
    fs::create_directories(sb.paths().user_data_dir);
    for (auto& [name, n, damaged] : c.files) {
      if (damaged)
        make_damaged_db(sb.paths().user_data_dir / name, n);
      else
        make_db(sb.paths().user_data_dir / name, n);
      // The damage is in pages the character count never reads.
      auto conn = db::Connection::open_readonly(sb.paths().user_data_dir / name);
      // Confirms that counting characters alone would not reveal the damage, so find_db has to run
      // a separate integrity check.
      EXPECT_EQ(conn.query_one("SELECT COUNT(*) AS n FROM character")->integer("n"), n) << name;
    }
    log::Capture cap;
    EXPECT_EQ(find_db().filename(), c.expected);
    EXPECT_TRUE(cap.any_contains("[OPTIONS ERROR] Database sc_data_5.0.db failed its integrity check ("));
    // A file that did not change is not checked (nor logged) again.
    log::Capture again;
    EXPECT_EQ(find_db().filename(), c.expected);
    EXPECT_FALSE(again.any_contains("integrity check"));
  }
}

TEST(Db, QuickCheckFindsDamageWithinItsBudget) {
  Sandbox sb;
  auto sound = sb.paths().user_data_dir / "sound.db", damaged = sb.paths().user_data_dir / "damaged.db";
  fs::create_directories(sound.parent_path());
  make_db(sound, 5);
  {
    auto c = db::Connection::open(sound);
    c.exec("CREATE TABLE filler (x BLOB)");
    db::Transaction tx(c);
    for (int i = 0; i < 64; ++i) c.run("INSERT INTO filler VALUES (randomblob(1000))");
    tx.commit();
  }
  make_damaged_db(damaged, 5);
  // Big enough that its check takes far longer than the budget even where a
  // timer wait of 1 ms lasts a whole Windows clock tick (~16 ms).
  auto big = sb.paths().user_data_dir / "big.db";
  make_db(big, 1);
  {
    auto c = db::Connection::open(big);
    c.exec("CREATE TABLE filler (x BLOB)");
    // One transaction around all inserts avoids a commit per row, which matters for the 60000
    // rows, about 60 MB of blobs.
    db::Transaction tx(c);
    for (int i = 0; i < 60000; ++i) c.run("INSERT INTO filler VALUES (randomblob(1000))");
    tx.commit();
  }
  using V = db::Connection::Health::Verdict;
  using std::chrono::milliseconds;
  struct Case {
    fs::path file;
    milliseconds budget;
    V verdict;
  } cases[] = {
      {sound, milliseconds(5000), V::Sound},
      {damaged, milliseconds(5000), V::Damaged},
      {big, milliseconds(1), V::Unfinished},  // the budget ends the check, not the file
  };
  for (const auto& c : cases) {
    // Opened read-only, so the check has to work without writing to the file.
    auto conn = db::Connection::open_readonly(c.file);
    auto h = conn.quick_check(c.budget);
    EXPECT_EQ(h.verdict, c.verdict) << c.file.filename() << " " << c.budget.count() << ": " << h.detail;
    // Detail is empty for a sound file only; a check that ran out of time also has to say why it
    // stopped.
    EXPECT_EQ(h.detail.empty(), c.verdict == V::Sound);
    // The connection is usable afterwards: the budget is gone with the check.
    EXPECT_NO_THROW(conn.query_one("SELECT COUNT(*) FROM character"));
  }
}
