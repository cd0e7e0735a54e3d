/*
 * Wraps SQLite handles in owning objects that bind values, copy rows out and turn error codes into
 * Error. The run and query methods prepare a Statement, bind it and step it; its destructor hands
 * the sqlite3_stmt back to the connection's StatementCache, or finalizes it when there is none.
 * Transaction and Savepoint send their SQL through the same Connection and undo the work in their
 * destructors unless it was committed or released. Databases are opened with SQLITE_OPEN_NOMUTEX,
 * so two threads must not use one connection at the same time; quick_check's interrupt is the
 * exception SQLite allows.
 */
#include "core/db/connection.h"

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/db/fault_hook.h"
#include "core/log/log.h"
#include "core/util/files.h"

namespace hoardex::db {

std::string Value::text(std::string fallback) const {
  if (auto* s = std::get_if<std::string>(&v_)) return *s;
  if (auto* i = std::get_if<int64_t>(&v_)) return std::to_string(*i);
  if (auto* d = std::get_if<double>(&v_)) {
    nlohmann::json j = *d;
    return j.dump();
  }
  return fallback;
}

namespace {
// Text as a number the way SQLite reads one in arithmetic: the whole text,
// spaces around it allowed; anything else is not a number.
std::string_view trimmed(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}
// Accepts the whole text or nothing: " 1.5 " gives 1.5, while "1.5x" fails the end check and
// "1e999" overflows to infinity and fails the finite check.
std::optional<double> real_text(std::string_view s) {
  s = trimmed(s);
  if (s.empty()) return std::nullopt;
  std::string t(s);
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size() || !std::isfinite(v)) return std::nullopt;
  // strtod also reads hex, "inf" and "nan", which SQLite does not.
  for (char c : t)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
      return std::nullopt;
  return v;
}
// Whole numbers are parsed directly, because a detour through double would lose digits above 2^53.
// from_chars accepts no leading plus, so "+7" is read from the 7. "3.9" stops at the dot, falls
// through to real_text and truncates to 3.
std::optional<int64_t> integer_text(std::string_view s) {
  s = trimmed(s);
  int64_t v = 0;
  const char* first = s.data();
  if (!s.empty() && s.front() == '+') ++first;
  auto [end, ec] = std::from_chars(first, s.data() + s.size(), v);
  if (ec == std::errc() && end == s.data() + s.size() && first != end) return v;
  // A real number in text (or a whole number past 64 bits) truncates as SQLite's CAST does.
  if (auto d = real_text(s)) {
    // Casting a double outside the int64 range is undefined behaviour, so the ends are clamped
    // first. "99999999999999999999" overflows from_chars, comes back as 1e20 and returns
    // INT64_MAX.
    if (*d >= 9.2233720368547758e18) return INT64_MAX;
    if (*d <= -9.2233720368547758e18) return INT64_MIN;
    return static_cast<int64_t>(*d);
  }
  return std::nullopt;
}
}  // namespace

int64_t Value::integer(int64_t fallback) const {
  if (auto* i = std::get_if<int64_t>(&v_)) return *i;
  if (auto* d = std::get_if<double>(&v_)) return static_cast<int64_t>(*d);
  if (auto* s = std::get_if<std::string>(&v_)) return integer_text(*s).value_or(fallback);
  return fallback;
}

double Value::real(double fallback) const {
  if (auto* d = std::get_if<double>(&v_)) return *d;
  if (auto* i = std::get_if<int64_t>(&v_)) return static_cast<double>(*i);
  if (auto* s = std::get_if<std::string>(&v_)) return real_text(*s).value_or(fallback);
  return fallback;
}

nlohmann::json Value::json() const {
  if (auto* s = std::get_if<std::string>(&v_)) return *s;
  if (auto* i = std::get_if<int64_t>(&v_)) return *i;
  if (auto* d = std::get_if<double>(&v_)) return *d;
  return nullptr;
}

// Linear search by exact name; when a query returns two columns of one name, the first wins.
const Value& Row::operator[](std::string_view column) const {
  const auto& n = *names_;
  for (size_t i = 0; i < n.size(); ++i)
    if (n[i] == column) return values_[i];
  throw Error("no such column in row: " + std::string(column));
}

