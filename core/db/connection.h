#pragma once
// The one way to talk to SQLite: a connection per operation (RAII), rows read
// by column name, a 5-second busy wait, values always bound, never spliced
// into SQL text, and writes in BEGIN IMMEDIATE transactions.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

struct sqlite3;
struct sqlite3_stmt;

namespace hoardex::db {

struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
  Error(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
  // SQLite's result code when it is known (0 otherwise).
  int code() const { return code_; }

 private:
  int code_ = 0;
};

// A bound or read value: null, integer, real or text.
class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(int v) : v_(static_cast<int64_t>(v)) {}
  Value(long v) : v_(static_cast<int64_t>(v)) {}
  Value(long long v) : v_(static_cast<int64_t>(v)) {}
  Value(unsigned v) : v_(static_cast<int64_t>(v)) {}
  Value(double v) : v_(v) {}
  Value(bool v) : v_(static_cast<int64_t>(v)) {}
  Value(const char* v) : v_(std::string(v)) {}
  Value(std::string v) : v_(std::move(v)) {}
  Value(std::string_view v) : v_(std::string(v)) {}
  template <class T>
  Value(const std::optional<T>& v) {
    if (v) *this = Value(*v);
  }

  bool is_null() const { return std::holds_alternative<std::monostate>(v_); }
  bool is_int() const { return std::holds_alternative<int64_t>(v_); }
  bool is_real() const { return std::holds_alternative<double>(v_); }
  bool is_text() const { return std::holds_alternative<std::string>(v_); }
  // Conversions as SQLite would make them; null, and text that is not a
  // number, give the fallback.
  std::string text(std::string fallback = {}) const;
  int64_t integer(int64_t fallback = 0) const;
  double real(double fallback = 0) const;
  nlohmann::json json() const;

  const std::variant<std::monostate, int64_t, double, std::string>& raw() const { return v_; }
  bool operator==(const Value&) const = default;

 private:
  std::variant<std::monostate, int64_t, double, std::string> v_;
};

using Params = std::vector<Value>;

class Row {
 public:
  Row(std::shared_ptr<const std::vector<std::string>> names, std::vector<Value> values)
      : names_(std::move(names)), values_(std::move(values)) {}
  // Throws Error for an unknown column: a typo must not read as null.
  const Value& operator[](std::string_view column) const;
  const Value& at(size_t i) const { return values_.at(i); }
  size_t size() const { return values_.size(); }
  const std::vector<std::string>& columns() const { return *names_; }
  bool has(std::string_view column) const;
  std::string text(std::string_view column, std::string fallback = {}) const { return (*this)[column].text(fallback); }
  int64_t integer(std::string_view column, int64_t fallback = 0) const { return (*this)[column].integer(fallback); }
  double real(std::string_view column, double fallback = 0) const { return (*this)[column].real(fallback); }
  bool is_null(std::string_view column) const { return (*this)[column].is_null(); }
  nlohmann::json json() const;  // {column: value}

 private:
  std::shared_ptr<const std::vector<std::string>> names_;
  std::vector<Value> values_;
};

// Prepared statements kept for reuse by one connection (see
// Connection::enable_statement_cache). Shared with the statements it lent,
// so it outlives whichever of them ends last.
class StatementCache;

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql, std::shared_ptr<StatementCache> cache = nullptr);
  ~Statement();
  Statement(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& operator=(Statement&&) = delete;

  void bind(const Params& params);
  bool step();  // true while a row is ready
  Row row() const;
  // Reading the current row in place, for scans too large to copy row by
  // row: find each column's index once by name, then read by index. A text
  // view is valid until the next step().
  int column_index(std::string_view column) const;  // throws Error for an unknown column
  bool is_null_at(int i) const;
  std::string_view text_at(int i) const;  // null reads as empty; numbers as SQLite prints them
  int64_t integer_at(int i) const;        // null reads as 0; text as SQLite converts it
  void reset();

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  std::shared_ptr<const std::vector<std::string>> names_;
  std::shared_ptr<StatementCache> cache_;  // gets stmt_ back instead of a finalize
  std::string sql_;                        // its key there
};

