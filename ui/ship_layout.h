#pragma once
// The loadout window's back end: one ship class's hardpoint tree (from the
// reference tables `ship_hardpoint` and `ship_mount`) as a ready-to-render
// record: image and name, the paint and flight-blade slots, and the other
// top-level hardpoints in fixed sections. Editable slots carry their option
// list and baseline (ship_options), fixed ones their value; what the ship
// holds now comes from `ship_loadout`.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/db/connection.h"

namespace hoardex::ship_layout {

using ojson = nlohmann::ordered_json;

struct Hardpoint {
  std::string path;
  std::optional<std::string> parent;
  std::string port_name, type, subtype;
  bool editable = false;
  std::string default_class;   // trimmed; empty when none
  std::optional<std::string> eligible_json;
  bool is_mount = false, dynamic_children = false;
  int64_t depth = 0;
};

// The kept hardpoints of a class after the omission rules, in load order
// (depth, then path), with the path and child maps over them alone, and every
// housing of `ship_mount` keyed by its class.
struct Tree {
  std::vector<Hardpoint> rows;
  std::map<std::string, size_t> by_path;
  std::map<std::string, std::vector<std::string>> children;
  std::map<std::string, ojson> mounts;  // {componentType, componentSubtype, size, childPorts}
  bool empty() const { return rows.empty(); }
};

Tree load_hardpoint_tree(db::Connection& c, const std::string& class_name);
// The classes a slot takes: the PDC list for a PDC turret, else its own list.
std::vector<std::string> eligible_classes(db::Connection& c, const Hardpoint& h);

// Labels, as the window shows them.
std::string port_label(std::string_view type, std::string_view port_name);
std::string subtype_label(std::string_view subtype, std::string_view type);

// The window's record, or {"error": text}.
ojson get_ship_hardpoint_layout(const std::string& class_name, const std::string& geid, const std::string& ship_name);

}  // namespace hoardex::ship_layout
