#pragma once
// Makes chosen statements fail while it lives: each rule names text the
// statement holds ("COMMIT", "INSERT INTO inventory"), which match of it
// fails first, how many in a row, and with which SQLite code. A rule may
// also end the transaction first, as SQLite does after a full disk or an
// I/O error.
#include <sqlite3.h>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/fault_hook.h"

namespace hoardex::testing {

class DbFaults : public db::FaultHook {
 public:
  struct Rule {
    std::string sql;                // text the statement holds
    int nth = 1;                    // the first match that fails (1 = the first)
    int times = 1;                  // failures in a row from there (-1: every one)
    int code = SQLITE_IOERR;
    bool ends_transaction = false;  // roll the whole transaction back before failing
    Stage stage = Stage::Step;
  };

  DbFaults() { db::set_fault_hook(this); }
  explicit DbFaults(Rule r) : DbFaults() { add(std::move(r)); }
  ~DbFaults() override { db::set_fault_hook(nullptr); }
  DbFaults(const DbFaults&) = delete;
  DbFaults& operator=(const DbFaults&) = delete;

  DbFaults& add(Rule r) {
    std::lock_guard lock(mu_);
    rules_.push_back({std::move(r)});
    return *this;
  }
  // How many statements were failed so far.
  int fired() const {
    std::lock_guard lock(mu_);
    int n = 0;
    for (const auto& s : rules_) n += s.fired;
    return n;
  }

  int fault(Stage stage, std::string_view sql, sqlite3* db) override {
    std::lock_guard lock(mu_);
    for (auto& s : rules_) {
      if (s.rule.stage != stage || sql.find(s.rule.sql) == std::string_view::npos) continue;
      if (++s.seen < s.rule.nth || (s.rule.times >= 0 && s.fired >= s.rule.times)) continue;
      ++s.fired;
      if (s.rule.ends_transaction && db && !sqlite3_get_autocommit(db))
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      return s.rule.code;
    }
    return SQLITE_OK;
  }

 private:
  struct Slot {
    Rule rule;
    int seen = 0;
    int fired = 0;
  };
  mutable std::mutex mu_;
  std::vector<Slot> rules_;
};

}  // namespace hoardex::testing
