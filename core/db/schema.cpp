/*
 * Holds the user database's tables as data and turns that data into the SQL that brings an open
 * database up to it. The guardian first creates missing tables, then adds missing columns, then
 * builds indexes and sets one derived flag, so that later steps find the tables and columns they
 * name. Its steps catch and log their own errors, so one failure does not stop the rest. Beside it
 * stand a record of migrations already done, kept in a table the guardian creates, and a separate
 * clean-up that drops old columns over a connection of its own.
 */
#include "core/db/schema.h"

#include <ctime>

#include "core/log/log.h"
#include "core/platform/platform.h"

namespace hoardex::db {

// The list is built at the first call and not changed afterwards, so references and pointers into
// it stay valid. A new column here reaches existing databases through ALTER TABLE ADD COLUMN, so
// its type text must be one SQLite accepts there (no PRIMARY KEY or UNIQUE). A changed type or key
// reaches new databases alone, because CREATE TABLE IF NOT EXISTS leaves an existing table as it
// is.
const std::vector<TableDef>& schema_tables() {
  static const std::vector<TableDef> tables = {
      {"character",
       {{"geid", "TEXT"}, {"nickname", "TEXT"}, {"last_seen", "TEXT"}, {"locked", "TEXT"}, {"home", "TEXT"},
        {"gender", "TEXT"}},
       {"geid"}},
      {"blueprint", {{"geid", "TEXT"}, {"ClassName", "TEXT"}}, {"geid", "ClassName"}},
      {"inventory",
       {{"geid", "TEXT"},
        {"ClassName", "TEXT"},
        {"LocationID", "TEXT"},
        {"LocationName", "TEXT"},
        {"Count", "INTEGER"},
        {"LastUpdated", "TEXT"},
        {"Hangar", "TEXT"},
        {"StorageID", "TEXT"}},
       {"geid", "ClassName", "LocationID"}},
      {"storage",
       {{"geid", "TEXT"},
        {"ClassName", "TEXT"},
        {"DisplayName", "TEXT"},
        {"StorageID", "TEXT"},
        {"LocationName", "TEXT"},
        {"BoxName", "TEXT"}},
       {"geid", "StorageID"}},
      {"ship",
       {{"geid", "TEXT"},
        {"ClassName", "TEXT"},
        {"ShipName", "TEXT"},
        {"erkul", "TEXT"},
        {"spviewer", "TEXT"},
        {"Hangar", "TEXT"},
        {"LoadoutSeeded", "INTEGER DEFAULT 0"}},
       {"ShipName"}},
      {"component",
       {{"geid", "TEXT"},
        {"ClassName", "TEXT"},
        {"Size", "INTEGER"},
        {"Class", "TEXT"},
        {"Grade", "TEXT"},
        {"LocationID", "TEXT"},
        {"LocationName", "TEXT"},
        {"Type", "TEXT"},
        {"SubType", "TEXT"},
        {"Count", "INTEGER"},
        {"Mounted", "INTEGER"},
        {"Description", "TEXT"},
        {"LastUpdated", "TEXT"},
        {"Hangar", "TEXT"},
        {"StorageID", "TEXT"}},
       {"geid", "ClassName", "LocationID"}},
      {"commodity",
       {{"geid", "TEXT"},
        {"guid", "TEXT"},
        {"ClassName", "TEXT"},
        {"Size", "INTEGER"},
        {"QTY", "INTEGER"},
        {"LocationName", "TEXT"}},
       {"geid", "ClassName", "LocationName"}},
      {"loadout", {{"geid", "TEXT"}, {"port_path", "TEXT"}, {"ClassName", "TEXT"}}, {"geid", "port_path"}},
      {"location",
       {{"location_key", "TEXT"},
        {"location_name", "TEXT"},
        {"inventory_id", "TEXT"},
        {"parent", "TEXT"},
        {"jurisdiction", "TEXT"},
        {"type", "TEXT"},
        {"amenities", "TEXT"},
        {"XmlSource", "TEXT"}},
       {"location_key"}},
      {"master_items",
       {{"ClassName", "TEXT"},
        {"UUID", "TEXT"},
        {"DisplayName", "TEXT"},
        {"Type", "TEXT"},
        {"SubType", "TEXT"},
        {"Grade", "TEXT"},
        {"Class", "TEXT"},
        {"Manufacturer", "TEXT"},
        {"ManufacturerCode", "TEXT"},
        {"Size", "INTEGER"},
        {"Tags", "TEXT"},
        {"TagDatabase", "TEXT"},
        {"VehicleClass", "TEXT"},
        {"Description", "TEXT"},
        {"UI_Category", "TEXT"},
        {"GUID", "TEXT"},
        {"RawData", "TEXT"}},
       {"ClassName"}},
      {"crafting",
       {{"geid", "TEXT"},
        {"DisplayName", "TEXT"},
        {"SCU", "REAL"},
        {"QTY", "INTEGER"},
        {"Quality", "INTEGER"},
        {"Location", "TEXT"}},
       {"geid", "DisplayName", "Quality", "Location"}},
      {"craft_queue",
       {{"id", "INTEGER PRIMARY KEY AUTOINCREMENT"},
        {"geid", "TEXT"},
        {"class_name", "TEXT"},
        {"display_name", "TEXT"},
        {"amount", "INTEGER"},
        {"output_type", "TEXT"},
        {"output_location", "TEXT"},
        {"start_time", "TEXT"},
        {"duration_seconds", "INTEGER"},
        {"completed", "INTEGER DEFAULT 0"},
        {"cancelled", "INTEGER DEFAULT 0"}},
       {}},
      {"version", {{"patch", "TEXT"}, {"payload_version", "TEXT"}}, {}},
      {"schema_migrations", {{"migration_key", "TEXT"}, {"applied_at", "TEXT"}}, {"migration_key"}},
      {"collection_contract",
       {{"contract_key", "TEXT"},
        {"display_name", "TEXT"},
        {"category", "TEXT"},
        {"note", "TEXT"},
        {"reputation", "INTEGER"}},
       {"contract_key"}},
      {"collection_item",
       {{"contract_key", "TEXT"},
        {"item_type", "TEXT"},
        {"class_name", "TEXT"},
        {"amount", "INTEGER"},
        {"display_name", "TEXT"},
        {"note", "TEXT"}},
       {"contract_key", "item_type", "class_name"}},
      {"ship_hardpoint",
       {{"owner_class_name", "TEXT"},
        {"hardpoint_path", "TEXT"},
        {"parent_path", "TEXT"},
        {"port_name", "TEXT"},
        {"component_type", "TEXT"},
        {"component_subtype", "TEXT"},
        {"min_size", "INTEGER"},
        {"max_size", "INTEGER"},
        {"editable", "INTEGER"},
        {"default_class_name", "TEXT"},
        {"eligible_class_names", "TEXT"},
        {"is_mount", "INTEGER"},
        {"dynamic_children", "INTEGER"},
        {"depth", "INTEGER"}},
       {"owner_class_name", "hardpoint_path"}},
      {"ship_mount",
       {{"class_name", "TEXT"},
        {"component_type", "TEXT"},
        {"component_subtype", "TEXT"},
        {"size", "INTEGER"},
        {"child_ports", "TEXT"}},
       {"class_name"}},
      {"ship_component_whitelist", {{"category", "TEXT"}, {"class_name", "TEXT"}}, {"category", "class_name"}},
      {"ship_loadout",
       {{"ship_name", "TEXT"}, {"hardpoint_path", "TEXT"}, {"class_name", "TEXT"}},
       {"ship_name", "hardpoint_path"}},
      {"crafting_property_modifier",
       {{"blueprint_class", "TEXT"},
        {"slot_name", "TEXT"},
        {"gpp_key", "TEXT"},
        {"range_type", "TEXT"},
        {"start_quality", "INTEGER"},
        {"end_quality", "INTEGER"},
        {"value_at_start", "REAL"},
        {"value_at_end", "REAL"},
        {"seq", "INTEGER"}},
       {"blueprint_class", "slot_name", "gpp_key", "seq"}},
      {"crafting_base_stat",
       {{"blueprint_class", "TEXT"},
        {"gpp_key", "TEXT"},
        {"mode_name", "TEXT"},
        {"base_value", "REAL"},
        {"unit", "TEXT"}},
       {"blueprint_class", "gpp_key", "mode_name"}},
      {"rsi_discovery_reward",
       {{"geid", "TEXT"}, {"category", "TEXT"}, {"tier", "INTEGER"}, {"claimed_at", "TEXT"}},
       {"geid", "category", "tier"}},
      // The listener's committed mark (one row), written with the bookings it covers.
      {"log_mark",
       {{"id", "INTEGER PRIMARY KEY CHECK (id = 1)"},
        {"file_id", "TEXT"},
        {"byte_offset", "INTEGER"},
        {"stamp", "TEXT"},
        {"seq", "INTEGER"},
        {"pending", "TEXT"}},
       {}},
  };
  return tables;
}

// Compares names exactly, case included, and answers null for an unknown one. The pointer leads
// into the static list, so the caller must not free it.
const TableDef* find_table(std::string_view name) {
  for (const auto& t : schema_tables())
    if (t.name == name) return &t;
  return nullptr;
}

// For blueprint this gives the columns geid TEXT and ClassName TEXT followed by PRIMARY KEY (geid,
// ClassName), with the names passed through quote_ident. Types go in as raw SQL, since they may
// carry defaults and constraints.
std::string create_table_sql(const TableDef& t) {
  std::string sql = "CREATE TABLE IF NOT EXISTS " + quote_ident(t.name) + " (";
  bool first = true;
  for (const auto& c : t.columns) {
    if (!first) sql += ", ";
    first = false;
    sql += quote_ident(c.name) + " " + std::string(c.type);
  }
  // craft_queue and log_mark declare the primary key inside their id column's type and leave `key`
  // empty, since SQLite rejects a second primary key in one table. version has no key at all, so
  // nothing there stops duplicate rows.
  if (!t.key.empty()) {
    sql += ", PRIMARY KEY (";
    for (size_t i = 0; i < t.key.size(); ++i) sql += (i ? ", " : "") + quote_ident(t.key[i]);
    sql += ")";
  }
  return sql + ")";
}

// A misspelt name would go unnoticed, because holds_user_data passes over tables it does not find.
// log_mark is not listed, so a database holding just the listener's mark counts as having no user
// data.
const std::vector<std::string_view>& user_tables() {
  static const std::vector<std::string_view> t = {
      "character", "blueprint", "inventory",    "storage",     "ship",
      "component", "commodity", "loadout",      "crafting",    "craft_queue",
      "ship_loadout", "rsi_discovery_reward"};
  return t;
}

bool holds_user_data(Connection& c) {
  for (auto t : user_tables()) {
    // Selecting from a missing table is an error in SQLite; this check lets a database that lacks
    // some of the tables still be answered for.
    if (!c.table_exists(t)) continue;
    if (c.query_one("SELECT 1 FROM " + quote_ident(t) + " LIMIT 1")) return true;
  }
  return false;
}

namespace {
std::string join(const std::vector<std::string>& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + v[i];
  return out;
}
}  // namespace

// Can be run again on a complete database, where the CREATE statements change nothing. SQL errors
// go to the log and not to the caller, so a normal return does not prove that the schema is
// complete.
void _ensure_schema(Connection& c) {
  std::vector<std::string> created, added;
  bool failed = false;  // a failed step must not be reported as a passed check
  for (const auto& t : schema_tables()) {
    try {
      // Asked before the CREATE, which succeeds whether or not the table was there and so cannot
      // tell the two apart.
      bool existed = c.table_exists(t.name);
      c.exec(create_table_sql(t));
      if (!existed) created.emplace_back(t.name);
    } catch (const std::exception& e) {
      failed = true;
      log::line("[SCHEMA] CREATE TABLE " + std::string(t.name) + " error: " + e.what());
    }
  }
  // A second pass over the same list: tables just created already have their columns, so this adds
  // to older tables alone.
  for (const auto& t : schema_tables()) {
    std::vector<std::string> have;
    try {
      have = c.column_names(t.name);
    } catch (const std::exception&) {
      continue;
    }
    if (have.empty()) continue;  // table missing: nothing to add to
    for (const auto& col : t.columns) {
      // SQLite cannot add a PRIMARY KEY column to an existing table, so trying would just log an
      // error.
      if (t.name == "craft_queue" && col.name == "id") continue;
      bool present = false;
      for (const auto& h : have)
        if (h == col.name) present = true;
      if (present) continue;
      try {
        // Existing rows get the column's default, or NULL without one: a newly added LoadoutSeeded
        // reads 0 in old rows, a new TEXT column reads NULL.
        c.exec("ALTER TABLE " + quote_ident(t.name) + " ADD COLUMN " + quote_ident(col.name) + " " +
               std::string(col.type));
        added.push_back(std::string(t.name) + "." + std::string(col.name));
      } catch (const std::exception& e) {
        std::string msg = e.what();
        // The comparison above minds case but SQLite's column names do not: a stored "classname"
        // looks missing next to "ClassName", and the ALTER then fails as a duplicate. The column
        // is there, so this is not counted as a failure.
        if (msg.find("duplicate column") != std::string::npos || msg.find("no such table") != std::string::npos)
          continue;
        failed = true;
        log::line("[SCHEMA] ADD COLUMN " + std::string(t.name) + "." + std::string(col.name) + " error: " + msg);
      }
    }
  }
  try {
    // An index on an expression: SQLite considers it for queries that write LOWER(ClassName)
    // themselves, not for a plain comparison of ClassName.
    c.exec("CREATE INDEX IF NOT EXISTS idx_mi_cn_lower ON master_items (LOWER(ClassName))");
  } catch (const std::exception& e) {
    failed = true;
    log::line(std::string("[SCHEMA] idx_mi_cn_lower error: ") + e.what());
  }
  // Lookups the listener makes on every blueprint, reward and commodity line:
  // without these each one reads the whole catalogue. (NOCASE lets the
  // case-blind LIKE 'BP_%' use its index.)
  static const std::pair<const char*, const char*> kLookupIndexes[] = {
      {"idx_mi_display", "master_items (DisplayName)"},
      {"idx_mi_guid", "master_items (GUID)"},
      {"idx_mi_category", "master_items (UI_Category COLLATE NOCASE)"},
      // A move's place named by its inventory id (every move out of a box
      // or to a place other than the current one).
      {"idx_location_inventory_id", "location (inventory_id)"},
  };
  // IF NOT EXISTS looks at the index name alone. A changed definition under an old name would
  // never reach databases that already have that index.
  for (const auto& [name, on] : kLookupIndexes) {
    try {
      c.exec(std::string("CREATE INDEX IF NOT EXISTS ") + name + " ON " + on);
    } catch (const std::exception& e) {
      failed = true;
      log::line(std::string("[SCHEMA] ") + name + " error: " + e.what());
    }
  }
  try {
    // A ship with 0 here and rows in ship_loadout becomes 1; one without such rows keeps its 0,
    // and NULL is left alone. Ships are matched by name, not by geid. A second run finds nothing
    // to change.
    c.exec(
        "UPDATE ship SET LoadoutSeeded = 1 WHERE LoadoutSeeded IS NOT NULL AND LoadoutSeeded != 1 "
        "AND ShipName IN (SELECT ship_name FROM ship_loadout)");
  } catch (const std::exception& e) {
    failed = true;
    log::line(std::string("[SCHEMA] LoadoutSeeded backfill error: ") + e.what());
  }
  try {
    // COMMIT outside a transaction is an error in SQLite, hence the test. A transaction the caller
    // had already open on this connection is committed here as well.
    if (c.in_transaction()) c.exec("COMMIT");
  } catch (const std::exception& e) {
    failed = true;
    log::line(std::string("[SCHEMA] commit error: ") + e.what());
  }
  if (!created.empty()) log::line("[SCHEMA] Created missing tables: " + join(created));
  if (!added.empty()) log::line("[SCHEMA] Added missing columns: " + join(added));
  if (created.empty() && added.empty() && !failed) log::line("[SCHEMA] Schema check passed — no gaps found.");
}

// The text has 19 characters, well within the buffer, and carries no zone offset.
std::string local_timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm = platform::local_time(now);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// Needs the schema_migrations table, so the guardian has to run first: without it the query fails
// and any key is reported as applied. Answering true on failure makes a caller skip a migration
// instead of repeating one on a database that could not be read.
bool _migration_applied(Connection& c, std::string_view key) {
  try {
    return c.query_one("SELECT 1 FROM schema_migrations WHERE migration_key = ?", {std::string(key)}).has_value();
  } catch (const std::exception& e) {
    log::line("[PATCH] _migration_applied('" + std::string(key) + "') check failed, assuming applied: " + e.what());
    return true;
  }
}

// A key marked twice keeps its first applied_at, because migration_key is the primary key and the
// second insert is ignored. Errors here go to the caller, unlike in the check above.
void _mark_migration_applied(Connection& c, std::string_view key) {
  c.run("INSERT OR IGNORE INTO schema_migrations (migration_key, applied_at) VALUES (?, ?)",
        {std::string(key), local_timestamp()});
  // Also commits whatever else is pending on this connection, so a migration's uncommitted writes
  // land together with its mark.
  if (c.in_transaction()) c.exec("COMMIT");
}

void _migrate_remove_denorm_columns(const std::filesystem::path& db_path) {
  // None of these columns may appear in schema_tables(), or the guardian would add them back,
  // empty, on its next run.
  static const std::pair<std::string_view, std::string_view> kDrops[] = {
      {"inventory", "DisplayName"}, {"blueprint", "DisplayName"}, {"blueprint", "Type"},
      {"blueprint", "Tags"},        {"blueprint", "Description"}, {"commodity", "DisplayName"},
      {"component", "DisplayName"}, {"ship", "DisplayName"},      {"ship", "VehicleClass"},
      {"ship", "Description"}};
  try {
    auto c = Connection::open(db_path);
    for (auto [table, col] : kDrops) {
      auto cols = c.column_names(table);
      // A column already gone is passed over, so running this again needs no entry in
      // schema_migrations.
      bool present = false;
      for (const auto& n : cols)
        if (n == col) present = true;
      if (!present) continue;
      try {
        c.exec("ALTER TABLE " + quote_ident(table) + " DROP COLUMN " + quote_ident(col));
        log::line("[MIGRATE] Dropped " + std::string(table) + "." + std::string(col));
      } catch (const std::exception&) {
        // a column the database cannot drop (indexed, part of a key) stays
      }
    }
  } catch (const std::exception& e) {
    log::line(std::string("[MIGRATE] Schema migration error: ") + e.what());
  }
}

}  // namespace hoardex::db
