/*
 * Gives a test its own SQLite ledger file and points the program's user database path at it, so
 * code under test opens the same file as the helpers. Each helper opens a connection of its own
 * for one statement, so tests see what is stored in the file, not the state of a shared
 * connection. The path is a process-wide setting, so only one LedgerDb should live at a time.
 */
#pragma once
// A temp user database with the full schema and a few made-up catalogue and
// location rows, wired in as the user database for the test's lifetime.
#include <algorithm>
#include <string>
#include <vector>

#include "core/db/connection.h"
#include "core/db/schema.h"
#include "core/db/user_db.h"
#include "sandbox.h"

namespace hoardex::testing {

class LedgerDb {
 public:
  LedgerDb() {
    path_ = dir_.path() / "sc_data_test.db";
    auto c = db::Connection::open(path_);
    // The tables are made before the path is published, so code that opens the user database finds
    // a full schema.
    db::_ensure_schema(c);
    db::set_user_db_path(path_);
  }
  // Runs before the members are destroyed, so the setting is cleared before the folder it points
  // into is deleted.
  ~LedgerDb() { db::set_user_db_path({}); }

  db::Connection open() { return db::Connection::open(path_); }
  const std::filesystem::path& path() const { return path_; }

  // An empty display name is stored as NULL, while empty type, tags and subtype stay empty
  // strings. Size, Class and Grade are the same for every row.
  void item(const std::string& cls, const db::Value& category, const std::string& display = "",
            const std::string& type = "", const std::string& tags = "", const std::string& subtype = "") {
    open().run(
        "INSERT INTO master_items (ClassName, DisplayName, UI_Category, Size, Class, Grade, Type, SubType, "
        "TagDatabase) VALUES (?, ?, ?, 2, 'Military', 'A', ?, ?, ?)",
        {cls, display.empty() ? db::Value() : db::Value(display), category, type, subtype, tags});
  }
  void location(const std::string& key, const std::string& name, const std::string& inventory_id) {
    open().run("INSERT INTO location (location_key, location_name, inventory_id) VALUES (?, ?, ?)",
               {key, name, inventory_id});
  }
  void exec(const std::string& sql, const db::Params& p = {}) { open().run(sql, p); }

  // Rows of a ledger table for a geid as "Class@LocationID|LocationName|Count|StorageID|Hangar", sorted.
  std::vector<std::string> rows(const std::string& table, const std::string& geid = "G1") {
    std::vector<std::string> out;
    for (const auto& r : open().query("SELECT * FROM " + table + " WHERE geid = ?", {geid}))
      out.push_back(r.text("ClassName") + "@" + r.text("LocationID", "null") + "|" +
                    r.text("LocationName", "null") + "|" + r.text("Count") + "|" + r.text("StorageID", "null") +
                    "|" + r.text("Hangar"));
    // The SELECT sets no order, so sorting keeps comparisons stable.
    std::sort(out.begin(), out.end());
    return out;
  }
  // Needs SQL that yields a row with an integer first, as COUNT(*) does even on an empty table.
  int64_t count(const std::string& sql, const db::Params& p = {}) {
    return open().query_one(sql, p)->at(0).integer();
  }

 private:
  TempDir dir_;
  std::filesystem::path path_;
};

}  // namespace hoardex::testing
