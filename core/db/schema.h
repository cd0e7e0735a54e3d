#pragma once
// The user database layout and its guardian, which adds what a database lacks
// and never drops, renames or retypes anything.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/connection.h"

namespace hoardex::db {

struct ColumnDef {
  std::string_view name;
  std::string_view type;  // "TEXT", "INTEGER DEFAULT 0", "INTEGER PRIMARY KEY AUTOINCREMENT", ...
};

struct TableDef {
  std::string_view name;
  std::vector<ColumnDef> columns;
  std::vector<std::string_view> key;  // empty: no primary key clause
};

// The 24 tables, in the guardian's order.
const std::vector<TableDef>& schema_tables();
const TableDef* find_table(std::string_view name);
std::string create_table_sql(const TableDef& t);  // "CREATE TABLE IF NOT EXISTS ..."

// Tables that hold the player's own data (as opposed to release reference data).
const std::vector<std::string_view>& user_tables();
// True when any user table of the open database holds a row.
bool holds_user_data(Connection& c);

void _ensure_schema(Connection& c);
bool _migration_applied(Connection& c, std::string_view key);
void _mark_migration_applied(Connection& c, std::string_view key);
void _migrate_remove_denorm_columns(const std::filesystem::path& db_path);

// Local time as YYYY-MM-DD HH:MM:SS.
std::string local_timestamp();

}  // namespace hoardex::db
