/*
 * Runs payload files against throwaway databases and checks what is left behind: rows, file names,
 * the settings key and log lines. A typical test makes a seed and a player's database, points the
 * program at the latter with use(), writes a payload and calls apply_bundled_payload(). True means
 * the payload went through, even if a non-critical step such as the rename failed; false means it
 * was skipped or could not be applied. The current database path is shared state that a successful
 * run may change, so tests open the database again afterwards through open_user_db() or
 * user_db_path().
 */
#include <gtest/gtest.h>

#include "core/db/user_db.h"
#include "core/log/log.h"
#include "core/patch/patch.h"
#include "core/patch/steps.h"
#include "core/settings/settings.h"
#include "fixture.h"

using namespace hoardex;
using namespace hoardex::patch;
using hoardex::testing::PatchFixture;
using hoardex::testing::read_text;
using hoardex::testing::write_text;
namespace fs = std::filesystem;

namespace {
// The patch name and the version differ on purpose: the first goes to version.patch, the second to
// payload_version, the file name and the settings key, so a mix-up shows.
const char* kPayload = R"({"version": "4.9.6", "patch_name": "4.9 - Test Patch", "refresh_master_items": true})";

// Joins both columns of the version row, as in "4.9 - Test Patch|4.9.6", and gives an empty string
// if the table has no row. The read-only open keeps the check itself from changing the file.
std::string version_row(const fs::path& db) {
  auto c = db::Connection::open_readonly(db);
  auto r = c.query_one("SELECT patch, payload_version FROM version");
  return r ? r->text("patch") + "|" + r->text("payload_version") : "";
}
}  // namespace

TEST(PatchApply, AppliesOnceRenamesAndRecords) {
  PatchFixture f;
  auto seed = f.make_seed();
  auto old = f.make_user_db();
  f.use(old);
  f.write_payload(kPayload);
  log::Capture cap;
  ASSERT_TRUE(apply_bundled_payload());

  // The new name comes from the payload's version; the fixture's database starts as
  // sc_data_4.9.5.db.
  auto renamed = f.user_dir() / "sc_data_4.9.6.db";
  EXPECT_FALSE(fs::exists(old));
  ASSERT_TRUE(fs::exists(renamed));
  EXPECT_EQ(db::user_db_path(), renamed);  // every later open goes to the new file
  EXPECT_EQ(version_row(renamed), "4.9 - Test Patch|4.9.6");
  EXPECT_EQ(settings::get_applied_version(), "4.9.6");
  for (const char* l : {"[PATCH] Applying payload 4.9.6 (previously applied: 0)…",
                        "[PATCH] wipe_ship_data: bootstrapped as already-applied (durable marker introduced 2026-09-03).",
                        "[PATCH] refresh_master_items: master_items — 3 rows loaded from sc_data_4.9.6.db",
                        "[PATCH] refresh_master_items: collection_contract — 1 rows loaded from sc_data_4.9.6.db",
                        "[PATCH] version.patch → '4.9 - Test Patch', payload_version → '4.9.6'",
                        "[PATCH] Renamed database: sc_data_4.9.5.db → sc_data_4.9.6.db",
                        "[PATCH] Payload 4.9.6 applied successfully."})
    EXPECT_TRUE(cap.contains(l)) << l;

  auto c = db::open_user_db();
  // Reference tables come from the seed; the player's rows and locations stay.
  EXPECT_EQ(c.query_one("SELECT DisplayName FROM master_items WHERE ClassName = 'KLWE_Rifle'")->text("DisplayName"),
            "Arclight Rifle");
  // A refresh replaces a reference table's content instead of merging into it, so rows the seed no
  // longer has must be gone.
  EXPECT_EQ(PatchFixture::count(c, "SELECT COUNT(*) FROM master_items WHERE ClassName = 'GONE_Item'"), 0);
  EXPECT_EQ(PatchFixture::count(c, "SELECT COUNT(*) FROM collection_contract WHERE contract_key = 'old_contract'"), 0);
  EXPECT_EQ(PatchFixture::count(c, "SELECT COUNT(*) FROM character"), 1);
  EXPECT_EQ(PatchFixture::count(c, "SELECT Count FROM inventory WHERE ClassName = 'KLWE_Rifle'"), 2);
  EXPECT_EQ(PatchFixture::count(c, "SELECT COUNT(*) FROM ship_loadout"), 1);
  // The location table is not refreshed: the player's id for test_station stays, and the next
  // check shows that the seed's own place is not copied in.
  EXPECT_EQ(c.query_one("SELECT inventory_id FROM location WHERE location_key = 'test_station'")->text("inventory_id"),
            "501");
  EXPECT_EQ(PatchFixture::count(c, "SELECT COUNT(*) FROM location WHERE location_key = 'seed_place'"), 0);
  EXPECT_EQ(PatchFixture::count(c, "SELECT COUNT(*) FROM schema_migrations WHERE migration_key LIKE 'wipe_ship_data%'"),
            2);
  // The seed must not stay attached as _seed once the refresh is over.
  EXPECT_EQ(PatchFixture::count(c, "SELECT COUNT(*) FROM pragma_database_list WHERE name = '_seed'"), 0);

  // The capture is emptied so that the skip line has to come from the second run. That run finds
  // 4.9.6 in the version row written by the first and stops at the gate.
  cap.clear();
  EXPECT_FALSE(apply_bundled_payload());
  EXPECT_TRUE(cap.contains("[PATCH] Payload 4.9.6 already applied to this DB (payload_version: 4.9.6) — skipping."));
}

