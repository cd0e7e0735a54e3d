/*
 * Holds the table of operations that can be called by name and takes one call from raw JSON to a
 * status and a body. call_operation() looks the name up and hands the entry to call_entry(), which
 * counts the arguments, fills in defaults, has check_args() test each value against its declared
 * kind and then runs the entry's writer, text or plain function. The ArgValue converters turn the
 * checked values into C++ types and rely on those checks having run first. The table is built on
 * first use and not changed afterwards, so pointers to its entries stay valid.
 */
#include "app/registry.h"

#include "app/instance.h"

#include <stdexcept>

#include "core/listener/listener.h"
#include "core/log/log.h"
#include "core/patch/patch.h"
#include "core/settings/game_folder.h"
#include "core/settings/settings.h"
#include "ui/backup_scan.h"
#include "ui/blueprints_ui.h"
#include "ui/craft_queue.h"
#include "ui/craft_recipe.h"
#include "ui/craft_ui.h"
#include "ui/home_ui.h"
#include "ui/hangarlink_ui.h"
#include "ui/overlay_mining.h"
#include "ui/overlay_ui.h"
#include "ui/backup_ui.h"
#include "ui/export_ui.h"
#include "ui/purge_ui.h"
#include "ui/options_ui.h"
#include "ui/restart_ui.h"
#include "ui/localization_ui.h"
#include "ui/commodity_ui.h"
#include "ui/component_tags.h"
#include "ui/component_ui.h"
#include "ui/ship_ui.h"
#include "ui/ship_layout.h"
#include "ui/ship_loadout.h"
#include "ui/ship_options.h"
#include "ui/inventory_ui.h"
#include "ui/itemdb_ui.h"
#include "ui/item_tags.h"
#include "ui/loadout_ui.h"
#include "ui/storage_ui.h"
#include "ui/collection_ui.h"
#include "ui/view_support.h"
#include "core/update/updater.h"

namespace hoardex::app {
namespace {
using namespace hoardex;

// Shorthands for the table below.
template <class F>
OpFn no_args(F f) {
  // The argument array is ignored here because call_entry() has already refused a call with too
  // many arguments. `f` is copied into the closure, and what it returns must convert to JSON.
  return [f](const json&) { return json(f()); };
}

// An operation with arguments, and the kind of each beside it; it takes the
// checked JSON arguments and answers plain JSON (`takes` converts them).
[[maybe_unused]] OpFn typed(std::vector<Arg> kinds, std::function<json(const json&)> f) { return OpFn(std::move(kinds), std::move(f)); }
using A = Arg;

// A simple edit that says why it refused: `false` on the wire, the reason beside it.
OpFn edit(std::vector<Arg> kinds, std::function<util::Result<void>(const json&)> f) {
  // Unlike typed(), the function answers a Result, which to_reply() turns into the Reply that
  // call_entry() inspects; the extra std::in_place argument selects the OpFn constructor for that
  // form. A refusal therefore travels as a value and does not have to be thrown.
  return OpFn(std::move(kinds), [f = std::move(f)](const json& a) { return to_reply(f(a)); }, std::in_place);
}


// The loadout window's answers keep their keys in the order they were built
// (a housing's candidates in candidate order), so they are written as text.
std::string ship_layout_text(const json& a) {
  // The three indexes exist and have the right kinds only because call_entry() checked the array
  // first. In dump(), -1 means compact output, and the replace handler writes a substitution
  // character for invalid UTF-8, where the default handler would throw and fail the whole call.
  return ship_layout::get_ship_hardpoint_layout(ArgValue<A::name>::from(a[0]), ArgValue<A::id>::from(a[1]),
                                                ArgValue<A::name>::from(a[2]))
      .dump(-1, ' ', false, json::error_handler_t::replace);
}
std::string component_options_text(const json& a) {
  // a[6] can be read even if the caller sent six arguments: the entry's null default has been
  // appended by then, and name_or_null turns it into an empty optional.
  return ship_options::get_component_options(
             ArgValue<A::text>::from(a[0]), ArgValue<A::whole_or_null>::from(a[1]), ArgValue<A::whole_or_null>::from(a[2]),
             ArgValue<A::text>::from(a[3]), ArgValue<A::id>::from(a[4]), ArgValue<A::name>::from(a[5]),
             ArgValue<A::name_or_null>::from(a[6]))
      .dump(-1, ' ', false, json::error_handler_t::replace);
}

// Each entry gives the name, the number of required arguments, the defaults for the optional ones
// after them, a module label and the function. The kinds listed with the function must cover
// required and optional arguments together, such as 4 + 2 = 6 for edit_inventory_add, because
// check_args() stops at the end of the kinds and would let a further argument through unchecked.
// Order matters too: defaults fill positions from the end of the required ones.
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
       takes<A::name>(options_ui::save_game_folder)},
      {"eel_browse_for_folder", 0, {}, "settings", no_args(settings::eel_browse_for_folder)},
      {"eel_has_folder_picker", 0, {}, "settings", no_args(settings::eel_has_folder_picker)},
      {"get_options_citizens", 0, {}, "settings", no_args(settings::get_options_citizens)},

      // backup and restore (Options page)
      {"browse_backup_folder", 0, {}, "backup_ui", no_args(backup_ui::browse_backup_folder)},
      {"browse_restore_file", 0, {}, "backup_ui", no_args(backup_ui::browse_restore_file)},
      {"create_backup", 1, {}, "backup_ui", takes<A::name>(backup_ui::create_backup)},
      {"restore_backup", 1, {}, "backup_ui", takes<A::name>(backup_ui::restore_backup)},

