/*
 * Runs the startup check end to end (schema repair, then the patch payload, then the collection
 * seed) and judges it by its log lines, its callback and the resulting database. A run is started
 * by run_startup_check and waited for with wait_for_startup_check before anything is asserted. The
 * last test covers moving the user database, whose path is state shared by the whole process.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "core/log/log.h"
#include "core/patch/patch.h"
#include "fixture.h"

using namespace hoardex;
using hoardex::testing::PatchFixture;
using hoardex::testing::write_text;
namespace fs = std::filesystem;

TEST(PatchStartup, FirstStartAppliesSecondSkips) {
  PatchFixture f;
  f.make_seed();
  // With these tables emptied in the seed, the contracts counted at the end come from the seeding
  // step and not from the copied file.
  db::Connection::open(f.db_dir() / "sc_data_4.9.6.db").exec("DELETE FROM collection_contract; DELETE FROM collection_item");
  write_text(f.db_dir() / "collector_reward.json",
             R"({"contracts": [{"debugName": "c1", "title": "One", "rewards": [{"ClassName": "X", "DisplayName": "Ex"}]}]})");
  f.write_payload(R"({"version": "4.9.6", "patch_name": "4.9.6 - Test", "refresh_master_items": true})");
  settings::_migrate_legacy_settings();  // a newcomer: the seed is copied in
  auto db = settings::find_db();
  ASSERT_EQ(db.filename(), "sc_data_4.9.6.db");
  // Makes one gap in the copied database for the schema step to find and report.
  db::Connection::open(db).exec("DROP TABLE rsi_discovery_reward");
  f.use(db);

  std::atomic<int> calls{0};
  log::Capture cap;
  patch::run_startup_check([&] { ++calls; });
  patch::wait_for_startup_check();
  EXPECT_EQ(calls.load(), 1);
  EXPECT_TRUE(cap.contains("[SCHEMA] Created missing tables: rsi_discovery_reward"));
  EXPECT_TRUE(cap.contains("[PATCH] Payload 4.9.6 applied successfully."));
  EXPECT_TRUE(cap.contains("[COLLECTION SEED] Seeded 1 Wikelo contracts + Executive Hangar."));
  auto lines = cap.lines();
  // A line that was not logged gets the index lines.size(), so a missing later line would still
  // pass EXPECT_LT; the contains checks above rule that out.
  auto at = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
  EXPECT_LT(at("[SCHEMA] Created missing tables: rsi_discovery_reward"), at("[PATCH] Payload 4.9.6 applied successfully."));
  EXPECT_LT(at("[PATCH] Payload 4.9.6 applied successfully."),
            at("[COLLECTION SEED] Seeded 1 Wikelo contracts + Executive Hangar."));

  // Without this the first run's seeding line would still be captured and fail the check below
  // that nothing was seeded again.
  cap.clear();
  patch::run_startup_check([&] { ++calls; });
  patch::wait_for_startup_check();
  EXPECT_EQ(calls.load(), 1);
  EXPECT_TRUE(cap.contains("[SCHEMA] Schema check passed — no gaps found."));
  EXPECT_TRUE(cap.contains("[PATCH] Payload 4.9.6 already applied to this DB (payload_version: 4.9.6) — skipping."));
  EXPECT_FALSE(cap.any_contains("[COLLECTION SEED] Seeded"));
  auto c = db::open_user_db();
  // One row is c1 from the JSON, the other the Executive Hangar entry; a second seeding would show
  // up here as well.
  EXPECT_EQ(PatchFixture::count(c, "SELECT COUNT(*) FROM collection_contract"), 2);
  EXPECT_EQ(c.query_one("SELECT display_name FROM collection_item WHERE class_name = 'X'")->text("display_name"), "Ex");
}

TEST(PatchStartup, EveryStepRunsAfterAFailure) {
  PatchFixture f;
  auto db = f.make_user_db();
  db::Connection::open(db).exec("DELETE FROM collection_contract");
  f.use(db);
  // Invalid JSON stops the patch step, so the callback stays uncalled, yet the collection step
  // after it must still log its own result.
  f.write_payload("{ broken");
  bool called = false;
  log::Capture cap;
  patch::run_startup_check([&] { called = true; });
  patch::wait_for_startup_check();
  EXPECT_FALSE(called);
  EXPECT_TRUE(cap.any_contains("[PATCH] Could not read payload hoardex_patch_4.9.6.json: "));
  EXPECT_TRUE(cap.contains("[COLLECTION SEED] collector_reward.json not found — skipping."));
  EXPECT_TRUE(fs::exists(db));
}

TEST(UserDbSwitch, WaitsForOpenConnections) {
  hoardex::testing::TempDir d;
  auto a = d.path() / "a.db", b = d.path() / "b.db";
  db::Connection::open(a).exec("CREATE TABLE t (x)");
  db::set_user_db_path(a);
  {
    auto held = db::open_user_db();
    // While an earlier connection is open the file is not moved.
    EXPECT_THROW(db::switch_user_db(b, [&] { fs::rename(a, b); }), db::Error);
    EXPECT_TRUE(fs::exists(a));
  }
  // The earlier connection closed with its scope, so the same switch now runs the rename and the
  // path follows the file to b.
  db::switch_user_db(b, [&] { fs::rename(a, b); });
  EXPECT_EQ(db::user_db_path(), b);
  // The path outlives this test and would otherwise keep pointing into its temporary folder.
  db::set_user_db_path({});
}
