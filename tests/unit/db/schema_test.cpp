/*
 * Runs the schema code against real SQLite files in a temporary folder: filling in missing tables,
 * columns and indexes, recording migrations, dropping columns copied from the catalogue, and
 * telling user data from catalogue rows. Tests that need an incomplete layout write it by hand in
 * an inner block, so that connection is closed before the schema code meets the file. The results
 * are then read from two sides, the captured log lines and the rows left in the database.
 */
#include <gtest/gtest.h>

#include "core/db/connection.h"
#include "core/db/schema.h"
#include "core/log/log.h"
#include "unit/support/sandbox.h"

using namespace hoardex;
using namespace hoardex::db;
using hoardex::testing::TempDir;

namespace {
// Members are initialised in the order they are declared, so dir has to stand before path, which
// is built from it. Repeated open() calls reach the same file, which is how a test sees what an
// earlier connection left behind.
struct Fixture {
  TempDir dir;
  std::filesystem::path path = dir.path() / "sc_data_4.0.db";
  Connection open() { return Connection::open(path); }
};
}  // namespace

TEST(Schema, HasTheTwentyFourTables) {
  EXPECT_EQ(schema_tables().size(), 24u);
  for (auto& t : schema_tables()) EXPECT_FALSE(t.columns.empty()) << t.name;
}

TEST(Schema, GuardianFillsGapsAndKeepsData) {
  Fixture f;
  {
    auto c = f.open();
    // Three tables are held back: rsi_discovery_reward stays missing, while storage and ship are
    // made by hand below without BoxName and LoadoutSeeded, so both kinds of gap occur in one
    // file.
    for (auto& t : schema_tables())
      if (t.name != "rsi_discovery_reward" && t.name != "storage" && t.name != "ship") c.exec(create_table_sql(t));
    c.exec("CREATE TABLE storage (geid TEXT, ClassName TEXT, DisplayName TEXT, StorageID TEXT, LocationName TEXT, extra TEXT, PRIMARY KEY (geid, StorageID))");
    c.exec("INSERT INTO storage VALUES ('1', 'box', 'Box', '77', 'Area18', 'kept')");
    c.exec("CREATE TABLE ship (geid TEXT, ClassName TEXT, ShipName TEXT, erkul TEXT, spviewer TEXT, Hangar TEXT, PRIMARY KEY (ShipName))");
    c.exec("INSERT INTO ship (geid, ClassName, ShipName) VALUES ('1', 'AEGS_Gladius', 'Blade'), ('1', 'AEGS_Gladius', 'Other')");
    c.exec("INSERT INTO ship_loadout VALUES ('Blade', 'hp1', 'x')");
  }
  log::Capture cap;
  {
    auto c = f.open();
    _ensure_schema(c);
  }
  EXPECT_TRUE(cap.contains("[SCHEMA] Created missing tables: rsi_discovery_reward"));
  EXPECT_TRUE(cap.contains("[SCHEMA] Added missing columns: storage.BoxName, ship.LoadoutSeeded"));
  auto c = f.open();
  auto box = c.query_one("SELECT * FROM storage");
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text("extra"), "kept");
  EXPECT_TRUE(box->is_null("BoxName"));
  auto ships = c.query("SELECT ShipName, LoadoutSeeded FROM ship ORDER BY ShipName");
  ASSERT_EQ(ships.size(), 2u);
  EXPECT_EQ(ships[0].integer("LoadoutSeeded"), 1);  // Blade has a saved loadout
  // The -1 fallback would show up if the column were null, so this proves that a 0 was stored.
  EXPECT_EQ(ships[1].integer("LoadoutSeeded", -1), 0);
  // The catalogue's lookup indexes: without them every blueprint or commodity
  // line reads the whole catalogue.
  for (const char* index : {"idx_mi_cn_lower", "idx_mi_display", "idx_mi_guid", "idx_mi_category"})
    EXPECT_TRUE(c.query_one("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?", {index})) << index;

  // The next check compares the complete list of lines, so the lines of the first pass have to go
  // first.
  cap.clear();
  _ensure_schema(c);
  EXPECT_EQ(cap.lines(), std::vector<std::string>{"[SCHEMA] Schema check passed — no gaps found."});
}