      // CSV exports: a table as shown, the whole ledger
      {"get_export_folder", 0, {}, "export_ui", no_args(export_ui::get_export_folder)},
      {"browse_export_folder", 0, {}, "export_ui", no_args(export_ui::browse_export_folder)},
      {"set_export_folder", 1, {}, "export_ui", takes<A::name>(export_ui::set_export_folder)},
      {"export_view_csv", 2, {}, "export_ui", takes<A::name, A::text>(export_ui::export_view_csv)},
      {"export_ledger_csv", 0, {}, "export_ui", takes<>(export_ui::export_ledger_csv)},

      // data purge and location patch (Options page)
      {"eel_run_patch_location", 1, {nullptr}, "purge_ui",
       takes<A::name_or_null, A::id_or_null>([](std::optional<std::string> key, std::optional<std::string> geid) {
         // The key may be null but has to be sent, since only the geid has a default. A call with
         // [null] is therefore accepted and one with [] is refused for its count.
         return purge_ui::eel_run_patch_location(key.value_or(""), geid);
       })},
      {"eel_run_patch_nuke", 1, {nullptr}, "purge_ui",
       takes<A::name_or_null, A::id_or_null>([](std::optional<std::string> key, std::optional<std::string> geid) {
         return purge_ui::eel_run_patch_nuke(key.value_or(""), geid);
       })},
      {"eel_run_purge_all", 0, {nullptr}, "purge_ui", takes<A::id_or_null>(purge_ui::eel_run_purge_all)},
      {"eel_run_purge_custom", 0, {nullptr, nullptr}, "purge_ui",
       takes<A::names_or_null, A::id_or_null>(purge_ui::eel_run_purge_custom)},
      {"get_purge_tables", 0, {}, "purge_ui", no_args(purge_ui::get_purge_tables)},
      {"get_purge_locations", 0, {}, "purge_ui", no_args(purge_ui::get_purge_locations)},

      // localization file patch (Options page)
      {"apply_global_ini", 1, {""}, "localization_ui",
       takes<A::names_or_name, A::name>(localization_ui::apply_global_ini)},
      {"browse_export_folder", 0, {}, "localization_ui", no_args(localization_ui::browse_export_folder)},

      // restart (after a patch payload or a restore)
      {"eel_restart_app", 0, {}, "restart_ui",
       [](const json&) {
         // Called as a statement and answered with null, because no_args() would need a value it
         // can turn into JSON. The reply says no more than that the call returned without
         // throwing.
         restart_ui::eel_restart_app();
         return json(nullptr);
       }},
      // updater: the Options page's check and the update banner's Download
      {"check_for_updates_manual", 0, {}, "updater",
       [](const json&) {
         update::check_for_updates_manual();
         return json(nullptr);
       }},
      {"download_and_install_update", 2, {}, "updater",
       takes<A::text, A::text>([](std::string url, std::string version) {
         // `ok` is fixed: it tells the page that start_download() returned, not how the download
         // went. An exception from it would reach the page as an internal error instead.
         update::start_download(url, version);
         return json{{"ok", true}};
       })},
      // a second start asks the running instance for its window
      {"_raise_main_window", 0, {}, "app", no_args(raise_main_window)},

      // home locations
      {"get_all_characters_for_home", 0, {}, "home_ui", no_args(home_ui::get_all_characters_for_home)},
      {"get_character_home", 1, {}, "home_ui",
       takes<A::id>(home_ui::get_character_home)},
      {"eel_set_home", 2, {}, "home_ui",
       takes<A::id, A::name>(home_ui::eel_set_home)},
      {"get_home_locations", 0, {}, "home_ui", no_args(home_ui::get_home_locations)},

      // overlay: the mining-assist settings (Options page) and the overlay page's drag
      {"get_mine_assist_settings", 0, {}, "overlay_mining", no_args(overlay_mining::get_mining_settings)},
      {"save_mine_assist_settings", 1, {}, "overlay_mining",
       takes<A::record>(overlay_mining::save_mining_settings)},
      {"move_window_by", 2, {}, "overlay_ui",
       typed({A::number, A::number},
             [](const json& a) { return json(overlay_ui::move_window_by(a[0].get<double>(), a[1].get<double>())); })},

