#pragma once
// Backup of the user-data tables into one JSON file, and the restore of such
// a file: a verified safety snapshot first, then each known table replaced
// inside its own savepoint, so a table that does not load keeps its rows.
#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/db/connection.h"

namespace hoardex::backup_ui {

// The only tables saved and restored, in the file's order. Table names in a
// backup file only ever select one of these.
inline constexpr std::array<std::string_view, 11> kUserDataTables = {
    "character", "blueprint", "inventory", "storage",  "ship",    "ship_loadout",
    "component", "commodity", "loadout",   "crafting", "rsi_discovery_reward"};

// A restore reads its file whole and parses it as one tree; a ledger of
// 100,000 rows makes about 15 MB, so anything past this is not ours.
inline constexpr std::uintmax_t kMaxRestoreBytes = 100ull * 1024 * 1024;

inline constexpr const char* kFolderDialogTitle = "Select a folder to save your Hoardex backup";
inline constexpr const char* kFileDialogTitle = "Select an Hoardex backup file";

std::string browse_backup_folder();  // empty when cancelled
std::string browse_restore_file();   // empty when cancelled

// {ok, path} or {ok: false, error}; logs "[BACKUP] create_backup error: …".
nlohmann::json create_backup(const std::string& folder);

// {ok, snapshot} or {ok: false, error}; logs "[BACKUP] restore_backup …".
nlohmann::json restore_backup(const std::string& file);

// The backup document of the database behind `c` as it is now: compact
// JSON, every character outside ASCII as a lower-case \u escape, integers and
// reals kept apart. `created` is the local time it names. Throws db::Error.
std::string export_document(db::Connection& c, const std::tm& created);

// JSON string text for `s` (quotes included) in the backup's form; bytes
// that are not UTF-8 become U+FFFD.
std::string json_string(std::string_view s);

}  // namespace hoardex::backup_ui
