#pragma once
// The personal-item table: everything a character holds at a place, in a
// storage container or on their body, stacked by display name, plus the
// manual edits that correct the ledger by hand. Every successful edit pushes
// the whole refreshed table ("receiveInventoryData") before it returns.
//
// Page arguments arrive as loose JSON values; each edit converts them itself
// and answers false instead of throwing. A read that fails is logged and
// thrown as views::ReadFailed, so the page learns it could not read rather
// than seeing an empty table.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace hoardex::inventory_ui {

using json = nlohmann::json;

// List of stack records {name, class_name, qty, location, citizens, is_worn,
// hangar, tags, breakdown: [{location, raw_location, citizen, qty,
// is_storage, storage_id, geid}]}, sorted by name.
json get_merged_inventory();
// The same list as JSON text, written without building the tree.
std::string get_merged_inventory_text();

json get_all_nicknames();
json search_inventory_items(const json& query);      // up to 20 display names
json search_locations_inventory(const json& query);  // up to 10 place names
json get_characters_inventory();                     // [{geid, nickname}] by nickname

// The edits address one breakdown line of the table: the rows of the stack
// `display_name` whose citizen label is that of `geid` and whose location
// label is `line` (the entry's `location`). Without `line` it is the
// container's label when a storage id is given, else the place name. Rows
// that share a line are one stack: removals take from their sum, additions
// land on the character's ledger row first. A new row is written only for a
// catalogue item, a known character and (in a container) a known container.
// Amounts are whole numbers of at most kMaxAmount.
inline constexpr int64_t kMaxAmount = 1'000'000;

bool update_inventory_manual(const json& display_name, const json& delta, const json& geid,
                             const json& location_name, const json& storage_id = nullptr,
                             const json& line = nullptr);
bool edit_inventory_add(const json& display_name, const json& geid, const json& location_name,
                        const json& amount, const json& storage_id = nullptr, const json& line = nullptr);
bool edit_inventory_delete(const json& display_name, const json& geid, const json& location_name,
                           const json& amount, const json& storage_id = nullptr, const json& line = nullptr);
// From the line (`from_location`, `from_storage_id`, `line`) to the plain
// place `to_location`, each unit keeping its class.
bool edit_inventory_move_location(const json& display_name, const json& geid, const json& from_location,
                                  const json& to_location, const json& amount,
                                  const json& from_storage_id = nullptr, const json& line = nullptr);
// Every row of the line of `citizen_name` (a citizen label).
bool delete_inventory_row(const json& display_name, const json& citizen_name, const json& location_name,
                          const json& storage_id = nullptr, const json& line = nullptr);

// The refresh ping: re-reads the table and pushes it.
void notify_activity();
// `args` is the list of arguments of the front-end call.
void push_to_frontend(std::string_view func, const json& args);

// Start-up: logs the module line and registers notify_activity as the
// inventory view's refresh ping.
void register_inventory_view();

}  // namespace hoardex::inventory_ui