      // game-log listener
      {"set_monitoring_state", 1, {}, "listener",
       takes<A::flag>(listener::set_monitoring_state)},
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
       takes<A::text>([](std::string url) { options_ui::open_url(url); })},

      // item inventory view (inventory_ui) and item tags (item_tags)
      {"get_merged_inventory", 0, {}, "inventory_ui", no_args(inventory_ui::get_merged_inventory), false,
       [](const json&) { return inventory_ui::get_merged_inventory_text(); },
       [](const json&) { return inventory_ui::get_merged_inventory_writer(); }},
      {"get_all_nicknames", 0, {}, "inventory_ui", no_args(inventory_ui::get_all_nicknames)},
      {"search_inventory_items", 1, {}, "inventory_ui",
       takes<A::text>([](std::string q) { return inventory_ui::search_inventory_items(q); })},
      {"search_locations_inventory", 1, {}, "inventory_ui",
       takes<A::text>([](std::string q) { return inventory_ui::search_locations_inventory(q); })},
      {"get_characters_inventory", 0, {}, "inventory_ui", no_args(inventory_ui::get_characters_inventory)},
      // The trailing `line` of the edits is the breakdown line's location
      // label: with it an edit changes exactly the line the page shows.
      {"update_inventory_manual", 4, {}, "inventory_ui",
       takes<A::name, A::whole, A::id, A::name>([](std::string name, int64_t delta, std::string geid, std::string place) {
         // The converted arguments arrive as C++ values in the order of the kinds above, so a
         // change to the parameter order has to be made in both places. `delta` is signed, and the
         // whole kind sets no lower limit, so range rules are left to the called function.
         return inventory_ui::update_inventory_manual(name, delta, geid, place);
       })},
      {"delete_inventory_row", 3, {nullptr, nullptr}, "inventory_ui",
       takes<A::name, A::name, A::name, A::id_or_null, A::name_or_null>(inventory_ui::delete_inventory_row)},
      {"edit_inventory_add", 4, {nullptr, nullptr}, "inventory_ui",
       takes<A::name, A::id, A::name, A::whole, A::id_or_null, A::name_or_null>(inventory_ui::edit_inventory_add)},
      {"edit_inventory_delete", 4, {nullptr, nullptr}, "inventory_ui",
       takes<A::name, A::id, A::name, A::whole, A::id_or_null, A::name_or_null>(inventory_ui::edit_inventory_delete)},
      {"edit_inventory_move_location", 5, {nullptr, nullptr}, "inventory_ui",
       takes<A::name, A::id, A::name, A::name, A::whole, A::id_or_null, A::name_or_null>(
           inventory_ui::edit_inventory_move_location)},
      {"get_all_possible_tags", 0, {}, "item_tags", no_args(item_tags::get_all_possible_tags)},
      {"get_inventory_filter_options", 0, {}, "item_tags", no_args(item_tags::get_inventory_filter_options)},

      // component inventory view (component_ui) and component tags (component_tags)
      {"get_merged_component", 0, {}, "component_ui", no_args(component_ui::get_merged_component), false,
       [](const json&) { return component_ui::get_merged_component_text(); }},
      {"get_component_categories", 0, {}, "component_ui", no_args(component_ui::get_component_categories)},
      {"search_master_components", 1, {}, "component_ui",
       typed({A::text}, [](const json& a) { return component_ui::search_master_components(a[0]); })},
      {"search_locations", 1, {}, "component_ui",
       typed({A::text}, [](const json& a) { return component_ui::search_locations(a[0]); })},
      {"get_component_count_at_location", 3, {}, "component_ui",
       typed({A::name, A::id, A::name},
             [](const json& a) { return json(component_ui::get_component_count_at_location(a[0], a[1], a[2])); })},
      {"get_component_storage_locations", 1, {}, "component_ui",
       typed({A::name}, [](const json& a) { return component_ui::get_component_storage_locations(a[0]); })},
      {"get_characters", 0, {}, "component_ui", no_args(component_ui::get_characters)},
      {"get_ships_for_citizen", 1, {}, "component_ui",
       typed({A::id}, [](const json& a) { return component_ui::get_ships_for_citizen(a[0]); })},
      {"update_component_inventory_full", 4, {nullptr}, "component_ui",
       edit({A::name, A::whole, A::id, A::name, A::id_or_null},
            [](const json& a) { return component_ui::update_component_inventory_full(a[0], a[1], a[2], a[3], a[4]); })},
      {"edit_component_add", 4, {nullptr}, "component_ui",
       edit({A::name, A::id, A::name, A::whole, A::id_or_null},
            [](const json& a) { return component_ui::edit_component_add(a[0], a[1], a[2], a[3], a[4]); })},
      {"edit_component_delete", 4, {nullptr}, "component_ui",
       edit({A::name, A::id, A::name, A::whole, A::id_or_null},
            [](const json& a) { return component_ui::edit_component_delete(a[0], a[1], a[2], a[3], a[4]); })},
      {"edit_component_move_location", 5, {nullptr}, "component_ui",
       edit({A::name, A::id, A::name, A::name, A::whole, A::id_or_null},
            [](const json& a) { return component_ui::edit_component_move_location(a[0], a[1], a[2], a[3], a[4], a[5]); })},
      {"edit_component_move_ship", 5, {nullptr}, "component_ui",
       edit({A::name, A::id, A::name, A::name, A::whole, A::id_or_null},
            [](const json& a) { return component_ui::edit_component_move_ship(a[0], a[1], a[2], a[3], a[4], a[5]); })},
      {"delete_component_row", 3, {nullptr}, "component_ui",
       edit({A::name, A::name, A::name, A::id_or_null},
            [](const json& a) { return component_ui::delete_component_row(a[0], a[1], a[2], a[3]); })},
      {"get_component_tags", 0, {}, "component_tags", no_args(component_tags::get_component_tags)},
      {"get_component_filter_options", 0, {}, "component_tags", no_args(component_tags::get_component_filter_options)},

      // commodity inventory view (commodity_ui)
      {"get_merged_commodity", 0, {}, "commodity_ui", no_args(commodity_ui::get_merged_commodity), false,
       [](const json&) { return commodity_ui::get_merged_commodity_text(); }},
      {"get_commodity_tags", 0, {}, "commodity_ui", no_args(commodity_ui::get_commodity_tags)},
      {"get_commodity_filter_options", 0, {}, "commodity_ui", no_args(commodity_ui::get_commodity_filter_options)},
      {"search_master_commodities", 1, {}, "commodity_ui",
       typed({A::text}, [](const json& a) { return commodity_ui::search_master_commodities(a[0]); })},
      {"get_commodity_scu_options_for_name", 1, {}, "commodity_ui",
       typed({A::name}, [](const json& a) { return commodity_ui::get_commodity_scu_options_for_name(a[0]); })},
      {"search_locations_commodity", 1, {}, "commodity_ui",
       typed({A::text}, [](const json& a) { return commodity_ui::search_locations_commodity(a[0]); })},
      {"get_characters_commodity", 0, {}, "commodity_ui", no_args(commodity_ui::get_characters_commodity)},
      // A box size passes as an id (text or a whole number): a text that is
      // not a number is the edit's own refusal, logged with its tag.
      {"update_commodity_inventory_full", 5, {}, "commodity_ui",
       edit({A::name, A::id, A::whole, A::id, A::name},
            [](const json& a) { return commodity_ui::update_commodity_inventory_full(a[0], a[1], a[2], a[3], a[4]); })},
      {"edit_commodity_add", 5, {}, "commodity_ui",
       edit({A::name, A::id, A::id, A::name, A::whole},
            [](const json& a) { return commodity_ui::edit_commodity_add(a[0], a[1], a[2], a[3], a[4]); })},
      {"edit_commodity_delete", 5, {}, "commodity_ui",
       edit({A::name, A::id, A::id, A::name, A::whole},
            [](const json& a) { return commodity_ui::edit_commodity_delete(a[0], a[1], a[2], a[3], a[4]); })},
      {"edit_commodity_move_location", 6, {}, "commodity_ui",
       edit({A::name, A::id, A::id, A::name, A::name, A::whole},
            [](const json& a) { return commodity_ui::edit_commodity_move_location(a[0], a[1], a[2], a[3], a[4], a[5]); })},
      {"delete_commodity_row", 3, {nullptr}, "commodity_ui",
       edit({A::name, A::name, A::name, A::id_or_null},
            [](const json& a) { return commodity_ui::delete_commodity_row(a[0], a[1], a[2], a[3]); })},
      // item database view (itemdb_ui): the whole catalogue, unpaged
      {"get_itemdb_data", 0, {}, "itemdb_ui", no_args(itemdb_ui::get_itemdb_data), false,
       [](const json&) { return itemdb_ui::get_itemdb_data_text(); }},

      // storage containers view (storage_ui)
      {"get_storage_data", 0, {}, "storage_ui", no_args(storage_ui::get_storage_data)},
      {"get_storage_location_suggestions", 1, {}, "storage_ui",
       takes<A::name_or_null>([](std::optional<std::string> q) { return storage_ui::get_location_suggestions(q.value_or("")); })},
      {"get_storage_ship_names", 0, {}, "storage_ui", no_args(storage_ui::get_ship_names_for_relocation)},
      {"delete_storage_container", 2, {}, "storage_ui", takes<A::id, A::id>(storage_ui::delete_storage_container)},
      {"relocate_storage_container", 2, {nullptr}, "storage_ui",
       takes<A::id, A::id, A::name_or_null>(storage_ui::relocate_storage_container)},
      {"rename_storage_container", 2, {nullptr}, "storage_ui",
       takes<A::id, A::id, A::name_or_null>(storage_ui::rename_storage_container)},
      {"remove_storage_item", 3, {}, "storage_ui", takes<A::id, A::name, A::id>(storage_ui::remove_storage_item)},

      // loadout view (loadout_ui)
      {"get_available_citizens", 0, {}, "loadout_ui", no_args(loadout_ui::get_available_citizens)},
      {"get_loadout_data", 1, {}, "loadout_ui", takes<A::id>(loadout_ui::get_loadout_data)},
      {"set_character_gender", 2, {}, "loadout_ui", takes<A::id, A::name>(loadout_ui::set_character_gender)},

      // collection contracts view (collection_ui)
      {"get_collection_categories", 0, {}, "collection_ui", no_args(collection_ui::get_collection_categories)},
      {"get_characters_collection", 0, {}, "collection_ui", no_args(collection_ui::get_characters_collection)},
      {"get_collection_data", 0, {nullptr, nullptr}, "collection_ui",
       takes<A::id_or_null, A::names_or_null>([](std::optional<std::string> geid, std::vector<std::string> categories) {
         // Both arguments can be left out: [] is padded to [null, null], and the second null
         // becomes an empty vector. The called function therefore cannot tell a missing category
         // list from an empty one.
         return collection_ui::get_collection_data(geid.value_or(""), categories);
       })},

      // blueprint library (blueprints_ui)
      {"get_blueprints", 0, {}, "blueprints_ui", no_args(blueprints_ui::get_blueprints)},
      {"get_blueprint_categories", 0, {}, "blueprints_ui", no_args(blueprints_ui::get_blueprint_categories)},
      {"get_blueprint_filter_options", 0, {}, "blueprints_ui", no_args(blueprints_ui::get_blueprint_filter_options)},
      {"get_characters_blueprint", 0, {}, "blueprints_ui", no_args(blueprints_ui::get_characters_blueprint)},
      {"search_master_blueprints", 1, {nullptr}, "blueprints_ui",
       takes<A::text, A::id_or_null>(blueprints_ui::search_master_blueprints)},
      {"add_blueprint", 2, {}, "blueprints_ui", takes<A::id, A::name>(blueprints_ui::add_blueprint)},
      {"remove_blueprint", 2, {}, "blueprints_ui", takes<A::id, A::name>(blueprints_ui::remove_blueprint)},
      // log backup scanners (backup_scan)
      {"scan_blueprint_logs", 0, {}, "backup_scan", no_args(backup_scan::scan_log_backups)},
      {"scan_rsi_discovery_rewards", 0, {}, "backup_scan", no_args(backup_scan::scan_rsi_discovery_rewards)},

      // ship registry (ship_ui)
      {"get_merged_ships", 0, {}, "ship_ui", no_args(ship_ui::get_merged_ships)},
      {"get_ship_filter_options", 0, {}, "ship_ui", no_args(ship_ui::get_ship_filter_options)},
      {"search_master_ships", 1, {}, "ship_ui",
       takes<A::text>(ship_ui::search_master_ships)},
      {"get_ship_names", 0, {}, "ship_ui", no_args(ship_ui::get_ship_names)},
      {"get_ship_names_for_citizen", 1, {}, "ship_ui",
       takes<A::id>(ship_ui::get_ship_names_for_citizen)},
      {"update_ship_inventory", 4, {"", ""}, "ship_ui",
       takes<A::id, A::name, A::name, A::text, A::flag_or_text, A::text>(ship_ui::update_ship_inventory)},
      {"edit_ship_inventory", 5, {"", ""}, "ship_ui",
       takes<A::name, A::id, A::name, A::name, A::text, A::flag_or_text, A::text>(ship_ui::edit_ship_inventory)},
      {"assign_ship_name", 3, {}, "ship_ui",
       takes<A::id, A::name, A::name>(ship_ui::assign_ship_name)},
      {"update_ship_links", 2, {""}, "ship_ui",
       takes<A::name, A::text, A::text>(ship_ui::update_ship_links)},
      {"rename_ship", 2, {}, "ship_ui",
       takes<A::name, A::name>(ship_ui::rename_ship)},
      {"remove_ship", 1, {}, "ship_ui",
       takes<A::name>(ship_ui::remove_ship)},
      {"get_components_for_ship", 1, {}, "ship_ui",
       takes<A::name>(ship_ui::get_components_for_ship)},
      {"get_citizens_for_dropdown", 0, {}, "ship_ui", no_args(ship_ui::get_citizens_for_dropdown)},
      // hardpoint layout, loadout save and option lists (ship_layout, ship_loadout, ship_options)
      {"get_ship_hardpoint_layout", 3, {}, "ship_layout",
       typed({A::name, A::id, A::name}, [](const json& a) { return json::parse(ship_layout_text(a)); }), false,
       ship_layout_text},
      {"get_ship_loadout", 1, {}, "ship_loadout",
       takes<A::name>(ship_loadout::get_ship_loadout)},
      {"save_ship_loadout", 4, {}, "ship_loadout",
       takes<A::name, A::id, A::name, A::records>(ship_loadout::save_ship_loadout)},
      {"get_component_options", 6, {nullptr}, "ship_options",
       typed({A::text, A::whole_or_null, A::whole_or_null, A::text, A::id, A::name, A::name_or_null},
             [](const json& a) { return json::parse(component_options_text(a)); }),
       false, component_options_text},

      // crafting resources, recipes and the craft queue (crafting_ui)
      {"get_merged_crafting", 0, {}, "crafting_ui", no_args(crafting_ui::get_merged_crafting)},
      {"search_craftable_resources", 1, {}, "crafting_ui", takes<A::text>(crafting_ui::search_craftable_resources)},
      {"get_resource_quality_bands", 1, {}, "crafting_ui", takes<A::text>(crafting_ui::get_resource_quality_bands)},
      {"search_locations_crafting", 1, {}, "crafting_ui", takes<A::text>(crafting_ui::search_locations_crafting)},
      {"get_characters_crafting", 0, {}, "crafting_ui", no_args(crafting_ui::get_characters_crafting)},
      {"update_crafting_inventory", 6, {}, "crafting_ui",
       takes<A::name, A::number, A::number, A::whole, A::id, A::name>(crafting_ui::update_crafting_inventory)},
      {"move_crafting_resource", 5, {}, "crafting_ui",
       takes<A::name, A::id, A::whole, A::name, A::name>(crafting_ui::move_crafting_resource)},
      {"delete_crafting_row", 4, {}, "crafting_ui",
       takes<A::name, A::id, A::whole, A::name>(crafting_ui::delete_crafting_row)},
      {"get_blueprints_for_citizen", 1, {}, "crafting_ui", takes<A::id>(crafting_ui::get_blueprints_for_citizen)},
      {"get_blueprint_resources", 1, {}, "crafting_ui", takes<A::text>(crafting_ui::get_blueprint_resources)},
      {"get_crafting_stock_for_citizen", 1, {}, "crafting_ui",
       takes<A::id>(crafting_ui::get_crafting_stock_for_citizen)},
      {"get_crafting_stat_preview", 1, {nullptr}, "crafting_ui",
       takes<A::name, A::map_or_null>(crafting_ui::get_crafting_stat_preview)},
      {"get_craft_queue", 0, {}, "crafting_ui", no_args(crafting_ui::get_craft_queue)},
      {"submit_to_queue", 8, {}, "crafting_ui",
       takes<A::id, A::name, A::text, A::whole, A::text, A::name_or_null, A::whole, A::records>(
           crafting_ui::submit_to_queue)},
      {"complete_queue_item", 1, {}, "crafting_ui", takes<A::whole>(crafting_ui::complete_queue_item)},
      {"cancel_queue_item", 1, {}, "crafting_ui", takes<A::whole>(crafting_ui::cancel_queue_item)},
      {"submit_craft", 3, {}, "crafting_ui", takes<A::id, A::name, A::records>(crafting_ui::submit_craft)},
      // HangarLink import (hangarlink_ui)
      {"browse_for_json", 0, {}, "hangarlink_ui", no_args(hangarlink::browse_for_json)},
      {"preview_hangarlink_ships", 3, {}, "hangarlink_ui",
       takes<A::id, A::text, A::text>(hangarlink::preview_hangarlink_ships)},
      {"preview_hangarlink_ships_text", 3, {}, "hangarlink_ui",
       takes<A::id, A::text, A::text>(hangarlink::preview_hangarlink_ships_text)},
      {"hangarlink_commit", 4, {}, "hangarlink_ui",
       takes<A::id, A::text, A::text, A::records>(hangarlink::hangarlink_commit)},
      {"search_master_paints", 1, {}, "hangarlink_ui", takes<A::text>(hangarlink::search_master_paints)},
      {"preview_hangarlink_paints", 3, {}, "hangarlink_ui",
       takes<A::id, A::text, A::text>(hangarlink::preview_hangarlink_paints)},
      {"preview_hangarlink_paints_text", 3, {}, "hangarlink_ui",
       takes<A::id, A::text, A::text>(hangarlink::preview_hangarlink_paints_text)},
      {"hangarlink_commit_paints", 4, {}, "hangarlink_ui",
       takes<A::id, A::text, A::text, A::records>(hangarlink::hangarlink_commit_paints)},
  };
}
}  // namespace

