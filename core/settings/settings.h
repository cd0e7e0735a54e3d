#pragma once
// settings.ini and the small per-user state files. Every writer of
// settings.ini goes through write_settings(): one lock, read-modify-write,
// replaced atomically, so concurrent writers never lose each other's keys.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings/ini.h"

namespace hoardex::settings {

// The whole file as it is now (a missing or unreadable file reads as empty).
Ini read_settings();

// Sets keys of one section and writes the whole file back. Throws
// std::runtime_error on failure or when a value holds CR or LF.
void write_settings(std::string_view section, const std::map<std::string, std::string>& values);

std::string get_source();
std::string get_log_path();
std::string get_applied_version();
std::string get_last_backup_date();
void _save_last_backup_date(const std::string& date);

std::string get_log_hwm();
void save_log_hwm(const std::string& stamp);  // never throws

std::string get_local_version();  // "version.txt" beside the executable, "0" when missing

// Appends to hoardex_debug.log in installed builds; never throws.
void _log_frozen_error(const std::string& message);

// First-start preparation: legacy settings carry-over, seed database copy,
// the late character.home column. Run once before anyone opens the database.
void _migrate_legacy_settings();

// The user database: the best "sc_data_*.db" in the per-user folder.
std::filesystem::path find_db();
std::filesystem::path find_db_in(const std::filesystem::path& folder);
// Every "sc_data_*.db" file in a folder (any letter case), sorted by name.
std::vector<std::filesystem::path> db_candidates(const std::filesystem::path& folder);

}  // namespace hoardex::settings
