#pragma once
// The ship registry behind the page's ship table: which ships each character
// owns, under which name (unique over all characters, the ship's identity:
// mounted components live at MOUNT_PREFIX + name and `ship_loadout` is keyed
// by it, so renames cascade to both in one transaction), its two link texts
// and its hangar flag.
//
// Unnamed ships ("" or "[UNNAMED-{n}]", made by the ledger) are shown with an
// empty name, left out of every name list, and no user edit may give a ship
// such a name: they can never be picked as a mount target.
#include <filesystem>
#include <functional>
#include <string>

#include "core/util/result.h"

#include <nlohmann/json.hpp>

#include "core/db/connection.h"

namespace hoardex::ship_ui {

using json = nlohmann::json;

json get_merged_ships();
json get_ship_filter_options();
json search_master_ships(const std::string& query);
json get_ship_names();
json get_ship_names_for_citizen(const std::string& geid);
util::Result<void> update_ship_inventory(const std::string& geid, const std::string& class_name, const std::string& ship_name,
                           const std::string& spviewer, bool hangar = false, const std::string& erkul = {});
util::Result<void> edit_ship_inventory(const std::string& old_ship_name, const std::string& geid, const std::string& class_name,
                         const std::string& new_ship_name, const std::string& spviewer, bool hangar = false,
                         const std::string& erkul = {});
util::Result<void> assign_ship_name(const std::string& geid, const std::string& class_name, const std::string& new_ship_name);
util::Result<void> update_ship_links(const std::string& ship_name, const std::string& spviewer, const std::string& erkul = {});
util::Result<void> rename_ship(const std::string& old_ship_name, const std::string& new_ship_name);
util::Result<void> remove_ship(const std::string& ship_name);
json get_components_for_ship(const std::string& ship_name);
json get_citizens_for_dropdown();
std::string get_ship_image(const std::string& class_name);
// Pushes "triggerShipRefresh()": the page reloads its ship table itself.
void notify_activity();
// Load step: registers notify_activity as the ship refresh ping.
void register_ship_view();

// The 44 role names of the role filter, in the page's order.
const std::vector<std::string>& role_vocabulary();
// The first "[Role: X]" tag's X, trimmed; empty when there is none.
std::string role_from_tags(std::string_view tags);
// True for the names unnamed ships carry: empty (after trimming) or "[UNNAMED-...".
bool is_unnamed(std::string_view ship_name);

// Default loadout seeding of a newly registered ship, run on the caller's
// connection inside its transaction (a throw undoes the registration). The
// loadout component installs it; without one a ship is registered unseeded.
using Seeder = std::function<void(db::Connection&, const std::string& class_name, const std::string& geid,
                                  const std::string& ship_name)>;
void set_default_loadout_seeder(Seeder seeder);
// Runs the installed seeder (if any) on the caller's connection and
// transaction, for writers that insert ship rows themselves (the import).
void seed_default_loadout(db::Connection& c, const std::string& class_name, const std::string& geid,
                          const std::string& ship_name);

// Tests: reads the image map from `file` at the next get_ship_image call.
void reset_ship_image_map_for_tests(const std::filesystem::path& file);

}  // namespace hoardex::ship_ui
