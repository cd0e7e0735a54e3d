/*
 * Tests backup and restore of the user database through backup_ui, on a seeded database in a
 * sandbox folder. BackupFixture builds the data and reads tables back as typed values; a test then
 * makes a backup or writes its own document, restores it, and compares the dumps from before and
 * after. A file refused as a whole must change nothing and leave no snapshot, while a single table
 * that does not fit is rolled back alone. db::open_user_db takes no path, so db::set_user_db_path
 * decides which file both the tests and backup_ui work on.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/db/schema.h"
#include "core/db/user_db.h"
#include "core/log/log.h"
#include "core/settings/settings.h"
#include "unit/support/sandbox.h"
#include "ui/backup_ui.h"

using namespace hoardex;
namespace fs = std::filesystem;
using hoardex::testing::read_text;
using hoardex::testing::write_text;

namespace {

// Holds one sandboxed user database and an empty folder for backups. The folder is separate from
// the user data folder, where the snapshots taken before a restore are written.
struct BackupFixture {
  hoardex::testing::Sandbox sb;
  // Must stay below sb: members are initialised in the order they are declared, and this one reads
  // sb.root().
  fs::path out = sb.root() / "backups";
  BackupFixture() {
    fs::create_directories(out);
    fs::create_directories(sb.paths().user_data_dir);
    // Has to come before the open below, which takes its path from here.
    db::set_user_db_path(sb.paths().user_data_dir / "sc_data_4.0.db");
    auto c = db::open_user_db();
    db::_ensure_schema(c);
    // The values are chosen for what a backup could lose: a non-ASCII name, NULLs, a whole count
    // (2) beside a fractional one (2.5), and text with quotes and a line break. The location row
    // belongs to a reference table, which a backup leaves out and a restore must not touch.
    c.exec(
        "INSERT INTO character (geid, nickname, home) VALUES ('100', 'Zoë', 'stanton2_orison'), ('200', 'Bob', NULL);"
        "INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count, StorageID) VALUES "
        "('100', 'helmet_a', 'loc1', 'Orison', 2, NULL), ('100', 'gun_b', 'box9', NULL, 2.5, 'box9'),"
        "('200', 'suit_c', 'loc2', 'Lorville \"Gate\"\n2', 1, NULL);"
        "INSERT INTO blueprint (geid, ClassName) VALUES ('100', 'bp_one'), ('200', 'bp_two');"
        "INSERT INTO storage (geid, ClassName, StorageID, LocationName) VALUES ('100', 'box', 'box9', 'Orison');"
        "INSERT INTO location (location_key, inventory_id) VALUES ('fixture_place', 'L1');");
  }
  db::Connection open() { return db::open_user_db(); }
  // Every user table's rows, in order, by value and type.
  std::vector<std::vector<db::Value>> dump(std::string_view table) {
    auto c = open();
    std::vector<std::vector<db::Value>> rows;
    // Rows are compared in rowid order, so a restore that put the same rows back in another order
    // would fail the comparison.
    for (const auto& r : c.query("SELECT * FROM " + db::quote_ident(table) + " ORDER BY rowid")) {
      std::vector<db::Value> v;
      for (size_t i = 0; i < r.size(); ++i) v.push_back(r.at(i));
      rows.push_back(std::move(v));
    }
    return rows;
  }
  std::map<std::string, std::vector<std::vector<db::Value>>> dump_all() {
    std::map<std::string, std::vector<std::vector<db::Value>>> all;
    for (auto t : backup_ui::kUserDataTables) all[std::string(t)] = dump(t);
    // Added by hand because location is not in kUserDataTables; tests use it to see that a restore
    // leaves it alone.
    all["location"] = dump("location");
    return all;
  }
  // Looks in the user data folder and goes by the name's prefix, so files made by backup() in the
  // other folder do not count.
  size_t snapshots() {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(sb.paths().user_data_dir))
      if (e.path().filename().string().rfind("pre_restore_backup_", 0) == 0) ++n;
    return n;
  }
  fs::path backup() {
    auto r = backup_ui::create_backup(util::path_text(out));
    // ASSERT_TRUE returns without a value and so cannot stand in a function that returns one.
    // After a failed backup the answer has no "path", and the get below throws, which also ends
    // the test.
    EXPECT_TRUE(r["ok"].get<bool>()) << r.dump();
    return util::path_from_text(r["path"].get<std::string>());
  }
  fs::path file(const std::string& name, const std::string& text) {
    fs::path p = out / name;
    write_text(p, text);
    return p;
  }
};

// Takes the inside of the "tables" object as raw text: an empty string gives "tables":{}. Text is
// needed because some tests repeat a key, which a json object could not hold.
std::string doc_with(const std::string& tables) {
  return R"({"app":"Hoardex","backup_format":1,"created_at":"2026-01-01T00:00:00","tables":{)" + tables + "}}";
}

}  // namespace

TEST(Backup, FileIsCompactAsciiWithTypesKeptApartAndDated) {
  BackupFixture f;
  fs::path p = f.backup();
  EXPECT_TRUE(std::regex_match(p.filename().string(), std::regex(R"(Hoardex_Backup_\d{8}_\d{6}\.json)")));
  std::string text = read_text(p);
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(^\{"app":"Hoardex","backup_format":1,"created_at":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d","tables":\{"character":\{"columns":\["geid","nickname")")))
      << text.substr(0, 200);
  // The loop variable is unsigned on purpose. Where char is signed, a byte such as 0xC3 would be
  // negative and pass as less than 0x80.
  for (unsigned char ch : text) ASSERT_LT(ch, 0x80);
  EXPECT_NE(text.find(R"("Zo\u00eb")"), std::string::npos);
  // Geids are text and stay quoted, NULL becomes a bare null, and the fractional count keeps its
  // fraction. In the next check the count 2 must come out as a whole number, not as 2.0.
  EXPECT_NE(text.find(R"(["100","gun_b","box9",null,2.5,)"), std::string::npos);
  EXPECT_NE(text.find(R"(["100","helmet_a","loc1","Orison",2,)"), std::string::npos);
  EXPECT_NE(text.find(R"("Lorville \"Gate\"\n2")"), std::string::npos);
  EXPECT_EQ(text.find("location_key"), std::string::npos);  // reference tables are not saved
  // This search and the next run over the values too, so no seeded text may contain a colon or a
  // comma followed by a space.
  EXPECT_EQ(text.find(": "), std::string::npos);
  EXPECT_EQ(text.find(", "), std::string::npos);
  // ordered_json keeps the members in file order. Plain json sorts its keys, which would hide the
  // order compared below.
  auto doc = nlohmann::ordered_json::parse(text);
  std::vector<std::string> order;
  for (const auto& [k, v] : doc["tables"].items()) order.push_back(k);
  EXPECT_EQ(order, std::vector<std::string>(backup_ui::kUserDataTables.begin(), backup_ui::kUserDataTables.end()));
  EXPECT_TRUE(std::regex_match(settings::get_last_backup_date(), std::regex(R"(\d{4}:\d\d:\d\d)")));
  // Turns the document's date into the form kept in settings: "2026-01-01T00:00:00" is cut to
  // "2026-01-01", then the characters at 4 and 7 are replaced, giving "2026:01:01".
  EXPECT_EQ(settings::get_last_backup_date(), doc["created_at"].get<std::string>().substr(0, 10).replace(4, 1, ":").replace(7, 1, ":"));
}

TEST(Backup, StringEscapesCoverControlsAstralAndBrokenBytes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", R"("plain")"},
      {"tab\there\x01", R"("tab\there\u0001")"},
      {"Zo\xC3\xAB", R"("Zo\u00eb")"},
      {"\xE6\x98\x9F", R"("\u661f")"},
      {"\xF0\x9F\x9A\x80", R"("\ud83d\ude80")"},
      {"bad\xFFtail", R"("bad\ufffdtail")"},
      {"cut\xE6\x98", R"("cut\ufffd\ufffd")"},
      {"over\xC0\xAF", R"("over\ufffd\ufffd")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(backup_ui::json_string(c.in), c.out) << c.out;
    // whatever was valid reads back as it was
    if (c.out.find("fffd") == std::string::npos) {
      EXPECT_EQ(nlohmann::json::parse(c.out).get<std::string>(), c.in);
    }
  }
}

TEST(Backup, RefusesAMissingFolderOrDatabase) {
  BackupFixture f;
  // An empty path, a folder that does not exist, and a path through ".." that leads to no folder
  // must all get the same answer.
  for (const std::string& folder : {std::string(), util::path_text(f.out / "nope"), util::path_text(f.out / ".." / "backups" / "x.json")}) {
    auto r = backup_ui::create_backup(folder);
    EXPECT_EQ(r, (nlohmann::json{{"ok", false}, {"error", "Folder not found."}})) << folder;
  }
  // Points the program at a database file that does not exist.
  db::set_user_db_path(f.sb.paths().user_data_dir / "sc_data_9.9.db");
  EXPECT_EQ(backup_ui::create_backup(util::path_text(f.out))["error"], "No database found to back up.");
  // Opening an SQLite database normally creates the file, so the check for it has to come before
  // any open.
  EXPECT_FALSE(fs::exists(f.sb.paths().user_data_dir / "sc_data_9.9.db"));
  EXPECT_TRUE(fs::is_empty(f.out));
}

TEST(Restore, BackupChangeRestoreGivesTheSameDatabase) {
  BackupFixture f;
  auto before = f.dump_all();
  fs::path p = f.backup();
  {
    auto c = f.open();
    // Covers the ways live data can drift from the backup: a row deleted, rows changed, a row in a
    // table that was empty, and a row for a geid the backup does not know. The location update is
    // the one change that must survive the restore.
    c.exec(
        "DELETE FROM inventory WHERE ClassName = 'helmet_a'; UPDATE character SET nickname = 'Changed';"
        "INSERT INTO component (geid, ClassName, LocationID, Count) VALUES ('100', 'cooler', 'loc1', 1);"
        "INSERT INTO blueprint (geid, ClassName) VALUES ('300', 'bp_new');"
        "UPDATE location SET inventory_id = 'L2';");
  }
  auto r = backup_ui::restore_backup(util::path_text(p));
  ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
  auto after = f.dump_all();
  before["location"] = after["location"];  // not a user table: keeps its change
  EXPECT_EQ(after, before);
  EXPECT_EQ(f.open().query_one("SELECT inventory_id FROM location")->text("inventory_id"), "L2");
  EXPECT_EQ(f.dump("character")[0][1], db::Value("Zoë"));
  // Row 1, column 4 is the count 2.5 of gun_b, which must still be stored as a real number.
  EXPECT_TRUE(f.dump("inventory")[1][4].is_real());
  // Restoring the same file again changes nothing more and leaves another snapshot.
  ASSERT_TRUE(backup_ui::restore_backup(util::path_text(p))["ok"].get<bool>());
  EXPECT_EQ(f.dump_all(), after);
  EXPECT_EQ(f.snapshots(), 2u);
}

// The two restores run back to back with no wait between them. A snapshot name made from the time
// to the second alone would be the same for both, and the later file would replace the earlier
// one.
TEST(Restore, TwoRestoresInOneSecondKeepBothSnapshots) {
  BackupFixture f;
  fs::path p = f.backup();
  f.open().exec("UPDATE character SET nickname = 'First' WHERE geid = '200'");
  auto a = backup_ui::restore_backup(util::path_text(p));
  f.open().exec("UPDATE character SET nickname = 'Second' WHERE geid = '200'");
  auto b = backup_ui::restore_backup(util::path_text(p));
  ASSERT_TRUE(a["ok"].get<bool>() && b["ok"].get<bool>());
  // ASSERT stops here if the names are equal, since the content checks below would read one file
  // twice.
  ASSERT_NE(a["snapshot"], b["snapshot"]);
  // Each holds the data as it was just before its own restore.
  EXPECT_NE(read_text(util::path_from_text(a["snapshot"].get<std::string>())).find("\"First\""), std::string::npos);
  EXPECT_NE(read_text(util::path_from_text(b["snapshot"].get<std::string>())).find("\"Second\""), std::string::npos);
  // A snapshot is a backup itself: restoring the first brings "First" back.
  ASSERT_TRUE(backup_ui::restore_backup(a["snapshot"].get<std::string>())["ok"].get<bool>());
  // Row 1 is geid 200, the character whose nickname was changed before each of the first two
  // restores.
  EXPECT_EQ(f.dump("character")[1][1], db::Value("First"));
  // Restoring from a snapshot takes a snapshot as well, so three restores leave three.
  EXPECT_EQ(f.snapshots(), 3u);
}

TEST(Restore, RefusedFilesChangeNothingAndWriteNoSnapshot) {
  BackupFixture f;
  // Three groups: documents that parse but lack the right "app" text or a "tables" object,
  // documents that repeat a key at the top or among the tables, and text that is not complete
  // JSON. A plain parser would keep one of two equal keys without a word, so the repeated ones
  // need their own error.
  struct Case {
    std::string name, text, error;  // error: the answer's text, or a part of it
  } cases[] = {
      {"other.json", R"({"app":"OtherTool","tables":{}})", "Not a recognised Hoardex backup file."},
      {"notables.json", R"({"app":"Hoardex","backup_format":1})", "Not a recognised Hoardex backup file."},
      {"tablelist.json", R"({"app":"Hoardex","tables":[]})", "Not a recognised Hoardex backup file."},
      {"appnumber.json", R"({"app":1,"tables":{}})", "Not a recognised Hoardex backup file."},
      {"array.json", R"([1,2,3])", "Not a recognised Hoardex backup file."},
      {"twice.json", R"({"app":"Hoardex","tables":{"character":{"columns":[],"rows":[]}},"tables":{}})",
       "the key \"tables\" appears twice"},
      {"twicemember.json", doc_with(R"("blueprint":{"columns":["geid"],"rows":[]},"blueprint":{"columns":[],"rows":[]})"),
       "the key \"blueprint\" appears twice"},
      {"broken.json", R"({"app":"Hoardex","tables":{"character":)", "parse error"},
      {"empty.json", "", "parse error"},
  };
  auto before = f.dump_all();
  for (const auto& c : cases) {
    // Made anew for each case, so the log check below sees the lines of this restore and not those
    // of an earlier one.
    log::Capture cap;
    auto r = backup_ui::restore_backup(util::path_text(f.file(c.name, c.text)));
    EXPECT_FALSE(r["ok"].get<bool>()) << c.name;
    EXPECT_NE(r["error"].get<std::string>().find(c.error), std::string::npos) << c.name << ": " << r.dump();
    // The log line is required for the parse and repeated-key errors; for an unrecognised file
    // just the answer is checked.
    if (c.error.find("Not a") == std::string::npos) {
      EXPECT_TRUE(cap.any_contains("[BACKUP] restore_backup error: ")) << c.name;
    }
  }
  EXPECT_EQ(backup_ui::restore_backup(util::path_text(f.out / "missing.json"))["error"], "File not found.");
  EXPECT_EQ(backup_ui::restore_backup("")["error"], "File not found.");
  // The path exists but is a folder, and it gets the same answer as a path that leads nowhere.
  EXPECT_EQ(backup_ui::restore_backup(util::path_text(f.out))["error"], "File not found.");
  EXPECT_EQ(f.dump_all(), before);
  // The refusals must come before the snapshot is written, or failed attempts would leave files in
  // the user data folder.
  EXPECT_EQ(f.snapshots(), 0u);
}

TEST(Restore, RefusesAHugeFileBeforeReadingIt) {
  BackupFixture f;
  // The file starts as a well-formed document and is then stretched, so the size has to be the
  // reason given, not the content.
  fs::path p = f.file("huge.json", doc_with(""));
  fs::resize_file(p, 200ull * 1024 * 1024);  // sparse: nothing of it is read
  auto before = f.dump_all();
  auto r = backup_ui::restore_backup(util::path_text(p));
  EXPECT_FALSE(r["ok"].get<bool>());
  EXPECT_NE(r["error"].get<std::string>().find("too large"), std::string::npos) << r.dump();
  EXPECT_EQ(f.dump_all(), before);
  EXPECT_EQ(f.snapshots(), 0u);
}

TEST(Restore, NoLiveDatabaseIsRefused) {
  BackupFixture f;
  fs::path p = f.backup();
  // The backup file is good; what is absent now is the database it would go into. The refused
  // restore must not create that file either.
  db::set_user_db_path(f.sb.paths().user_data_dir / "sc_data_9.9.db");
  EXPECT_EQ(backup_ui::restore_backup(util::path_text(p))["error"], "No live database found to restore into.");
  EXPECT_FALSE(fs::exists(f.sb.paths().user_data_dir / "sc_data_9.9.db"));
}

// A member that does not fit is rolled back on its own; the character member
// beside it is still restored and the answer is ok.
TEST(Restore, AMemberThatDoesNotFitRollsBackOnlyItsTable) {
  BackupFixture f;
  // One row with a geid the database does not have. Finding exactly this row afterwards shows that
  // the table was replaced and not added to.
  const std::string good_character = R"("character":{"columns":["geid","nickname"],"rows":[["900","Restored"]]})";
  // Rows are counted from 1 in the reasons: in the first case ["2"] is row 2, with one value for
  // two columns. 18446744073709551615 is 2^64 - 1, more than SQLite's signed 64-bit integer can
  // hold. Column names are compared without regard to case, so "geid" and "GEID" are the same
  // column twice. The UNIQUE reason is the database's own, raised while the rows go in.
  struct Case {
    std::string what, member, reason;
  } cases[] = {
      {"short row", R"({"columns":["geid","ClassName"],"rows":[["1","a"],["2"]]})", "row 2 has 1 values for 2 columns"},
      {"long row", R"({"columns":["geid","ClassName"],"rows":[["1","a","extra"]]})", "row 1 has 3 values"},
      {"duplicate keys", R"({"columns":["geid","ClassName"],"rows":[["1","a"],["1","a"]]})", "UNIQUE"},
      {"not an object", R"(["geid","ClassName"])", "the member is not an object"},
      {"object value", R"({"columns":["geid","ClassName"],"rows":[["1",{"x":1}]]})", "column ClassName: object is not a value"},
      {"flag value", R"({"columns":["geid","ClassName"],"rows":[[true,"a"]]})", "column geid: boolean is not a value"},
      {"huge number", R"({"columns":["geid","ClassName"],"rows":[[18446744073709551615,"a"]]})", "number too large"},
      {"row not a list", R"({"columns":["geid","ClassName"],"rows":[{"geid":"1"}]})", "row 1 is not a list"},
      {"columns text", R"({"columns":"geid","rows":[]})", "columns is not a list"},
      {"column number", R"({"columns":["geid",7],"rows":[]})", "a column name is not text"},
      {"column twice", R"({"columns":["geid","GEID"],"rows":[]})", "column GEID is listed twice"},
  };
  for (const auto& c : cases) {
    // Taken anew for each case; the blueprint table must equal this even when some rows had
    // already gone in before the bad one.
    auto before = f.dump("blueprint");
    f.open().exec("UPDATE character SET nickname = 'Changed'");
    log::Capture cap;
    auto r = backup_ui::restore_backup(util::path_text(f.file("member.json", doc_with(good_character + R"(,"blueprint":)" + c.member))));
    EXPECT_TRUE(r["ok"].get<bool>()) << c.what << r.dump();
    EXPECT_EQ(f.dump("blueprint"), before) << c.what;
    auto chars = f.dump("character");
    ASSERT_EQ(chars.size(), 1u) << c.what;
    EXPECT_EQ(chars[0][1], db::Value("Restored")) << c.what;
    // The three bytes are the UTF-8 form of the long dash in the log line.
    EXPECT_TRUE(cap.any_contains("[BACKUP] restore_backup: blueprint failed, rolled back \xE2\x80\x94 ")) << c.what;
    // The last log line is printed to help when the reason is absent; back() on an empty list
    // would be undefined, hence the test for empty.
    EXPECT_TRUE(cap.any_contains(c.reason)) << c.what << ": " << (cap.lines().empty() ? "" : cap.lines().back());
    // Puts an ordinary character back, so the "Restored" row of the next case has to come from its
    // own restore.
    f.open().exec("DELETE FROM character; INSERT INTO character (geid, nickname) VALUES ('100', 'Zoë')");
  }
}

TEST(Restore, OnlyKnownTablesAndPresentColumnsAreLoaded) {
  BackupFixture f;
  auto before_location = f.dump("location");
  auto before_ship = f.dump("ship");
  // With a row in it, a ship table that was left alone can be told from one that was emptied.
  f.open().exec("INSERT INTO ship (geid, ClassName, ShipName) VALUES ('100', 'cutter', 'Kept')");
  before_ship = f.dump("ship");
  // Mixes members that must be passed over with ones that load in part. Names outside the user
  // tables are skipped, including one that would drop the ship table if it were pasted into SQL.
  // The inventory row loads without NoSuchColumn, ship has no usable column, and the null for
  // crafting must not turn the answer into a failure.
  std::string doc = doc_with(
      R"("location":{"columns":["location_key"],"rows":[["evil"]]},)"
      R"("master_items":{"columns":["ClassName"],"rows":[["x"]]},)"
      R"("sqlite_master":{"columns":["name"],"rows":[["x"]]},)"
      R"("character; DROP TABLE ship":{"columns":["geid"],"rows":[["x"]]},)"
      R"("inventory":{"columns":["geid","ClassName","LocationID","Count","NoSuchColumn"],"rows":[["7","hat","loc",3,"ignored"]]},)"
      R"("ship":{"columns":["Unknown"],"rows":[["x"]]},)"
      R"("component":{"columns":["geid","ClassName","LocationID"],"rows":null},)"
      R"("crafting":null)");
  auto r = backup_ui::restore_backup(util::path_text(f.file("mixed.json", doc)));
  ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
  EXPECT_EQ(f.dump("location"), before_location);
  EXPECT_EQ(f.dump("ship"), before_ship);  // no column it has: left alone
  auto inv = f.open().query("SELECT geid, ClassName, Count, StorageID, LocationName FROM inventory");
  ASSERT_EQ(inv.size(), 1u);
  EXPECT_EQ(inv[0].text("ClassName"), "hat");
  EXPECT_EQ(inv[0].integer("Count"), 3);
  // Columns the document does not mention are left NULL in the restored row.
  EXPECT_TRUE(inv[0].is_null("StorageID"));
  EXPECT_TRUE(inv[0].is_null("LocationName"));
  EXPECT_EQ(f.dump("component").size(), 0u);  // rows null: emptied
  EXPECT_EQ(f.dump("blueprint").size(), 2u);  // not in the file: kept
  EXPECT_EQ(f.dump("character").size(), 2u);
}

TEST(Restore, ATableMissingAtBackupIsLeftAloneAtRestore) {
  BackupFixture f;
  // Stands for a database from before this table existed: the backup then holds no member for it,
  // rather than an empty one.
  f.open().exec("DROP TABLE rsi_discovery_reward");
  fs::path p = f.backup();
  auto doc = nlohmann::json::parse(read_text(p));
  EXPECT_FALSE(doc["tables"].contains("rsi_discovery_reward"));
  EXPECT_TRUE(doc["tables"].contains("crafting"));
  {
    auto c = f.open();
    // Brings the dropped table back, so the row added next is newer than anything the backup
    // knows.
    db::_ensure_schema(c);
    c.exec("INSERT INTO rsi_discovery_reward (geid, category, tier) VALUES ('100', 'cave', 2)");
  }
  ASSERT_TRUE(backup_ui::restore_backup(util::path_text(p))["ok"].get<bool>());
  // No member in the file means "keep". Had the backup written an empty member for the table, this
  // row would be gone.
  EXPECT_EQ(f.dump("rsi_discovery_reward").size(), 1u);
}
