#pragma once
// The storage page: one card per registered container that holds something,
// with its items, and the four edits on a container (delete, relocate,
// label, remove one item). geid and storage id are compared as text.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/util/result.h"

namespace hoardex::storage_ui {

using json = nlohmann::json;

// Container records ({geid, storage_id, class_name, display_name,
// location_name, box_name, citizen, items}); the containers read before a
// failure when one happens.
json get_storage_data();
// Up to 10 place names containing `query` (at least 2 characters).
json get_location_suggestions(const std::string& query);
// Distinct non-empty ship names, ascending.
json get_ship_names_for_relocation();

// Each edit is one transaction; it fails (the page's false, with the
// reason) when it changed nothing: blank arguments (bad_argument), no such
// container or item (not_found), or the database (busy, internal).
util::Result<void> delete_storage_container(const std::string& geid, const std::string& storage_id);
util::Result<void> relocate_storage_container(const std::string& geid, const std::string& storage_id,
                                              const std::optional<std::string>& new_location);
// An empty or missing label clears it (null); blanks only are kept as empty text.
util::Result<void> rename_storage_container(const std::string& geid, const std::string& storage_id,
                                            const std::optional<std::string>& label);
util::Result<void> remove_storage_item(const std::string& geid, const std::string& class_name,
                                       const std::string& storage_id);

void notify_activity();
void push_to_frontend(std::string_view func, const json& args);

// Load step: adds the label column when missing and registers the storage
// refresh ping.
void _migrate_schema();
void register_storage_view();

}  // namespace hoardex::storage_ui