bool Row::has(std::string_view column) const {
  for (const auto& n : *names_)
    if (n == column) return true;
  return false;
}

// With duplicate column names the last value overwrites the earlier ones, unlike operator[], which
// finds the first.
nlohmann::json Row::json() const {
  nlohmann::json j = nlohmann::json::object();
  for (size_t i = 0; i < names_->size(); ++i) j[(*names_)[i]] = values_[i].json();
  return j;
}

namespace {
// The message and code are read from the connection, so call this before any other SQLite call on
// it can replace them. A null handle is reported as SQLITE_NOMEM.
[[noreturn]] void fail(sqlite3* db, std::string_view what) {
  throw Error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"), db ? sqlite3_errcode(db) : SQLITE_NOMEM);
}

std::atomic<FaultHook*> g_fault_hook{nullptr};

// One load per prepare and per step; null in the program.
FaultHook* fault_hook() { return g_fault_hook.load(std::memory_order_acquire); }

// A failure the hook chose, worded as SQLite's own would be.
void check_fault(FaultHook* hook, FaultHook::Stage stage, std::string_view sql, sqlite3* db, std::string_view what) {
  // SQLITE_OK from the hook lets the real SQLite call go ahead.
  if (int rc = hook->fault(stage, sql, db); rc != SQLITE_OK)
    throw Error(std::string(what) + ": " + sqlite3_errstr(rc), rc);
}
}  // namespace

// The hook is not owned: it must stay alive until it has been replaced and no call is still using
// it. The release store pairs with the acquire load, so a thread that sees the pointer also sees
// the finished object.
void set_fault_hook(FaultHook* hook) { g_fault_hook.store(hook, std::memory_order_release); }

// Pool of idle prepared statements keyed by their exact SQL text. take() removes an entry and
// give() puts it back, so a statement in use is never in the map and cannot be lent twice. Lent
// statements hold a shared_ptr to the pool, so they can still be returned after the connection has
// gone.
class StatementCache {
 public:
  ~StatementCache() { close(); }
  // A kept statement for this text (reset, no bindings), or null.
  sqlite3_stmt* take(const std::string& sql) {
    std::lock_guard lock(mu_);
    auto it = free_.find(sql);
    if (it == free_.end()) return nullptr;
    sqlite3_stmt* st = it->second;
    free_.erase(it);
    return st;
  }
  void give(std::string sql, sqlite3_stmt* st) {
    // The reset ends a half-read query, which would otherwise keep its read lock while idle. It
    // leaves bindings in place, so those are cleared separately.
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    {
      // Nothing is evicted: when the pool is closed, full or already holds this text, the
      // statement falls through and is finalized.
      std::lock_guard lock(mu_);
      // One kept per text (a nested use of the same text prepared its own).
      if (!closed_ && free_.size() < kMax && free_.emplace(std::move(sql), st).second) return;
    }
    sqlite3_finalize(st);
  }
  // Before the connection closes: statements handed back later are finalized.
  void close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    for (auto& [sql, st] : free_) sqlite3_finalize(st);
    free_.clear();
  }

 private:
  static constexpr size_t kMax = 64;
  std::mutex mu_;
  bool closed_ = false;
  std::unordered_map<std::string, sqlite3_stmt*> free_;
};

// Takes a kept statement or prepares a new one, then copies the column names once into a vector
// shared by every Row it makes. The fault check comes before take(), because a throwing
// constructor runs no destructor and a statement already taken would be lost. Only the first
// statement in the text is compiled; anything after it is ignored.
Statement::Statement(sqlite3* db, std::string_view sql, std::shared_ptr<StatementCache> cache)
    : db_(db), cache_(std::move(cache)) {
  if (FaultHook* hook = fault_hook()) [[unlikely]]
    check_fault(hook, FaultHook::Stage::Prepare, sql, db, "prepare");
  if (cache_) {
    sql_.assign(sql.data(), sql.size());
    stmt_ = cache_->take(sql_);
  }
  if (!stmt_ && sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
    std::string msg = sqlite3_errmsg(db);
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    throw Error(msg, sqlite3_errcode(db));
  }
  // SQLite reports success with a null statement for blank or comment-only text.
  if (!stmt_) throw Error("empty statement");
  auto names = std::make_shared<std::vector<std::string>>();
  int n = sqlite3_column_count(stmt_);
  for (int i = 0; i < n; ++i) names->emplace_back(sqlite3_column_name(stmt_, i));
  names_ = std::move(names);
}