// The payload is 4.9.6 and applies only above the recorded version. Versions compare number by
// number: 4.10 is later than 4.9.6 because 10 is more than 9, though as text it would sort
// earlier. The settings key counts only when the version table is missing altogether; a table
// without a payload_version column reads as "0", so even a key of 9.9 does not stop the payload.
TEST(PatchApply, VersionGate) {
  struct Case {
    const char* setup;     // SQL on the user database after the schema
    const char* settings;  // payload_applied_version, or null
    bool applied;
  } cases[] = {
      {"INSERT INTO version VALUES ('4.9', '4.9.6')", nullptr, false},
      {"INSERT INTO version VALUES ('4.9', '4.9.5')", nullptr, true},
      {"INSERT INTO version VALUES ('4.9', '')", nullptr, true},
      {"INSERT INTO version VALUES ('4.9', '4.10')", nullptr, false},
      {"", "4.9.6", true},  // an empty version table is "0"; the settings key is only a fallback
      {"DROP TABLE version; CREATE TABLE version (patch TEXT); INSERT INTO version VALUES ('x')", "9.9", true},
      {"DROP TABLE version", "4.9.6", false},
      {"DROP TABLE version", "4.9.5", true},
  };
  for (const auto& k : cases) {
    PatchFixture f;
    f.make_seed();
    // The local variable db does not hide the namespace in db::Connection below, because C++
    // ignores variables when it looks up a name before "::".
    auto db = f.make_user_db();
    if (*k.setup) db::Connection::open(db).exec(k.setup);
    // A null means that the key is left out of the file, which is a different case from an empty
    // value.
    if (k.settings) settings::write_settings("settings", {{"payload_applied_version", k.settings}});
    f.use(db);
    f.write_payload(kPayload);
    EXPECT_EQ(apply_bundled_payload(), k.applied) << k.setup << " / " << (k.settings ? k.settings : "-");
  }
}

TEST(PatchApply, NumericVersionNamesTheFileAsWritten) {
  PatchFixture f;
  f.make_seed();
  f.use(f.make_user_db("sc_data_4.9.db"));
  // The version is a JSON number here. Read as a double it would come back as 4.1, naming the
  // wrong file and sorting below 4.9, so its digits have to be kept as written.
  f.write_payload(R"({"version": 4.10, "patch_name": "4.10 - Test"})", "hoardex_patch_4.10.json");
  ASSERT_TRUE(apply_bundled_payload());
  EXPECT_TRUE(fs::exists(f.user_dir() / "sc_data_4.10.db"));
  EXPECT_EQ(version_row(f.user_dir() / "sc_data_4.10.db"), "4.10 - Test|4.10");
  EXPECT_EQ(settings::get_applied_version(), "4.10");
}

// With no patch name there is no version record for the gate to find, so the second call goes
// through the whole payload again and also answers true.
TEST(PatchApply, WithoutPatchNameItIsTriedAgain) {
  PatchFixture f;
  f.make_seed();
  f.use(f.make_user_db());
  f.write_payload(R"({"version": "4.9.6"})");
  EXPECT_TRUE(apply_bundled_payload());
  EXPECT_TRUE(apply_bundled_payload());
}

// Names sort as text, and "4.9.9" comes after "4.9.10" because '9' is greater than '1'. One run
// uses one payload file, the last in that order, whatever the versions inside.
TEST(PatchApply, LaterPayloadFileByNameOrderIsUsed) {
  PatchFixture f;
  f.make_seed();
  f.use(f.make_user_db());
  f.write_payload(R"({"version": "4.9.10", "patch_name": "ten"})", "hoardex_patch_4.9.10.json");
  f.write_payload(R"({"version": "4.9.9", "patch_name": "nine"})", "hoardex_patch_4.9.9.json");
  ASSERT_TRUE(apply_bundled_payload());
  EXPECT_EQ(version_row(db::user_db_path()), "nine|4.9.9");
}

TEST(PatchApply, RefreshCopiesCommonColumnsOnly) {
  PatchFixture f;
  {
    // The seed's catalogue has a column the player's lacks, and lacks one it has.
    auto c = db::Connection::open(f.db_dir() / "sc_data_4.9.6.db");
    // Built by hand instead of with make_seed(), since the two catalogues must differ in both
    // directions: Future exists only here and Type only on the player's side. The surrounding
    // block closes the connection before the payload runs.
    c.exec("CREATE TABLE master_items (ClassName TEXT PRIMARY KEY, DisplayName TEXT, Future TEXT);"
           "INSERT INTO master_items VALUES ('A', 'Alpha', 'x'), ('B', 'Beta', 'y')");
  }
  auto db = f.make_user_db();
  // A marker to tell replaced rows from updated ones. If the refresh kept the old rows and changed
  // them in place, Type would still say 'old' afterwards.
  db::Connection::open(db).exec("UPDATE master_items SET Type = 'old'");
  f.use(db);
  f.write_payload(kPayload);
  log::Capture cap;
  ASSERT_TRUE(apply_bundled_payload());
  auto c = db::open_user_db();
  auto rows = c.query("SELECT * FROM master_items ORDER BY ClassName");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].text("DisplayName"), "Alpha");
  // Columns the seed lacks are left out of the copy, so the new rows take the column's default,
  // here null.
  EXPECT_TRUE(rows[0].is_null("Type"));
  EXPECT_FALSE(rows[0].has("Future"));
  // A table missing from the seed has no columns to share, so it is passed over before its rows
  // are touched.
  EXPECT_TRUE(cap.contains("[PATCH] refresh_master_items: no common columns for ship_hardpoint — skipped."));
  // A table the seed lacks keeps its rows.
  EXPECT_EQ(PatchFixture::count(c, "SELECT COUNT(*) FROM collection_contract"), 1);
}

