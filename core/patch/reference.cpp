// The payload's data steps: reference tables from the seed database, item
// upserts, location ids, display-name fixes and the version row.
#include <algorithm>

#include "core/log/log.h"
#include "core/patch/steps.h"
#include "core/settings/settings.h"
#include "core/settings/version_key.h"
#include "core/util/files.h"

namespace fs = std::filesystem;

namespace hoardex::patch {
namespace {
using db::quote_ident;

std::vector<std::string> columns_in(db::Connection& c, const std::string& table, const char* schema) {
  std::vector<std::string> out;
  for (const auto& r : c.query("SELECT name FROM pragma_table_info(?, ?) ORDER BY cid", {table, schema}))
    out.push_back(r.text("name"));
  return out;
}

bool contains(const std::vector<std::string>& v, const std::string& x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

bool contains_nocase(const std::vector<std::string>& v, const std::string& x) {
  return std::any_of(v.begin(), v.end(), [&](const std::string& e) { return util::iequals(e, x); });
}
}  // namespace

// These are the tables _refresh_master_items empties and reloads, so rows of the player's own must
// not live in a table listed here.
const std::vector<std::string_view>& reference_tables() {
  static const std::vector<std::string_view> t = {"master_items",       "collection_contract",
                                                  "collection_item",    "ship_hardpoint",
                                                  "ship_mount",         "ship_component_whitelist",
                                                  "crafting_property_modifier", "crafting_base_stat"};
  return t;
}

std::optional<fs::path> find_seed_db(const fs::path& database_dir) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(database_dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string low = util::lower(util::path_text(it->path().filename()));
    // 11 is "sc_data_" (8) plus ".db" (3). Names are compared in lower case.
    if (low.size() >= 11 && low.rfind("sc_data_", 0) == 0 && low.substr(low.size() - 3) == ".db" &&
        it->is_regular_file(ec))
      found.push_back(it->path());
  }
  if (found.empty()) return std::nullopt;
  // Directory order is unspecified. Sorting first, and replacing the best only on a strictly
  // greater key, makes the first path win whenever two names give equal version keys.
  std::sort(found.begin(), found.end());
  const fs::path* best = &found.front();
  auto key = [](const fs::path& p) {
    return settings::version_key_of_name(util::path_text(p.filename()), "sc_data_", ".db");
  };
  for (const auto& f : found)
    if (key(f) > key(*best)) best = &f;
  return *best;
}

// The database has the first say. Once it has a version table, the answer comes from there, with
// "0" for a missing column, no row or a blank value. The settings key is asked only when the file
// or the table is absent or reading fails.
std::string _read_applied_version(const fs::path& db_path) {
  try {
    std::error_code ec;
    if (fs::exists(db_path, ec)) {
      auto c = db::Connection::open_readonly(db_path);
      if (c.table_exists("version")) {
        auto cols = c.column_names("version");
        if (!contains(cols, "payload_version")) return "0";
        auto row = c.query_one("SELECT payload_version FROM version ORDER BY rowid LIMIT 1");
        std::string v = row ? std::string(util::trim(row->text("payload_version"))) : std::string();
        return v.empty() ? "0" : v;
      }
    }
  } catch (const std::exception&) {
    // unreadable: fall back to the settings key
  }
  std::string v = settings::get_applied_version();
  return v.empty() ? "0" : v;
}

namespace {
// The columns master_items has once the payload's schema operations ran, in
// their order: drops, additions, creation, rebuild.
std::vector<std::string> catalogue_columns_after(db::Connection& c, const SchemaOps& ops) {
  // Works on lists of names only and changes nothing in the database. An empty result means the
  // catalogue would not exist.
  const char* kTable = "master_items";
  auto cols = columns_in(c, kTable, "main");
  auto key = primary_key_of(c, kTable);
  bool exists = !cols.empty();
  auto names = [](const TableSpec& t) {
    std::vector<std::string> out;
    for (const auto& col : t.columns) out.push_back(col.name);
    return out;
  };
  // Drops come before additions, so a column named in both is removed and then put back at the
  // end.
  for (const auto& d : ops.drop_columns)
    if (util::iequals(d.table, kTable))
      std::erase_if(cols, [&](const std::string& col) { return util::iequals(col, d.column); });
  for (const auto& a : ops.add_columns)
    if (exists && util::iequals(a.table, kTable) && !contains_nocase(cols, a.column)) cols.push_back(a.column);
  // A creation counts only while the table is missing. After the first match `exists` is true, and
  // a second entry for the same table is passed over.
  for (const auto& t : ops.create_tables)
    if (!exists && util::iequals(t.table, kTable)) {
      cols = names(t);
      key = t.primary_key;
      exists = true;
    }
  // A rebuild keeps only its listed columns, and is skipped when the key is already the one listed.
  for (const auto& t : ops.recreate_tables)
    if (exists && util::iequals(t.table, kTable) && !same_key(key, t.primary_key)) {
      cols = names(t);
      key = t.primary_key;
    }
  return cols;
}
}  // namespace

void _preflight(db::Connection& c, const Payload& p) {
  if (p.refresh_master_items || p.items.empty()) return;
  // The items are written after the payload's own schema operations, so they
  // are checked against the catalogue those leave; SQLite's column names
  // ignore case, and so does this check.
  auto cols = catalogue_columns_after(c, p.schema);
  if (cols.empty()) throw db::Error("items: no master_items table");
  // Checking the first record is enough, because _apply_items builds its column list from that one
  // alone.
  for (const auto& [k, v] : p.items.front().items())
    if (!contains_nocase(cols, k)) throw db::Error("items: master_items has no column '" + k + "'");
}

// Replaces the contents of the reference tables with the seed's. Problems are logged and not
// thrown: a failure in one table leaves the loop running for the next, and a missing seed ends the
// call with the tables untouched.
void _refresh_master_items(db::Connection& c, const std::optional<fs::path>& seed) {
  if (!seed) {
    log::line("[PATCH] refresh_master_items: no seed DB found in DATABASE_DIR — skipped.");
    return;
  }
  const std::string seed_name = util::path_text(seed->filename());
  bool attached = false;
  try {
    c.run("ATTACH DATABASE ? AS _seed", {util::path_text(*seed)});
    attached = true;
    for (auto tv : reference_tables()) {
      const std::string table(tv);
      try {
        // Only columns present in both databases are copied, matched by exact spelling. A column
        // that only the user database has gets its default, or NULL, in the reloaded rows.
        auto seed_cols = columns_in(c, table, "_seed");
        auto user_cols = columns_in(c, table, "main");
        std::string cols;
        for (const auto& col : seed_cols)
          if (contains(user_cols, col)) cols += (cols.empty() ? "" : ", ") + quote_ident(col);
        if (cols.empty()) {
          log::line("[PATCH] refresh_master_items: no common columns for " + table + " — skipped.");
          continue;
        }
        // Emptying and filling belong together, so one savepoint spans both. It is released only
        // after the insert and the count have gone through.
        db::Savepoint sp(c, "_refresh_" + table);
        c.run("DELETE FROM main." + quote_ident(table));
        c.run("INSERT INTO main." + quote_ident(table) + " (" + cols + ") SELECT " + cols + " FROM _seed." +
              quote_ident(table));
        int64_t n = c.query_one("SELECT COUNT(*) AS n FROM main." + quote_ident(table))->integer("n");
        sp.release();
        log::line("[PATCH] refresh_master_items: " + table + " — " + std::to_string(n) + " rows loaded from " +
                  seed_name);
      } catch (const std::exception& e) {
        log::line("[PATCH] refresh_master_items: " + table + " error — " + e.what());
      }
    }
  } catch (const std::exception& e) {
    log::line(std::string("[PATCH] refresh_master_items setup error: ") + e.what());
  }
  // Runs after a failed table too, so the seed does not stay attached to the connection. Detaching
  // without a successful attach would only raise another error.
  if (attached) {
    try {
      c.run("DETACH DATABASE _seed");
    } catch (...) {
    }
  }
}

// The list must not be empty, as the first record is read unconditionally. Its keys fix the
// columns for the whole batch: if it has a and b, a later record with b and c stores NULL in a,
// its own b, and nothing of c.
void _apply_items(db::Connection& c, const std::vector<Json>& items) {
  std::vector<std::string> cols;
  for (const auto& [k, v] : items.front().items()) cols.push_back(k);
  // On a key conflict SQLite deletes the old row and inserts a new one, so columns not listed here
  // fall back to their defaults instead of keeping their old values.
  std::string sql = "INSERT OR REPLACE INTO master_items (", marks;
  for (size_t i = 0; i < cols.size(); ++i) {
    sql += (i ? ", " : "") + quote_ident(cols[i]);
    marks += i ? ", ?" : "?";
  }
  sql += ") VALUES (" + marks + ")";
  db::Transaction tx(c);  // all records or none
  auto st = c.prepare(sql);
  for (const auto& rec : items) {
    db::Params params;
    for (const auto& col : cols) {
      auto it = rec.find(col);
      params.push_back(it == rec.end() ? db::Value() : to_value(*it));
    }
    st.bind(params);
    while (st.step()) {
    }
    // The statement is prepared once and reused. SQLite accepts new bindings only after a reset.
    st.reset();
  }
  tx.commit();
  log::line("[PATCH] Upserted " + std::to_string(items.size()) + " item(s) into master_items");
}

// Each pair is tried on its own: a failing one is logged and left out of the count, and the rest
// still go into the same transaction. The insert runs only when the update changed no row.
void _apply_location_ids(db::Connection& c, const std::vector<std::pair<std::string, std::string>>& ids) {
  db::Transaction tx(c);
  int count = 0;
  for (const auto& [key, id] : ids) {
    try {
      // Update first: older databases may lack the key constraint an upsert
      // needs. Keys match without case, as the listener finds places (the log
      // writes them mixed-case, the list holds them lower-case); the row
      // spelled exactly so wins when both spellings are stored.
      if (c.run("UPDATE location SET inventory_id = ? WHERE rowid = (SELECT rowid FROM location WHERE location_key = ? "
                "COLLATE NOCASE ORDER BY (location_key = ?) DESC LIMIT 1)",
                {id, key, key}) == 0)
        c.run("INSERT INTO location (location_key, inventory_id) VALUES (?, ?)", {key, id});
      ++count;
    } catch (const std::exception& e) {
      log::line("[PATCH] location_id upsert " + key + ": " + e.what());
    }
  }
  tx.commit();
  log::line("[PATCH] Upserted " + std::to_string(count) + " location_id(s)");
}

// A table that lacks one of the columns, or does not exist, fails only its own statement. The
// total counts changed rows, so one fix found in three tables with a single row each adds 3.
void _apply_display_name_fixes(db::Connection& c,
                               const std::vector<std::pair<std::string, std::string>>& fixes) {
  static const char* kTables[] = {"master_items", "inventory", "storage", "ship", "component", "commodity"};
  db::Transaction tx(c);
  int64_t total = 0;
  for (const auto& [cls, name] : fixes) {
    for (const char* t : kTables) {
      try {
        total += c.run(std::string("UPDATE ") + quote_ident(t) + " SET DisplayName = ? WHERE ClassName = ?", {name, cls});
      } catch (const std::exception& e) {
        log::line(std::string("[PATCH] display_name_fix ") + t + "." + cls + " error: " + e.what());
      }
    }
  }
  tx.commit();
  log::line("[PATCH] DisplayName fixes applied — " + std::to_string(total) + " row(s) updated across " +
            std::to_string(std::size(kTables)) + " tables");
}

// Records patch name and payload version in one transaction, so _read_applied_version cannot find
// one without the other. A failure is logged and thrown again, which tells the caller that the
// version was not stored.
void _apply_patch_name(db::Connection& c, const std::string& patch_name, const std::string& payload_version) {
  try {
    db::Transaction tx(c);
    c.run("CREATE TABLE IF NOT EXISTS version (patch TEXT, payload_version TEXT)");
    // CREATE TABLE IF NOT EXISTS leaves an existing table as it is, so one without this column has
    // to be extended before the statements below can name it.
    if (!contains(c.column_names("version"), "payload_version"))
      c.run("ALTER TABLE version ADD COLUMN payload_version TEXT");
    // The update has no WHERE and sets every row, so the first row, which _read_applied_version
    // reads, is sure to carry the new version.
    if (c.query_one("SELECT 1 FROM version LIMIT 1"))
      c.run("UPDATE version SET patch = ?, payload_version = ?", {patch_name, payload_version});
    else
      c.run("INSERT INTO version (patch, payload_version) VALUES (?, ?)", {patch_name, payload_version});
    tx.commit();
  } catch (const std::exception& e) {
    log::line(std::string("[PATCH] version update error: ") + e.what());
    throw;
  }
  log::line("[PATCH] version.patch → '" + patch_name + "', payload_version → '" + payload_version + "'");
}

}  // namespace hoardex::patch
