#pragma once
// The commodity table: cargo boxes of a fixed SCU size and loose units a
// character holds at a place, stacked by display name, with tags and an
// icon derived from the class name, and the manual edits (add, remove, move,
// delete a breakdown line). Every successful edit pushes the refreshed table
// ("receiveCommodityData") before it returns.
//
// A box size of 0 (or none) means loose units: it never resolves to a box
// class. Arguments arrive as loose JSON values; each operation converts them
// itself and answers false (or its empty value) instead of throwing; a
// refused edit says why beside its false (not in the catalogue in that box
// size, not held, a bad amount or box size, ...).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/util/result.h"

namespace hoardex::commodity_ui {

using json = nlohmann::json;

inline constexpr int64_t kMaxAmount = 1'000'000;
// The standard cargo box sizes, in SCU.
inline constexpr int kBoxSizes[] = {1, 2, 4, 8, 16, 24, 32};

// The box size a class name carries ("carryable_tbo_fl_<n>scu", first
// occurrence, any case), 0 for loose units.
int box_size_of(std::string_view class_name);
// Tags of a class, without duplicates; the icon the tags choose.
std::vector<std::string> commodity_tags(std::string_view class_name);
struct Icon {
  std::optional<std::string> name;
  bool red = false;
};
Icon commodity_icon(const std::vector<std::string>& tags);

// Stack records {name, qty, total_scu, tags, icon, icon_red, breakdown:
// [{class_name, size, qty, total_scu, location, raw_location, citizen,
// geid}]} in order of first appearance.
json get_merged_commodity();
std::string get_merged_commodity_text();

const std::vector<std::string>& get_commodity_tags();
json get_commodity_filter_options();
json search_master_commodities(const json& query);        // up to 20 names; none under 3 characters
json get_commodity_scu_options_for_name(const json& name);  // ascending box sizes
json search_locations_commodity(const json& query);       // up to 10 place names
json get_characters_commodity();                          // [{geid, nickname}] by nickname

util::Result<void> update_commodity_inventory_full(const json& display_name, const json& box_size, const json& delta,
                                     const json& geid, const json& place);
util::Result<void> edit_commodity_add(const json& display_name, const json& box_size, const json& geid, const json& place,
                        const json& amount);
util::Result<void> edit_commodity_delete(const json& display_name, const json& box_size, const json& geid, const json& place,
                           const json& amount);
util::Result<void> edit_commodity_move_location(const json& display_name, const json& box_size, const json& geid,
                                  const json& from_place, const json& to_place, const json& amount);
util::Result<void> delete_commodity_row(const json& display_name, const json& citizen_name, const json& place,
                          const json& box_size = nullptr);

void notify_activity();
void push_to_frontend(std::string_view func, const json& args);
void register_commodity_view();

}  // namespace hoardex::commodity_ui
