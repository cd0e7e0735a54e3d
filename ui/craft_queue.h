#pragma once
// The craft queue: a craft consumes its chosen material stocks at once (all
// or nothing), then waits with a start time and a duration the page counts
// down; on completion a craft for a local inventory writes its item into the
// item, component or commodity ledger at the chosen place.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace hoardex::crafting_ui {

nlohmann::json get_craft_queue();
bool submit_to_queue(const std::string& geid, const std::string& class_name, const std::string& display_name,
                     int64_t amount, const std::string& output_type, const std::optional<std::string>& output_location,
                     int64_t duration_seconds, const nlohmann::json& resource_selections);
bool complete_queue_item(int64_t queue_id);
bool cancel_queue_item(int64_t queue_id);
bool submit_craft(const std::string& geid, const std::string& class_name, const nlohmann::json& resource_selections);

// Blueprint class -> the crafted item's class and UI_Category.
struct CraftedItem {
  std::string class_name;
  std::string category;
};
std::optional<CraftedItem> _resolve_crafted_item(const std::string& blueprint_class);

// "2026-01-31T18:05:09Z" for now.
std::string utc_now_text();

// Pushes "receiveCraftQueueData" with the queue.
void notify_queue();
void register_queue_pings();

}  // namespace hoardex::crafting_ui
