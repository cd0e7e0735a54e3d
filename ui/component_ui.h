#pragma once
// The ship-component table: every component a character holds at a place,
// in a storage container or mounted on a ship, stacked by display name, and
// the manual edits that correct the ledger by hand (add, remove, move, move
// onto a ship, delete a breakdown line). Every successful edit pushes the
// refreshed table ("receiveComponentData") before it returns.
//
// Page arguments arrive as loose JSON values; each operation converts them
// itself and answers false (or its empty value) instead of throwing. A
// failing table read is logged and thrown as views::ReadFailed, so the page
// learns it could not read rather than seeing an empty table.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/util/result.h"

namespace hoardex::component_ui {

using json = nlohmann::json;

// Amounts of one edit are whole numbers of at most this.
inline constexpr int64_t kMaxAmount = 1'000'000;

// Stack records {name, qty, locations, citizens, size, grade, comp_class,
// type, is_mounted, hangar, tags, breakdown: [{location, raw_location,
// citizen, qty, is_mounted, is_storage, storage_id, geid}]} in order of first
// appearance.
json get_merged_component();
// The same list as JSON text, written without building the tree.
std::string get_merged_component_text();

json get_component_categories();                        // "Component_%" categories, ascending
json search_master_components(const json& query);      // up to 20 catalogue display names
json search_locations(const json& query);               // up to 10 place names
int64_t get_component_count_at_location(const json& display_name, const json& geid, const json& place);
json get_component_storage_locations(const json& display_name);  // [{location, qty, geid, citizen}]
json get_characters();                                  // [{geid, nickname}] by nickname
// Named ships of a character that a component can be mounted on:
// [{ship_name, display_name}]; unnamed-ship placeholders are left out.
json get_ships_for_citizen(const json& geid);

// `place` is a breakdown entry's raw_location (a mount location included);
// a storage id addresses the container rows instead. Several rows of one
// class at one place are one stock: an edit sums them and leaves one row.
// A refused edit says why (not in the catalogue, not held, bad amount, ...);
// on the wire it stays `false`, with the reason beside it.
util::Result<void> update_component_inventory_full(const json& display_name, const json& delta, const json& geid,
                                     const json& place, const json& storage_id = nullptr);
util::Result<void> edit_component_add(const json& display_name, const json& geid, const json& place, const json& amount,
                        const json& storage_id = nullptr);
util::Result<void> edit_component_delete(const json& display_name, const json& geid, const json& place, const json& amount,
                           const json& storage_id = nullptr);
util::Result<void> edit_component_move_location(const json& display_name, const json& geid, const json& from_place,
                                  const json& to_place, const json& amount, const json& from_storage_id = nullptr);
util::Result<void> edit_component_move_ship(const json& display_name, const json& geid, const json& from_place,
                              const json& ship_name, const json& amount, const json& from_storage_id = nullptr);
// Every row of the line of `citizen_name` (a nickname) at `place`.
util::Result<void> delete_component_row(const json& display_name, const json& citizen_name, const json& place,
                          const json& storage_id = nullptr);

// The refresh ping: re-reads the table and pushes it.
void notify_activity();
void push_to_frontend(std::string_view func, const json& args);

// Start-up: logs the module line and registers notify_activity as the
// component view's refresh ping.
void register_component_view();

}  // namespace hoardex::component_ui
