/*
 * Reads and changes the ship registry in the user database: lists, search and name lookups, and
 * adding, editing, naming, renaming and removing ships. Components and hardpoint rows refer to a
 * ship by its name, so a write that changes a name moves them along through cascade_rename in the
 * same transaction. Calls that need the database open their own connection, except the seeding
 * hook, which works on its caller's. Reads answer an empty result on failure, writes a
 * util::Result with a code and text. The loadout seeder and the ship image map are shared state
 * under one mutex.
 */
#include "ui/ship_ui.h"
#include "ui/view_support.h"

#include <sqlite3.h>

#include "core/util/result.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

#include "core/bridge/bridge.h"
#include "core/bridge/refresh.h"
#include "core/db/places.h"
#include "core/db/user_db.h"
#include "core/log/log.h"
#include "core/settings/paths.h"
#include "core/util/files.h"
#include "ui/blacklist.h"

namespace hoardex::ship_ui {
namespace {

// Guards the three globals below. It is not recursive, so code that runs under it must not call
// back into a function here that locks it.
std::mutex g_mu;
// While this is empty, ships are registered without stock components.
Seeder g_seeder;
// Unset means the image file was not tried yet; an empty map means it was tried and gave nothing.
std::optional<std::map<std::string, std::string>> g_images;
// Replaces the default image file when set; only reset_ship_image_map_for_tests sets it.
std::optional<std::filesystem::path> g_image_file;

// Opens the user database; a failure is logged once here and the caller
// answers its empty result.
std::optional<db::Connection> connect() { return views::open_user_db_or_log("[DB ERROR] Could not connect: "); }

std::string mount_of(std::string_view ship_name) { return std::string(db::MOUNT_PREFIX) + std::string(ship_name); }

// "Not in the hangar" is stored as empty text, not as NULL.
std::string hangar_val(bool hangar) { return hangar ? std::string(db::HANGAR_YES) : std::string(); }

// A name the user gives a ship: not blank, and never one the ledger keeps for
// unnamed ships (such a ship would vanish from every list and could be taken
// as the next placeholder).
bool acceptable_name(std::string_view name) {
  // Both tests see the trimmed name, so blanks in front of the reserved prefix do not hide it. The
  // name itself is not changed: add, edit and assign store it as given, while rename_ship trims it
  // beforehand.
  auto t = util::trim(name);
  return !t.empty() && t.substr(0, db::UNNAMED_PREFIX.size()) != db::UNNAMED_PREFIX;
}

// The category test matters, as master_items also holds components and other items under the same
// ClassName column.
bool is_ship_class(db::Connection& c, const std::string& class_name) {
  return c.query_one("SELECT 1 AS found FROM master_items WHERE ClassName = ? AND UI_Category = 'Ship' LIMIT 1",
                     {class_name})
      .has_value();
}

// Moves what hangs on a ship's name to its new name: mounted components of
// every character and the hardpoint rows. Rows already filed under the new
// name belong to no ship (the name was free), so they are cleared first
// rather than colliding on the key. Returns the component rows moved.
int64_t cascade_rename(db::Connection& c, const std::string& old_name, const std::string& new_name) {
  // Must run inside the caller's transaction and with two different names: with equal names the
  // DELETE would wipe the ship's own hardpoint rows. The callers change the ship row first, so a
  // name that is already taken fails there, before another ship's rows are cleared here.
  int64_t moved = c.run("UPDATE component SET LocationName = ? WHERE LocationName = ?", {mount_of(new_name), mount_of(old_name)});
  c.run("DELETE FROM ship_loadout WHERE ship_name = ?", {new_name});
  c.run("UPDATE ship_loadout SET ship_name = ? WHERE ship_name = ?", {new_name, old_name});
  return moved;
}

// Names in ascending order, without null, empty and placeholder names. `where_extra` is pasted
// into the statement, so it must be fixed text that starts with " AND"; values belong in `params`.
// The 9 is the length of '[UNNAMED-', so the two must change together.
json names_list(db::Connection& c, const std::string& where_extra, const db::Params& params) {
  json out = json::array();
  for (const auto& r : c.query("SELECT ShipName FROM ship WHERE ShipName IS NOT NULL AND ShipName <> '' "
                               "AND SUBSTR(ShipName, 1, 9) <> '[UNNAMED-'" +
                                   where_extra + " ORDER BY ShipName ASC",
                               params))
    out.push_back(r.text("ShipName"));
  return out;
}

// Falls back on empty text as well as on NULL, so a blank catalogue name does not leave a blank
// label.
std::string display_or(const db::Row& r, std::string_view column, const std::string& fallback) {
  if (r.is_null(column)) return fallback;
  std::string v = r.text(column);
  return v.empty() ? fallback : v;
}

}  // namespace

// The fixed list offered as role filters. role_from_tags does not check against it, so a tag can
// carry a role that is missing here.
const std::vector<std::string>& role_vocabulary() {
  static const std::vector<std::string> roles = {
      "Light",      "Medium",      "Heavy",       "Starter",    "Anti-Air",  "Anti-Vehicle", "Bomber",
      "Carrier",    "Combat",      "Competition", "Corvette",   "Data",      "Dropship",     "Expedition",
      "Exploration", "Fighter",    "Freight",     "Frigate",    "Generalist", "Ground",      "Gunship",
      "Industrial", "Interceptor", "Interdiction", "Luxury",    "Medical",   "Mining",       "Modular",
      "Multi-Role", "Passenger",   "Pathfinder",  "Racing",     "Recovery",  "Refueling",    "Reporting",
      "Salvage",    "Science",     "Snub",        "Stealth",    "Support",   "Tank",         "Touring",
      "Transport",  "Transporter"};
  return roles;
}

// Returns the first role tag with something between colon and bracket, trimmed; the match is
// case-sensitive. In "[Role:][Role: Light ]" the first tag has `from` and `close` both at 6 and is
// passed over, and the second gives "Light". Empty text means no role.
std::string role_from_tags(std::string_view tags) {
  static constexpr std::string_view open = "[Role:";
  for (size_t at = tags.find(open); at != std::string_view::npos; at = tags.find(open, at + 1)) {
    size_t from = at + open.size();
    size_t close = tags.find(']', from);
    if (close == std::string_view::npos) return {};  // no later tag can close either
    if (close == from) continue;                     // "[Role:]": the capture needs one character
    return std::string(util::trim(tags.substr(from, close - from)));
  }
  return {};
}

// Unlike acceptable_name this does not trim: it sorts names already stored, and a name made of
// blanks does not count as unnamed.
bool is_unnamed(std::string_view ship_name) {
  return ship_name.empty() || ship_name.substr(0, db::UNNAMED_PREFIX.size()) == db::UNNAMED_PREFIX;
}

// Both joins are LEFT joins, so a ship stays in the list when its class is not in the catalogue or
// its owner is not a known character. The class name and "Unknown" then fill the gaps. Ships with
// the same display name keep the order of their rowid.
json get_merged_ships() {
  auto c = connect();
  if (!c) return json::array();
  try {
    json out = json::array();
    for (const auto& r : c->query(
             "SELECT s.geid AS geid, s.ClassName AS ClassName, s.ShipName AS ShipName, s.spviewer AS spviewer, "
             "s.erkul AS erkul, s.Hangar AS Hangar, m.DisplayName AS DisplayName, m.VehicleClass AS VehicleClass, "
             "m.Tags AS Tags, m.SubType AS SubType, m.Manufacturer AS Manufacturer, ch.nickname AS nickname "
             "FROM ship AS s LEFT JOIN master_items AS m ON m.ClassName = s.ClassName "
             "LEFT JOIN character AS ch ON ch.geid = s.geid ORDER BY m.DisplayName ASC, s.rowid ASC")) {
      std::string cls = r.text("ClassName");
      std::string name = r.text("ShipName");
      std::string tags = r.text("Tags");
      // The geid goes out in its stored type, not turned into text. A placeholder name is sent as
      // empty text, so the page does not get the internal name.
      out.push_back({{"geid", r["geid"].json()},
                     {"className", cls},
                     {"displayName", display_or(r, "DisplayName", cls)},
                     {"vehicleClass", r.text("VehicleClass")},
                     {"role", role_from_tags(tags)},
                     {"shipName", is_unnamed(name) ? std::string() : name},
                     {"spviewer", r.text("spviewer")},
                     {"erkul", r.text("erkul")},
                     {"hangar", r.text("Hangar")},
                     {"citizen", display_or(r, "nickname", "Unknown")},
                     {"subType", r.text("SubType")},
                     {"manufacturer", r.text("Manufacturer")},
                     {"tags", tags}});
    }
    return out;
  } catch (const std::exception& e) {
    log::line(std::string("[DB ERROR] Fetching ships: ") + e.what());
    return json::array();
  }
}

// Roles come from the fixed list, makers from the catalogue's ship rows, so a maker without ships
// is not offered. On failure the object has neither key.
json get_ship_filter_options() {
  auto c = connect();
  if (!c) return json::object();
  try {
    json makers = json::array();
    for (const auto& r : c->query("SELECT DISTINCT Manufacturer FROM master_items WHERE UI_Category = 'Ship' "
                                  "AND Manufacturer IS NOT NULL AND Manufacturer <> '' ORDER BY Manufacturer ASC"))
      makers.push_back(r.text("Manufacturer"));
    return {{"roles", role_vocabulary()}, {"manufacturers", makers}};
  } catch (const std::exception& e) {
    log::line(std::string("[DB ERROR] get_ship_filter_options: ") + e.what());
    return json::object();
  }
}

// Returns at most 20 ships by name. An empty query becomes "%%", which matches every name, so it
// gives the first 20 that pass the other tests.
json search_master_ships(const std::string& query) {
  auto c = connect();
  if (!c) return json::array();
  try {
    // The typed text is a LIKE pattern on purpose (% and _ are wildcards);
    // it is bound, never part of the statement.
    auto ex = blacklist::build_exclusion_sql();
    // Values are bound by position: the pattern comes first because its question mark stands
    // before those of the exclusion text, which is appended at the end.
    db::Params params{"%" + query + "%"};
    params.insert(params.end(), ex.values.begin(), ex.values.end());
    json out = json::array();
    // The name shown is also the name searched, so a ship without DisplayName is found by its
    // class. Its NULL needs the separate test: INSTR on NULL gives NULL, and the row would be
    // dropped.
    for (const auto& r : c->query(
             "SELECT ClassName, COALESCE(DisplayName, ClassName) AS name, VehicleClass, Description "
             "FROM master_items WHERE UI_Category = 'Ship' AND COALESCE(DisplayName, ClassName) LIKE ? "
             "AND (DisplayName IS NULL OR (INSTR(DisplayName, '@') = 0 AND INSTR(LOWER(DisplayName), "
             "'placeholder') = 0)) AND " +
                 ex.sql + " ORDER BY name ASC LIMIT 20",
             params))
      out.push_back({{"ClassName", r["ClassName"].json()},
                     {"DisplayName", r["name"].json()},
                     {"VehicleClass", r["VehicleClass"].json()},
                     {"Description", r["Description"].json()}});
    return out;
  } catch (const std::exception& e) {
    log::line(std::string("[DB ERROR] Ship search failed: ") + e.what());
    return json::array();
  }
}

// Covers the ships of all characters; get_ship_names_for_citizen narrows this to one.
json get_ship_names() {
  auto c = connect();
  if (!c) return json::array();
  try {
    return names_list(*c, "", {});
  } catch (const std::exception& e) {
    log::line(std::string("[DB ERROR] Fetching ship names: ") + e.what());
    return json::array();
  }
}

json get_ship_names_for_citizen(const std::string& geid) {
  auto c = connect();
  if (!c) return json::array();
  try {
    // The column is cast to text because the geid is bound as text, so the comparison holds
    // whether it was stored as number or text.
    return names_list(*c, " AND CAST(geid AS TEXT) = ?", {geid});
  } catch (const std::exception& e) {
    log::line("[DB ERROR] Fetching ship names for citizen '" + geid + "': " + e.what());
    return json::array();
  }
}

// A ship name is unique: a write that breaks that is the player's choice of
// name, not a database fault.
static bool name_taken(const std::exception& e) {
  // SQLite keeps the primary code in the low byte of an extended one: a unique violation, 2067 or
  // 0x813, masks to 0x13, which is 19, SQLITE_CONSTRAINT. Any other exception type gives a null
  // pointer and so false.
  auto* db_error = dynamic_cast<const db::Error*>(&e);
  return db_error && (db_error->code() & 0xff) == SQLITE_CONSTRAINT;
}

// Despite its name this always inserts a new ship; edit_ship_inventory changes an existing one.
// The name is checked before the database is opened, the class inside the transaction. Whether the
// name is free is left to the table's own constraint, which name_taken reads back in the catch.
util::Result<void> update_ship_inventory(const std::string& geid, const std::string& class_name, const std::string& ship_name,
                           const std::string& spviewer, bool hangar, const std::string& erkul) {
  if (!acceptable_name(ship_name)) {
    log::line("[DB ERROR] Adding ship '" + ship_name + "': a ship needs a name that is not blank or an unnamed placeholder.");
    return util::fail(util::Code::bad_argument, "A ship needs a name that is not blank and not an unnamed placeholder.");
  }
  auto c = connect();
  if (!c) return util::fail(util::Code::internal, "The database could not be opened.");
  try {
    db::Transaction tx(*c);
    if (!is_ship_class(*c, class_name)) {
      log::line("[DB ERROR] ClassName '" + class_name + "' not found in master_items as Ship.");
      return util::fail(util::Code::not_found, "'" + class_name + "' is not a ship class of the catalogue.");
    }
    // LoadoutSeeded starts at 0 because the seeder fills only a ship that is not seeded yet.
    c->run("INSERT INTO ship (geid, ClassName, ShipName, spviewer, erkul, Hangar, LoadoutSeeded) "
           "VALUES (?, ?, ?, ?, ?, ?, 0)",
           {geid, class_name, ship_name, spviewer, erkul, hangar_val(hangar)});
    // The seeder is copied under the lock and run outside it, so its database work does not hold
    // up get_ship_image and it may itself call functions that take g_mu.
    Seeder seed;
    {
      std::lock_guard lock(g_mu);
      seed = g_seeder;
    }
    // Runs on this connection before the commit, so the ship and its stock components are
    // committed together. If it throws, the commit is not reached and the call reports a failure.
    if (seed) seed(*c, class_name, geid, ship_name);
    tx.commit();
    log::line("[SYSTEM] Ship '" + ship_name + "' (" + class_name + ") registered for geid " + geid +
              ". Hangar=" + hangar_val(hangar));
    return {};
  } catch (const std::exception& e) {
    log::line("[DB ERROR] Adding ship '" + ship_name + "': " + e.what());
    if (name_taken(e)) return util::fail(util::Code::conflict, "The name '" + ship_name + "' is already taken by another ship.");
    return util::fail(util::Code::internal, e.what());
  }
}

// Finds the ship by its old name and overwrites every listed field, owner and class included, so
// the caller must pass the values it wants to keep. No seeding happens here.
util::Result<void> edit_ship_inventory(const std::string& old_ship_name, const std::string& geid, const std::string& class_name,
                         const std::string& new_ship_name, const std::string& spviewer, bool hangar,
                         const std::string& erkul) {
  if (!acceptable_name(new_ship_name)) {
    log::line("[DB ERROR] Editing ship '" + old_ship_name + "': a ship needs a name that is not blank or an unnamed placeholder.");
    return util::fail(util::Code::bad_argument, "A ship needs a name that is not blank and not an unnamed placeholder.");
  }
  auto c = connect();
  if (!c) return util::fail(util::Code::internal, "The database could not be opened.");
  try {
    db::Transaction tx(*c);
    if (!is_ship_class(*c, class_name)) {
      log::line("[DB ERROR] ClassName '" + class_name + "' not found in master_items as Ship.");
      return util::fail(util::Code::not_found, "'" + class_name + "' is not a ship class of the catalogue.");
    }
    // The ship row is changed before anything that hangs on its name. If the new name belongs to
    // another ship, the constraint throws here and the cascade, which clears rows under the new
    // name, is not reached.
    if (c->run("UPDATE ship SET geid = ?, ClassName = ?, ShipName = ?, spviewer = ?, erkul = ?, Hangar = ? "
               "WHERE ShipName = ?",
               {geid, class_name, new_ship_name, spviewer, erkul, hangar_val(hangar), old_ship_name}) == 0) {
      log::line("[DB ERROR] No ship found with ShipName '" + old_ship_name + "' to edit.");
      return util::fail(util::Code::not_found, "No ship is named '" + old_ship_name + "'.");
    }
    // An edit that keeps the name must skip the cascade, which would delete the ship's hardpoint
    // rows.
    if (new_ship_name != old_ship_name) {
      int64_t moved = cascade_rename(*c, old_ship_name, new_ship_name);
      if (moved > 0)
        log::line("[SYSTEM] Cascaded ShipName rename '" + old_ship_name + "' → '" + new_ship_name + "' across " +
                  std::to_string(moved) + " component row(s).");
    }
    tx.commit();
    log::line("[SYSTEM] Ship '" + old_ship_name + "' updated to '" + new_ship_name + "'. Hangar=" + hangar_val(hangar));
    return {};
  } catch (const std::exception& e) {
    log::line("[DB ERROR] Editing ship '" + old_ship_name + "': " + e.what());
    // Tells a name clash apart from a database fault, so the player can be asked for another name.
    if (name_taken(e))
      return util::fail(util::Code::conflict, "The name '" + new_ship_name + "' is already taken by another ship.");
    return util::fail(util::Code::internal, e.what());
  }
}

// Gives a name to one unnamed ship of that character and class. With several of them the lowest
// rowid is taken, so repeated calls name them one after another in that order.
util::Result<void> assign_ship_name(const std::string& geid, const std::string& class_name, const std::string& new_ship_name) {
  if (!acceptable_name(new_ship_name)) {
    log::line("[DB ERROR] Assigning ship name '" + new_ship_name +
              "': a ship needs a name that is not blank or an unnamed placeholder.");
    return util::fail(util::Code::bad_argument, "A ship needs a name that is not blank and not an unnamed placeholder.");
  }
  auto c = connect();
  if (!c) return util::fail(util::Code::internal, "The database could not be opened.");
  try {
    db::Transaction tx(*c);
    // Looked up first, so a taken name is reported as a conflict; the catch of this function
    // reports everything as internal.
    if (c->query_one("SELECT 1 AS taken FROM ship WHERE ShipName = ? LIMIT 1", {new_ship_name})) {
      log::line("[DB ERROR] ShipName '" + new_ship_name + "' is already registered to another ship.");
      return util::fail(util::Code::conflict, "The name '" + new_ship_name + "' is already taken by another ship.");
    }
    // By rowid: a null name cannot be matched by its value.
    auto target = c->query_one(
        "SELECT rowid AS rid, ShipName FROM ship WHERE CAST(geid AS TEXT) = ? AND ClassName = ? "
        "AND (ShipName IS NULL OR ShipName = '' OR ShipName LIKE '[UNNAMED-%]') ORDER BY rowid LIMIT 1",
        {geid, class_name});
    // Also reached when the character owns such ships but all of them already have names.
    if (!target) {
      log::line("[DB ERROR] No unnamed '" + class_name + "' ship found for GEID " + geid + ".");
      return util::fail(util::Code::not_found, "This character has no unnamed '" + class_name + "'.");
    }
    if (c->run("UPDATE ship SET ShipName = ? WHERE rowid = ?", {new_ship_name, target->integer("rid")}) == 0)
      return util::fail(util::Code::not_found, "The unnamed ship is gone.");
    // Nothing can be filed under a null name, so there is nothing to move. A placeholder is a real
    // name, and what was stored under it follows the ship.
    if (!target->is_null("ShipName")) {
      std::string old_name = target->text("ShipName");
      int64_t moved = cascade_rename(*c, old_name, new_ship_name);
      if (moved > 0)
        log::line("[SYSTEM] Cascaded ShipName rename '" + old_name + "' → '" + new_ship_name + "' across " +
                  std::to_string(moved) + " component row(s).");
    }
    tx.commit();
    log::line("[SYSTEM] ShipName '" + new_ship_name + "' assigned to " + class_name + " for geid " + geid + ".");
    return {};
  } catch (const std::exception& e) {
    log::line("[DB ERROR] Assigning ship name '" + new_ship_name + "': " + e.what());
    return util::fail(util::Code::internal, e.what());
  }
}

// Changes the two links and nothing else, in a single statement that needs no transaction of its
// own. Both are trimmed and overwritten together, so an empty text clears a link.
util::Result<void> update_ship_links(const std::string& ship_name, const std::string& spviewer, const std::string& erkul) {
  auto c = connect();
  if (!c) return util::fail(util::Code::internal, "The database could not be opened.");
  try {
    if (c->run("UPDATE ship SET spviewer = ?, erkul = ? WHERE ShipName = ?",
               {std::string(util::trim(spviewer)), std::string(util::trim(erkul)), ship_name}) == 0) {
      log::line("[UPDATE SHIP LINKS] No ship found with ShipName '" + ship_name + "'.");
      return util::fail(util::Code::not_found, "No ship is named '" + ship_name + "'.");
    }
    log::line("[UPDATE SHIP LINKS] Updated links for '" + ship_name + "'.");
    return {};
  } catch (const std::exception& e) {
    log::line(std::string("[UPDATE SHIP LINKS ERROR] ") + e.what());
    return util::fail(util::Code::internal, e.what());
  }
}

// Works on the trimmed name throughout. Every later test, the stored value and the cascade use it,
// so they cannot disagree about blanks.
util::Result<void> rename_ship(const std::string& old_ship_name, const std::string& new_ship_name_in) {
  const std::string new_ship_name(util::trim(new_ship_name_in));
  // Tested apart from acceptable_name, which rejects blank names too, so that each case gets its
  // own message.
  if (new_ship_name.empty()) return util::fail(util::Code::bad_argument, "A ship needs a name that is not blank.");
  if (!acceptable_name(new_ship_name)) {
    log::line("[RENAME SHIP] '" + new_ship_name + "' is kept for unnamed ships.");
    return util::fail(util::Code::bad_argument, "'" + new_ship_name + "' is kept for unnamed ships.");
  }
  auto c = connect();
  if (!c) return util::fail(util::Code::internal, "The database could not be opened.");
  try {
    db::Transaction tx(*c);
    // A ship's present name counts as taken too: renaming "Nova" to "Nova " trims to the same text
    // and ends as a conflict. The cascade below therefore gets two different names.
    if (c->query_one("SELECT 1 AS taken FROM ship WHERE ShipName = ? LIMIT 1", {new_ship_name})) {
      log::line("[RENAME SHIP] ShipName '" + new_ship_name + "' already taken.");
      return util::fail(util::Code::conflict, "The name '" + new_ship_name + "' is already taken by another ship.");
    }
    // Zero changed rows means there is no such ship. Leaving here keeps the cascade from moving
    // rows filed under a name that no ship has.
    if (c->run("UPDATE ship SET ShipName = ? WHERE ShipName = ?", {new_ship_name, old_ship_name}) == 0) {
      log::line("[RENAME SHIP] No ship found with ShipName '" + old_ship_name + "'.");
      return util::fail(util::Code::not_found, "No ship is named '" + old_ship_name + "'.");
    }
    int64_t moved = cascade_rename(*c, old_ship_name, new_ship_name);
    if (moved > 0)
      log::line("[RENAME SHIP] Cascaded rename '" + old_ship_name + "' → '" + new_ship_name + "' across " +
                std::to_string(moved) + " component row(s).");
    tx.commit();
    log::line("[RENAME SHIP] '" + old_ship_name + "' → '" + new_ship_name + "'.");
    return {};
  } catch (const std::exception& e) {
    log::line(std::string("[RENAME SHIP ERROR] ") + e.what());
    return util::fail(util::Code::internal, e.what());
  }
}

// Removes the ship row and its hardpoint rows together. Component rows are not touched, so units
// mounted on the ship keep its mount location.
util::Result<void> remove_ship(const std::string& ship_name) {
  auto c = connect();
  if (!c) return util::fail(util::Code::internal, "The database could not be opened.");
  try {
    db::Transaction tx(*c);
    int64_t removed = c->run("DELETE FROM ship WHERE ShipName = ?", {ship_name});
    c->run("DELETE FROM ship_loadout WHERE ship_name = ?", {ship_name});
    // Commits even when no ship matched, so hardpoint rows left under that name are cleared
    // although the answer is not_found.
    tx.commit();
    if (removed > 0) log::line("[SYSTEM] Ship '" + ship_name + "' removed from registry.");
    if (removed == 0) return util::fail(util::Code::not_found, "No ship is named '" + ship_name + "'.");
    return {};
  } catch (const std::exception& e) {
    log::line("[DB ERROR] Removing ship '" + ship_name + "': " + e.what());
    return util::fail(util::Code::internal, e.what());
  }
}

// Adds up units per class, whoever owns them, both at the mount location and at a place named
// exactly like the ship. MAX picks one display name for the group, as the column is not part of
// the GROUP BY.
json get_components_for_ship(const std::string& ship_name) {
  auto c = connect();
  if (!c) return json::array();
  try {
    struct Entry {
      std::string name;
      int64_t qty;
    };
    std::vector<Entry> entries;
    for (const auto& r : c->query("SELECT co.ClassName AS ClassName, MAX(m.DisplayName) AS DisplayName, "
                                  "SUM(co.Count) AS total FROM component AS co "
                                  "LEFT JOIN master_items AS m ON m.ClassName = co.ClassName "
                                  "WHERE co.LocationName = ? OR co.LocationName = ? GROUP BY co.ClassName "
                                  "ORDER BY co.ClassName",
                                  {ship_name, mount_of(ship_name)})) {
      std::string name;
      if (r.is_null("DisplayName")) {
        name = r.text("ClassName");
      } else {
        std::string dn = r.text("DisplayName");
        // Keeps the part before the first colon: "Laser: Size 2" becomes "Laser". Without a colon
        // find gives npos and substr takes the whole name.
        name = std::string(util::trim(std::string_view(dn).substr(0, dn.find(':'))));
      }
      // A missing or zero total is shown as 1, so a listed component does not appear with quantity
      // 0.
      int64_t qty = r.is_null("total") ? 0 : r.integer("total");
      entries.push_back({std::move(name), qty == 0 ? 1 : qty});
    }
    // The query sorts by class, but the page shows the shortened name, so the list is sorted
    // again. The stable sort keeps class order between equal names, which remain separate entries.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    json out = json::array();
    for (auto& e : entries) out.push_back({{"name", e.name}, {"qty", e.qty}});
    return out;
  } catch (const std::exception& e) {
    log::line(std::string("[DB ERROR] get_components_for_ship: ") + e.what());
    return json::array();
  }
}

// Both fields go out in their stored type, so a character without a nickname is still listed. The
// result is empty when the read fails.
json get_citizens_for_dropdown() {
  auto c = connect();
  if (!c) return json::array();
  try {
    json out = json::array();
    for (const auto& r : c->query("SELECT geid, nickname FROM character ORDER BY nickname ASC"))
      out.push_back({{"geid", r["geid"].json()}, {"nickname", r["nickname"].json()}});
    return out;
  } catch (const std::exception& e) {
    log::line(std::string("[DB ERROR] Failed to fetch citizens: ") + e.what());
    return json::array();
  }
}

// Loads the image map on the first call and answers from memory after that. The lock is held
// during the load, so two first callers do not both read the file. An unknown class gives empty
// text.
std::string get_ship_image(const std::string& class_name) {
  std::lock_guard lock(g_mu);
  if (!g_images) {
    // Set before the attempt, so a failed load counts as done: it is logged once and not tried
    // again on each call.
    g_images.emplace();
    try {
      auto file = g_image_file ? *g_image_file : settings::paths().database_dir / "build_database_shipimages.json";
      if (auto bytes = util::read_file(file)) {
        json doc = json::parse(*bytes);
        if (!doc.is_object()) throw std::runtime_error("the image map is not a JSON object");
        // Entries whose value is not text are skipped and do not spoil the rest of the map.
        for (const auto& [key, value] : doc.items())
          if (value.is_string()) (*g_images)[key] = value.get<std::string>();
      }
    } catch (const std::exception& e) {
      // Drops what was filled before the failure, so the map is either complete or empty.
      g_images->clear();
      log::line(std::string("[SHIP HARDPOINT] _load_ship_image_map error: ") + e.what());
    }
  }
  auto it = g_images->find(class_name);
  return it == g_images->end() ? std::string() : it->second;
}

// Tells the page to fetch its ships again; the push carries no data, only an empty argument list.
void notify_activity() {
  log::line("[UI] Received Activity Ping. Refreshing Ship Registry...");
  bridge::push("triggerShipRefresh", json::array(), "[UI] push_to_frontend failed for ");
}

// Hooks notify_activity to pings for the ship view; until this has run, those pings do not reach
// it.
void register_ship_view() { bridge::register_ping(bridge::View::Ship, notify_activity); }

// Replaces the earlier seeder. An empty one switches seeding off, as both places that use it test
// for that.
void set_default_loadout_seeder(Seeder seeder) {
  std::lock_guard lock(g_mu);
  g_seeder = std::move(seeder);
}

// Lets other code that adds ships run the same seeder as update_ship_inventory. It works on the
// caller's connection and does not commit, so the caller's transaction decides the outcome.
// Without a seeder it does nothing.
void seed_default_loadout(db::Connection& c, const std::string& class_name, const std::string& geid,
                          const std::string& ship_name) {
  Seeder seed;
  {
    std::lock_guard lock(g_mu);
    seed = g_seeder;
  }
  if (seed) seed(c, class_name, geid, ship_name);
}

// Forgets the loaded map, so the next get_ship_image reads `file`. The path stays in force until
// this is called again.
void reset_ship_image_map_for_tests(const std::filesystem::path& file) {
  std::lock_guard lock(g_mu);
  g_images.reset();
  g_image_file = file;
}

}  // namespace hoardex::ship_ui
