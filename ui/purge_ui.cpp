/*
 * Runs the maintenance SQL that the release ships and reports the outcome to the page as JSON.
 * Each operation refuses an empty selection, reads its script file, then executes everything in a
 * single transaction on the user database. Failures travel as exceptions up to one wrapper, which
 * logs them and turns them into an error answer. The two list functions supply the page's choices
 * and fall back to an empty list instead.
 */
#include "ui/purge_ui.h"

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>

#include "core/db/script.h"
#include "core/db/user_db.h"
#include "core/log/log.h"
#include "core/settings/paths.h"
#include "core/util/files.h"

namespace hoardex::purge_ui {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Throws when the file cannot be read. Callers do this before run_all opens the database, so a
// missing script never starts a transaction.
std::string read_script(const std::string& file) {
  fs::path p = settings::paths().database_dir / file;
  auto text = util::read_file(p);
  if (!text) throw std::runtime_error("Missing maintenance file " + file + ".");
  return *text;
}

// Treats blank text like no geid at all: both bind null, which the scripts take as every
// character. Other text is trimmed, so " 42 " binds "42".
std::optional<std::string> who(const std::optional<std::string>& geid) {
  if (!geid || util::trim(*geid).empty()) return std::nullopt;
  return std::string(util::trim(*geid));
}

// Runs the scripts in one transaction: all of them or nothing.
void run_all(const std::vector<std::string>& scripts, const std::optional<std::string>& location_key,
             const std::optional<std::string>& geid) {
  // Both names are always supplied; an operation without a location binds null for :location_key.
  std::map<std::string, db::Value> named{{":geid", db::Value(who(geid))}, {":location_key", db::Value(location_key)}};
  auto c = db::open_user_db();
  // Declared after the connection and so destroyed before it. When a script throws, commit() is
  // not reached and the scripts that already ran are not kept.
  db::Transaction tx(c);
  for (const auto& sql : scripts) db::run_script(c, sql, named);
  tx.commit();
}

// purgecustom.json as {choice: [statement, ...]} in the file's order.
nlohmann::ordered_json read_custom_map() {
  auto doc = nlohmann::ordered_json::parse(read_script("purgecustom.json"));
  if (!doc.is_object()) throw std::runtime_error("purgecustom.json is not an object.");
  // Checks the whole map, including choices that were not asked for, so a malformed file is
  // refused before any statement runs.
  for (const auto& [choice, statements] : doc.items()) {
    if (!statements.is_array()) throw std::runtime_error("purgecustom.json: " + choice + " is not a list.");
    for (const auto& s : statements)
      if (!s.is_string()) throw std::runtime_error("purgecustom.json: " + choice + " holds a statement that is not text.");
  }
  return doc;
}

// The exception's text goes to the page as well as the log, so messages thrown below it should be
// fit for a user to read.
json answer(const char* op, const std::function<void()>& work) {
  try {
    work();
    return {{"ok", true}};
  } catch (const std::exception& e) {
    log::line(std::string("[OPTIONS] ") + op + " error: " + e.what());
    return {{"ok", false}, {"error", e.what()}};
  }
}

json no_location() { return {{"ok", false}, {"error", "No location selected."}}; }

}  // namespace

// An empty key is refused before any file or database is opened, and that refusal is not logged.
json eel_run_patch_location(const std::string& location_key, const std::optional<std::string>& geid) {
  if (location_key.empty()) return no_location();
  return answer("eel_run_patch_location", [&] { run_all({read_script("patchdaylocation.sql")}, location_key, geid); });
}

json eel_run_patch_nuke(const std::string& location_key, const std::optional<std::string>& geid) {
  if (location_key.empty()) return no_location();
  return answer("eel_run_patch_nuke", [&] { run_all({read_script("patchdaynuke.sql")}, location_key, geid); });
}

// Needs no location; only geid narrows what the script works on.
json eel_run_purge_all(const std::optional<std::string>& geid) {
  return answer("eel_run_purge_all", [&] { run_all({read_script("purgeall.sql")}, std::nullopt, geid); });
}

json eel_run_purge_custom(const std::vector<std::string>& tables, const std::optional<std::string>& geid) {
  if (tables.empty()) return {{"ok", false}, {"error", "No tables selected."}};
  return answer("eel_run_purge_custom", [&] {
    auto map = read_custom_map();
    std::vector<std::string> scripts;
    // In the map's order, each choice once; a name it does not hold is ignored.
    for (const auto& [choice, statements] : map.items()) {
      if (std::find(tables.begin(), tables.end(), choice) == tables.end()) continue;
      for (const auto& s : statements) scripts.push_back(s.get<std::string>());
    }
    run_all(scripts, std::nullopt, geid);
  });
}

std::vector<std::string> get_purge_tables() {
  try {
    std::vector<std::string> out;
    auto map = read_custom_map();
    for (const auto& [choice, statements] : map.items()) out.push_back(choice);
    return out;
  } catch (const std::exception& e) {
    log::line(std::string("[OPTIONS] get_purge_tables error: ") + e.what());
    return {};
  }
}

json get_purge_locations() {
  try {
    auto c = db::open_user_db();
    json out = json::array();
    // COALESCE makes null count as empty text, so rows with either are left out. The key as second
    // sort column gives places whose names are equal apart from case a fixed order.
    for (const auto& r : c.query("SELECT location_key, location_name FROM location WHERE COALESCE(location_key, '') <> '' "
                                 "AND COALESCE(location_name, '') <> '' AND COALESCE(inventory_id, '') <> '' "
                                 "ORDER BY location_name COLLATE NOCASE, location_key"))
      out.push_back({{"location_key", r.text("location_key")}, {"location_name", r.text("location_name")}});
    return out;
  } catch (const std::exception& e) {
    log::line(std::string("[OPTIONS] get_purge_locations error: ") + e.what());
    return json::array();
  }
}

}  // namespace hoardex::purge_ui
