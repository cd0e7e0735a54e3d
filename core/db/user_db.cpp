#include "core/db/user_db.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>

namespace hoardex::db {
namespace {
std::shared_mutex g_mu;
std::filesystem::path g_path;

// Connections to the user database that are still open: the rename waits
// for them, so no one writes through the old name while the file moves.
std::mutex g_open_mu;
std::condition_variable g_open_cv;
int g_open = 0;
constexpr auto kSwitchWait = std::chrono::seconds(2);
}  // namespace

std::filesystem::path user_db_path() {
  std::shared_lock lock(g_mu);
  return g_path;
}

void set_user_db_path(const std::filesystem::path& path) {
  std::unique_lock lock(g_mu);
  g_path = path;
}

// A plain pointer: a thread_local with a destructor crashes MinGW threads at exit.
thread_local ConnectionReuse* t_reuse = nullptr;

ConnectionReuse::ConnectionReuse() : outer_(t_reuse) { t_reuse = this; }
ConnectionReuse::~ConnectionReuse() { t_reuse = outer_; }
ConnectionReuse* ConnectionReuse::current() { return t_reuse; }

namespace {
// Write-ahead log with NORMAL sync: a commit costs one append, no sync, and
// page reads go on while the listener writes. A killed program loses
// nothing committed; a power cut can lose the last commits since the last
// checkpoint, never the file's consistency (the listener's mark is committed
// with its bookings, so what is lost is caught up again from the log).
void prepare_user_connection(Connection& c) {
  c.set_busy_timeout(0);  // tried once: a database another program holds keeps its mode for now
  try {
    c.exec("PRAGMA journal_mode=WAL");
  } catch (const std::exception&) {
  }
  c.set_busy_timeout(5000);
  try {
    c.exec("PRAGMA synchronous=NORMAL");
  } catch (const std::exception&) {
  }
}

Connection open_counted() {
  Connection c = Connection::open(g_path);
  prepare_user_connection(c);
  {
    std::lock_guard count(g_open_mu);
    ++g_open;
  }
  c.hold(std::shared_ptr<void>(nullptr, [](void*) {
    std::lock_guard count(g_open_mu);
    --g_open;
    g_open_cv.notify_all();
  }));
  return c;
}
}  // namespace

Connection open_user_db() {
  if (ConnectionReuse* r = t_reuse) {
    // A group of writes open on the shared connection keeps it: another
    // connection would wait for that group's own write lock.
    if (r->pinned_ && r->conn_) return Connection::borrow(*r->conn_, r->conn_);
    {
      std::shared_lock lock(g_mu, std::try_to_lock);
      if (lock.owns_lock()) {
        if (g_path.empty()) throw Error("user database path is not set");
        if (r->conn_ && r->path_ != g_path) r->conn_.reset();
        if (!r->conn_) {
          r->conn_ = std::make_shared<Connection>(open_counted());
          r->conn_->enable_statement_cache();
          r->path_ = g_path;
        }
        return Connection::borrow(*r->conn_, r->conn_);
      }
    }
    // A switch is waiting: let it have the file (handles lent out keep the
    // connection until they close), then share a connection to the new one.
    r->conn_.reset();
    std::shared_lock lock(g_mu);
    if (g_path.empty()) throw Error("user database path is not set");
    r->conn_ = std::make_shared<Connection>(open_counted());
    r->conn_->enable_statement_cache();
    r->path_ = g_path;
    return Connection::borrow(*r->conn_, r->conn_);
  }
  std::shared_lock lock(g_mu);
  if (g_path.empty()) throw Error("user database path is not set");
  return open_counted();
}

void switch_user_db(const std::filesystem::path& new_path, const std::function<void()>& move) {
  std::unique_lock lock(g_mu);
  {
    std::unique_lock count(g_open_mu);
    if (!g_open_cv.wait_for(count, kSwitchWait, [] { return g_open == 0; }))
      throw Error("the user database is in use by another operation");
  }
  // The file moves alone: its write-ahead log is folded in and removed first
  // (the next open turns the mode on again).
  if (!g_path.empty() && std::filesystem::exists(g_path)) {
    Connection c = Connection::open(g_path, false);
    c.set_busy_timeout(0);
    auto mode = c.query_one("PRAGMA journal_mode=DELETE");
    if (!mode || mode->at(0).text() != "delete")
      throw Error("the user database is in use by another connection (its log cannot be folded in)");
  }
  move();
  g_path = new_path;
}

}  // namespace hoardex::db
