#pragma once
// Category tags of a personal item, computed from its catalogue row, and the
// static tag list and filter-dialog structure the page matches them with.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/db/connection.h"

namespace hoardex::item_tags {

// The catalogue fields the rules read, as stored (nulls as empty text).
struct TagSource {
  std::string type;
  std::string subtype;
  std::string class_name;
  std::string tags;
  std::string name;
  std::string description;
  std::string category;      // UI_Category
  std::string tag_database;  // comma-separated game tags
};

// Reads the fields from a row joined to master_items; a missing column reads
// as empty.
TagSource source_from_row(const db::Row& row);

// Distinct tags, in no defined order.
std::vector<std::string> generate_sql_tags(const TagSource& item);

const std::vector<std::string>& get_all_possible_tags();
nlohmann::json get_inventory_filter_options();

}  // namespace hoardex::item_tags
