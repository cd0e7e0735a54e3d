#include "app/registry.h"

#include "app/instance.h"

#include <stdexcept>

#include "core/listener/listener.h"
#include "core/log/log.h"
#include "core/patch/patch.h"
#include "core/settings/game_folder.h"
#include "core/settings/settings.h"
#include "ui/home_ui.h"
#include "ui/options_ui.h"
#include "ui/restart_ui.h"
#include "ui/ship_ui.h"
#include "ui/inventory_ui.h"
#include "ui/itemdb_ui.h"
#include "ui/item_tags.h"
#include "ui/loadout_ui.h"
#include "ui/view_support.h"

namespace hoardex::app {
namespace {
using namespace hoardex;

// Shorthands for the table below.
template <class F>
OpFn no_args(F f) {
  return [f](const json&) { return json(f()); };
}

// An operation with arguments, and the kind of each beside it.
OpFn typed(std::vector<Arg> kinds, std::function<json(const json&)> f) { return OpFn(std::move(kinds), std::move(f)); }
using A = Arg;

// A string or id argument the registry has already checked, as text.
std::string text_arg(const json& args, size_t i) { return views::arg_text(args.at(i)); }
// A checked flag_or_text argument: true, or a text that is not empty.
bool flag_arg(const json& args, size_t i) {
  const json& v = args.at(i);
  return v.is_boolean() ? v.get<bool>() : !v.get_ref<const std::string&>().empty();
}

std::vector<Operation> build() {
  return {
      // settings and locations
      {"get_applied_version", 0, {}, "patch", no_args(patch::get_applied_version)},
      {"get_last_backup_date", 0, {}, "settings", no_args(settings::get_last_backup_date)},
      {"get_hoardex_local_version", 0, {}, "settings", no_args(settings::get_local_version)},

      // game folder selection (Options page)
      {"eel_get_source", 0, {}, "settings", no_args(settings::eel_get_source)},
      {"eel_check_log_exists", 0, {}, "settings", no_args(settings::eel_check_log_exists)},
      {"eel_save_source", 1, {}, "settings",
       typed({A::name}, [](const json& a) { return options_ui::save_game_folder(text_arg(a, 0)); })},
      {"eel_browse_for_folder", 0, {}, "settings", no_args(settings::eel_browse_for_folder)},
      {"eel_has_folder_picker", 0, {}, "settings", no_args(settings::eel_has_folder_picker)},
      {"get_options_citizens", 0, {}, "settings", no_args(settings::get_options_citizens)},

      // restart (after a patch payload or a restore)
      {"eel_restart_app", 0, {}, "restart_ui",
       [](const json&) {
         restart_ui::eel_restart_app();
         return json(nullptr);
       }},
      // a second start asks the running instance for its window
      {"_raise_main_window", 0, {}, "app", no_args(raise_main_window)},

      // home locations
      {"get_all_characters_for_home", 0, {}, "home_ui", no_args(home_ui::get_all_characters_for_home)},
      {"get_character_home", 1, {}, "home_ui",
       typed({A::id}, [](const json& a) { return json(home_ui::get_character_home(text_arg(a, 0))); })},
      {"eel_set_home", 2, {}, "home_ui",
       typed({A::id, A::name}, [](const json& a) { return home_ui::eel_set_home(text_arg(a, 0), text_arg(a, 1)); })},

      // game-log listener
      {"set_monitoring_state", 1, {}, "listener",
       typed({A::flag}, [](const json& a) {
         listener::set_monitoring_state(a.at(0).get<bool>());
         return json(nullptr);
       })},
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
       typed({A::text}, [](const json& a) {
         options_ui::open_url(a.at(0).get<std::string>());
         return json(nullptr);
       })},

      // item inventory view (inventory_ui) and item tags (item_tags)
      {"get_merged_inventory", 0, {}, "inventory_ui", no_args(inventory_ui::get_merged_inventory), false,
       [](const json&) { return inventory_ui::get_merged_inventory_text(); }},
      {"get_all_nicknames", 0, {}, "inventory_ui", no_args(inventory_ui::get_all_nicknames)},
      {"search_inventory_items", 1, {}, "inventory_ui",
       typed({A::text}, [](const json& a) { return inventory_ui::search_inventory_items(a[0]); })},
      {"search_locations_inventory", 1, {}, "inventory_ui",
       typed({A::text}, [](const json& a) { return inventory_ui::search_locations_inventory(a[0]); })},
      {"get_characters_inventory", 0, {}, "inventory_ui", no_args(inventory_ui::get_characters_inventory)},
      // The trailing `line` of the edits is the breakdown line's location
      // label: with it an edit changes exactly the line the page shows.
      {"update_inventory_manual", 4, {}, "inventory_ui",
       typed({A::name, A::whole, A::id, A::name},
             [](const json& a) { return json(inventory_ui::update_inventory_manual(a[0], a[1], a[2], a[3])); })},
      {"delete_inventory_row", 3, {nullptr, nullptr}, "inventory_ui",
       typed({A::name, A::name, A::name, A::id_or_null, A::name_or_null},
             [](const json& a) { return json(inventory_ui::delete_inventory_row(a[0], a[1], a[2], a[3], a[4])); })},
      {"edit_inventory_add", 4, {nullptr, nullptr}, "inventory_ui",
       typed({A::name, A::id, A::name, A::whole, A::id_or_null, A::name_or_null},
             [](const json& a) { return json(inventory_ui::edit_inventory_add(a[0], a[1], a[2], a[3], a[4], a[5])); })},
      {"edit_inventory_delete", 4, {nullptr, nullptr}, "inventory_ui",
       typed({A::name, A::id, A::name, A::whole, A::id_or_null, A::name_or_null},
             [](const json& a) { return json(inventory_ui::edit_inventory_delete(a[0], a[1], a[2], a[3], a[4], a[5])); })},
      {"edit_inventory_move_location", 5, {nullptr, nullptr}, "inventory_ui",
       typed({A::name, A::id, A::name, A::name, A::whole, A::id_or_null, A::name_or_null}, [](const json& a) {
         return json(inventory_ui::edit_inventory_move_location(a[0], a[1], a[2], a[3], a[4], a[5], a[6]));
       })},
      {"get_all_possible_tags", 0, {}, "item_tags", no_args(item_tags::get_all_possible_tags)},
      {"get_inventory_filter_options", 0, {}, "item_tags", no_args(item_tags::get_inventory_filter_options)},

      // item database view (itemdb_ui): the whole catalogue, unpaged
      {"get_itemdb_data", 0, {}, "itemdb_ui", no_args(itemdb_ui::get_itemdb_data), false,
       [](const json&) { return itemdb_ui::get_itemdb_data_text(); }},

      // loadout view (loadout_ui): only the character list is built so far
      {"get_available_citizens", 0, {}, "loadout_ui", no_args(loadout_ui::get_available_citizens)},

      // ship registry (ship_ui)
      {"get_merged_ships", 0, {}, "ship_ui", no_args(ship_ui::get_merged_ships)},
      {"get_ship_filter_options", 0, {}, "ship_ui", no_args(ship_ui::get_ship_filter_options)},
      {"search_master_ships", 1, {}, "ship_ui",
       typed({A::text}, [](const json& a) { return ship_ui::search_master_ships(text_arg(a, 0)); })},
      {"get_ship_names", 0, {}, "ship_ui", no_args(ship_ui::get_ship_names)},
      {"get_ship_names_for_citizen", 1, {}, "ship_ui",
       typed({A::id}, [](const json& a) { return ship_ui::get_ship_names_for_citizen(text_arg(a, 0)); })},
      {"update_ship_inventory", 4, {"", ""}, "ship_ui",
       typed({A::id, A::name, A::name, A::text, A::flag_or_text, A::text}, [](const json& a) {
         return json(ship_ui::update_ship_inventory(text_arg(a, 0), text_arg(a, 1), text_arg(a, 2), text_arg(a, 3),
                                                    flag_arg(a, 4), text_arg(a, 5)));
       })},
      {"edit_ship_inventory", 5, {"", ""}, "ship_ui",
       typed({A::name, A::id, A::name, A::name, A::text, A::flag_or_text, A::text}, [](const json& a) {
         return json(ship_ui::edit_ship_inventory(text_arg(a, 0), text_arg(a, 1), text_arg(a, 2), text_arg(a, 3),
                                                  text_arg(a, 4), flag_arg(a, 5), text_arg(a, 6)));
       })},
      {"assign_ship_name", 3, {}, "ship_ui",
       typed({A::id, A::name, A::name}, [](const json& a) {
         return json(ship_ui::assign_ship_name(text_arg(a, 0), text_arg(a, 1), text_arg(a, 2)));
       })},
      {"update_ship_links", 2, {""}, "ship_ui",
       typed({A::name, A::text, A::text}, [](const json& a) {
         return json(ship_ui::update_ship_links(text_arg(a, 0), text_arg(a, 1), text_arg(a, 2)));
       })},
      {"rename_ship", 2, {}, "ship_ui",
       typed({A::name, A::name}, [](const json& a) { return json(ship_ui::rename_ship(text_arg(a, 0), text_arg(a, 1))); })},
      {"remove_ship", 1, {}, "ship_ui",
       typed({A::name}, [](const json& a) { return json(ship_ui::remove_ship(text_arg(a, 0))); })},
      {"get_components_for_ship", 1, {}, "ship_ui",
       typed({A::name}, [](const json& a) { return ship_ui::get_components_for_ship(text_arg(a, 0)); })},
      {"get_citizens_for_dropdown", 0, {}, "ship_ui", no_args(ship_ui::get_citizens_for_dropdown)},
  };
}
}  // namespace

