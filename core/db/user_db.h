#pragma once
// The one holder of the user database path. Every component opens the user
// database through open_user_db(); the patch payload's rename switches the
// path for all of them at once (switch_user_db) so nobody opens the old file.
#include <filesystem>
#include <functional>
#include <memory>

#include "core/db/connection.h"

namespace hoardex::db {

std::filesystem::path user_db_path();
void set_user_db_path(const std::filesystem::path& path);

// Opens the current user database. Opening and switching exclude each other.
Connection open_user_db();

// While one is alive on a thread, open_user_db() on that thread hands out
// one shared connection, opened at the first call: the tail loop keeps one
// per read, so the lines of a read do not each open the database and parse
// its schema again. Nested opens in that time share the connection (they
// see each other's uncommitted writes). A pending switch is never kept
// waiting for more than the operation in progress: the scope then lets its
// connection go and the next open waits for the switch like any other.
class ConnectionReuse {
 public:
  ConnectionReuse();
  ~ConnectionReuse();
  ConnectionReuse(const ConnectionReuse&) = delete;
  ConnectionReuse& operator=(const ConnectionReuse&) = delete;
  // While pinned (a transaction is open on it), the shared connection is
  // handed out even to a waiting switch's cost: the switch waits for it.
  void pin(bool on) { pinned_ = on; }
  // The innermost scope alive on this thread, or null.
  static ConnectionReuse* current();

 private:
  friend Connection open_user_db();
  std::shared_ptr<Connection> conn_;
  std::filesystem::path path_;
  ConnectionReuse* outer_;
  bool pinned_ = false;
};

// Runs `move` (which renames the file) while no one can open the database,
// then points every later open at `new_path`; the database's write-ahead log
// is folded into the file before it moves. It first waits (up to 2 s) for
// connections opened earlier to close, and throws Error when they do not.
// When `move` throws, the path stays as it was and the exception propagates.
void switch_user_db(const std::filesystem::path& new_path, const std::function<void()>& move);

}  // namespace hoardex::db