Statement::~Statement() {
  if (!stmt_) return;
  if (cache_) cache_->give(std::move(sql_), stmt_);
  else sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& o) noexcept
    : db_(o.db_), stmt_(o.stmt_), names_(std::move(o.names_)), cache_(std::move(o.cache_)), sql_(std::move(o.sql_)) {
  // Without this both destructors would give back or finalize the same statement.
  o.stmt_ = nullptr;
}

// The count is checked first because SQLite silently reads an unbound parameter as NULL. A
// statement that has been stepped needs reset() before it can be bound again; otherwise SQLite
// answers SQLITE_MISUSE.
void Statement::bind(const Params& params) {
  if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(stmt_))
    throw Error("statement expects " + std::to_string(sqlite3_bind_parameter_count(stmt_)) + " values, got " +
                std::to_string(params.size()));
  for (size_t i = 0; i < params.size(); ++i) {
    // SQLite numbers parameters from 1.
    int idx = static_cast<int>(i) + 1;
    const auto& raw = params[i].raw();
    int rc = SQLITE_OK;
    // SQLITE_TRANSIENT makes SQLite copy the text, so params may be destroyed as soon as bind
    // returns.
    if (auto* s = std::get_if<std::string>(&raw))
      rc = sqlite3_bind_text64(stmt_, idx, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    else if (auto* v = std::get_if<int64_t>(&raw))
      rc = sqlite3_bind_int64(stmt_, idx, *v);
    else if (auto* d = std::get_if<double>(&raw))
      rc = sqlite3_bind_double(stmt_, idx, *d);
    else
      rc = sqlite3_bind_null(stmt_, idx);
    if (rc != SQLITE_OK) fail(db_, "bind");
  }
}

// Codes other than row and done throw, including a lock that outlasted the busy timeout.
bool Statement::step() {
  if (FaultHook* hook = fault_hook()) [[unlikely]] {
    // The text comes from SQLite because sql_ is filled only when there is a cache.
    const char* sql = sqlite3_sql(stmt_);
    check_fault(hook, FaultHook::Stage::Step, sql ? sql : "", db_, "step");
  }
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_, "step");
}

Row Statement::row() const {
  std::vector<Value> values;
  int n = sqlite3_column_count(stmt_);
  values.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    switch (sqlite3_column_type(stmt_, i)) {
      case SQLITE_INTEGER: values.emplace_back(static_cast<long long>(sqlite3_column_int64(stmt_, i))); break;
      case SQLITE_FLOAT: values.emplace_back(sqlite3_column_double(stmt_, i)); break;
      case SQLITE_NULL: values.emplace_back(); break;
      // Text and blobs both land here and become strings; the explicit length keeps embedded zero
      // bytes.
      default: {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
        // The length is asked for after the text, since fetching the text may convert the value
        // and change its size.
        int len = sqlite3_column_bytes(stmt_, i);
        values.emplace_back(std::string(t ? t : "", static_cast<size_t>(len)));
      }
    }
  }
  return Row(names_, std::move(values));
}

int Statement::column_index(std::string_view column) const {
  const auto& n = *names_;
  for (size_t i = 0; i < n.size(); ++i)
    if (n[i] == column) return static_cast<int>(i);
  throw Error("no such column in statement: " + std::string(column));
}

// Ask this before text_at on the same column: after a conversion SQLite leaves the reported type
// undefined.
bool Statement::is_null_at(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }

std::string_view Statement::text_at(int i) const {
  const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  if (!t) return {};
  return std::string_view(t, static_cast<size_t>(sqlite3_column_bytes(stmt_, i)));
}

int64_t Statement::integer_at(int i) const { return sqlite3_column_int64(stmt_, i); }