TEST(PatchApply, RefreshFailureLeavesThatTableAsItWas) {
  PatchFixture f;
  f.make_seed();
  auto db = f.make_user_db();
  // A player's table that refuses the seed's rows (a stricter key) must keep its own.
  db::Connection::open(db).exec(
      "DROP TABLE ship_hardpoint; CREATE TABLE ship_hardpoint (owner_class_name TEXT, hardpoint_path TEXT,"
      " CHECK (owner_class_name <> 'AEGS_Gladius'));"
      "INSERT INTO ship_hardpoint VALUES ('MINE', 'hp')");
  f.use(db);
  f.write_payload(kPayload);
  log::Capture cap;
  // One table's failure does not fail the payload. The refresh is undone for that table alone, so
  // 'MINE' must still be there although the copy had begun.
  ASSERT_TRUE(apply_bundled_payload());
  EXPECT_TRUE(cap.any_contains("[PATCH] refresh_master_items: ship_hardpoint error — "));
  auto c = db::open_user_db();
  EXPECT_EQ(c.query_one("SELECT owner_class_name FROM ship_hardpoint")->text("owner_class_name"), "MINE");
  EXPECT_EQ(PatchFixture::count(c, "SELECT COUNT(*) FROM master_items"), 3);  // the other tables went on
}

TEST(PatchApply, ItemsLocationIdsAndNameFixes) {
  PatchFixture f;
  auto db = f.make_user_db();
  // Puts the same class name in a table outside the catalogue, so that the name fix has more than
  // master_items to reach.
  db::Connection::open(db).exec(
      "INSERT INTO storage (geid, ClassName, DisplayName, StorageID) VALUES ('2001', 'KLWE_Rifle', 'Old', '5')");
  f.use(db);
  // This payload needs no seed: its records are written straight to the tables. One id is a number
  // and the other text, and both must be stored so that they read back the same way.
  f.write_payload(R"({"version": "4.9.6", "patch_name": "p",
    "items": [{"ClassName": "KLWE_Rifle", "DisplayName": "Fixed Rifle", "Size": 3}, {"ClassName": "NEW_X"}],
    "location_ids": {"test_station": 9001, "new_place": "9002"},
    "display_name_fixes": {"KLWE_Rifle": "Arclight"}})");
  log::Capture cap;
  ASSERT_TRUE(apply_bundled_payload());
  auto c = db::open_user_db();
  auto rifle = c.query_one("SELECT DisplayName, Size FROM master_items WHERE ClassName = 'KLWE_Rifle'");
  // Shows the order of the steps. The item record first sets "Fixed Rifle", then the name fix
  // turns it into "Arclight"; the other way round the item record would win.
  EXPECT_EQ(rifle->text("DisplayName"), "Arclight");
  EXPECT_EQ(rifle->integer("Size"), 3);
  // A field left out of an item record is stored as null, not as 0 or empty text.
  EXPECT_TRUE(c.query_one("SELECT Size FROM master_items WHERE ClassName = 'NEW_X'")->is_null("Size"));
  auto loc = c.query("SELECT location_key, location_name, inventory_id FROM location ORDER BY location_key");
  ASSERT_EQ(loc.size(), 2u);
  EXPECT_EQ(loc[0].text("inventory_id"), "9002");
  EXPECT_EQ(loc[1].text("location_name"), "Test Station");  // only the id changes
  EXPECT_EQ(loc[1].text("inventory_id"), "9001");
  EXPECT_TRUE(cap.contains("[PATCH] Upserted 2 item(s) into master_items"));
  EXPECT_TRUE(cap.contains("[PATCH] Upserted 2 location_id(s)"));
  EXPECT_TRUE(cap.contains("[PATCH] DisplayName fixes applied — 2 row(s) updated across 6 tables"));
}

// Item records may use what the payload's schema operations make, named in
// any case; such a payload applies once and is skipped afterwards.
TEST(PatchApply, ItemsUseWhatTheSchemaMakes) {
  // Schema operations have to run before the items are written, and the column check has to know
  // their outcome. In the last case the key grows to ClassName plus DisplayName, so the same class
  // with a second name becomes a second row instead of overwriting the first.
  struct Case {
    const char* name;
    const char* payload;
    bool drop_catalogue;  // the user database has no master_items yet
    // SQLite answers a comparison with 1 or 0, so a whole condition can be read as a count.
    const char* check;    // SQL that must answer 1 afterwards
  } cases[] = {
      {"added column",
       R"({"version": "4.9.6", "patch_name": "p",
           "schema": {"add_columns": [{"table": "master_items", "column": "NewCol"}]},
           "items": [{"ClassName": "NEW_X", "DisplayName": "New X", "NewCol": "n1"}]})",
       false, "SELECT NewCol = 'n1' AND DisplayName = 'New X' FROM master_items WHERE ClassName = 'NEW_X'"},
      {"added column, other case in table and items",
       R"({"version": "4.9.6", "patch_name": "p",
           "schema": {"add_columns": [{"table": "Master_Items", "column": "NewCol"}]},
           "items": [{"classname": "NEW_X", "newcol": "n2", "uI_cAtEgOrY": "Gadget"}]})",
       false, "SELECT NewCol = 'n2' AND UI_Category = 'Gadget' FROM master_items WHERE ClassName = 'NEW_X'"},
      {"created table",
       R"({"version": "4.9.6", "patch_name": "p",
           "schema": {"create_tables": [{"table": "master_items", "primary_key": ["ClassName"],
                      "columns": [{"name": "ClassName", "type": "TEXT"}, {"name": "Extra", "type": "TEXT"}]}]},
           "items": [{"ClassName": "NEW_X", "Extra": "e"}]})",
       true, "SELECT Extra = 'e' FROM master_items WHERE ClassName = 'NEW_X'"},
      {"rebuilt table keeps the listed columns",
       R"({"version": "4.9.6", "patch_name": "p",
           "schema": {"recreate_tables": [{"table": "master_items", "primary_key": ["ClassName", "DisplayName"],
                      "columns": [{"name": "classname"}, {"name": "DisplayName"}]}]},
           "items": [{"ClassName": "KLWE_Rifle", "DisplayName": "Second Name"}]})",
       false, "SELECT COUNT(*) = 2 FROM master_items WHERE ClassName = 'KLWE_Rifle'"},
  };
  for (const auto& k : cases) {
    PatchFixture f;
    auto db = f.make_user_db();
    // Leaves the player's database without a catalogue, so the items can be stored only if
    // create_tables has made it first.
    if (k.drop_catalogue) db::Connection::open(db).exec("DROP TABLE master_items");
    f.use(db);
    f.write_payload(k.payload);
    log::Capture cap;
    EXPECT_TRUE(apply_bundled_payload()) << k.name;
    // Checked besides the return value, so that a failure that is only logged also breaks the
    // test.
    EXPECT_FALSE(cap.any_contains("DB apply error")) << k.name;
    {
      auto c = db::open_user_db();
      EXPECT_EQ(PatchFixture::count(c, k.check), 1) << k.name;
    }
    EXPECT_EQ(version_row(db::user_db_path()), "p|4.9.6") << k.name;
    // The second run proves that the version was recorded and that the new column or key does not
    // cause the payload to be tried again.
    EXPECT_FALSE(apply_bundled_payload()) << k.name;
    EXPECT_TRUE(cap.any_contains("[PATCH] Payload 4.9.6 already applied to this DB")) << k.name;
  }
}

