/*
 * Keeps two records of a ship's equipment in step: ship_loadout names the class in each slot,
 * while component counts units per place, a ship being the place made of MOUNT_PREFIX and its
 * name. Seeding writes the defaults to both and then marks the ship as seeded. save_ship_loadout
 * first checks the shape of the whole batch, then opens one transaction, checks the slots against
 * the ship's hardpoint tree and applies the changes in order. An exception on the way skips the
 * commit, so the batch is saved whole or not at all.
 */
#include "ui/ship_loadout.h"

#include <set>
#include <stdexcept>

#include "core/db/places.h"
#include "core/db/schema.h"
#include "core/ledger/location_context.h"
#include "core/log/log.h"
#include "core/util/files.h"
#include "ui/ship_ui.h"
#include "ui/view_support.h"

namespace hoardex::ship_loadout {
namespace {

// The LocationName under which units fitted to this ship are counted. parse_changes recognises
// such places by the same prefix.
std::string mount_of(std::string_view ship_name) { return std::string(db::MOUNT_PREFIX) + std::string(ship_name); }

// One side of a change record, checked before anything is written.
struct Selection {
  // The location is a place name for an "inv" unit, but the bare ship name for a "ship" unit;
  // mount_of is applied to it only when the unit is moved.
  std::string source, class_name;
  std::optional<std::string> location;
};
// A missing old side moves nothing out, and a missing new side leaves the slot empty.
struct Change {
  std::string path;
  std::optional<Selection> old_sel, new_sel;
};

// Refuses the batch when its shape is wrong, with the text the page shows.
struct BadInput : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Turns one side of a change into a Selection, or nullopt for an empty slot. The index counts from
// 0 and the message from 1, so i = 0 reports "change 1".
std::optional<Selection> selection(const json& v, size_t i, const char* key) {
  auto where = [&] { return "change " + std::to_string(i + 1) + ": '" + key + "' "; };
  if (v.is_null()) return std::nullopt;
  if (!v.is_object()) throw BadInput(where() + "must be a record or null.");
  Selection s;
  if (!v.contains("source") || !v["source"].is_string()) throw BadInput(where() + "needs a text 'source'.");
  if (!v.contains("className") || !(v["className"].is_string() || v["className"].is_null()))
    throw BadInput(where() + "needs a text 'className'.");
  s.source = v["source"].get<std::string>();
  // A null class name is accepted and leaves class_name empty, which the blank test below turns
  // into an empty slot.
  if (v["className"].is_string()) s.class_name = v["className"].get<std::string>();
  if (v.contains("location") && !v["location"].is_null()) {
    if (!v["location"].is_string()) throw BadInput(where() + "has a 'location' that is not text.");
    s.location = v["location"].get<std::string>();
  }
  // A selection without a class stands for an empty slot.
  if (util::trim(s.class_name).empty()) return std::nullopt;
  return s;
}

// Needs no database and stops at the first bad record, so a malformed batch is refused before a
// connection is opened.
std::vector<Change> parse_changes(const json& changes) {
  if (!changes.is_array()) throw BadInput("The changes must be a list.");
  std::vector<Change> out;
  for (size_t i = 0; i < changes.size(); ++i) {
    const json& ch = changes[i];
    if (!ch.is_object()) throw BadInput("change " + std::to_string(i + 1) + " must be a record.");
    if (!ch.contains("hardpointPath") || !ch["hardpointPath"].is_string() ||
        ch["hardpointPath"].get_ref<const std::string&>().empty())
      throw BadInput("change " + std::to_string(i + 1) + " needs a 'hardpointPath'.");
    // A side that is not given at all is read as null, so it means an empty slot.
    Change c{ch["hardpointPath"].get<std::string>(), selection(ch.value("old", json()), i, "old"),
             selection(ch.value("new", json()), i, "new")};
    // Only the new side has its source checked, because the old unit is looked for on the ship
    // itself, whatever source the page gave.
    if (c.new_sel) {
      const auto& s = *c.new_sel;
      if (s.source != "catalog" && s.source != "inv" && s.source != "ship" && s.source != "current")
        throw BadInput("change " + std::to_string(i + 1) + ": unknown source '" + s.source + "'.");
      if ((s.source == "inv" || s.source == "ship") && (!s.location || util::trim(*s.location).empty()))
        throw BadInput("change " + std::to_string(i + 1) + ": a unit from '" + s.source + "' needs its location.");
      // A mounted unit comes from its ship, whose slot record must go with it.
      if (s.source == "inv" && s.location->rfind(db::MOUNT_PREFIX, 0) == 0)
        throw BadInput("change " + std::to_string(i + 1) + ": a mounted unit comes from its ship, not from 'inv'.");
    }
    out.push_back(std::move(c));
  }
  return out;
}

// The slots the loadout window can change: every kept editable hardpoint and
// the editable child ports of every housing a dynamic slot may hold.
std::set<std::string> changeable_paths(db::Connection& c, const ship_layout::Tree& tree) {
  std::set<std::string> out;
  for (const auto& h : tree.rows) {
    if (h.editable) out.insert(h.path);
    if (!h.dynamic_children) continue;
    // A fixed slot can hold just its default, so the eligible list is read for editable ones only.
    // The default is added in both cases, as it need not be in the list; the set absorbs
    // duplicates.
    std::vector<std::string> housings = h.editable ? ship_layout::eligible_classes(c, h) : std::vector<std::string>{};
    if (!h.default_class.empty()) housings.push_back(h.default_class);
    for (const auto& cls : housings) {
      auto it = tree.mounts.find(cls);
      if (it == tree.mounts.end()) continue;
      for (const auto& p : it->second["childPorts"]) {
        if (!p.is_object() || p.value("uneditable", false)) continue;
        std::string name = p.contains("name") && p["name"].is_string() ? p["name"].get<std::string>() : std::string();
        // Must equal the path that Builder::dynamic_children gives the page, for example
        // "a::child::p1" for port "p1" of slot "a". Otherwise saving a child slot would be refused
        // as unknown.
        out.insert(h.path + "::child::" + name);
      }
    }
  }
  return out;
}

}  // namespace

// Adds one unit to the oldest matching row, or creates a row with a count of 1. The cast in the
// query lets a geid stored as a number match the text parameter.
void add_component_unit(db::Connection& c, const std::string& geid, const std::string& class_name,
                        const std::string& location) {
  auto row = c.query_one("SELECT rowid AS rid, Count FROM component WHERE CAST(geid AS TEXT) = ? AND ClassName = ? "
                         "AND LocationName = ? ORDER BY rowid LIMIT 1",
                         {geid, class_name, location});
  if (row) {
    c.run("UPDATE component SET Count = ? WHERE rowid = ?", {row->integer("Count") + 1, row->integer("rid")});
    return;
  }
  auto m = c.query_one("SELECT Size, Class, Grade, Type, SubType, Description FROM master_items WHERE ClassName = ? LIMIT 1",
                       {class_name});
  // A class that the catalogue does not know still gets its row, with default values in these
  // columns. Callers that must refuse unknown classes have to check first.
  auto col = [&](const char* k) { return m ? (*m)[k] : db::Value(); };
  c.run("INSERT INTO component (geid, ClassName, LocationName, Count, Mounted, Size, Class, Grade, Type, SubType, "
        "Description, LastUpdated, Hangar) VALUES (?, ?, ?, 1, 0, ?, ?, ?, ?, ?, ?, ?, '')",
        {geid, class_name, location, col("Size"), col("Class"), col("Grade"), col("Type"), col("SubType"),
         col("Description"), db::local_timestamp()});
}

// Takes one unit from a place and adds it to another. False means that no unit was there and
// nothing was written. The two steps belong together, so the caller should hold a transaction.
bool move_component_unit(db::Connection& c, const std::string& geid, const std::string& class_name,
                         const std::string& from, const std::string& to) {
  // The first row there that still holds a unit: a stale zero row beside a
  // real one must not hide it.
  auto row = c.query_one("SELECT rowid AS rid, Count FROM component WHERE CAST(geid AS TEXT) = ? AND ClassName = ? "
                         "AND LocationName = ? AND Count >= 1 ORDER BY rowid LIMIT 1",
                         {geid, class_name, from});
  if (!row) return false;
  int64_t left = row->integer("Count") - 1;
  // The last unit takes its row with it: a count of 3 becomes 2, a count of 1 is deleted, so no
  // zero row is left behind.
  if (left <= 0) c.run("DELETE FROM component WHERE rowid = ?", {row->integer("rid")});
  else c.run("UPDATE component SET Count = ? WHERE rowid = ?", {left, row->integer("rid")});
  add_component_unit(c, geid, class_name, to);
  return true;
}

// Picks where a displaced unit goes: the session's current location if known, else the character's
// home. Home is stored as a key and is translated to the location's name, since component rows are
// matched by name. An unset home or an unknown key gives no value.
std::optional<std::string> resolve_swap_destination(db::Connection& c, const std::string& geid) {
  auto here = ledger::location_context().name;
  if (!here.empty() && here != db::UNKNOWN_LOCATION) return here;
  auto ch = c.query_one("SELECT home FROM character WHERE CAST(geid AS TEXT) = ? LIMIT 1", {geid});
  if (!ch) return std::nullopt;
  std::string home(util::trim(ch->text("home")));
  if (home.empty()) return std::nullopt;
  auto loc = c.query_one("SELECT location_name FROM location WHERE location_key = ? LIMIT 1", {home});
  if (!loc || loc->is_null("location_name")) return std::nullopt;
  return loc->text("location_name");
}

// True only for an existing ship row whose mark is NULL or 0. An unnamed ship and a ship without a
// row both give false, so neither is ever seeded.
bool unseeded(db::Connection& c, const std::string& class_name, const std::string& geid, const std::string& ship_name) {
  if (ship_ui::is_unnamed(util::trim(ship_name))) return false;
  auto row = c.query_one("SELECT LoadoutSeeded FROM ship WHERE ShipName = ? AND CAST(geid AS TEXT) = ? AND ClassName = ? "
                         "LIMIT 1",
                         {ship_name, geid, class_name});
  return row && (row->is_null("LoadoutSeeded") || row->integer("LoadoutSeeded") == 0);
}

void seed_default_loadout_if_empty(db::Connection& c, const ship_layout::Tree& tree, const std::string& class_name,
                                   const std::string& geid, const std::string& ship_name) {
  // Only a ship row of this character and class: a name with no row (an
  // unnamed ship, a removed one) would gain a unit per default on every open.
  if (!unseeded(c, class_name, geid, ship_name)) return;
  const std::string mount = mount_of(ship_name);
  for (const auto& h : tree.rows) {
    // Paints and fixed slots are not recorded as units, and a slot without a default stays empty.
    if (h.type == "Paints" || !h.editable || h.default_class.empty()) continue;
    add_component_unit(c, geid, h.default_class, mount);
    // Deleting before inserting leaves one row per slot even if a record was already there.
    c.run("DELETE FROM ship_loadout WHERE ship_name = ? AND hardpoint_path = ?", {ship_name, h.path});
    c.run("INSERT INTO ship_loadout (ship_name, hardpoint_path, class_name) VALUES (?, ?, ?)",
          {ship_name, h.path, h.default_class});
  }
  // Set even if no slot had a default, so the ship does not count as unseeded at the next opening.
  c.run("UPDATE ship SET LoadoutSeeded = 1 WHERE ShipName = ?", {ship_name});
}

// The form for callers that have no tree yet. It opens no transaction of its own.
void seed_ship_defaults(db::Connection& c, const std::string& class_name, const std::string& geid,
                        const std::string& ship_name) {
  if (!unseeded(c, class_name, geid, ship_name)) return;
  auto tree = ship_layout::load_hardpoint_tree(c, class_name);
  // Returns without setting the mark, so a class whose hardpoints are not loaded yet can still be
  // seeded later.
  if (tree.empty()) return;
  seed_default_loadout_if_empty(c, tree, class_name, geid, ship_name);
}

// Returns {"success": true}, or false with the text of the first problem. The class passed in is
// ignored; the ship's own row decides which hardpoint tree applies.
json save_ship_loadout(const std::string& ship_name, const std::string& geid, const std::string& /*class_name*/,
                       const json& changes) {
  auto failed = [&](const std::string& why) {
    log::line("[SHIP HARDPOINT] save_ship_loadout error: " + why);
    return json{{"success", false}, {"error", why}};
  };
  std::vector<Change> list;
  try {
    list = parse_changes(changes);
  } catch (const BadInput& e) {
    return failed(e.what());
  }
  if (ship_ui::is_unnamed(util::trim(ship_name))) return failed("An unnamed ship cannot be fitted: name it first.");
  auto c = views::open_user_db_or_log("[SHIP HARDPOINT] save_ship_loadout error: ");
  if (!c) return json{{"success", false}, {"error", "Database connection failed."}};
  try {
    db::Transaction tx(*c);
    // Name and geid must both match, so a batch for another character's ship ends here.
    auto ship = c->query_one("SELECT ClassName FROM ship WHERE ShipName = ? AND CAST(geid AS TEXT) = ? LIMIT 1",
                             {ship_name, geid});
    if (!ship) throw BadInput("No ship named '" + ship_name + "' belongs to this character.");
    auto tree = ship_layout::load_hardpoint_tree(*c, ship->text("ClassName"));
    auto paths = changeable_paths(*c, tree);
    // The slots of the whole batch are checked before the first unit moves.
    for (const auto& ch : list)
      if (!paths.count(ch.path)) throw BadInput("'" + ch.path + "' is not a slot of '" + ship_name + "'.");

    const std::string mount = mount_of(ship_name);
    // Order counts: each change sees the moves of those before it. A unit displaced by change 1
    // can be taken from its new place by change 2, and the last unit somewhere cannot be used
    // twice.
    for (const auto& ch : list) {
      // The unit already in the slot, chosen again: nothing moves.
      if (ch.new_sel && ch.new_sel->source == "current") continue;
      // The old unit leaves before the new one arrives.
      if (ch.old_sel) {
        const std::string& cls = ch.old_sel->class_name;
        // Looked up only when a unit is displaced, so filling an empty slot works without a
        // session location or a home.
        auto dest = resolve_swap_destination(*c, geid);
        if (!dest)
          throw std::runtime_error("No current session location or Home set for this citizen \u2014 can't relocate displaced '" +
                                   cls + "' from '" + ch.path + "'. Set a Home location and try again.");
        if (!move_component_unit(*c, geid, cls, mount, *dest))
          throw std::runtime_error("Couldn't find '" + cls + "' on '" + ship_name + "' to displace from '" + ch.path +
                                   "' \u2014 it may have already been moved by an earlier change in this save.");
      }
      if (ch.new_sel) {
        const auto& s = *ch.new_sel;
        if (s.source == "catalog") {
          // A catalogue unit is created and taken from nowhere, and add_component_unit would
          // accept any class, so the class is checked here.
          if (!c->query_one("SELECT 1 AS found FROM master_items WHERE ClassName = ? LIMIT 1", {s.class_name}))
            throw BadInput("'" + s.class_name + "' is not in the item catalogue.");
          add_component_unit(*c, geid, s.class_name, mount);
        } else if (s.source == "inv") {
          if (!move_component_unit(*c, geid, s.class_name, *s.location, mount))
            throw std::runtime_error("'" + s.class_name + "' is no longer available at '" + *s.location + "' for '" +
                                     ch.path + "' \u2014 someone else in this save may have already claimed it.");
        } else if (s.source == "ship") {
          // Within one ship the move would leave the count as it was, while the delete below would
          // still remove one of this ship's own slot records.
          if (*s.location == ship_name)
            throw BadInput("'" + s.class_name + "' for '" + ch.path + "' cannot come from this same ship.");
          if (!move_component_unit(*c, geid, s.class_name, mount_of(*s.location), mount))
            throw std::runtime_error("'" + s.class_name + "' is no longer equipped on '" + *s.location + "' for '" +
                                     ch.path + "' \u2014 someone else in this save may have already claimed it.");
          // One unit left the other ship, so exactly one slot record goes too, the oldest with
          // that class. If two slots there held it, one record remains to match the one unit left.
          c->run("DELETE FROM ship_loadout WHERE rowid = (SELECT rowid FROM ship_loadout WHERE ship_name = ? "
                 "AND class_name = ? ORDER BY rowid LIMIT 1)",
                 {*s.location, s.class_name});
        }
        // Replaces the slot's record, so a path has one row after the change.
        c->run("DELETE FROM ship_loadout WHERE ship_name = ? AND hardpoint_path = ?", {ship_name, ch.path});
        c->run("INSERT INTO ship_loadout (ship_name, hardpoint_path, class_name) VALUES (?, ?, ?)",
               {ship_name, ch.path, s.class_name});
      } else {
        c->run("DELETE FROM ship_loadout WHERE ship_name = ? AND hardpoint_path = ?", {ship_name, ch.path});
      }
    }
    tx.commit();
  } catch (const std::exception& e) {
    return failed(e.what());
  }
  // Comes after the commit, so a refused or failed save announces nothing.
  ship_ui::notify_activity();
  // The number is the size of the batch, including "current" entries that changed nothing.
  log::line("[SHIP HARDPOINT] Saved " + std::to_string(list.size()) + " change(s) for '" + ship_name + "'.");
  return json{{"success", true}};
}

// Maps each slot path to its class. A failure also gives an empty object, so only the log tells it
// from a ship with nothing fitted.
json get_ship_loadout(const std::string& ship_name) {
  auto c = views::open_user_db_or_log("[DB ERROR] get_ship_loadout: ");
  if (!c) return json::object();
  try {
    json out = json::object();
    for (const auto& r : c->query("SELECT hardpoint_path, class_name FROM ship_loadout WHERE ship_name = ?", {ship_name}))
      out[r.text("hardpoint_path")] = r["class_name"].json();
    return out;
  } catch (const std::exception& e) {
    log::line(std::string("[DB ERROR] get_ship_loadout: ") + e.what());
    return json::object();
  }
}

// Registers seed_ship_defaults as a callback, so ship_ui can have a ship seeded through it. This
// has to run before ship_ui is expected to seed one.
void install_default_seeder() { ship_ui::set_default_loadout_seeder(seed_ship_defaults); }

}  // namespace hoardex::ship_loadout