void Statement::reset() {
  // The result is ignored because it only repeats the failure of the last step, which step() has
  // already thrown.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

// With create false a missing file is an error rather than a new empty database.
Connection Connection::open(const std::filesystem::path& path, bool create) {
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
  std::string p = util::path_text(path);
  if (sqlite3_open_v2(p.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    // SQLite may hand out a handle even when opening fails. Its message is copied first, as the
    // close below frees it.
    std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw Error("unable to open database file " + p + ": " + msg);
  }
  sqlite3_busy_timeout(db, 5000);
  // Errors then carry the detailed code: a unique violation is 2067, whose low byte is the primary
  // SQLITE_CONSTRAINT, 19.
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

Connection Connection::open_readonly(const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  std::string p = util::path_text(path);
  if (sqlite3_open_v2(p.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw Error("unable to open database file " + p + ": " + msg);
  }
  sqlite3_busy_timeout(db, 5000);
  return Connection(db);
}

Connection::Health Connection::quick_check(std::chrono::milliseconds budget) {
  // The check is one long step inside SQLite that no progress handler sees;
  // sqlite3_interrupt from a watchdog is what ends it at the budget.
  std::mutex mu;
  std::condition_variable cv;
  bool finished = false, stopped = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mu);
    if (!cv.wait_for(lock, budget, [&] { return finished; })) {
      stopped = true;
      sqlite3_interrupt(db_);
    }
  });
  Health h;
  bool failed = false;
  try {
    // The argument 1 stops the check at its first problem; a sound file answers with the single
    // row "ok".
    auto row = query_one("PRAGMA quick_check(1)");
    std::string first = row ? row->at(0).text() : std::string("no answer");
    if (first != "ok") h = {Health::Verdict::Damaged, first};
  } catch (const Error& e) {
    failed = true;
    h = {Health::Verdict::Damaged, e.what()};
  }
  {
    std::lock_guard lock(mu);
    // Set under the mutex, so the watchdog cannot miss it between testing the predicate and going
    // to sleep.
    finished = true;
  }
  cv.notify_all();
  // The join must come before stopped is read without the lock, and before the locals the thread
  // refers to go away.
  watchdog.join();
  // Only a check the watchdog cut short is unfinished; what it found before stands.
  if (failed && stopped)
    h = {Health::Verdict::Unfinished, "stopped after " + std::to_string(budget.count()) + " ms"};
  return h;
}

Connection::~Connection() {
  if (!db_ || !owned_) return;
  // Idle statements are finalized first, since any left over would keep the closed connection's
  // resources allocated.
  if (cache_) cache_->close();
  sqlite3_close_v2(db_);  // a statement still out keeps it open until it ends
}

// Handles borrowed before this call keep their empty cache pointer, so enable the cache before
// borrowing. Calling it again keeps the existing cache.
void Connection::enable_statement_cache() {
  if (!cache_) cache_ = std::make_shared<StatementCache>();
}

void Connection::exec(std::string_view sql) {
  if (FaultHook* hook = fault_hook()) [[unlikely]]
    check_fault(hook, FaultHook::Stage::Step, sql, db_, "exec");
  // sqlite3_exec needs a terminating zero, which a string_view does not promise. If a later
  // statement in the text fails, the earlier ones stay done unless a transaction surrounds them.
  std::string s(sql);
  char* err = nullptr;
  if (int rc = sqlite3_exec(db_, s.c_str(), nullptr, nullptr, &err); rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errmsg(db_);
    sqlite3_free(err);
    throw Error(msg, sqlite3_extended_errcode(db_) ? sqlite3_extended_errcode(db_) : rc);
  }
}

// Steps to the end so that statements which return rows also complete. The count belongs to the
// latest INSERT, UPDATE or DELETE; after other statements, such as BEGIN, it is still the earlier
// number.
int64_t Connection::run(std::string_view sql, const Params& params) {
  Statement st = prepare(sql);
  st.bind(params);
  while (st.step()) {
  }
  return sqlite3_changes64(db_);
}

std::vector<Row> Connection::query(std::string_view sql, const Params& params) {
  Statement st = prepare(sql);
  st.bind(params);
  std::vector<Row> rows;
  while (st.step()) rows.push_back(st.row());
  return rows;
}

// Rows after the first are not read; the Statement's destructor ends the unfinished query.
std::optional<Row> Connection::query_one(std::string_view sql, const Params& params) {
  Statement st = prepare(sql);
  st.bind(params);
  if (st.step()) return st.row();
  return std::nullopt;
}

int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
// Autocommit is off from BEGIN, or an outermost SAVEPOINT, until the transaction ends, including
// when SQLite rolls it back by itself.
bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

// The name is compared case-sensitively, and views and temporary tables do not count.
bool Connection::table_exists(std::string_view table) {
  return query_one("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?", {std::string(table)}).has_value();
}

std::vector<std::string> Connection::column_names(std::string_view table) {
  std::vector<std::string> names;
  for (const auto& r : query("SELECT name FROM pragma_table_info(?)", {std::string(table)}))
    names.push_back(r.text("name"));
  return names;
}

// Single statements through run(), so a connection that keeps its statements
// prepares these once.
// Inside a transaction already open on the connection (the listener's group
// of lines), it is a savepoint: its failure undoes only its own writes.
// Savepoints of one name nest: ROLLBACK TO and RELEASE take the innermost.
Transaction::Transaction(Connection& c) : c_(c), nested_(c.in_transaction()) {
  // Some failures (a full disk, an I/O error) make SQLite roll the whole
  // transaction back; what the enclosing one still runs must not be
  // committed alone, so the rest of it fails too.
  if (!nested_ && c_.tx_->open > 0) throw Error("the enclosing transaction was ended by a failed statement");
  // IMMEDIATE takes the write lock at the start, so waiting for another writer happens here and
  // not halfway through the work.
  c_.run(nested_ ? "SAVEPOINT hoardex_tx" : "BEGIN IMMEDIATE");
  // Counted only once the statement has succeeded, as a throwing constructor gets no destructor to
  // lower it. If SQLite ends an outer transaction, the count stays 1 while in_transaction() is
  // false, and that mismatch is what the check above detects.
  ++c_.tx_->open;
}
Transaction::~Transaction() {
  if (done_) return;
  // Lowered before the early return, so the count stays balanced even when SQLite has already
  // ended the transaction.
  --c_.tx_->open;
  if (!c_.in_transaction()) return;  // SQLite ended it already: nothing left to undo
  try {
    if (nested_) {
      c_.run("ROLLBACK TO hoardex_tx");
      // ROLLBACK TO undoes the writes but leaves the savepoint on the stack; RELEASE removes it.
      c_.run("RELEASE hoardex_tx");
    } else {
      c_.run("ROLLBACK");
    }
  } catch (const std::exception& e) {
    // Logged rather than rethrown, because an exception leaving a destructor ends the program.
    log::line(std::string("[DB ERROR] Rollback failed: ") + e.what());
  }
}
void Transaction::commit() {
  if (!c_.in_transaction()) throw Error("the transaction was ended by a failed statement");
  c_.run(nested_ ? "RELEASE hoardex_tx" : "COMMIT");
  // Set only after success, so a commit that throws still leaves the destructor to roll back. A
  // nested commit becomes permanent only when the enclosing transaction commits.
  done_ = true;
  --c_.tx_->open;
}

void Connection::set_busy_timeout(int ms) { sqlite3_busy_timeout(db_, ms); }

// Reflects the latest SQLite call on this connection, so ask before running anything else on it.
bool Connection::last_error_busy() const {
  int rc = sqlite3_errcode(db_);
  return rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
}

// Outside a transaction the savepoint starts one, and its release then commits.
Savepoint::Savepoint(Connection& c, std::string name) : c_(c), name_(quote_ident(name)) {
  c_.exec("SAVEPOINT " + name_);
}
Savepoint::~Savepoint() {
  if (done_ || !c_.in_transaction()) return;  // released, or SQLite ended the transaction already
  try {
    c_.exec("ROLLBACK TO " + name_);
    c_.exec("RELEASE " + name_);
  } catch (const std::exception& e) {
    log::line("[DB ERROR] Rollback to savepoint " + name_ + " failed: " + e.what());
  }
}
void Savepoint::release() {
  c_.exec("RELEASE " + name_);
  done_ = true;
}

// Embedded quotes are doubled: a"b becomes "a""b".
std::string quote_ident(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// The escape character is itself escaped, so a literal backslash still matches: 50%_a becomes
// 50\%\_a.
std::string escape_like(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace hoardex::db
