#pragma once
// The steps of a payload application, each catching and logging its own
// failures as described beside it. apply_bundled_payload (patch.h) runs them.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/connection.h"
#include "core/patch/payload.h"

namespace hoardex::patch {

// Tables that the seed database's copies replace, in refresh order.
const std::vector<std::string_view>& reference_tables();

// The "sc_data_*.db" of the folder with the highest version key.
std::optional<std::filesystem::path> find_seed_db(const std::filesystem::path& database_dir);

// payload_version of the database's version row, else the settings key; "0" when neither.
std::string _read_applied_version(const std::filesystem::path& db_path);

// The table's primary-key columns in key order (none when it has no key or is missing).
std::vector<std::string> primary_key_of(db::Connection& c, const std::string& table);
// The same set of key columns, in any order and any case (as SQLite names them).
bool same_key(std::vector<std::string> a, std::vector<std::string> b);

// Refuses, before anything is written, what cannot be applied at all (item
// records naming columns that master_items lacks once the payload's own
// schema operations ran). Throws db::Error.
void _preflight(db::Connection& c, const Payload& p);

void _apply_schema(db::Connection& c, const SchemaOps& ops);
void _refresh_master_items(db::Connection& c, const std::optional<std::filesystem::path>& seed);
void _apply_items(db::Connection& c, const std::vector<Json>& items);
void _apply_location_ids(db::Connection& c, const std::vector<std::pair<std::string, std::string>>& ids);
void _apply_display_name_fixes(db::Connection& c,
                               const std::vector<std::pair<std::string, std::string>>& fixes);
// Logs its failure and rethrows it: a version row that was not written must
// not count as applied.
void _apply_patch_name(db::Connection& c, const std::string& patch_name, const std::string& payload_version);

// A plain file name "global_*.ini": no folders, no "..".
bool is_clean_ini_name(std::string_view name);
// Standard base64 (padding optional, no other characters); nothing when malformed.
std::optional<std::string> base64_decode(std::string_view text);
void _apply_ini(const Payload& p, const std::filesystem::path& user_data_dir);

// Renames the user database to "sc_data_{version}.db" and switches the path
// every component opens; answers the path in use afterwards.
std::filesystem::path _rename_user_db(const std::string& version, const std::filesystem::path& user_data_dir);
void _cleanup_stale_dbs(const std::filesystem::path& effective, const std::filesystem::path& user_data_dir);

// A plain value of a payload record as a database value.
db::Value to_value(const Json& v);

}  // namespace hoardex::patch
