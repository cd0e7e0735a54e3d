#pragma once
// Row writes shared by the shop commits and the reward recording: adding to a
// plain row of `inventory` or `component`, and a new unnamed ship. All of them
// run inside the caller's transaction on the caller's connection.
#include <optional>
#include <string>

#include "core/db/connection.h"

namespace hoardex::ledger::booking {

struct Route {
  std::string target;           // "component", "commodity", "ship" or "inventory"
  std::optional<db::Row> item;  // the catalogue row, when the class is in it
};

// Routing by the catalogue's UI_Category of the exact class.
Route route(db::Connection& c, const std::string& class_name);
// The catalogue's spelling of a class compared without case, or nothing.
std::optional<std::string> catalogue_form(db::Connection& c, const std::string& class_name);

// Adds `count` to the plain row (geid, class, location id), creating it.
// `hangar`: the flag for a new component row and for one without "YES";
// nothing leaves Hangar unwritten.
void add_component(db::Connection& c, const std::string& geid, const std::string& class_name, const db::Row* item,
                   const std::string& loc_id, const std::string& loc_name, int64_t count, const std::string& stamp,
                   const std::optional<std::string>& hangar);
void add_inventory(db::Connection& c, const std::string& geid, const std::string& class_name,
                   const std::string& loc_id, const std::string& loc_name, int64_t count, const std::string& stamp);
// One new ship row under the next free placeholder name.
void add_unnamed_ship(db::Connection& c, const std::string& geid, const std::string& class_name);

// "YES" when any component row of the character and class is a hangar row.
std::string component_hangar_flag(db::Connection& c, const std::string& geid, const std::string& class_name);
// "" first, then "[UNNAMED-n]" for the smallest free n (names are unique over all characters).
std::string next_ship_placeholder(db::Connection& c);

}  // namespace hoardex::ledger::booking