// Returns the message for the first argument that does not fit its kind, or nothing if they all
// fit. It only looks at values and converts nothing, so a new kind needs a case here and a
// matching ArgValue converter that accepts exactly what this case lets through.
std::optional<std::string> check_args(std::string_view op, const std::vector<Arg>& kinds, const json& args) {
  // get_ref() throws on a value that is not a string, so each use below tests is_string() first.
  auto names = [](const json& v) {
    const auto& t = v.get_ref<const std::string&>();
    // The length is given because the set starts with NUL. Without it the literal would be
    // measured as empty, nothing would ever be found and every text would pass.
    return t.find_first_of(std::string_view("\0\r\n", 3)) == std::string::npos;
  };
  // Integers pass at once; a float passes only if arg_whole_number() finds a whole number in it.
  // Booleans are a separate JSON type and fail both tests, so true is not an id.
  auto whole_number = [](const json& v) { return v.is_number_integer() || (v.is_number_float() && views::arg_whole_number(v)); };
  // Stops at the shorter of the two lists. Too few or too many arguments are not reported here;
  // call_entry() has dealt with the count before.
  for (size_t i = 0; i < kinds.size() && i < args.size(); ++i) {
    const json& v = args[i];
    // Stays null as long as the value fits. The cases below only fill in the wording, and the
    // message is put together once after the switch.
    const char* want = nullptr;
    switch (kinds[i]) {
      case Arg::text:
        // Any string will do, line breaks included; this is the difference from the name kinds.
        if (!v.is_string()) want = "text";
        break;
      case Arg::name_or_null:
        // A null leaves the switch with `want` still unset and is accepted. Everything else falls
        // through to the rule of the plain kind, so the two cannot drift apart.
        if (v.is_null()) break;
        [[fallthrough]];
      case Arg::name:
        if (!v.is_string() || !names(v)) want = "text without NUL or line breaks";
        break;
      case Arg::id_or_null:
        if (v.is_null()) break;
        [[fallthrough]];
      case Arg::id:
        // An id may come as text or as a number, and 42 and "42" are both accepted. The text form
        // follows the same rule on NUL and line breaks as a name. The converter later brings both
        // forms to text.
        if (!(v.is_string() && names(v)) && !whole_number(v)) want = "an id (text or a whole number)";
        break;
      case Arg::whole:
        // Booleans are turned away before the helper is asked, so the refusal does not depend on
        // how the helper reads them. For the rest the helper decides, and the converter calls the
        // same helper, which keeps check and conversion in agreement.
        if (v.is_boolean() || !views::arg_whole_number(v)) want = "a whole number";
        break;
      case Arg::flag:
        // Strict: 0, 1 and "true" are refused, as the converter reads a JSON boolean and nothing
        // else.
        if (!v.is_boolean()) want = "true or false";
        break;
      case Arg::names_or_null:
        if (v.is_null()) break;
        // Leaves the switch at once, since a range-for over a single JSON value such as 5 would
        // visit that value as if it were an element.
        if (!v.is_array()) {
          want = "a list of names";
          break;
        }
        // One bad element spoils the whole list, and the message does not say which. An empty list
        // has nothing to fail on and is accepted.
        for (const auto& e : v)
          if (!e.is_string() || !names(e)) want = "a list of names";
        break;
      case Arg::flag_or_text:
        // Any text is accepted here, whatever its content; how it counts as true or false is
        // settled in the converter.
        if (!v.is_boolean() && !v.is_string()) want = "true, false or a text";
        break;
      case Arg::whole_or_null:
        if (v.is_null()) break;
        // The same test as for the plain whole kind, with null let through before it. The wording
        // differs so that the message also offers null.
        if (v.is_boolean() || !views::arg_whole_number(v)) want = "a whole number or null";
        break;
      case Arg::number:
        // Takes integers as well as fractions. No range is checked, so limits are up to the
        // operation.
        if (!v.is_number()) want = "a number";
        break;
      case Arg::records:
        // Only the outer shape is checked: a list whose elements are objects. The fields inside a
        // record are not looked at, so the operation has to test them itself. An empty list is
        // accepted.
        if (!v.is_array()) {
          want = "a list of records";
          break;
        }
        for (const auto& e : v)
          if (!e.is_object()) want = "a list of records";
        break;
      case Arg::map_or_null:
      case Arg::record: {
        // One JSON object, passed on as it is; the kinds differ in whether
        // null stands for "none" and whether the object needs an entry.
        const bool map = kinds[i] == Arg::map_or_null;
        // For a map, null and {"a": 1} pass and {} is refused. For a record it is the other way
        // round at the edges: {} passes and null is refused.
        const bool ok = (map && v.is_null()) || (v.is_object() && !(map && v.empty()));
        if (!ok) want = map ? "a map with at least one entry, or null" : "an object";
        break;
      }
      case Arg::names_or_name:
        // A string has to be a clean name, and anything that is neither a string nor an array is
        // refused, null included. An array passes this line and has its elements tested by the
        // loop below.
        if (v.is_string() ? !names(v) : !v.is_array()) want = "a name or a list of names";
        if (v.is_array())
          for (const auto& e : v)
            if (!e.is_string() || !names(e)) want = "a name or a list of names";
        break;
    }
    // Arguments are counted from 1 in the message. For rename_ship with ["A", 5] the loop stops at
    // i = 1 and the text reads "rename_ship: argument 2 must be text without NUL or line breaks".
    if (want) return std::string(op) + ": argument " + std::to_string(i + 1) + " must be " + want;
  }
  return std::nullopt;
}

