#pragma once
// The craft window's reads: a character's blueprints, the recipe written in a
// blueprint's catalogue description, the character's material stocks, and
// the preview of what the chosen material qualities do to the item's stats.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace hoardex::crafting_ui {

struct RecipeSlot {
  std::string name;       // resource name, " (Ore)"/" (Raw)" removed
  double qty = 0;         // SCU for mined, units for harvested
  std::string slot_name;  // empty when the piece names no slot
  bool operator==(const RecipeSlot&) const = default;
};
struct Recipe {
  int64_t time_seconds = 0;
  std::vector<RecipeSlot> slots;
};
// The text after "||BP||": a time piece, then one piece per slot.
Recipe parse_recipe(std::string_view description);
// 1h 30m -> 5400: every run of digits directly followed by d, h, m or s.
int64_t parse_craft_time(std::string_view piece);

nlohmann::json get_blueprints_for_citizen(const std::string& geid);
// {time_seconds, resources: [{name, qty, is_harvest, slot_name}]}
nlohmann::json get_blueprint_resources(const std::string& description);
nlohmann::json get_crafting_stock_for_citizen(const std::string& geid);
// {item_type, stats}; `slot_qualities` maps a slot name to a number, or is null.
nlohmann::json get_crafting_stat_preview(const std::string& blueprint_class, const nlohmann::json& slot_qualities);

}  // namespace hoardex::crafting_ui
