#pragma once
// The item database view: the whole catalogue (master_items) for the page
// to search and page through itself, returned once and unpaged.
#include <string>

#include <nlohmann/json.hpp>

namespace hoardex::itemdb_ui {

// One record per catalogued class with a display name that is not empty
// and does not begin with "@" (an untranslated key), in category order
// (none first), then by display name: {ClassName, UUID, DisplayName, Type,
// SubType, UI_Category, Description}, the nullable ones null when unset.
// An empty list when the database cannot be opened or read (logged).
nlohmann::json get_itemdb_data();
// The same list as JSON text (get_itemdb_data().dump()), written without
// building the tree: what the page's call answers.
std::string get_itemdb_data_text();

// The load step: says the view is there.
void register_itemdb_view();

}  // namespace hoardex::itemdb_ui
