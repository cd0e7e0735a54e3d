#pragma once
// CSV exports: a table as the page shows it (the page builds the text from
// its filtered, sorted rows), and the whole ledger, one file per user table.
// Files appear whole or not at all: each is written under a temporary name
// and renamed, and the ledger's folder is renamed into place when complete.
#include <cstddef>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "core/util/result.h"

namespace hoardex::export_ui {

// What one page call may hand over; the host refuses larger bodies anyway.
inline constexpr size_t kMaxViewCsvBytes = 32u << 20;
inline constexpr const char* kFolderDialogTitle = "Select a folder for Hoardex exports";

// The folder exports go to: the one the player chose, else "exports" in the
// per-user folder.
std::filesystem::path export_folder();
// {folder}: the folder in effect.
nlohmann::json get_export_folder();
// The folder picker's answer; empty when cancelled or none is available.
std::string browse_export_folder();
// Keeps `folder` (a full path; created at the first export) as the export
// folder; an empty text goes back to the default. {folder} on success.
util::Result<nlohmann::json> set_export_folder(const std::string& folder);

// Writes `csv` (UTF-8, as the page built it) as "{view}_{stamp}.csv" in the
// export folder, with a byte-order mark so spreadsheets read it as UTF-8.
// `view` only names the file: lower-case letters, digits and "_", at most 32.
// {path} on success.
util::Result<nlohmann::json> export_view_csv(const std::string& view, const std::string& csv);

// Every user table as "{table}.csv" (a header row of its columns, then its
// rows as of one moment) in a new folder "Hoardex_Ledger_{stamp}" of the
// export folder. {folder, tables: [{table, rows}]} on success.
util::Result<nlohmann::json> export_ledger_csv();
// The same into `parent` (tests, and the call above).
util::Result<nlohmann::json> export_ledger_csv_to(const std::filesystem::path& parent);

}  // namespace hoardex::export_ui
