/*
 * Reads and edits the table of owned blueprints and pushes the joined result to the page. A read
 * first moves stray rows to the sole character, then joins the blueprint rows with the catalogue
 * and folds them into one record per class. A removal commits and then calls notify_activity,
 * which rereads everything and pushes it. PushHold and notify_activity share a counter and a due
 * flag under one mutex, so a burst of changes ends in a single push. Database errors are logged
 * here and turned into empty lists or failure results.
 */
#include "ui/blueprints_ui.h"

#include <algorithm>
#include <mutex>
#include <map>
#include <set>
#include <vector>

#include "core/bridge/bridge.h"
#include "core/bridge/refresh.h"
#include "core/db/user_db.h"
#include "core/ledger/rewards.h"
#include "core/log/log.h"
#include "ui/view_support.h"

namespace hoardex::blueprints_ui {
namespace {
using json = nlohmann::json;

// Callers must test the optional: an empty one becomes an empty array, a plain return or an
// internal failure, depending on what the caller returns.
std::optional<db::Connection> connect() { return views::open_user_db_or_log("[BLUEPRINT UI ERROR] Could not connect to DB: "); }

// Code points, not bytes: a two-letter query in any script is long enough.
size_t utf8_length(std::string_view s) {
  // Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx). A lone é is C3 A9,
  // two bytes but a count of 1, so the search refuses it as too short.
  size_t n = 0;
  for (unsigned char ch : s)
    if ((ch & 0xC0) != 0x80) ++n;
  return n;
}

// The pointers refer to string literals, which live as long as the program, so options can be
// copied freely. The tag has the same form as the text category_label makes from a catalogue
// category.
struct Option {
  const char* id;
  const char* label;
  const char* tag;
};
struct Group {
  const char* id;
  const char* label;
  std::vector<Option> options;
};

// Built on the first call and shared by reference afterwards; C++ makes that first initialisation
// thread-safe. The order here is the order in both the category list and the filter options, and
// the id "armour" is also tested by get_blueprint_categories.
const std::vector<Group>& filter_groups() {
  static const std::vector<Group> groups = {
      {"ammo",
       "Ammo",
       {{"ammo_ballistic", "Ballistic", "Ammo Ballistic"},
        {"ammo_electron", "Electron", "Ammo Electron"},
        {"ammo_laser", "Laser", "Ammo Laser"},
        {"ammo_plasma", "Plasma", "Ammo Plasma"},
        {"ammo_shotgun", "Shotgun", "Ammo Shotgun"}}},
      {"armour",
       "Armour",
       {{"arm_combat", "Combat", "Armour Combat"},
        {"arm_cosmonaut", "Cosmonaut", "Armour Cosmonaut"},
        {"arm_engineer", "Engineer", "Armour Engineer"},
        {"arm_environment", "Environment", "Armour Environment"},
        {"arm_explorer", "Explorer", "Armour Explorer"},
        {"arm_flight", "Flightsuit", "Armour Flightsuit"},
        {"arm_hunter", "Hunter", "Armour Hunter"},
        {"arm_medic", "Medic", "Armour Medic"},
        {"arm_miner", "Miner", "Armour Miner"},
        {"arm_racer", "Racer", "Armour Racer"},
        {"arm_radiation", "Radiation", "Armour Radiation"},
        {"arm_salvager", "Salvager", "Armour Salvager"},
        {"arm_stealth", "Stealth", "Armour Stealth"},
        {"arm_undersuit", "Undersuit", "Armour Undersuit"}}},
      {"vehicle_comp",
       "Vehicle Components",
       {{"vc_cooler", "Cooler", "Vehicle Cooler"},
        {"vc_mining", "Mining", "Vehicle Mining"},
        {"vc_power", "Power", "Vehicle Power"},
        {"vc_qd", "QD", "Vehicle QD"},
        {"vc_radar", "Radar", "Vehicle Radar"},
        {"vc_salvage", "Salvage", "Vehicle Salvage"},
        {"vc_shield", "Shield", "Vehicle Shield"},
        {"vc_tractor", "Tractor", "Vehicle Tractor"}}},
      {"vehicle_weap",
       "Vehicle Weapons",
       {{"vw_ballistic", "Ballistic", "Vehicle Weapons Ballistic"},
        {"vw_distortion", "Distortion", "Vehicle Weapons Distortion"},
        {"vw_laser", "Laser", "Vehicle Weapons Laser"},
        {"vw_neutron", "Neutron", "Vehicle Weapons Neutron"},
        {"vw_tachyon", "Tachyon", "Vehicle Weapons Tachyon"}}},
      {"weapons",
       "Weapons",
       {{"wep_lmg", "LMG", "Weapons LMG"},
        {"wep_pistol", "Pistol", "Weapons Pistol"},
        {"wep_rifle", "Rifle", "Weapons Rifle"},
        {"wep_shotgun", "Shotgun", "Weapons Shotgun"},
        {"wep_smg", "SMG", "Weapons SMG"},
        {"wep_sniper", "Sniper", "Weapons Sniper"}}},
  };
  return groups;
}

}  // namespace

std::string category_label(std::string_view cat) {
  if (cat.substr(0, 3) == "BP_") cat.remove_prefix(3);
  std::string out(cat);
  for (char& ch : out)
    if (ch == '_') ch = ' ';
  // Must follow the underscore replacement, since it looks for a space after Veh. That space also
  // leaves a label that already starts with Vehicle alone: BP_Veh_QD becomes Veh QD and then
  // Vehicle QD.
  if (out.rfind("Veh ", 0) == 0) out = "Vehicle " + out.substr(4);
  return out;
}

void repair_orphans() {
  auto c = connect();
  if (!c) return;
  try {
    // IS NOT also selects rows whose geid is NULL; with <> the comparison would give NULL and skip
    // them.
    const std::string_view others = "SELECT geid, ClassName FROM blueprint WHERE geid IS NOT ? ORDER BY rowid";
    // Two rows are enough to tell one character from several. With none there is no target, and
    // with more than one the rightful owner cannot be known, so both cases leave the table
    // untouched.
    auto chars = c->query("SELECT geid FROM character LIMIT 2");
    if (chars.size() != 1) return;
    std::string target = chars[0].text("geid");
    // Read first: the write lock is taken only when there is something to move.
    if (c->query(std::string(others) + " LIMIT 1", {target}).empty()) return;
    db::Transaction t(*c);
    // Read again inside the transaction, because the earlier probe ran before it and the rows may
    // have changed since.
    auto rows = c->query(others, {target});
    std::vector<std::string> orphaned;
    int64_t moved = 0;
    for (const auto& r : rows) {
      std::string old = r.text("geid");
      if (std::find(orphaned.begin(), orphaned.end(), old) == orphaned.end()) orphaned.push_back(old);
      // Checked row by row, so earlier moves count. If the target owns X while B owns X and Z and
      // C owns Z, then B's X is deleted, B's Z is moved, and C's Z now finds that moved row and is
      // deleted. IS lets a NULL class or geid match itself.
      if (c->query_one("SELECT 1 AS x FROM blueprint WHERE geid = ? AND ClassName IS ?", {target, r["ClassName"]}))
        c->run("DELETE FROM blueprint WHERE geid IS ? AND ClassName IS ?", {r["geid"], r["ClassName"]});
      else
        c->run("UPDATE blueprint SET geid = ? WHERE geid IS ? AND ClassName IS ?", {target, r["geid"], r["ClassName"]});
      // Counts dropped duplicates as well as moved rows.
      ++moved;
    }
    t.commit();
    std::string list = "[";
    for (size_t i = 0; i < orphaned.size(); ++i) list += (i ? ", '" : "'") + orphaned[i] + "'";
    list += "]";
    log::line("[BLUEPRINT] Migrated " + std::to_string(moved) + " blueprint row(s) from orphaned geid(s) " + list +
              " → " + target);
  } catch (const std::exception& e) {
    // Not rethrown, so get_blueprints still goes on to read the table after a failed repair.
    log::line(std::string("[BLUEPRINT UI ERROR] get_blueprints: ") + e.what());
  }
}

json get_blueprints() {
  repair_orphans();
  auto c = connect();
  if (!c) return json::array();
  try {
    auto names = views::load_nicknames(*c);
    // The LEFT JOIN keeps blueprints whose class is not in the catalogue; their name then falls
    // back to the class name below.
    auto rows = c->query(
        "SELECT b.geid AS geid, b.ClassName AS cls, m.DisplayName AS name, m.Type AS type, m.Tags AS tags, "
        "m.Description AS description, m.UI_Category AS category "
        "FROM blueprint AS b LEFT JOIN master_items AS m ON m.ClassName = b.ClassName ORDER BY b.rowid");
    json out = json::array();
    std::map<std::string, size_t> index;  // ClassName -> position in out
    for (const auto& r : rows) {
      std::string cls = r.text("cls");
      // out.size() is the position the new record is about to get. For a class already seen,
      // try_emplace changes nothing and returns the old position. Positions are stored rather than
      // references because push_back may move the records.
      auto [it, fresh] = index.try_emplace(cls, out.size());
      if (fresh) {
        std::string name = r.text("name");
        out.push_back({{"name", name.empty() ? cls : name},
                       {"class_name", cls},
                       {"type", r.text("type")},
                       {"tags", r.text("tags")},
                       {"description", r.text("description")},
                       {"category", category_label(r.text("category"))},
                       {"citizens", json::array()},
                       {"citizen_geids", json::array()}});
      }
      json& rec = out[it->second];
      std::string geid = r.text("geid");
      std::string owner = views::citizen_label(geid, names);
      bool listed = false;
      // Compares labels, and a repeat is skipped for both lists, so citizens and citizen_geids
      // stay the same length and in the same order.
      for (const auto& n : rec["citizens"]) listed = listed || n == owner;
      if (listed) continue;
      rec["citizens"].push_back(owner);
      rec["citizen_geids"].push_back({{"geid", geid}, {"name", owner}});
    }
    return out;
  } catch (const std::exception& e) {
    log::line(std::string("[BLUEPRINT UI ERROR] get_blueprints: ") + e.what());
    return json::array();
  }
}

json get_blueprint_categories() {
  static const std::vector<std::string> heads = {"Ammo", "Armour", "Vehicle", "Vehicle Weapon", "Weapons"};
  json out = json::array();
  for (const auto& h : heads) out.push_back(h);
  // The options' tags in filter order, with "Mission" after the armour.
  for (const auto& g : filter_groups()) {
    for (const auto& o : g.options) out.push_back(o.tag);
    // The string_view makes this a comparison of text; two plain char pointers would compare
    // addresses.
    if (std::string_view(g.id) == "armour") out.push_back("Mission");
  }
  return out;
}

json get_blueprint_filter_options() {
  json groups = json::array();
  for (const auto& g : filter_groups()) {
    json options = json::array();
    for (const auto& o : g.options) options.push_back({{"id", o.id}, {"label", o.label}, {"tag", o.tag}});
    groups.push_back({{"id", g.id}, {"label", g.label}, {"options", std::move(options)}});
  }
  // nlohmann reads braces around a single string and value pair as an object, so this gives one
  // key, "categories", holding the array.
  return {{"categories", std::move(groups)}};
}

json get_characters_blueprint() {
  auto c = connect();
  if (!c) return json::array();
  try {
    json out = json::array();
    for (const auto& r : c->query("SELECT geid, nickname FROM character ORDER BY nickname")) {
      std::string geid = r.text("geid");
      std::string nick = r.text("nickname");
      // A character without a nickname gets a label made from its geid. It keeps its place from
      // the query, where NULL and empty names sort first.
      if (nick.empty()) nick = views::citizen_label(geid, {});
      out.push_back({{"geid", geid}, {"nickname", nick}});
    }
    return out;
  } catch (const std::exception& e) {
    log::line(std::string("[BLUEPRINT UI ERROR] get_characters_blueprint: ") + e.what());
    return json::array();
  }
}

json search_master_blueprints(const std::string& query, const std::optional<std::string>& geid) {
  if (utf8_length(query) < 2) return json::array();
  auto c = connect();
  if (!c) return json::array();
  try {
    std::string sql =
        "SELECT DISTINCT m.DisplayName AS name FROM master_items AS m WHERE m.DisplayName LIKE ? "
        "AND m.UI_Category LIKE 'BP_%' AND m.DisplayName NOT LIKE '%@%' AND m.DisplayName NOT LIKE '%placeholder%' "
        "AND TRIM(m.DisplayName) <> ''";
    db::Params p{"%" + query + "%"};
    if (geid && !geid->empty()) {
      // Ownership is tested per class, not per name: a display name shared by two classes is still
      // offered while one of them is not owned. The geid is appended second, matching the second
      // placeholder.
      sql += " AND NOT EXISTS (SELECT 1 FROM blueprint AS b WHERE b.ClassName = m.ClassName AND b.geid = ?)";
      p.push_back(*geid);
    }
    sql += " ORDER BY m.DisplayName ASC LIMIT 15";
    json out = json::array();
    for (const auto& r : c->query(sql, p)) out.push_back(r.text("name"));
    return out;
  } catch (const std::exception& e) {
    log::line(std::string("[BLUEPRINT UI ERROR] search_master_blueprints: ") + e.what());
    return json::array();
  }
}

bool add_blueprint(const std::string& geid, const std::string& display_name) {
  return ledger::write_blueprint_to_db(geid, display_name);
}

util::Result<void> remove_blueprint(const std::string& geid, const std::string& display_name) {
  auto c = connect();
  if (!c) return util::fail(util::Code::internal, "Could not open the database.");
  int64_t deleted = 0;
  try {
    // The page knows only the display name, so it is resolved to a class first. If several classes
    // share the name, the one with the lowest rowid is used.
    auto cls = c->query_one(
        "SELECT ClassName FROM master_items WHERE DisplayName = ? AND UI_Category LIKE 'BP_%' ORDER BY rowid LIMIT 1",
        {display_name});
    if (!cls) {
      log::line("[BLUEPRINT UI] remove_blueprint: No master_items match for '" + display_name + "'.");
      return util::fail(util::Code::not_found, "No blueprint of that name.");
    }
    db::Transaction t(*c);
    deleted = c->run("DELETE FROM blueprint WHERE geid = ? AND ClassName = ?", {geid, cls->text("ClassName")});
    t.commit();
  } catch (const std::exception& e) {
    log::line(std::string("[BLUEPRINT UI ERROR] remove_blueprint: ") + e.what());
    return util::fail(util::Code::internal, "The blueprint could not be removed.");
  }
  // Tested after the commit and outside the try, so a character who never owned the blueprint gets
  // not_found, while a database error gets internal.
  if (deleted == 0) {
    log::line("[BLUEPRINT] No matching row to remove for '" + display_name + "' / geid " + geid + ".");
    return util::fail(util::Code::not_found, "That character does not own this blueprint.");
  }
  log::line("[BLUEPRINT] Removed '" + display_name + "' for geid " + geid + ".");
  notify_activity();
  return {};
}

namespace {
// Guards both g_holds, the number of live holds, and g_due, which records that at least one push
// was put off.
std::mutex g_hold_mu;
int g_holds = 0;
bool g_due = false;
}  // namespace

PushHold::PushHold() {
  std::lock_guard l(g_hold_mu);
  ++g_holds;
}

PushHold::~PushHold() {
  bool push = false;
  {
    std::lock_guard l(g_hold_mu);
    // Only the last hold to end sends anything. With two holds and three pings, the first end
    // takes the count from 2 to 1 and does nothing; the second reaches 0, clears the flag and
    // sends one push.
    if (--g_holds == 0 && g_due) {
      g_due = false;
      push = true;
    }
  }
  // Called after the lock is released, because notify_activity takes the same mutex, which is not
  // recursive, and would deadlock.
  if (push) notify_activity();
}

void notify_activity() {
  {
    std::lock_guard l(g_hold_mu);
    if (g_holds > 0) {
      g_due = true;
      return;
    }
  }
  log::line("[UI] Blueprint activity ping. Refreshing Blueprint UI...");
  // The lock is no longer held here, so the database read and the push do not block holds from
  // starting or ending. The library travels as the only element of an outer array.
  bridge::push("receiveBlueprintData", json::array({get_blueprints()}), "[BLUEPRINT UI ERROR] Failed to push ");
}

// Pings take the same path as direct calls, so a PushHold delays them too.
void register_pings() { bridge::register_ping(bridge::View::Blueprint, notify_activity); }

}  // namespace hoardex::blueprints_ui
