#pragma once
// The log backup scanners: read the game's rotated logs (the `logbackups`
// folder of the game folder and of its LIVE/HOTFIX sibling) to book what the
// listener did not see live: blueprints received and blueprint rewards of
// collector contracts, and the RSI discovery tiers. Every write goes through
// the ledger, whose duplicate checks make a repeated scan write nothing.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/listener/reward_data.h"

namespace hoardex::backup_scan {

struct Date {
  int year = 0, month = 0, day = 0;
  auto operator<=>(const Date&) const = default;
};
inline constexpr Date kBlueprintCutoff{2026, 3, 24};  // a backup must be dated after it
inline constexpr Date kRsiCutoff{2026, 10, 8};        // on it or later

// "Game Build(9324446) 05 Oct 24 (21 28 12).log" -> 2024-10-05; nothing for
// a name without the "DD Mon YY" part, another month text or an impossible date.
std::optional<Date> backup_date(std::string_view file_name);
// LIVE <-> HOTFIX in the same parent (any case); nothing for another folder.
std::optional<std::filesystem::path> sibling_folder(const std::filesystem::path& game_folder);
// Whether the file's first 4096 characters hold "ptu-sc-alpha".
bool is_test_server_log(const std::filesystem::path& file);

// lower-cased nickname -> current geid.
using NameMap = std::map<std::string, std::string>;
NameMap load_name_map();

struct BlueprintFileCounts {
  int64_t total = 0, no_session = 0, no_geid = 0, written = 0, duplicate = 0;
};
using BlueprintWriter = std::function<bool(const std::string& geid, const std::string& name)>;
// Told the bytes of the file read so far, after each block.
using BytesRead = std::function<void(uint64_t bytes)>;
// One file's blueprint events (logs its summary line); a read error ends the file.
BlueprintFileCounts scan_blueprint_file(const std::filesystem::path& file, const NameMap& names,
                                        const std::map<std::string, listener::WikeloContract>& wikelo,
                                        const BlueprintWriter& write, const BytesRead& progress = {});

using TierGrant = std::function<bool(const std::string& geid, const std::string& category, int64_t tier,
                                     const std::string& stamp)>;
// One file's discovery tiers; returns how many were newly granted.
int64_t scan_rsi_file(const std::filesystem::path& file, const NameMap& names, const TierGrant& grant,
                      const BytesRead& progress = {});

// While a scan runs the page hears how far it is: "receiveScanProgress" with
// {scan: "blueprints" | "rsi", files_done, files_total, bytes_done,
// bytes_total}, at most every 100 ms and once at the end of each file.

// The page's operations: {ok, scanned, written, skipped_date, skipped_ptu} and
// {ok, scanned, granted}, or {ok: false, error}.
nlohmann::json scan_log_backups();
nlohmann::json scan_rsi_discovery_rewards();

}  // namespace hoardex::backup_scan