// The log writes place keys as the game spells them, the list may not: one
// place is one row whatever the case.
TEST(PatchApply, LocationIdsMatchKeysWithoutCase) {
  PatchFixture f;
  auto db = f.make_user_db();
  // Two rows whose keys differ only in case can already exist in a player's database, and the
  // update must choose between them.
  db::Connection::open(db).exec(
      "INSERT INTO location (location_key, location_name, inventory_id) VALUES"
      " ('Dup_Key', 'Dup Upper', '1'), ('dup_key', 'Dup Lower', '2')");
  f.use(db);
  f.write_payload(R"({"version": "4.9.6", "patch_name": "p",
    "location_ids": {"TEST_Station": 9001, "dup_key": 77, "Brand_New": "5"}})");
  log::Capture cap;
  ASSERT_TRUE(apply_bundled_payload());
  EXPECT_TRUE(cap.contains("[PATCH] Upserted 3 location_id(s)"));
  auto c = db::open_user_db();
  auto rows = c.query("SELECT location_key, location_name, inventory_id FROM location ORDER BY location_key");
  std::vector<std::string> got;
  for (const auto& r : rows)
    got.push_back(r.text("location_key") + "|" + r.text("location_name") + "|" + r.text("inventory_id"));
  // An exact match wins: dup_key gets 77 and Dup_Key keeps 1. Where there is none, the match
  // without case is used, so TEST_Station updates test_station and its spelling stays. Brand_New
  // matches nothing and becomes a row with no name. The order is SQLite's byte order, capitals
  // before small letters.
  EXPECT_EQ(got, (std::vector<std::string>{"Brand_New||5", "Dup_Key|Dup Upper|1", "dup_key|Dup Lower|77",
                                           "test_station|Test Station|9001"}));
}

TEST(PatchApply, VersionRowFailureIsAFailure) {
  PatchFixture f;
  f.make_seed();
  auto db = f.make_user_db();
  // The trigger lets everything before the version row succeed and makes that one write fail. The
  // gate reads this row, so a run that cannot store it must not count as applied.
  db::Connection::open(db).exec(
      "CREATE TRIGGER version_locked BEFORE INSERT ON version BEGIN SELECT RAISE(ABORT, 'version is locked'); END");
  f.use(db);
  f.write_payload(kPayload);
  log::Capture cap;
  EXPECT_FALSE(apply_bundled_payload());
  EXPECT_TRUE(cap.any_contains("[PATCH] version update error: ") && cap.any_contains("version is locked"));
  EXPECT_TRUE(cap.any_contains("[PATCH] DB apply error: "));
  EXPECT_FALSE(cap.any_contains("applied successfully"));
  EXPECT_TRUE(fs::exists(db));  // not renamed
  // The settings key stays unset along with the old file name, so nothing claims that 4.9.6 is in
  // place and the next start can try again.
  EXPECT_EQ(settings::get_applied_version(), "");
}

