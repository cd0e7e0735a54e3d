/*
 * Works through a text of SQL statements by compiling one, binding its named parameters, stepping
 * it to the end and going on from where SQLite stopped reading, with errors that give the
 * statement's number counted from 1.
 */
#include "core/db/script.h"

#include <sqlite3.h>

namespace hoardex::db {
namespace {

// Frees the statement on the throwing paths too; finalizing null does nothing.
struct Finalize {
  sqlite3_stmt* s;
  ~Finalize() { sqlite3_finalize(s); }
};

void bind_value(sqlite3_stmt* s, int i, const Value& v) {
  const auto& raw = v.raw();
  int rc = SQLITE_OK;
  if (v.is_null()) rc = sqlite3_bind_null(s, i);
  else if (v.is_int()) rc = sqlite3_bind_int64(s, i, std::get<int64_t>(raw));
  else if (v.is_real()) rc = sqlite3_bind_double(s, i, std::get<double>(raw));
  else {
    const auto& t = std::get<std::string>(raw);
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the binding does not depend on how long
    // `v` lives.
    rc = sqlite3_bind_text(s, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
  }
  if (rc != SQLITE_OK) throw Error(sqlite3_errstr(rc));
}

}  // namespace

int run_script(Connection& c, std::string_view sql, const std::map<std::string, Value>& named) {
  sqlite3* db = c.raw();
  const char* at = sql.data();
  const char* end = sql.data() + sql.size();
  int ran = 0;
  while (at < end) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, at, static_cast<int>(end - at), &raw, &tail) != SQLITE_OK)
      throw Error(std::string("statement ") + std::to_string(ran + 1) + ": " + sqlite3_errmsg(db));
    Finalize guard{raw};
    if (tail <= at) break;
    at = tail;
    if (!raw) continue;  // only blanks or comments were left
    // Parameters count from 1. A bare ? has no name and ends in the error below.
    for (int i = 1, n = sqlite3_bind_parameter_count(raw); i <= n; ++i) {
      const char* name = sqlite3_bind_parameter_name(raw, i);
      auto hit = name ? named.find(name) : named.end();
      if (hit == named.end())
        throw Error(std::string("statement ") + std::to_string(ran + 1) + ": unknown parameter " + (name ? name : "?"));
      bind_value(raw, i, hit->second);
    }
    int rc;
    // Result rows are discarded; a SELECT still counts as a statement run.
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) throw Error(std::string("statement ") + std::to_string(ran + 1) + ": " + sqlite3_errmsg(db));
    ++ran;
  }
  return ran;
}

}  // namespace hoardex::db