std::optional<std::string> check_args(std::string_view op, const std::vector<Arg>& kinds, const json& args) {
  auto names = [](const json& v) {
    const auto& t = v.get_ref<const std::string&>();
    return t.find_first_of(std::string_view("\0\r\n", 3)) == std::string::npos;
  };
  auto whole_number = [](const json& v) { return v.is_number_integer() || (v.is_number_float() && views::arg_whole_number(v)); };
  for (size_t i = 0; i < kinds.size() && i < args.size(); ++i) {
    const json& v = args[i];
    const char* want = nullptr;
    switch (kinds[i]) {
      case Arg::text:
        if (!v.is_string()) want = "text";
        break;
      case Arg::name_or_null:
        if (v.is_null()) break;
        [[fallthrough]];
      case Arg::name:
        if (!v.is_string() || !names(v)) want = "text without NUL or line breaks";
        break;
      case Arg::id_or_null:
        if (v.is_null()) break;
        [[fallthrough]];
      case Arg::id:
        if (!(v.is_string() && names(v)) && !whole_number(v)) want = "an id (text or a whole number)";
        break;
      case Arg::whole:
        if (v.is_boolean() || !views::arg_whole_number(v)) want = "a whole number";
        break;
      case Arg::flag:
        if (!v.is_boolean()) want = "true or false";
        break;
      case Arg::flag_or_text:
        if (!v.is_boolean() && !v.is_string()) want = "true, false or a text";
        break;
    }
    if (want) return std::string(op) + ": argument " + std::to_string(i + 1) + " must be " + want;
  }
  return std::nullopt;
}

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
  if (auto bad = check_args(name, op->fn.args, padded)) return {400, {{"error", *bad}}};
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
