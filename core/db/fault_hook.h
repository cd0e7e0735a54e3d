#pragma once
// Where tests make a chosen statement fail. The program never sets a hook:
// each prepare and each step then costs one atomic load. A test's hook sees
// every statement's text and answers an SQLite result code to fail it with
// (SQLITE_OK lets it run); the failure is thrown as the Error SQLite's own
// would be. `db` is the statement's connection, for a hook that also ends
// the transaction as SQLite does after a full disk or an I/O error.
#include <string_view>

struct sqlite3;

namespace hoardex::db {

class FaultHook {
 public:
  enum class Stage { Prepare, Step };  // Step: each sqlite3_step, and each exec() as a whole
  virtual ~FaultHook() = default;
  virtual int fault(Stage stage, std::string_view sql, sqlite3* db) = 0;
};

// Null removes it. The hook must outlive every statement that runs meanwhile.
void set_fault_hook(FaultHook* hook);

}  // namespace hoardex::db