TEST(PatchApply, BadPayloadLeavesTheDatabaseUntouched) {
  // Item columns are checked against the table as the schema operations will leave it: added
  // columns count, dropped ones do not, and a rebuilt table has just the columns it lists. The
  // match ignores case, so dropping "size" also rules out "Size". A column added to ship does not
  // help master_items.
  struct Case {
    const char* json;
    const char* line;
  } cases[] = {
      {"{ not json", "[PATCH] Could not read payload hoardex_patch_4.9.6.json: not valid JSON"},
      {R"({"version": "4.9.6", "refresh_master_items": 1})",
       "[PATCH] Could not read payload hoardex_patch_4.9.6.json: 'refresh_master_items' must be true or false"},
      {R"({"version": "4.9.6", "patch_name": "p", "items": [{"ClassName": "A", "Bogus": 1}]})",
       "[PATCH] DB apply error: items: master_items has no column 'Bogus'"},
      // The payload's own schema operations count, but only for what they name.
      {R"({"version": "4.9.6", "patch_name": "p",
           "schema": {"add_columns": [{"table": "master_items", "column": "NewCol"}]},
           "items": [{"ClassName": "A", "NewCol": 1, "Bogus": 2}]})",
       "[PATCH] DB apply error: items: master_items has no column 'Bogus'"},
      {R"({"version": "4.9.6", "patch_name": "p",
           "schema": {"add_columns": [{"table": "ship", "column": "NewCol"}]},
           "items": [{"ClassName": "A", "NewCol": 1}]})",
       "[PATCH] DB apply error: items: master_items has no column 'NewCol'"},
      {R"({"version": "4.9.6", "patch_name": "p",
           "schema": {"drop_columns": [{"table": "master_items", "column": "size"}]},
           "items": [{"ClassName": "A", "Size": 1}]})",
       "[PATCH] DB apply error: items: master_items has no column 'Size'"},
      {R"({"version": "4.9.6", "patch_name": "p",
           "schema": {"recreate_tables": [{"table": "master_items", "primary_key": ["ClassName", "DisplayName"],
                      "columns": [{"name": "ClassName"}, {"name": "DisplayName"}]}]},
           "items": [{"ClassName": "A", "UI_Category": "Weapon"}]})",
       "[PATCH] DB apply error: items: master_items has no column 'UI_Category'"},
  };
  for (const auto& k : cases) {
    PatchFixture f;
    f.make_seed();
    auto db = f.make_user_db();
    // As the program leaves every user database: in write-ahead-log mode.
    db::Connection::open(db).exec("PRAGMA journal_mode=WAL");
    // Read after the temporary connection above has closed. Closing the last connection makes
    // SQLite move the write-ahead log into the main file, so these bytes hold the whole database.
    std::string before = read_text(db);
    f.use(db);
    f.write_payload(k.json);
    log::Capture cap;
    EXPECT_FALSE(apply_bundled_payload()) << k.json;
    EXPECT_TRUE(cap.any_contains(k.line)) << k.json;
    // The file must be the same byte for byte. This also covers the payload with a valid NewCol
    // beside a bogus column: the valid part must not stay behind when the rest is refused.
    EXPECT_EQ(read_text(db), before) << k.json;
    EXPECT_FALSE(fs::exists(f.user_dir() / "sc_data_4.9.6.db"));
    EXPECT_EQ(settings::get_applied_version(), "");
  }
}

// Schema operations fail one at a time: each problem is logged, the rest go on, and the payload
// still counts as applied. That differs from a bad item column, which stops the whole payload.
TEST(PatchApply, UnknownTablesAndColumnsInSchemaOnlyLog) {
  PatchFixture f;
  f.make_seed();
  auto db = f.make_user_db();
  f.use(db);
  f.write_payload(R"({"version": "4.9.6", "patch_name": "p", "schema": {
    "drop_columns": [{"table": "nosuch", "column": "x"}, {"table": "inventory", "column": "nosuch"}],
    "delete_rows": [{"table": "nosuch", "where": "1"}, {"table": "inventory", "where": "nosuch = 1"},
                    {"table": "inventory", "where": "  "}],
    "add_columns": [{"table": "nosuch", "column": "c"}],
    "recreate_tables": [{"table": "nosuch", "columns": [{"name": "a"}], "primary_key": ["a"]},
                        {"table": "inventory", "columns": [{"name": "geid"}, {"name": "nosuch"}], "primary_key": ["geid"]}]
  }})");
  log::Capture cap;
  EXPECT_TRUE(apply_bundled_payload());
  for (const char* l : {"[PATCH] drop_column nosuch.x skipped: ", "[PATCH] delete_rows nosuch error: ",
                        "[PATCH] delete_rows inventory error: ", "[PATCH] add_column nosuch.c skipped: ",
                        "[PATCH] recreate_table 'nosuch' error: ", "[PATCH] recreate_table 'inventory' error: "})
    EXPECT_TRUE(cap.any_contains(l)) << l;
  EXPECT_FALSE(cap.any_contains("drop_column inventory.nosuch"));  // absent column: silent
  auto c = db::open_user_db();
  // The player's row outlives three delete attempts, among them the blank condition, which must
  // not be taken as "delete every row".
  EXPECT_EQ(PatchFixture::count(c, "SELECT Count FROM inventory"), 2);
  EXPECT_FALSE(c.table_exists("inventory_migration_tmp"));
  // ClassName was not among the columns of the failed rebuild, so finding it here shows that the
  // old table is still in place and not a shortened copy.
  EXPECT_EQ(c.query_one("SELECT ClassName FROM inventory")->text("ClassName"), "KLWE_Rifle");
}