// The converters do not validate again. On a value of the wrong type get() throws, which
// call_entry() would report as an internal error and not as a bad argument, so they belong behind
// check_args().
std::string ArgValue<Arg::text>::from(const json& v) { return v.get<std::string>(); }
std::string ArgValue<Arg::name>::from(const json& v) { return v.get<std::string>(); }
// Goes through arg_text() and not get<std::string>(), because a checked id may still be a JSON
// number, on which get<std::string>() would throw.
std::string ArgValue<Arg::id>::from(const json& v) { return views::arg_text(v); }
bool ArgValue<Arg::flag_or_text>::from(const json& v) {
  // A text counts as true as soon as it has a character in it, so "false" and "0" both give true.
  // get_ref() needs a string here, which the flag_or_text check guarantees.
  return v.is_boolean() ? v.get<bool>() : !v.get_ref<const std::string&>().empty();
}
// value() throws if the helper finds no whole number. check_args() has asked the same helper about
// the same value, so after a passed check there is one.
int64_t ArgValue<Arg::whole>::from(const json& v) { return views::arg_whole_number(v).value(); }
bool ArgValue<Arg::flag>::from(const json& v) { return v.get<bool>(); }
std::optional<std::string> ArgValue<Arg::id_or_null>::from(const json& v) {
  // Null is tested first to keep "not given" apart from any real id; arg_text() sees only texts
  // and numbers.
  if (v.is_null()) return std::nullopt;
  return views::arg_text(v);
}
std::optional<std::string> ArgValue<Arg::name_or_null>::from(const json& v) {
  if (v.is_null()) return std::nullopt;
  return v.get<std::string>();
}
std::optional<int64_t> ArgValue<Arg::whole_or_null>::from(const json& v) {
  // An empty optional stands for null, so a given 0 remains distinct from no value.
  if (v.is_null()) return std::nullopt;
  return views::arg_whole_number(v).value();
}
std::vector<std::string> ArgValue<Arg::names_or_null>::from(const json& v) {
  std::vector<std::string> out;
  // Null skips the loop and yields an empty vector, the same result as []. An operation that must
  // tell the two apart cannot use this kind.
  if (v.is_array())
    for (const auto& e : v) out.push_back(e.get<std::string>());
  return out;
}

