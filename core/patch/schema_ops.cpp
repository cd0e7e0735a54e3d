// The payload's structural operations on the user database.
#include <algorithm>

#include "core/log/log.h"
#include "core/patch/steps.h"
#include "core/util/files.h"

namespace hoardex::patch {
namespace {
using db::quote_ident;

// Only the error text is lowercased, so the fragment must be passed in lower case or it can never
// match.
bool mentions(const std::exception& e, std::string_view fragment) {
  return util::lower(e.what()).find(fragment) != std::string::npos;
}

std::string join(const std::vector<std::string>& v, const char* sep = ", ") {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) out += (i ? sep : "") + v[i];
  return out;
}

// Names are quoted, but each column type goes into the statement as written. Columns a INTEGER and
// b TEXT with the key (a, b) give two column definitions followed by PRIMARY KEY (a, b). An empty
// column list gives a statement that SQLite refuses.
std::string table_sql(const std::string& name, const TableSpec& t, bool if_missing) {
  std::string sql = std::string("CREATE TABLE ") + (if_missing ? "IF NOT EXISTS " : "") + quote_ident(name) + " (";
  for (size_t i = 0; i < t.columns.size(); ++i)
    sql += (i ? ", " : "") + quote_ident(t.columns[i].name) + " " + t.columns[i].type;
  if (!t.primary_key.empty()) {
    sql += ", PRIMARY KEY (";
    for (size_t i = 0; i < t.primary_key.size(); ++i) sql += (i ? ", " : "") + quote_ident(t.primary_key[i]);
    sql += ")";
  }
  return sql + ")";
}


// Builds the new table beside the old one, copies the rows, swaps them; all
// in one savepoint, so any failure leaves the old table and its rows as they were.
void recreate(db::Connection& c, const TableSpec& t) {
  const std::string tmp = t.table + "_migration_tmp";
  db::Savepoint sp(c, "_recreate_" + t.table);
  if (!c.table_exists(t.table)) throw db::Error("no such table: " + t.table);
  // Checked here because SQLite reads an unknown "quoted" name in a SELECT as
  // a text literal: the copy would silently fill the column with its own name.
  auto have = c.column_names(t.table);
  // Names are compared without case, as SQLite itself does, so a spec that spells ID still finds a
  // column named id.
  for (const auto& col : t.columns)
    if (std::none_of(have.begin(), have.end(), [&](const std::string& h) { return util::iequals(h, col.name); }))
      throw db::Error("no such column: " + t.table + "." + col.name);
  // A table already holding the temporary name would make the CREATE below fail.
  c.run("DROP TABLE IF EXISTS " + quote_ident(tmp));
  c.run(table_sql(tmp, t, false));
  std::string cols;
  for (size_t i = 0; i < t.columns.size(); ++i) cols += (i ? ", " : "") + quote_ident(t.columns[i].name);
  // OR IGNORE keeps the first row of any group that collides on the new key.
  c.run("INSERT OR IGNORE INTO " + quote_ident(tmp) + " (" + cols + ") SELECT " + cols + " FROM " +
        quote_ident(t.table) + " ORDER BY rowid");
  // The old table must go before the rename, because its name has to be free. Columns that the
  // spec does not list were not copied and end here.
  c.run("DROP TABLE " + quote_ident(t.table));
  c.run("ALTER TABLE " + quote_ident(tmp) + " RENAME TO " + quote_ident(t.table));
  sp.release();
}
}  // namespace

// SQLite's pk value is 0 for a column outside the key, else its place in the key counted from 1.
// PRIMARY KEY (b, a) therefore answers b, a whatever the column order of the table. Naming 'main'
// keeps a table of the same name in an attached database out of the answer.
std::vector<std::string> primary_key_of(db::Connection& c, const std::string& table) {
  std::vector<std::string> key;
  for (const auto& r : c.query("SELECT name FROM pragma_table_info(?, 'main') WHERE pk > 0 ORDER BY pk", {table}))
    key.push_back(r.text("name"));
  return key;
}