TEST(PatchApply, SchemaOperations) {
  PatchFixture f;
  auto db = f.make_user_db();
  // Sets up one target for each operation: a column to drop, two Junk rows on either side of the
  // limit of 3, and a tags table without a key in which two rows share geid '1' and tag 'a'.
  db::Connection::open(db).exec(
      "ALTER TABLE inventory ADD COLUMN DisplayName TEXT;"
      "INSERT INTO inventory (geid, ClassName, LocationID, Count) VALUES ('2001', 'Junk', '1', 1), ('2001', 'Junk', '2', 4);"
      "CREATE TABLE tags (geid TEXT, tag TEXT, n INTEGER);"
      "INSERT INTO tags VALUES ('1', 'a', 1), ('1', 'a', 2), ('2', 'a', 3)");
  f.use(db);
  f.write_payload(R"({"version": "4.9.6", "patch_name": "p", "schema": {
    "drop_columns": [{"table": "inventory", "column": "DisplayName"}],
    "delete_rows": [{"table": "inventory", "where": "ClassName = ? AND Count < ?", "params": ["Junk", 3]}],
    "add_columns": [{"table": "ship", "column": "note"}, {"table": "ship", "column": "geid"}],
    "create_tables": [{"table": "fresh", "columns": [{"name": "k", "type": "TEXT"}, {"name": "v", "type": "INTEGER"}],
                       "primary_key": ["k"]}],
    "recreate_tables": [{"table": "tags", "columns": [{"name": "geid"}, {"name": "tag"}, {"name": "n", "type": "INTEGER"}],
                         "primary_key": ["tag", "geid"]},
                        {"table": "character", "columns": [{"name": "geid"}], "primary_key": ["geid"]}]
  }})");
  log::Capture cap;
  ASSERT_TRUE(apply_bundled_payload());
  // The log quotes the delete condition with its question marks, not with the values bound to
  // them. A column given without a type is added as TEXT.
  for (const char* l : {"[PATCH] Dropped column inventory.DisplayName",
                        "[PATCH] Deleted 1 row(s) from inventory WHERE ClassName = ? AND Count < ?",
                        "[PATCH] Added column ship.note (TEXT)", "[PATCH] Ensured table 'fresh'",
                        "[PATCH] Recreated table 'tags' — primary key changed to (tag, geid)",
                        "[PATCH] Table 'character' already has correct primary key — skipping recreation"})
    EXPECT_TRUE(cap.contains(l)) << l;
  EXPECT_FALSE(cap.any_contains("ship.geid"));  // an existing column is passed over silently
  auto c = db::open_user_db();
  EXPECT_EQ(PatchFixture::count(c, "SELECT COUNT(*) FROM pragma_table_info('inventory') WHERE name = 'DisplayName'"), 0);
  // Of the Junk rows with counts 1 and 4 only the first is below 3, so the one left must hold 4.
  EXPECT_EQ(PatchFixture::count(c, "SELECT Count FROM inventory WHERE ClassName = 'Junk'"), 4);
  EXPECT_TRUE(c.table_exists("fresh"));
  auto tags = c.query("SELECT geid, n FROM tags ORDER BY geid");
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags[0].integer("n"), 1);  // the first of the colliding rows is kept
  // The payload lists just geid for character. Since that is already the key, the rebuild is
  // skipped, and the table keeps its rows and its other columns.
  EXPECT_EQ(PatchFixture::count(c, "SELECT COUNT(*) FROM character"), 1);
}

TEST(PatchApply, RebuildFailingHalfWayLosesNothing) {
  PatchFixture f;
  auto db = f.make_user_db();
  // A view over the table makes the final rename fail after the old table was dropped.
  db::Connection::open(db).exec(
      "CREATE TABLE tags (geid TEXT, tag TEXT);"
      "INSERT INTO tags VALUES ('1', 'a'), ('1', 'b');"
      "CREATE VIEW tag_view AS SELECT geid, tag FROM tags WHERE tag <> ''");
  f.use(db);
  // The new key is geid alone, which the rows ('1', 'a') and ('1', 'b') share. A finished rebuild
  // would leave one of them, so the row count tells the old table from the new.
  f.write_payload(R"({"version": "4.9.6", "patch_name": "p", "schema": {
    "recreate_tables": [{"table": "tags", "columns": [{"name": "geid"}, {"name": "tag"}], "primary_key": ["geid"]}]}})");
  log::Capture cap;
  apply_bundled_payload();
  // Guards the premise of the test. If the rename stopped failing because of the view, the checks
  // below would no longer be about a rebuild that breaks off.
  ASSERT_TRUE(cap.any_contains("[PATCH] recreate_table 'tags' error: ")) << "the fixture no longer fails half-way";
  auto c = db::open_user_db();
  EXPECT_EQ(PatchFixture::count(c, "SELECT COUNT(*) FROM tags"), 2);
  // No key column means that the original table is back, not the rebuilt one, whose geid would be
  // part of the key.
  EXPECT_EQ(PatchFixture::count(c, "SELECT COUNT(*) FROM pragma_table_info('tags') WHERE pk > 0"), 0);
  EXPECT_FALSE(c.table_exists("tags_migration_tmp"));
}

