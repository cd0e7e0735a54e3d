/*
 * Builds the on-disk state that a patch run starts from. Paths come from one sandbox; the make_
 * methods create and fill a database and hand back its path, and a test then passes the user
 * database's path to use() to make it the active one. The seed and user data overlap on purpose:
 * KLWE_Rifle is in both under different names, while GONE_Item and NEW_Item are each in one, so a
 * test can tell refreshed, removed and added rows apart.
 */
#pragma once
// A release folder with a seed database and a payload, and a per-user folder
// with one user database, for the patch tests.
#include <filesystem>
#include <string>

#include "core/db/connection.h"
#include "core/db/schema.h"
#include "core/db/user_db.h"
#include "core/settings/settings.h"
#include "../support/sandbox.h"

namespace hoardex::testing {

class PatchFixture {
 public:
  PatchFixture() { std::filesystem::create_directories(user_dir()); }
  // The active path is set through a free function and would outlive this object, so it is reset
  // here. The body runs before sb_ is destroyed.
  ~PatchFixture() { db::set_user_db_path({}); }

  std::filesystem::path db_dir() const { return sb_.paths().database_dir; }
  std::filesystem::path user_dir() const { return sb_.paths().user_data_dir; }

  // Static, so tests that have their own temporary folder can get a full set of empty tables
  // without a fixture.
  static db::Connection schema_db(const std::filesystem::path& p) {
    auto c = db::Connection::open(p);
    for (const auto& t : db::schema_tables()) c.exec(db::create_table_sql(t));
    return c;
  }

  // The release's seed: current catalogue, reference rows, no characters.
  std::filesystem::path make_seed(const std::string& version = "4.9.6") {
    auto p = db_dir() / ("sc_data_" + version + ".db");
    auto c = schema_db(p);
    c.exec(
        "INSERT INTO master_items (ClassName, DisplayName, UI_Category) VALUES"
        " ('KLWE_Rifle', 'Arclight Rifle', 'Weapon'), ('ORIG_Box', 'Crate', 'Container'),"
        " ('NEW_Item', 'Brand New', 'Gadget');"
        "INSERT INTO collection_contract VALUES ('seed_contract', 'Seed Contract', 'Wikelo', NULL, 5);"
        "INSERT INTO collection_item VALUES ('seed_contract', 'reward', 'NEW_Item', 1, NULL, NULL);"
        "INSERT INTO ship_hardpoint (owner_class_name, hardpoint_path) VALUES ('AEGS_Gladius', 'hp_nose');"
        "INSERT INTO location (location_key, location_name) VALUES ('seed_place', 'Seed Place');");
    return p;
  }

  // A player's database from an older release: characters, items, a saved
  // ship loadout, learned location ids and an outdated catalogue.
  std::filesystem::path make_user_db(const std::string& name = "sc_data_4.9.5.db") {
    auto p = user_dir() / name;
    auto c = schema_db(p);
    // Inventory LocationID 501 equals the inventory_id of test_station, which is what makes that
    // id a learned one. Keep the two in step.
    c.exec(
        "INSERT INTO character (geid, nickname) VALUES ('2001', 'Test_Pilot');"
        "INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count) VALUES"
        " ('2001', 'KLWE_Rifle', '501', 'Test Station', 2);"
        "INSERT INTO ship_loadout VALUES ('Blade', 'hp_nose', 'KLWE_Gun');"
        "INSERT INTO location (location_key, location_name, inventory_id) VALUES ('test_station', 'Test Station', '501');"
        "INSERT INTO master_items (ClassName, DisplayName) VALUES ('KLWE_Rifle', 'Old Name'), ('GONE_Item', 'Removed');"
        "INSERT INTO collection_contract VALUES ('old_contract', 'Old', 'Wikelo', NULL, NULL);");
    return p;
  }

  void write_payload(const std::string& json, const std::string& name = "hoardex_patch_4.9.6.json") {
    write_text(db_dir() / name, json);
  }

  void use(const std::filesystem::path& p) { db::set_user_db_path(p); }

  // The result is dereferenced unchecked, so the query must return a row with an integer first
  // column, as SELECT COUNT(*) does.
  static int64_t count(db::Connection& c, const std::string& sql) {
    return c.query_one(sql)->at(0).integer();
  }

 private:
  Sandbox sb_;
};

}  // namespace hoardex::testing