// Integers are converted as well, so 3 arrives as 3.0. Whole numbers beyond 2^53 may lose their
// last digits on the way, which is why counts and ids have kinds of their own.
double ArgValue<Arg::number>::from(const json& v) { return v.get<double>(); }
// Handed on as JSON, since the records differ between operations and each one reads its own
// fields.
json ArgValue<Arg::records>::from(const json& v) { return v; }
// Null is passed on as JSON null and not as an empty optional, so the operation has to test for it
// before it looks up an entry.
json ArgValue<Arg::map_or_null>::from(const json& v) { return v; }
std::vector<std::string> ArgValue<Arg::names_or_name>::from(const json& v) {
  // A single name becomes a list of one, so the operation handles one form only. Any other value
  // is an array by now and takes the list conversion.
  if (v.is_string()) return {v.get<std::string>()};
  return ArgValue<Arg::names_or_null>::from(v);
}

int http_status(util::Code code) {
  // There is no default case, so a compiler that warns about unhandled enumerators can point at a
  // code added later. The return after the switch answers 500 for a value outside the enumerators.
  switch (code) {
    case util::Code::bad_argument: return 400;
    case util::Code::not_found: return 404;
    case util::Code::conflict: return 409;
    case util::Code::busy: return 503;
    case util::Code::internal: return 500;
  }
  return 500;
}

