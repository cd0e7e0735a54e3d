#pragma once
// Crafting materials: per character, stocks of mined resources (SCU, three
// decimals) and harvested ones (whole units), each held per quality and
// place, kept by hand. Also the craftable resource list and its quality bands
// from the release's files. Every change ends with the merged table pushed.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace hoardex::crafting_ui {

// `value` rounded to 3 decimals, half to even on its shortest decimal text
// (1.2345 -> 1.234, 1.2355 -> 1.236), so what the page shows is what is kept.
double round3(double value);

// The craftable resource list ("craftresources.json"): names in list order
// (mining first), each with "mining" or "harvest"; the harvest names as a set.
struct ResourceList {
  std::vector<std::pair<std::string, std::string>> names;
  std::unordered_map<std::string, std::string> category;
  std::unordered_set<std::string> harvest;
};
std::shared_ptr<const ResourceList> craft_resources();
// The two file caches are read again at next need (tests, a release switch).
void _reset_caches();

// Makes sure `crafting` and `craft_queue` exist (load step); logs and goes on.
void _ensure_table();

nlohmann::json get_merged_crafting();
nlohmann::json search_craftable_resources(const std::string& query);
nlohmann::json get_resource_quality_bands(const std::string& name);
nlohmann::json search_locations_crafting(const std::string& query);
nlohmann::json get_characters_crafting();
// Signed amounts: whole units when `qty` as an integer is not 0, else SCU.
bool update_crafting_inventory(const std::string& display_name, double scu, double qty, int64_t quality,
                               const std::string& geid, const std::string& location);
bool move_crafting_resource(const std::string& display_name, const std::string& geid, int64_t quality,
                            const std::string& from_location, const std::string& to_location);
bool delete_crafting_row(const std::string& display_name, const std::string& geid, int64_t quality,
                         const std::string& location);

// Pushes "receiveCraftingData" with the merged table.
void notify_activity();
void register_pings();

}  // namespace hoardex::crafting_ui
