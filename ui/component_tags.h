#pragma once
// Tags of a ship-component stack, computed from the first row that formed
// it, and the static tag list and filter-dialog structure the page matches
// them with (whole-tag equality).
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace hoardex::component_tags {

// The fields the rules read, as stored (nulls as empty text): class, type,
// rating and grade of the component row, its size as text, the catalogue's
// manufacturer.
struct TagSource {
  std::string class_name;
  std::string type;
  std::string rating;  // the row's `Class`
  std::string grade;
  std::string size;
  std::string manufacturer;
};

// Distinct tags, in no defined order.
std::vector<std::string> generate_component_tags(const TagSource& row);

// The 53 manufacturer names the tags use, in their listed order.
const std::vector<std::string>& manufacturer_names();
// The static list of every tag the filter offers (112).
const std::vector<std::string>& get_component_tags();
// {ships, top: {grades, classes, sizes}, categories}; `ships` lists the
// distinct non-empty ship names of the user database (empty when it cannot
// be read).
nlohmann::json get_component_filter_options();

}  // namespace hoardex::component_tags
