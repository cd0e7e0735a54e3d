#pragma once
// Portable storage containers: the classes that are tracked, their storage
// rows (where each box was last seen) and a cache of the (geid, StorageID)
// pairs known to have a row, which the listener asks for every box in a move.
#include <string>
#include <string_view>

namespace hoardex::ledger {

// Exact ClassName values of the containers that are registered.
bool is_storage_container_class(std::string_view class_name);

bool is_known_storage_id(const std::string& geid, const std::string& storage_id);
void reset_storage_cache();

// Opened inside a local inventory at `location_name`.
void upsert_storage_container(const std::string& geid, const std::string& class_name, const std::string& storage_id,
                              const std::string& location_name);
// Asked for access outside a local inventory: carried.
void upsert_storage_transit(const std::string& geid, const std::string& class_name, const std::string& storage_id);
// Freight grid requested: a registered box takes the current place.
void update_storage_location_if_exists(const std::string& geid, const std::string& storage_id,
                                       const std::string& new_location);

}  // namespace hoardex::ledger