// The rename target may already exist. It may be replaced if it holds only catalogue data, which
// the seed can supply again; one inventory or character row is enough to protect it.
TEST(PatchApply, RenameNeverReplacesPlayerData) {
  struct Case {
    const char* target_sql;  // content of an existing sc_data_4.9.6.db
    bool replaced;
  } cases[] = {
      {"CREATE TABLE inventory (geid TEXT, ClassName TEXT); INSERT INTO inventory VALUES ('9', 'Mine')", false},
      {"CREATE TABLE character (geid TEXT); INSERT INTO character VALUES ('9')", false},
      {"CREATE TABLE master_items (ClassName TEXT); INSERT INTO master_items VALUES ('A')", true},
  };
  for (const auto& k : cases) {
    PatchFixture f;
    auto target = f.user_dir() / "sc_data_4.9.6.db";
    // The temporary connection closes at the end of this statement, so no open handle from the
    // test stands in the way of replacing the file.
    db::Connection::open(target).exec(k.target_sql);
    auto db = f.make_user_db();  // the one every component uses
    f.use(db);
    f.write_payload(R"({"version": "4.9.6", "patch_name": "p"})");
    log::Capture cap;
    ASSERT_TRUE(apply_bundled_payload());  // the rename is non-critical
    if (k.replaced) {
      EXPECT_TRUE(cap.contains("[PATCH] Renamed database: sc_data_4.9.5.db → sc_data_4.9.6.db")) << k.target_sql;
      EXPECT_EQ(db::user_db_path(), target);
    } else {
      EXPECT_TRUE(cap.contains(
          "[PATCH] Database rename error (non-critical — app still works, filename just stays stale): "
          "sc_data_4.9.5.db -> sc_data_4.9.6.db: the target file holds player data"))
          << k.target_sql;
      // When the rename is refused, the path must stay on the old file; otherwise every later open
      // would go to the other database.
      EXPECT_EQ(db::user_db_path(), f.user_dir() / "sc_data_4.9.5.db");
      EXPECT_TRUE(cap.contains("[PATCH] WARNING: stale DB with player data not auto-removed: sc_data_4.9.6.db"));
      auto c = db::Connection::open_readonly(target);
      // The target has no version table, so the payload was not written into it by mistake.
      EXPECT_EQ(PatchFixture::count(c, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'version'"), 0);
    }
    // Holds in both outcomes: the payload's changes are in whichever file the program goes on
    // using.
    EXPECT_EQ(version_row(db::user_db_path()), "p|4.9.6");
  }
}

// Each leftover file stands for one decision. An empty file and a copy of the seed are deleted, a
// single storage or character row saves the file, and a file that cannot be read is kept because
// nobody can tell what is in it.
TEST(PatchApply, StaleCleanupKeepsAnyPlayerData) {
  PatchFixture f;
  f.make_seed();
  f.use(f.make_user_db());
  write_text(f.user_dir() / "sc_data_4.1.db", "");
  fs::copy_file(f.db_dir() / "sc_data_4.9.6.db", f.user_dir() / "sc_data_4.2.db");  // a seed copy
  db::Connection::open(f.user_dir() / "sc_data_4.3.db")
      .exec("CREATE TABLE storage (geid TEXT, StorageID TEXT); INSERT INTO storage VALUES ('1', '7')");
  db::Connection::open(f.user_dir() / "sc_data_4.4.db")
      .exec("CREATE TABLE character (geid TEXT); INSERT INTO character VALUES ('1')");
  // Large enough not to count as empty but without SQLite's header, so the cleanup gets an error
  // when it tries to look inside.
  write_text(f.user_dir() / "sc_data_4.5.db", std::string(4096, 'x'));  // not a database
  f.write_payload(kPayload);
  log::Capture cap;
  ASSERT_TRUE(apply_bundled_payload());
  EXPECT_TRUE(cap.contains("[PATCH] Removed empty DB: sc_data_4.1.db"));
  EXPECT_TRUE(cap.contains("[PATCH] Removed stale/seed DB: sc_data_4.2.db"));
  EXPECT_TRUE(cap.contains("[PATCH] WARNING: stale DB with player data not auto-removed: sc_data_4.3.db"));
  EXPECT_TRUE(cap.contains("[PATCH] WARNING: stale DB with player data not auto-removed: sc_data_4.4.db"));
  EXPECT_TRUE(cap.any_contains("[PATCH] Stale DB cleanup skipped (sc_data_4.5.db): "));
  EXPECT_FALSE(fs::exists(f.user_dir() / "sc_data_4.1.db"));
  EXPECT_FALSE(fs::exists(f.user_dir() / "sc_data_4.2.db"));
  EXPECT_TRUE(fs::exists(f.user_dir() / "sc_data_4.3.db"));
  EXPECT_TRUE(fs::exists(f.user_dir() / "sc_data_4.4.db"));
  EXPECT_TRUE(fs::exists(f.user_dir() / "sc_data_4.5.db"));
  // The database in use matches the same name pattern as the leftovers and has to be left out of
  // the cleanup.
  EXPECT_TRUE(fs::exists(f.user_dir() / "sc_data_4.9.6.db"));
}

// The name must be a plain global_ file name ending in .ini. A folder part, another extension or
// undecodable data is refused with a log line, and the rest of the payload still applies.
TEST(PatchApply, LocalizationFile) {
  struct Case {
    const char* ini_name;
    const char* ini_data;
    bool written;
  } cases[] = {
      {"global_4.9.6.ini", "RnJvbnRlbmRfUFVfVmVyc2lvbj00LjkNCg==", true},
      {"../global_4.9.6.ini", "aGk=", false},
      {"sub/global_4.9.6.ini", "aGk=", false},
      {"global_4.9.6.txt", "aGk=", false},
      {"global_4.9.6.ini", "not base64!", false},
  };
  for (const auto& k : cases) {
    PatchFixture f;
    f.use(f.make_user_db());
    write_text(f.user_dir() / "global_4.9.5.ini", "old");
    // The name and data are pasted into the JSON without escaping, so a new case must not contain
    // quotes or backslashes.
    f.write_payload(std::string(R"({"version": "4.9.6", "patch_name": "p", "ini_name": ")") + k.ini_name +
                    R"(", "ini_data": ")" + k.ini_data + "\"}");
    log::Capture cap;
    ASSERT_TRUE(apply_bundled_payload());
    if (k.written) {
      // The decoded bytes are written unchanged, including the carriage return; text-mode writing
      // could alter the line ending.
      EXPECT_EQ(read_text(f.user_dir() / "global_4.9.6.ini"), "Frontend_PU_Version=4.9\r\n");
      EXPECT_FALSE(fs::exists(f.user_dir() / "global_4.9.5.ini"));
      EXPECT_TRUE(cap.contains("[PATCH] Wrote global_4.9.6.ini → user data dir"));
      EXPECT_TRUE(cap.contains("[PATCH] Removed old: global_4.9.5.ini"));
    } else {
      EXPECT_TRUE(cap.any_contains(std::string("[PATCH] ") + k.ini_name + " write error: ")) << k.ini_name;
      // The previous file is removed only when the new one has been written. A refused payload
      // file therefore leaves the player with the old localization instead of none.
      EXPECT_EQ(read_text(f.user_dir() / "global_4.9.5.ini"), "old") << k.ini_name;
      // Looks where the "../" and "sub/" names would have led, to show that nothing was written
      // and no folder made there.
      EXPECT_FALSE(fs::exists(f.user_dir().parent_path() / "global_4.9.6.ini"));
      EXPECT_FALSE(fs::exists(f.user_dir() / "sub"));
    }
  }
}

TEST(PatchApply, NoPayloadOrNoDatabase) {
  PatchFixture f;
  log::Capture cap;
  EXPECT_FALSE(apply_bundled_payload());
  EXPECT_TRUE(cap.contains("[PATCH] No hoardex_patch_*.json found in DATABASE_DIR — nothing to apply."));
  f.write_payload(kPayload);
  // Points at a file that was never created. SQLite creates a missing database when it opens one
  // for writing, so the existence check has to come before any open, as the last line confirms.
  f.use(f.user_dir() / "sc_data.db");
  EXPECT_FALSE(apply_bundled_payload());
  EXPECT_TRUE(cap.any_contains("[PATCH] User DB not found at "));
  EXPECT_FALSE(fs::exists(f.user_dir() / "sc_data.db"));
}

// The release's seed is built at its payload's version: a new install (a
// copy of it) applies nothing, yet gets the release's localization file; a
// database of a later release gets no older file.
TEST(PatchApply, SeedBuiltAtThePayloadVersion) {
  PatchFixture f;
  auto seed = f.make_seed();
  // Combines parts that the seed treats differently: the schema, the location id and the version
  // are applied, while the refresh is left out, as the seed is itself its source. The item record
  // is ignored because refresh_master_items is set. SEED_PLACE again matches seed_place without
  // regard to case.
  f.write_payload(R"({"version": "4.9.6", "patch_name": "4.9 - Test Patch", "refresh_master_items": true,
    "items": [{"ClassName": "IGNORED_Beside_Refresh"}],
    "schema": {"add_columns": [{"table": "storage", "column": "Colour"}]},
    "location_ids": {"SEED_PLACE": 42}, "ini_name": "global_4.9.6.ini", "ini_data": "aGk="})");
  log::Capture cap;
  bring_seed_to_payload(seed, f.db_dir() / "hoardex_patch_4.9.6.json");
  EXPECT_EQ(version_row(seed), "4.9 - Test Patch|4.9.6");
  {
    auto c = db::Connection::open_readonly(seed);
    EXPECT_EQ(PatchFixture::count(c, "SELECT COUNT(*) FROM location WHERE location_key = 'seed_place' AND inventory_id = '42'"), 1);
    EXPECT_EQ(PatchFixture::count(c, "SELECT COUNT(*) FROM pragma_table_info('storage') WHERE name = 'Colour'"), 1);
    EXPECT_EQ(PatchFixture::count(c, "SELECT COUNT(*) FROM master_items"), 3);  // its own catalogue, untouched
  }
  EXPECT_FALSE(cap.any_contains("refresh_master_items"));

  settings::_migrate_legacy_settings();  // a newcomer: the seed is copied in
  auto db = settings::find_db();
  ASSERT_EQ(db.filename(), "sc_data_4.9.6.db");
  f.use(db);
  // Taken before the run, so the later comparison proves that a skipped payload does not write to
  // the database at all.
  std::string before = read_text(db);
  cap.clear();
  EXPECT_FALSE(apply_bundled_payload());
  EXPECT_TRUE(cap.contains("[PATCH] Payload 4.9.6 already applied to this DB (payload_version: 4.9.6) — skipping."));
  EXPECT_EQ(read_text(db), before);
  // The localization file is written although the payload was skipped, because the database stands
  // at exactly the payload's version.
  EXPECT_EQ(read_text(f.user_dir() / "global_4.9.6.ini"), "hi");
  // Two functions share this name. The one in settings reads the stored key; the unqualified one
  // comes from the patch namespace and prefers the database's version row, falling back to the key
  // when there is no row.
  EXPECT_EQ(settings::get_applied_version(), "");  // no payload was applied on this machine
  EXPECT_EQ(get_applied_version(), "4.9.6");        // yet the database is at the release's

  // A later release's database keeps its own file.
  fs::remove(f.user_dir() / "global_4.9.6.ini");
  write_text(f.user_dir() / "global_4.9.7.ini", "newer");
  // Raising the recorded version makes the bundled payload the older one, so its localization file
  // must not be brought back next to the newer one.
  db::Connection::open(db).exec("UPDATE version SET payload_version = '4.9.7'");
  EXPECT_FALSE(apply_bundled_payload());
  EXPECT_FALSE(fs::exists(f.user_dir() / "global_4.9.6.ini"));
  EXPECT_EQ(read_text(f.user_dir() / "global_4.9.7.ini"), "newer");
  EXPECT_EQ(get_applied_version(), "4.9.7");
  // A database without a version row answers the settings key.
  db::Connection::open(db).exec("DELETE FROM version");
  EXPECT_EQ(get_applied_version(), "");
  settings::write_settings("settings", {{"payload_applied_version", "4.9.1"}});
  EXPECT_EQ(get_applied_version(), "4.9.1");
}

// Building a seed is stricter than patching a player's database, which goes through without a
// patch name. A seed without its version row would make every new install look like version "0",
// so the call throws.
TEST(PatchApply, SeedNeedsAPatchName) {
  PatchFixture f;
  auto seed = f.make_seed();
  f.write_payload(R"({"version": "4.9.6", "refresh_master_items": true})");
  EXPECT_THROW(bring_seed_to_payload(seed, f.db_dir() / "hoardex_patch_4.9.6.json"), std::runtime_error);
  // An empty answer means that the version table exists but has no row: the refusal left no record
  // of 4.9.6.
  EXPECT_EQ(version_row(seed), "");
}
