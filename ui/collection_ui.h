#pragma once
// The collection page: each collector contract with its rewards and its
// requirements, how many of each required item the user holds (items,
// components, commodities and ships together) and whether all are met.
// Read-only.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace hoardex::collection_ui {

using json = nlohmann::json;

// Distinct non-empty categories, ascending.
json get_collection_categories();
// {geid, nickname} of every character, by nickname.
json get_characters_collection();
// Contract records; an empty geid means every character, an empty category
// list every category. Six reads whatever the number of contracts.
json get_collection_data(const std::string& geid, const std::vector<std::string>& categories);

}  // namespace hoardex::collection_ui
