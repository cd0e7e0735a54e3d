/*
 * Reads and stores each character's home in the user database and lists the characters and places
 * to choose from. Each read or write opens its own connection, and a standard exception becomes a
 * log line with an empty or error result instead of reaching the caller. Setting a home checks the
 * key and updates the character in one transaction, then runs the registered hook after the
 * commit. That hook is the only state kept between calls.
 */
#include "ui/home_ui.h"

#include <mutex>

#include "core/db/user_db.h"
#include "core/log/log.h"
#include "core/util/files.h"

namespace hoardex::home_ui {
namespace {
// Guards g_hide_alert, and is held only while the function is stored or copied, not while it runs.
std::mutex g_mu;
std::function<void(const std::string&)> g_hide_alert;
}  // namespace

void set_home_alert_hider(std::function<void(const std::string&)> hide) {
  std::lock_guard lock(g_mu);
  g_hide_alert = std::move(hide);
}

// An unknown character, a blank home and a failed read all come back as the empty text.
std::string get_character_home(const std::string& geid) {
  try {
    auto c = db::open_user_db();
    auto row = c.query_one("SELECT home FROM character WHERE CAST(geid AS TEXT) = ? LIMIT 1", {geid});
    if (!row) return {};
    return std::string(util::trim(row->text("home")));
  } catch (const std::exception& e) {
    log::line(std::string("[OPTIONS] get_character_home error: ") + e.what());
    return {};
  }
}

nlohmann::json get_all_characters_for_home() {
  try {
    auto c = db::open_user_db();
    nlohmann::json out = nlohmann::json::array();
    for (const auto& r :
         c.query("SELECT geid, nickname, home FROM character WHERE nickname IS NOT NULL ORDER BY nickname ASC"))
      out.push_back({{"geid", r["geid"].json()},
                     {"nickname", r.text("nickname")},
                     {"home", std::string(util::trim(r.text("home")))}});
    return out;
  } catch (const std::exception& e) {
    log::line(std::string("[OPTIONS] get_all_characters_for_home error: ") + e.what());
    return nlohmann::json::array();
  }
}

nlohmann::json get_home_locations() {
  try {
    auto c = db::open_user_db();
    nlohmann::json out = nlohmann::json::array();
    // A name of blanks trims to the empty text, NULLIF turns that into null, and COALESCE then
    // takes the key.
    for (const auto& r : c.query(
             "SELECT location_key, COALESCE(NULLIF(TRIM(location_name), ''), location_key) AS name FROM location "
             "WHERE location_key IS NOT NULL AND TRIM(location_key) <> '' "
             "ORDER BY name COLLATE NOCASE, location_key"))
      out.push_back({{"location_key", r.text("location_key")}, {"location_name", r.text("name")}});
    return out;
  } catch (const std::exception& e) {
    log::line(std::string("[OPTIONS] get_home_locations error: ") + e.what());
    return nlohmann::json::array();
  }
}

nlohmann::json eel_set_home(const std::string& geid, const std::string& location_key) {
  if (geid.empty() || location_key.empty()) return {{"ok", false}, {"error", "Missing citizen or location selection."}};
  if (location_key.size() > kMaxLocationKey) return {{"ok", false}, {"error", "That location key is too long."}};
  std::string key;
  try {
    auto c = db::open_user_db();
    db::Transaction tx(c);
    // Rewards are booked at the home: it must be a place the ledger knows,
    // spelt as the location table spells it.
    auto known = c.query_one("SELECT location_key FROM location WHERE location_key = ? COLLATE NOCASE "
                             "ORDER BY rowid LIMIT 1",
                             {location_key});
    if (!known || known->is_null("location_key")) return {{"ok", false}, {"error", "Unknown location: choose a known place."}};
    key = known->text("location_key");
    // Zero is taken as no such character. SQLite counts a matched row even if its value stays the
    // same, so setting the same home twice succeeds.
    if (c.run("UPDATE character SET home = ? WHERE CAST(geid AS TEXT) = ?", {key, geid}) == 0)
      return {{"ok", false}, {"error", "Unknown citizen."}};
    tx.commit();
    log::line("[OPTIONS] Home set for GEID " + geid + ": " + key);
  } catch (const std::exception& e) {
    log::line(std::string("[OPTIONS] eel_set_home error: ") + e.what());
    return {{"ok", false}, {"error", e.what()}};
  }
  std::function<void(const std::string&)> hide;
  {
    // Copied under the lock and called after its release: a hook that registers another hook would
    // otherwise block on this non-recursive mutex.
    std::lock_guard lock(g_mu);
    hide = g_hide_alert;
  }
  try {
    if (hide) hide(geid);
  } catch (...) {
  }
  return {{"ok", true}};
}

}  // namespace hoardex::home_ui
