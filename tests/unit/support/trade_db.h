/*
 * Points the program's user database at a file inside a sandbox folder, builds the schema there
 * and sets the ledger's location context, so a test starts from a known state. The seeding helpers
 * and the counter each open their own connection through that one process-wide path, so a second
 * fixture alive at the same time would redirect them.
 */
#pragma once
// A sandboxed user database with the full schema and a tiny catalogue of
// made-up items, for tests that book rows through the ledger.
#include <string>

#include "core/bridge/refresh.h"
#include "core/db/schema.h"
#include "core/db/user_db.h"
#include "core/ledger/location_context.h"
#include "sandbox.h"

namespace hoardex::testing {

class TradeDb {
 public:
  TradeDb() {
    std::filesystem::create_directories(box_.paths().user_data_dir);
    db::set_user_db_path(box_.paths().user_data_dir / "sc_data_test.db");
    auto c = db::open_user_db();
    db::_ensure_schema(c);
    ledger::set_location_context("0", "Unknown");
  }
  // The body runs before box_ is destroyed, so the timers are cancelled while the sandbox still
  // exists.
  ~TradeDb() { bridge::cancel_refresh_timers(); }

  Sandbox& sandbox() { return box_; }
  db::Connection open() { return db::open_user_db(); }

  void item(const std::string& cls, const std::string& display, const std::string& category,
            const std::string& guid = "", int size = 1) {
    open().run("INSERT INTO master_items (ClassName, DisplayName, UI_Category, GUID, Size, Class, Grade, Type, SubType) "
               "VALUES (?, ?, ?, ?, ?, 'Military', 'A', 'Cooler', 'Default')",
               {cls, display, category, guid, size});
  }
  void character(const std::string& geid, const std::string& nick, const std::string& home = "") {
    open().run("INSERT INTO character (geid, nickname, home) VALUES (?, ?, ?)", {geid, nick, home});
  }
  void location(const std::string& key, const std::string& name, const std::string& inv_id) {
    // An empty inv_id is bound as NULL, not as an empty string.
    open().run("INSERT INTO location (location_key, location_name, inventory_id) VALUES (?, ?, ?)",
               {key, name, inv_id.empty() ? db::Value() : db::Value(inv_id)});
  }
  // Gives -1 when the query yields no row, so that cannot pass for a count of 0.
  int64_t count(const std::string& sql, const db::Params& p = {}) {
    auto r = open().query_one(sql, p);
    return r ? r->at(0).integer(-1) : -1;
  }

 private:
  Sandbox box_;
};

}  // namespace hoardex::testing
