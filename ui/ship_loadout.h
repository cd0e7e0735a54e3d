#pragma once
// A named ship's configuration has two halves kept in step here: which class
// sits in which hardpoint (`ship_loadout`), and one `component` unit of that
// class at the ship's mount location (MOUNT_PREFIX + name). Seeding gives a
// ship its stock components once (LoadoutSeeded); the save applies a batch of
// slot changes from the loadout window as one transaction.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/db/connection.h"
#include "ui/ship_layout.h"

namespace hoardex::ship_loadout {

using json = nlohmann::json;

// Seeds the ship's defaults on the caller's connection, inside its
// transaction, never committing: only an existing, named ship of that
// character and class that is not seeded yet (a null flag is not seeded).
// The shape of ship_ui's registration seam.
void seed_ship_defaults(db::Connection& c, const std::string& class_name, const std::string& geid,
                        const std::string& ship_name);
// Whether that ship exists and is not seeded yet (a read, no transaction).
bool unseeded(db::Connection& c, const std::string& class_name, const std::string& geid, const std::string& ship_name);
// The same on a tree already loaded (the layout's).
void seed_default_loadout_if_empty(db::Connection& c, const ship_layout::Tree& tree, const std::string& class_name,
                                   const std::string& geid, const std::string& ship_name);

// Unit primitives on the caller's connection; none of them commits.
void add_component_unit(db::Connection& c, const std::string& geid, const std::string& class_name,
                        const std::string& location);
bool move_component_unit(db::Connection& c, const std::string& geid, const std::string& class_name,
                         const std::string& from, const std::string& to);
// Where a displaced component goes: the listener's current place, else the
// character's Home; nothing when neither is known.
std::optional<std::string> resolve_swap_destination(db::Connection& c, const std::string& geid);

// {"success": true} or {"success": false, "error": text}.
json save_ship_loadout(const std::string& ship_name, const std::string& geid, const std::string& class_name,
                       const json& changes);
// hardpoint path -> class of the ship's slot records; {} on failure.
json get_ship_loadout(const std::string& ship_name);

// Load step: installs seed_ship_defaults on ship_ui's registration seam.
void install_default_seeder();

}  // namespace hoardex::ship_loadout
