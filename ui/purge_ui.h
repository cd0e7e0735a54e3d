#pragma once
// The Options page's data purges and location patch. Their work is data the
// release ships in its database folder, read afresh on every call (a release
// can change it without a program change):
//   patchdaylocation.sql, patchdaynuke.sql, purgeall.sql: SQL statements,
//     each prepared on its own with :geid (null for every character) and
//     :location_key bound, all of a file in one transaction;
//   purgecustom.json: {table choice: [statement, ...]}. A choice from the
//     page only selects an entry of that map; it never enters SQL.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace hoardex::purge_ui {

// Each answers {ok: true} or {ok: false, error}; a failure is logged as
// "[OPTIONS] {operation} error: {e}" and changes nothing.
nlohmann::json eel_run_patch_location(const std::string& location_key, const std::optional<std::string>& geid);
nlohmann::json eel_run_patch_nuke(const std::string& location_key, const std::optional<std::string>& geid);
nlohmann::json eel_run_purge_all(const std::optional<std::string>& geid);
nlohmann::json eel_run_purge_custom(const std::vector<std::string>& tables, const std::optional<std::string>& geid);

// The choices purgecustom.json offers, in its order; empty when it is
// missing or unreadable (logged).
std::vector<std::string> get_purge_tables();

// The places the location actions offer: [{location_key, location_name}]
// of the location table's places with a name and an inventory id, by name;
// an empty list when it cannot be read (logged).
nlohmann::json get_purge_locations();

}  // namespace hoardex::purge_ui
