#pragma once
// The personal-item table: everything a character holds at a place, in a
// storage container or on their body, stacked by display name, plus the
// manual edits that correct the ledger by hand. Every successful edit pushes
// the whole refreshed table ("receiveInventoryData") before it returns.
//
// The edits take arguments the registry has already checked and converted;
// each answers success or why it changed nothing (a message the page shows
// as it is), never a throw. A read that fails is logged and thrown as
// views::ReadFailed, so the page learns it could not read rather than seeing
// an empty table.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/util/result.h"
#include "core/util/text_sink.h"

namespace hoardex::inventory_ui {

using json = nlohmann::json;

// List of stack records {name, class_name, qty, location, citizens, is_worn,
// hangar, tags, breakdown: [{location, raw_location, citizen, qty,
// is_storage, storage_id, geid}]}, sorted by name.
json get_merged_inventory();
// The same list as JSON text, written without building the tree.
std::string get_merged_inventory_text();
// The same text for the page call: the table is read here (a failure is
// logged and thrown as for the text), and written in pieces by the writer.
util::TextWriter get_merged_inventory_writer();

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

// Why an edit changed nothing: bad_argument (an amount out of bounds),
// not_found (no such catalogue item, character, container or held line),
// conflict (fewer held than asked for), busy or internal (the database).
using Edit = util::Result<void>;
using OptText = std::optional<std::string>;

Edit update_inventory_manual(const std::string& display_name, int64_t delta, const std::string& geid,
                             const std::string& location_name, const OptText& storage_id = std::nullopt,
                             const OptText& line = std::nullopt);
Edit edit_inventory_add(const std::string& display_name, const std::string& geid, const std::string& location_name,
                        int64_t amount, const OptText& storage_id = std::nullopt, const OptText& line = std::nullopt);
Edit edit_inventory_delete(const std::string& display_name, const std::string& geid, const std::string& location_name,
                           int64_t amount, const OptText& storage_id = std::nullopt, const OptText& line = std::nullopt);
// From the line (`from_location`, `from_storage_id`, `line`) to the plain
// place `to_location`, each unit keeping its class.
Edit edit_inventory_move_location(const std::string& display_name, const std::string& geid,
                                  const std::string& from_location, const std::string& to_location, int64_t amount,
                                  const OptText& from_storage_id = std::nullopt, const OptText& line = std::nullopt);
// Every row of the line of `citizen_name` (a citizen label).
Edit delete_inventory_row(const std::string& display_name, const std::string& citizen_name,
                          const std::string& location_name, const OptText& storage_id = std::nullopt,
                          const OptText& line = std::nullopt);

// The refresh ping: re-reads the table and pushes it.
void notify_activity();
// `args` is the list of arguments of the front-end call.
void push_to_frontend(std::string_view func, const json& args);

// Start-up: logs the module line and registers notify_activity as the
// inventory view's refresh ping.
void register_inventory_view();

}  // namespace hoardex::inventory_ui
