#pragma once
// Collection contracts for a database that has none yet, from the release's
// "collector_reward.json", and display names for contract items the
// catalogue does not know.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/db/connection.h"

namespace hoardex::patch {

// debugName -> contract key: trimmed, lower case, anything but a-z, 0-9 and
// "_" replaced by "_" (one per character).
std::string contract_key(std::string_view debug_name);

void _seed_collection_tables(db::Connection& c, const std::filesystem::path& contracts_file);
void _backfill_collection_display_names_from_json(db::Connection& c, const std::filesystem::path& contracts_file);

}  // namespace hoardex::patch