class Connection {
 public:
  // Opens (creating when `create`) with a 5 s busy timeout.
  static Connection open(const std::filesystem::path& path, bool create = true);
  static Connection open_readonly(const std::filesystem::path& path);
  ~Connection();
  Connection(Connection&& o) noexcept
      : db_(o.db_), owned_(o.owned_), cache_(std::move(o.cache_)), tx_(std::move(o.tx_)), lease_(std::move(o.lease_)) {
    o.db_ = nullptr;
  }
  // A handle on a connection someone else owns (and keeps open through
  // `owner`): closing it leaves the connection open. It shares the owner's
  // statement cache.
  static Connection borrow(const Connection& owned, std::shared_ptr<void> owner) {
    Connection c(owned.db_);
    c.owned_ = false;
    c.cache_ = owned.cache_;
    c.tx_ = owned.tx_;
    c.lease_ = std::move(owner);
    return c;
  }
  // From now on statements are prepared once per SQL text and reused: for a
  // connection that serves many short operations (the listener's per-read one).
  void enable_statement_cache();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Connection& operator=(Connection&&) = delete;

  void exec(std::string_view sql);  // no parameters; may hold several statements
  int64_t run(std::string_view sql, const Params& params = {});  // returns changes()
  std::vector<Row> query(std::string_view sql, const Params& params = {});
  std::optional<Row> query_one(std::string_view sql, const Params& params = {});
  Statement prepare(std::string_view sql) { return Statement(db_, sql, cache_); }
  int64_t last_insert_rowid() const;
  bool in_transaction() const;
  // The last failure was another connection's lock (busy or locked).
  bool last_error_busy() const;
  void set_busy_timeout(int ms);

  bool table_exists(std::string_view table);
  std::vector<std::string> column_names(std::string_view table);  // empty when no such table

  // SQLite's quick_check (every page, record and free-list structure; no
  // index cross-check), stopped when it has run for `budget`, so a huge file
  // costs no more than that. Damaged: the first problem it names (or why the
  // file could not be read); Unfinished: the budget ran out before it found one.
  struct Health {
    enum class Verdict { Sound, Damaged, Unfinished } verdict = Verdict::Sound;
    std::string detail;
  };
  Health quick_check(std::chrono::milliseconds budget);

  sqlite3* raw() const { return db_; }

  // Something released only after the connection is closed (the user
  // database's count of open connections).
  void hold(std::shared_ptr<void> lease) { lease_ = std::move(lease); }

 private:
  friend class Transaction;
  // How many Transactions are open on the connection (every handle on it
  // shares the count), so a nested one can tell that SQLite already ended
  // the transaction it belongs to.
  struct TxDepth {
    int open = 0;
  };
  explicit Connection(sqlite3* db) : db_(db), tx_(std::make_shared<TxDepth>()) {}
  sqlite3* db_;
  bool owned_ = true;
  std::shared_ptr<StatementCache> cache_;
  std::shared_ptr<TxDepth> tx_;
  std::shared_ptr<void> lease_;  // destroyed after the destructor has closed db_
};

// BEGIN IMMEDIATE ... COMMIT; rolls back when destroyed uncommitted. On a
// connection already in a transaction it is a savepoint of that transaction,
// released or rolled back to on its own. A failed rollback is logged
// ("[DB ERROR]"). When a failing statement made SQLite end the whole
// transaction, a Transaction opened inside it, or a commit of it, throws
// Error: its writes would otherwise be committed on their own, outside the
// transaction they belong to.
class Transaction {
 public:
  explicit Transaction(Connection& c);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Connection& c_;
  bool nested_ = false;
  bool done_ = false;
};

// SAVEPOINT ... RELEASE; rolls back to it when destroyed unreleased (a failed
// rollback is logged).
class Savepoint {
 public:
  Savepoint(Connection& c, std::string name);
  ~Savepoint();
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;
  void release();

 private:
  Connection& c_;
  std::string name_;
  bool done_ = false;
};

// Quotes an identifier that comes from our own tables (never from outside input).
std::string quote_ident(std::string_view name);

// Escapes % and _ (with backslash) for a LIKE pattern built from a name;
// use with "LIKE ? ESCAPE '\'".
std::string escape_like(std::string_view text);

}  // namespace hoardex::db