TEST(Schema, NullKeysNeverConflict) {
  Fixture f;
  auto c = f.open();
  _ensure_schema(c);
  // SQLite treats NULLs in a unique key as different from each other, so the second, identical row
  // is stored beside the first instead of being refused.
  for (int i = 0; i < 2; ++i)
    c.run("INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count) VALUES ('1', 'x', NULL, 'Area18', 1)");
  EXPECT_EQ(c.query_one("SELECT COUNT(*) AS n FROM inventory")->integer("n"), 2);
  c.run("INSERT INTO craft_queue (geid) VALUES ('1')");
  auto q = c.query_one("SELECT id, completed, cancelled FROM craft_queue");
  EXPECT_EQ(q->integer("id"), 1);
  EXPECT_EQ(q->integer("completed", -1), 0);
}

TEST(Schema, MigrationMarkers) {
  Fixture f;
  auto c = f.open();
  log::Capture cap;
  EXPECT_TRUE(_migration_applied(c, "m1"));  // no table: assume applied rather than run twice
  EXPECT_TRUE(cap.any_contains("[PATCH] _migration_applied('m1') check failed, assuming applied: "));
  _ensure_schema(c);
  EXPECT_FALSE(_migration_applied(c, "m1"));
  _mark_migration_applied(c, "m1");
  // Marking the same name again must neither throw nor add a row; the count of 1 below depends on
  // it.
  _mark_migration_applied(c, "m1");
  EXPECT_TRUE(_migration_applied(c, "m1"));
  auto row = c.query_one("SELECT COUNT(*) AS n, MAX(applied_at) AS at FROM schema_migrations");
  EXPECT_EQ(row->integer("n"), 1);
  EXPECT_EQ(row->text("at").size(), 19u);  // YYYY-MM-DD HH:MM:SS
}

TEST(Schema, RemovesCopiedCatalogueColumnsOnly) {
  Fixture f;
  {
    auto c = f.open();
    c.exec("CREATE TABLE inventory (geid TEXT, ClassName TEXT, DisplayName TEXT, LocationID TEXT, Count INTEGER)");
    c.exec("INSERT INTO inventory VALUES ('1', 'x', 'Shown', 'L', 3)");
    c.exec("CREATE TABLE ship (geid TEXT, ShipName TEXT, VehicleClass TEXT)");
  }
  log::Capture cap;
  _migrate_remove_denorm_columns(f.path);
  EXPECT_TRUE(cap.contains("[MIGRATE] Dropped inventory.DisplayName"));
  EXPECT_TRUE(cap.contains("[MIGRATE] Dropped ship.VehicleClass"));
  // Exactly two lines: one for each copied column these small tables really have, and none for
  // columns or tables that are absent.
  EXPECT_EQ(cap.lines().size(), 2u);
  auto c = f.open();
  auto row = c.query_one("SELECT * FROM inventory");
  EXPECT_FALSE(row->has("DisplayName"));
  EXPECT_EQ(row->integer("Count"), 3);
  EXPECT_EQ(row->text("LocationID"), "L");
}

TEST(Schema, UserDataDetection) {
  Fixture f;
  auto c = f.open();
  _ensure_schema(c);
  // A catalogue row does not count as user data, while a single saved loadout row does.
  c.run("INSERT INTO master_items (ClassName) VALUES ('x')");
  EXPECT_FALSE(holds_user_data(c));
  c.run("INSERT INTO ship_loadout VALUES ('s', 'h', 'c')");
  EXPECT_TRUE(holds_user_data(c));
}

TEST(Schema, GuardianOnAFileThatIsNotADatabaseNeverReportsSuccess) {
  TempDir d;
  hoardex::testing::write_text(d.path() / "junk.db", std::string(4096, 'x'));
  log::Capture cap;
  // Opening succeeds even on junk, because SQLite does not read the file header until a statement
  // needs it. The failure therefore surfaces inside _ensure_schema, which logs it and returns.
  auto c = Connection::open(d.path() / "junk.db");
  _ensure_schema(c);
  EXPECT_TRUE(cap.any_contains("[SCHEMA] CREATE TABLE character error: "));
  EXPECT_FALSE(cap.any_contains("no gaps found"));
}