// Both lists are taken by value, so lowercasing and sorting leave the caller's order alone. {"Id",
// "slot"} and {"SLOT", "id"} both become {"id", "slot"} and match. Two empty lists match as well.
bool same_key(std::vector<std::string> a, std::vector<std::string> b) {
  for (auto* v : {&a, &b}) {
    for (auto& name : *v) name = util::lower(name);
    std::sort(v->begin(), v->end());
  }
  return a == b;
}

// The integer test also holds for unsigned numbers, so those are excluded there and get their own
// range check. Null, arrays and objects end as a database NULL.
db::Value to_value(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number_integer() && !v.is_number_unsigned()) return static_cast<long long>(v.get<int64_t>());
  if (v.is_number_unsigned()) {
    // 9223372036854775807 still fits and is bound as an integer; 9223372036854775808 is one too
    // many and becomes text.
    auto u = v.get<uint64_t>();
    if (u <= static_cast<uint64_t>(INT64_MAX)) return static_cast<long long>(u);
    return v.dump();  // beyond SQLite's integers: keep the digits
  }
  if (v.is_number_float()) return v.get<double>();
  return nullptr;
}

// Every operation has its own try block, so a failure is logged or passed over and the next one
// still runs. The order matters: recreate() demands that all columns of its spec exist, so it
// comes after add_columns and create_tables.
void _apply_schema(db::Connection& c, const SchemaOps& ops) {
  for (const auto& d : ops.drop_columns) {
    try {
      c.run("ALTER TABLE " + quote_ident(d.table) + " DROP COLUMN " + quote_ident(d.column));
      log::line("[PATCH] Dropped column " + d.table + "." + d.column);
    } catch (const std::exception& e) {
      // A column that is already gone is the normal case when a payload runs again, so it is not
      // logged.
      if (!mentions(e, "no such column") && !mentions(e, "cannot drop column"))
        log::line("[PATCH] drop_column " + d.table + "." + d.column + " skipped: " + e.what());
    }
  }
  for (const auto& d : ops.delete_rows) {
    // With a blank condition the statement would end at WHERE, so the entry is passed over without
    // a log line.
    if (util::trim(d.where).empty()) continue;
    try {
      db::Params params;
      for (const auto& v : d.params) params.push_back(to_value(v));
      int64_t n = c.run("DELETE FROM " + quote_ident(d.table) + " WHERE " + d.where, params);
      log::line("[PATCH] Deleted " + std::to_string(n) + " row(s) from " + d.table + " WHERE " + d.where);
    } catch (const std::exception& e) {
      log::line("[PATCH] delete_rows " + d.table + " error: " + e.what());
    }
  }
  for (const auto& a : ops.add_columns) {
    try {
      c.run("ALTER TABLE " + quote_ident(a.table) + " ADD COLUMN " + quote_ident(a.column) + " " + a.type);
      log::line("[PATCH] Added column " + a.table + "." + a.column + " (" + a.type + ")");
    } catch (const std::exception& e) {
      // The column being there already is what a repeated run meets, so only other errors are
      // logged.
      if (!mentions(e, "duplicate column"))
        log::line("[PATCH] add_column " + a.table + "." + a.column + " skipped: " + e.what());
    }
  }
  for (const auto& t : ops.create_tables) {
    try {
      // An existing table is left as it is, even when its columns or key differ from the spec; the
      // log line is the same either way.
      c.run(table_sql(t.table, t, true));
      log::line("[PATCH] Ensured table '" + t.table + "'");
    } catch (const std::exception& e) {
      log::line("[PATCH] create_table '" + t.table + "' error: " + e.what());
    }
  }
  for (const auto& t : ops.recreate_tables) {
    try {
      // This makes a repeated run cheap. Since the comparison ignores order, going from (a, b) to
      // (b, a) does not rebuild the table.
      if (same_key(primary_key_of(c, t.table), t.primary_key)) {
        log::line("[PATCH] Table '" + t.table + "' already has correct primary key — skipping recreation");
        continue;
      }
      recreate(c, t);
      log::line("[PATCH] Recreated table '" + t.table + "' — primary key changed to (" + join(t.primary_key) + ")");
    } catch (const std::exception& e) {
      log::line("[PATCH] recreate_table '" + t.table + "' error: " + e.what());
    }
  }
}

}  // namespace hoardex::patch
