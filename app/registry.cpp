#include "app/registry.h"

#include <stdexcept>

#include "core/listener/listener.h"
#include "core/log/log.h"
#include "core/settings/game_folder.h"
#include "core/settings/settings.h"
#include "ui/home_ui.h"
#include "ui/options_ui.h"
#include "ui/restart_ui.h"
#include "ui/inventory_ui.h"
#include "ui/item_tags.h"
#include "ui/loadout_ui.h"

namespace hoardex::app {
namespace {
using namespace hoardex;

// Shorthands for the table below.
template <class F>
OpFn no_args(F f) {
  return [f](const json&) { return json(f()); };
}

// A text argument; anything else is refused as a bad call.
std::string text_arg(const json& args, size_t i) {
  if (!args.at(i).is_string()) throw std::invalid_argument("argument " + std::to_string(i + 1) + " must be text");
  return args.at(i).get<std::string>();
}

std::vector<Operation> build() {
  return {
      // settings and locations
      {"get_applied_version", 0, {}, "settings", no_args(settings::get_applied_version)},
      {"get_last_backup_date", 0, {}, "settings", no_args(settings::get_last_backup_date)},
      {"get_hoardex_local_version", 0, {}, "settings", no_args(settings::get_local_version)},

      // game folder selection (Options page)
      {"eel_get_source", 0, {}, "settings", no_args(settings::eel_get_source)},
      {"eel_check_log_exists", 0, {}, "settings", no_args(settings::eel_check_log_exists)},
      {"eel_save_source", 1, {}, "settings",
       [](const json& a) { return settings::eel_save_source(text_arg(a, 0)); }},
      {"eel_browse_for_folder", 0, {}, "settings", no_args(settings::eel_browse_for_folder)},
      {"get_options_citizens", 0, {}, "settings", no_args(settings::get_options_citizens)},

      // restart (after a patch payload or a restore)
      {"eel_restart_app", 0, {}, "restart_ui",
       [](const json&) {
         restart_ui::eel_restart_app();
         return json(nullptr);
       }},

      // home locations
      {"get_all_characters_for_home", 0, {}, "home_ui", no_args(home_ui::get_all_characters_for_home)},
      {"get_character_home", 1, {}, "home_ui",
       [](const json& a) { return json(home_ui::get_character_home(text_arg(a, 0))); }},
      {"eel_set_home", 2, {}, "home_ui",
       [](const json& a) { return home_ui::eel_set_home(text_arg(a, 0), text_arg(a, 1)); }},

      // game-log listener
      {"set_monitoring_state", 1, {}, "listener",
       [](const json& a) {
         if (!a.at(0).is_boolean()) throw std::invalid_argument("argument 1 must be true or false");
         listener::set_monitoring_state(a.at(0).get<bool>());
         return json(nullptr);
       }},
      {"get_session_status", 0, {}, "listener", no_args(listener::get_session_status)},
      {"get_patch", 0, {}, "listener", no_args(listener::get_patch)},

      // the page's own helpers
      {"toggle_fullscreen", 0, {}, "app",
       [](const json&) {
         options_ui::toggle_fullscreen();
         return json(nullptr);
       }},
      {"load_options_page", 0, {}, "app", no_args(options_ui::load_options_page)},
      {"open_url", 1, {}, "app",
       [](const json& a) {
         if (a.at(0).is_string()) options_ui::open_url(a.at(0).get<std::string>());
         return json(nullptr);
       }},

      // item inventory view (inventory_ui) and item tags (item_tags)
      {"get_merged_inventory", 0, {}, "inventory_ui", no_args(inventory_ui::get_merged_inventory), false,
       [](const json&) { return inventory_ui::get_merged_inventory_text(); }},
      {"get_all_nicknames", 0, {}, "inventory_ui", no_args(inventory_ui::get_all_nicknames)},
      {"search_inventory_items", 1, {}, "inventory_ui",
       [](const json& a) { return inventory_ui::search_inventory_items(a[0]); }},
      {"search_locations_inventory", 1, {}, "inventory_ui",
       [](const json& a) { return inventory_ui::search_locations_inventory(a[0]); }},
      {"get_characters_inventory", 0, {}, "inventory_ui", no_args(inventory_ui::get_characters_inventory)},
      {"update_inventory_manual", 4, {}, "inventory_ui",
       [](const json& a) { return json(inventory_ui::update_inventory_manual(a[0], a[1], a[2], a[3])); }},
      {"delete_inventory_row", 3, {nullptr}, "inventory_ui",
       [](const json& a) { return json(inventory_ui::delete_inventory_row(a[0], a[1], a[2], a[3])); }},
      {"edit_inventory_add", 4, {nullptr}, "inventory_ui",
       [](const json& a) { return json(inventory_ui::edit_inventory_add(a[0], a[1], a[2], a[3], a[4])); }},
      {"edit_inventory_delete", 4, {nullptr}, "inventory_ui",
       [](const json& a) { return json(inventory_ui::edit_inventory_delete(a[0], a[1], a[2], a[3], a[4])); }},
      {"edit_inventory_move_location", 5, {nullptr}, "inventory_ui",
       [](const json& a) { return json(inventory_ui::edit_inventory_move_location(a[0], a[1], a[2], a[3], a[4], a[5])); }},
      {"get_all_possible_tags", 0, {}, "item_tags", no_args(item_tags::get_all_possible_tags)},
      {"get_inventory_filter_options", 0, {}, "item_tags", no_args(item_tags::get_inventory_filter_options)},

      // loadout view (loadout_ui): only the character list is built so far
      {"get_available_citizens", 0, {}, "loadout_ui", no_args(loadout_ui::get_available_citizens)},
  };
}
}  // namespace

const std::vector<Operation>& operations() {
  static const std::vector<Operation> ops = build();
  return ops;
}

const Operation* find_operation(std::string_view name) {
  for (const auto& op : operations())
    if (op.name == name) return &op;
  return nullptr;
}

CallResult call_operation(std::string_view name, const json& args) {
  const Operation* op = find_operation(name);
  if (!op) return {404, {{"error", "unknown operation: " + std::string(name)}}};
  if (!args.is_array()) return {400, {{"error", "arguments must be a JSON array"}}};
  // Counted before the copy: a refused call never copies its arguments.
  if (!op->variadic) {
    if (args.size() < op->required)
      return {400, {{"error", std::string(name) + " needs " + std::to_string(op->required) + " argument(s)"}}};
    if (args.size() > op->required + op->defaults.size())
      return {400, {{"error", std::string(name) + " takes at most " +
                                  std::to_string(op->required + op->defaults.size()) + " argument(s)"}}};
  }
  json padded = args;
  if (!op->variadic) {
    for (size_t i = padded.size() - op->required; i < op->defaults.size(); ++i) padded.push_back(op->defaults[i]);
  }
  try {
    if (op->text_fn) return {200, nullptr, "{\"result\":" + op->text_fn(padded) + "}"};
    return {200, {{"result", op->fn(padded)}}};
  } catch (const std::exception& e) {
    log::line("[ERROR] " + std::string(name) + " failed: " + e.what());
    return {500, {{"error", e.what()}}};
  } catch (...) {
    log::line("[ERROR] " + std::string(name) + " failed");
    return {500, {{"error", "operation failed"}}};
  }
}

}  // namespace hoardex::app