const std::vector<Operation>& operations() {
  // A function-local static: the first call builds the table, and other threads arriving meanwhile
  // wait until it is complete. Its address does not change afterwards, which find_operation()
  // relies on.
  static const std::vector<Operation> ops = build();
  return ops;
}

// Walks the table from the start and compares names exactly, including case. The result points
// into the static table, so the caller must not free it and may keep it; an unknown name gives
// null.
const Operation* find_operation(std::string_view name) {
  for (const auto& op : operations())
    if (op.name == name) return &op;
  return nullptr;
}

namespace {
CallResult refusal(util::Code code, std::string message) {
  // The nested braces make a JSON object of two entries, the readable text and the code's name.
  // The HTTP status is derived from the same code, so status and body cannot contradict each
  // other.
  return {http_status(code), {{"error", std::move(message)}, {"code", util::code_name(code)}}};
}
}  // namespace

CallResult call_operation(std::string_view name, const json& args) {
  using util::Code;
  const Operation* op = find_operation(name);
  // An unknown name is answered before the arguments are looked at, so it gives 404 even if they
  // are malformed too.
  if (!op) return refusal(Code::not_found, "unknown operation: " + std::string(name));
  return call_entry(*op, args);
}

// Runs an entry that has already been found; call_operation() adds only the lookup by name. The
// order inside is fixed: count, pad, check kinds, run. Each step depends on the one before, and a
// refusal on the way means the operation has not started.
CallResult call_entry(const Operation& entry, const json& args) {
  using util::Code;
  const Operation* op = &entry;
  std::string_view name = op->name;
  // Tested first because size() on other JSON values also gives a number: an object reports its
  // entries, and a string counts as 1.
  if (!args.is_array()) return refusal(Code::bad_argument, "arguments must be a JSON array");
  // Counted before the copy: a refused call never copies its arguments.
  if (!op->variadic) {
    if (args.size() < op->required)
      return refusal(Code::bad_argument, std::string(name) + " needs " + std::to_string(op->required) + " argument(s)");
    // The upper limit is the required arguments plus one for each default.
    // edit_inventory_move_location, with 5 required and 2 defaults, takes 5 to 7. This bound also
    // keeps the padding below from starting past the last default.
    if (args.size() > op->required + op->defaults.size())
      return refusal(Code::bad_argument, std::string(name) + " takes at most " +
                                             std::to_string(op->required + op->defaults.size()) + " argument(s)");
  }
  // A copy is needed because `args` is const and defaults may have to be appended.
  json padded = args;
  if (!op->variadic) {
    // The start index is the number of optional arguments the caller did send, and only the
    // defaults after it are added. With 4 required and 2 defaults, 5 arguments give i = 1, so just
    // the second default is appended and the total is 6. The subtraction cannot wrap, as fewer
    // than the required number was refused above.
    for (size_t i = padded.size() - op->required; i < op->defaults.size(); ++i) padded.push_back(op->defaults[i]);
  }
  // Done after padding so that the defaults pass the same test as sent values. A default that does
  // not fit its kind would make each call that leaves it out fail with a bad argument.
  if (auto bad = check_args(name, op->fn.args, padded)) return refusal(Code::bad_argument, *bad);
  // The conversions of the arguments run inside the operation's function, so what they throw is
  // caught here as well and does not leave this method.
  try {
    // The most direct form wins: a writer before a text, a text before the plain function. For an
    // entry that has several, the plain function is not run here, so all its forms must describe
    // the same data.
    if (op->writer_fn) {
      CallResult r{200, nullptr};
      // This makes the writer and hands it over with a null body. Only that step is covered by the
      // try; work the writer does after the return is outside it.
      r.result_writer = op->writer_fn(padded);
      return r;
    }
    if (op->text_fn) {
      CallResult r{200, nullptr};
      // The finished text is carried beside the body and not parsed again, which keeps its key
      // order. Such a function has no Reply to refuse with, so it can report failure only by
      // throwing.
      r.result_text = op->text_fn(padded);
      return r;
    }
    Reply r = op->fn(padded);
    // The plain case: no error was set, and the value is moved under "result" to spare a copy of
    // what may be a large table.
    if (!r.error) return {200, {{"result", std::move(r.value)}}};
    // The operation refused, but its callers expect the usual shape. The status stays 200 and the
    // body still carries the value, while the error goes into a separate member of the CallResult,
    // outside the JSON body.
    if (r.keeps_shape) return {200, {{"result", std::move(r.value)}}, {}, std::move(r.error)};
    // Any other refusal replaces the value altogether: the body holds the error, and the status
    // follows its code, such as 409 for a conflict.
    return refusal(r.error->code, std::move(r.error->message));
  } catch (const std::exception& e) {
    // Only failures by exception are logged here. Refusals returned above leave no line from this
    // method.
    log::line("[ERROR] " + std::string(name) + " failed: " + e.what());
    return refusal(Code::internal, e.what());
  } catch (...) {
    // Catches thrown values that do not derive from std::exception. They have no what(), so the
    // log and the reply use a fixed text.
    log::line("[ERROR] " + std::string(name) + " failed");
    return refusal(Code::internal, "operation failed");
  }
}

}  // namespace hoardex::app
