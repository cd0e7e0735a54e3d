#pragma once
// The release's patch payload "hoardex_patch_{version}.json": what it says,
// read and checked as a whole before anything touches a database.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace hoardex::patch {

using Json = nlohmann::ordered_json;  // keeps the key order of `items` records

struct PayloadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ColumnSpec {
  std::string name;
  std::string type;
};

struct TableSpec {
  std::string table;
  std::vector<ColumnSpec> columns;
  std::vector<std::string> primary_key;
};

struct DropColumn {
  std::string table, column;
};

struct DeleteRows {
  std::string table, where;
  std::vector<Json> params;  // scalars only
};

struct AddColumn {
  std::string table, column, type;
};

struct SchemaOps {
  std::vector<DropColumn> drop_columns;
  std::vector<DeleteRows> delete_rows;
  std::vector<AddColumn> add_columns;
  std::vector<TableSpec> create_tables;
  std::vector<TableSpec> recreate_tables;
  bool empty() const {
    return drop_columns.empty() && delete_rows.empty() && add_columns.empty() && create_tables.empty() &&
           recreate_tables.empty();
  }
};

struct Payload {
  std::string version = "0";  // as written, also when the file gives a number
  std::string patch_name;
  SchemaOps schema;
  bool refresh_master_items = false;
  std::vector<Json> items;  // objects of scalars
  std::vector<std::pair<std::string, std::string>> location_ids;        // key -> id text
  std::vector<std::pair<std::string, std::string>> display_name_fixes;  // ClassName -> DisplayName
  std::string ini_name, ini_data;
};

// Parses and type-checks a payload (UTF-8, optional byte-order mark). A null
// value counts as a missing key; any other wrong type throws PayloadError
// naming the key.
Payload parse_payload(std::string_view text);

// The "hoardex_patch_*.json" of the folder whose name sorts last in plain
// character order; nothing when there is none.
std::optional<std::filesystem::path> find_payload_file(const std::filesystem::path& folder);

// A column type as it may stand in CREATE TABLE / ADD COLUMN text.
bool is_column_type(std::string_view type);

}  // namespace hoardex::patch
