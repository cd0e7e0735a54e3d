#include "ui/inventory_ui.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "core/bridge/bridge.h"
#include "core/bridge/refresh.h"
#include "core/db/connection.h"
#include "core/db/user_db.h"
#include "core/log/log.h"
#include "core/util/files.h"
#include "ui/blacklist.h"
#include "ui/inventory_stacks.h"
#include "ui/view_support.h"

namespace hoardex::inventory_ui {
namespace {

using db::Connection;
using db::Params;

// Personal items only: ships, commodities, components and blueprints have
// views of their own.
constexpr std::string_view kItemCategory =
    "COALESCE(UI_Category, '') NOT IN ('Ship', 'Commodity') "
    "AND COALESCE(UI_Category, '') NOT LIKE 'Component_%' "
    "AND COALESCE(UI_Category, '') NOT LIKE 'BP_%'";

// ---------------------------------------------------------------- edits

// The catalogue class behind a display name, among personal items.
std::optional<std::string> resolve_item_class(Connection& c, const std::string& display_name) {
  auto row = c.query_one("SELECT ClassName FROM master_items WHERE DisplayName = ? AND " + std::string(kItemCategory) +
                             " ORDER BY rowid LIMIT 1",
                         {display_name});
  if (!row || row->is_null("ClassName")) return std::nullopt;
  return row->text("ClassName");
}

struct Place {
  std::optional<std::string> key;           // location_key, what hand-made rows carry
  std::optional<std::string> inventory_id;  // what the ledger's rows carry
};

Place resolve_place(Connection& c, const std::string& place_name) {
  Place p;
  auto row = c.query_one("SELECT location_key, inventory_id FROM location WHERE location_name = ? ORDER BY rowid LIMIT 1",
                         {place_name});
  if (row) {
    if (!row->is_null("location_key")) p.key = row->text("location_key");
    if (!row->is_null("inventory_id") && !row->text("inventory_id").empty()) p.inventory_id = row->text("inventory_id");
  }
  return p;
}

struct HeldRow {
  int64_t rowid;
  int64_t count;
};

std::vector<HeldRow> read_held(Connection& c, std::string_view sql, const Params& params) {
  std::vector<HeldRow> out;
  for (const auto& r : c.query(sql, params)) out.push_back({r.integer("rid"), r.integer("Count")});
  return out;
}

// Everything one character holds of a class at a named place, outside
// containers: the rows that carry the place's name and those that carry one
// of its ids. A ledger row (inventory id) and a hand-made row (location key)
// of the same place are one stack, so an edit changes their sum. The
// ledger's row comes first, so added units land where the log will look.
std::vector<HeldRow> held_at_place(Connection& c, const std::string& cls, const std::string& geid,
                                   const std::string& place_name, const Place& place) {
  return read_held(c,
                   "SELECT rowid AS rid, Count FROM inventory "
                   "WHERE ClassName = ? AND geid = ? AND COALESCE(StorageID, '') = '' "
                   "AND (LocationName = ? OR LocationID = ? OR LocationID = ?) "
                   "ORDER BY (LocationID = ?) DESC, rowid",
                   {cls, geid, place_name, place.key, place.inventory_id, place.inventory_id});
}

// What a character holds of a class inside one container. The ledger
// addresses container rows by LocationID, this view by StorageID: both count.
std::vector<HeldRow> held_in_container(Connection& c, const std::string& cls, const std::string& geid,
                                       const std::string& storage_id) {
  return read_held(c,
                   "SELECT rowid AS rid, Count FROM inventory "
                   "WHERE ClassName = ? AND geid = ? "
                   "AND (StorageID = ? OR (LocationID = ? AND COALESCE(LocationName, '') = '')) ORDER BY rowid",
                   {cls, geid, storage_id, storage_id});
}

int64_t total(const std::vector<HeldRow>& rows) {
  int64_t sum = 0;
  for (const auto& r : rows) sum += std::max<int64_t>(r.count, 0);
  return sum;
}

void add_to(Connection& c, const HeldRow& row, int64_t amount) {
  int64_t now = 0;
  if (__builtin_add_overflow(std::max<int64_t>(row.count, 0), amount, &now)) throw db::Error("count overflow");
  c.run("UPDATE inventory SET Count = ? WHERE rowid = ?", {now, row.rowid});
}

// Takes `amount` units from the rows in order; a row that runs out is
// deleted, so no count ever goes below zero.
void take_from(Connection& c, const std::vector<HeldRow>& rows, int64_t amount) {
  int64_t left = amount;
  for (const auto& r : rows) {
    if (left <= 0) break;
    int64_t have = std::max<int64_t>(r.count, 0);
    if (have <= left) {
      c.run("DELETE FROM inventory WHERE rowid = ?", {r.rowid});
      left -= have;
    } else {
      c.run("UPDATE inventory SET Count = ? WHERE rowid = ?", {have - left, r.rowid});
      left = 0;
    }
  }
}

// Applies a signed change to a stack; false when there is nothing to change.
bool apply_delta(Connection& c, const std::vector<HeldRow>& rows, int64_t delta) {
  if (rows.empty()) return false;
  if (delta > 0) add_to(c, rows.front(), delta);
  else if (delta < 0) take_from(c, rows, -delta);
  return true;
}

std::string none_or(const std::optional<std::string>& v) { return v ? *v : "None"; }

// Amount arguments of the edits: a whole number, or a logged refusal.
std::optional<int64_t> amount_arg(const json& v, std::string_view tag, std::string_view what, bool positive) {
  auto n = views::arg_whole_number(v);
  if (!n) {
    log::line(std::string(tag) + " " + std::string(what) + " is not a whole number: " +
              v.dump(-1, ' ', false, json::error_handler_t::replace));
    return std::nullopt;
  }
  if (positive && *n <= 0) {
    log::line(std::string(tag) + " " + std::string(what) + " must be positive: " + std::to_string(*n));
    return std::nullopt;
  }
  return n;
}

bool manual_update(const std::string& display_name, int64_t delta, const std::string& geid,
                   const std::string& location_name, const std::optional<std::string>& storage_id) {
  std::string done;
  try {
    auto c = db::open_user_db();
    db::Transaction tx(c);
    auto cls = resolve_item_class(c, display_name);
    if (!cls) {
      log::line("[INVENTORY MANUAL] No valid master_items row for '" + display_name + "'");
      return false;
    }
    if (storage_id) {
      auto rows = held_in_container(c, *cls, geid, *storage_id);
      if (rows.empty()) {
        if (delta <= 0) return false;
        c.run("INSERT INTO inventory (geid, ClassName, LocationName, LocationID, StorageID, Count, Hangar) "
              "VALUES (?, ?, NULL, ?, ?, ?, '')",
              {geid, *cls, *storage_id, *storage_id, delta});
      } else {
        apply_delta(c, rows, delta);
      }
      tx.commit();
      done = "[INVENTORY MANUAL] Updated '" + *cls + "' for geid " + geid + " @ storage " + *storage_id +
             ". delta=" + std::to_string(delta);
    } else {
      Place place = resolve_place(c, location_name);
      log::line("[INVENTORY MANUAL] Resolved LocationID='" + none_or(place.key) + "' for '" + location_name + "'");
      auto rows = held_at_place(c, *cls, geid, location_name, place);
      if (rows.empty()) {
        if (delta <= 0) return false;
        c.run("INSERT INTO inventory (geid, ClassName, LocationName, LocationID, Count, Hangar) "
              "VALUES (?, ?, ?, ?, ?, '')",
              {geid, *cls, location_name, place.key, delta});
      } else {
        apply_delta(c, rows, delta);
      }
      tx.commit();
      done = "[INVENTORY MANUAL] Updated '" + *cls + "' for geid " + geid + " @ " + location_name +
             ". delta=" + std::to_string(delta);
    }
  } catch (const std::exception& e) {
    log::line(std::string("[INVENTORY MANUAL ERROR] ") + e.what());
    return false;
  }
  log::line(done);
  notify_activity();
  return true;
}

json text_list(Connection& c, std::string_view sql, const Params& params) {
  json out = json::array();
  auto st = c.prepare(sql);
  st.bind(params);
  while (st.step()) {
    auto row = st.row();
    if (row.at(0).is_null()) continue;
    std::string v = row.at(0).text();
    if (!v.empty()) out.push_back(std::move(v));
  }
  return out;
}

size_t utf8_length(std::string_view s) {
  size_t n = 0;
  for (unsigned char ch : s)
    if ((ch & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

json get_merged_inventory() {
  try {
    auto c = db::open_user_db();
    return MergedInventory(c).to_json();
  } catch (const std::exception& e) {
    log::line(std::string("[UI ERROR] Data aggregation failed: ") + e.what());
    return json::array();
  }
}

std::string get_merged_inventory_text() {
  try {
    auto c = db::open_user_db();
    return MergedInventory(c).to_json_text();
  } catch (const std::exception& e) {
    log::line(std::string("[UI ERROR] Data aggregation failed: ") + e.what());
    return "[]";
  }
}

json get_all_nicknames() {
  try {
    auto c = db::open_user_db();
    return text_list(c, "SELECT DISTINCT nickname FROM character WHERE nickname IS NOT NULL", {});
  } catch (const std::exception& e) {
    log::line(std::string("[UI ERROR] Failed to fetch nicknames: ") + e.what());
    return json::array();
  }
}

json search_inventory_items(const json& query) {
  std::string q = views::arg_text(query);
  if (utf8_length(q) < 3) return json::array();
  try {
    auto c = db::open_user_db();
    auto ex = blacklist::build_exclusion_sql();
    std::string pattern = "%" + db::escape_like(q) + "%";
    Params params{pattern, pattern};
    params.insert(params.end(), ex.values.begin(), ex.values.end());
    return text_list(c,
                     "SELECT DISTINCT DisplayName FROM master_items "
                     "WHERE (DisplayName LIKE ? ESCAPE '\\' OR ClassName LIKE ? ESCAPE '\\') AND " +
                         std::string(kItemCategory) +
                         " AND DisplayName IS NOT NULL AND DisplayName <> '' "
                         "AND DisplayName NOT LIKE '%@%' AND DisplayName NOT LIKE '%placeholder%' AND " +
                         ex.sql + " ORDER BY DisplayName ASC LIMIT 20",
                     params);
  } catch (const std::exception& e) {
    log::line(std::string("[INVENTORY SEARCH ERROR] ") + e.what());
    return json::array();
  }
}

json search_locations_inventory(const json& query) {
  try {
    auto c = db::open_user_db();
    return text_list(c,
                     "SELECT DISTINCT location_name FROM location "
                     "WHERE location_name LIKE ? ESCAPE '\\' AND location_name IS NOT NULL AND location_name <> '' "
                     "ORDER BY location_name ASC LIMIT 10",
                     {"%" + db::escape_like(views::arg_text(query)) + "%"});
  } catch (const std::exception& e) {
    log::line(std::string("[INVENTORY LOCATION SEARCH ERROR] ") + e.what());
    return json::array();
  }
}

json get_characters_inventory() {
  try {
    auto c = db::open_user_db();
    json out = json::array();
    for (const auto& r : c.query("SELECT geid, nickname FROM character ORDER BY nickname ASC"))
      out.push_back({{"geid", r.is_null("geid") ? json(nullptr) : json(r.text("geid"))},
                     {"nickname", r.is_null("nickname") ? json(nullptr) : json(r.text("nickname"))}});
    return out;
  } catch (const std::exception& e) {
    log::line(std::string("[INVENTORY DB ERROR] get_characters_inventory: ") + e.what());
    return json::array();
  }
}

bool update_inventory_manual(const json& display_name, const json& delta, const json& geid, const json& location_name,
                             const json& storage_id) {
  auto d = amount_arg(delta, "[INVENTORY MANUAL ERROR]", "delta", false);
  if (!d) return false;
  return manual_update(views::arg_text(display_name), *d, views::arg_text(geid), views::arg_text(location_name),
                       views::arg_storage_id(storage_id));
}

bool edit_inventory_add(const json& display_name, const json& geid, const json& location_name, const json& amount,
                        const json& storage_id) {
  auto n = amount_arg(amount, "[INVENTORY MANUAL ERROR]", "amount", true);
  if (!n) return false;
  return manual_update(views::arg_text(display_name), *n, views::arg_text(geid), views::arg_text(location_name),
                       views::arg_storage_id(storage_id));
}

bool edit_inventory_delete(const json& display_name, const json& geid, const json& location_name, const json& amount,
                           const json& storage_id) {
  auto n = amount_arg(amount, "[INVENTORY MANUAL ERROR]", "amount", true);
  if (!n) return false;
  return manual_update(views::arg_text(display_name), -*n, views::arg_text(geid), views::arg_text(location_name),
                       views::arg_storage_id(storage_id));
}

bool edit_inventory_move_location(const json& display_name, const json& geid, const json& from_location,
                                  const json& to_location, const json& amount, const json& from_storage_id) {
  auto n = amount_arg(amount, "[edit_inventory_move_location]", "amount", true);
  if (!n) return false;
  std::string name = views::arg_text(display_name);
  std::string owner = views::arg_text(geid);
  std::string from = views::arg_text(from_location);
  std::string to = views::arg_text(to_location);
  auto src_box = views::arg_storage_id(from_storage_id);
  try {
    auto c = db::open_user_db();
    db::Transaction tx(c);
    auto cls = resolve_item_class(c, name);
    if (!cls) return false;
    auto source = src_box ? held_in_container(c, *cls, owner, *src_box)
                          : held_at_place(c, *cls, owner, from, resolve_place(c, from));
    if (source.empty() || total(source) < *n) return false;
    take_from(c, source, *n);
    Place dest_place = resolve_place(c, to);
    auto dest = held_at_place(c, *cls, owner, to, dest_place);
    if (dest.empty())
      c.run("INSERT INTO inventory (geid, ClassName, LocationName, LocationID, Count, Hangar) VALUES (?, ?, ?, ?, ?, '')",
            {owner, *cls, to, dest_place.key, *n});
    else
      add_to(c, dest.front(), *n);
    tx.commit();
  } catch (const std::exception& e) {
    log::line(std::string("[edit_inventory_move_location] ") + e.what());
    return false;
  }
  notify_activity();
  return true;
}

bool delete_inventory_row(const json& display_name, const json& citizen_name, const json& location_name,
                          const json& storage_id) {
  std::string name = views::arg_text(display_name);
  std::string citizen = views::arg_text(citizen_name);
  std::string place = views::arg_text(location_name);
  auto box = views::arg_storage_id(storage_id);
  int64_t removed = 0;
  try {
    auto c = db::open_user_db();
    db::Transaction tx(c);
    auto who = c.query_one("SELECT geid FROM character WHERE nickname = ? ORDER BY rowid LIMIT 1", {citizen});
    if (!who) {
      log::line("[DELETE INVENTORY] Citizen '" + citizen + "' not found.");
      return false;
    }
    std::string owner = who->text("geid");
    auto cls = c.query_one(
        "SELECT ClassName FROM master_items WHERE DisplayName = ? OR DisplayName LIKE ? ESCAPE '\\' "
        "ORDER BY rowid LIMIT 1",
        {name, db::escape_like(name) + ":%"});
    if (!cls || cls->is_null("ClassName")) {
      log::line("[DELETE INVENTORY] ClassName not found for '" + name + "' — aborting.");
      return false;
    }
    if (box)
      removed = c.run("DELETE FROM inventory WHERE ClassName = ? AND geid = ? AND StorageID = ?",
                      {cls->text("ClassName"), owner, *box});
    else
      removed = c.run("DELETE FROM inventory WHERE ClassName = ? AND geid = ? AND LocationName = ?",
                      {cls->text("ClassName"), owner, place});
    tx.commit();
  } catch (const std::exception& e) {
    log::line(std::string("[DELETE INVENTORY ERROR] ") + e.what());
    return false;
  }
  if (removed == 0) {
    log::line("[DELETE INVENTORY] No matching row found for '" + name + "' / '" + citizen + "' / '" + place + "'.");
    return false;
  }
  log::line("[DELETE INVENTORY] Removed '" + name + "' for '" + citizen + "' @ '" + place + "'.");
  notify_activity();
  return true;
}

void push_to_frontend(std::string_view func, const json& args) {
  constexpr std::string_view prefix = "[UI] push_to_frontend failed for ";
  try {
    bridge::push(func, args.is_array() ? args : json::array({args}), prefix);
  } catch (const std::exception& e) {
    log::line(std::string(prefix) + std::string(func) + ": " + e.what());
  }
}

void notify_activity() {
  log::line("[UI] Received Activity Ping. Refreshing Inventory...");
  // The table can be large: its text is written once, straight into the call.
  try {
    std::string list = get_merged_inventory_text();
    std::string script;
    script.reserve(list.size() + 32);
    script += "receiveInventoryData(";
    script += list;
    script += ");";
    bridge::evaluate_js(script);
  } catch (const std::exception& e) {
    log::line(std::string("[UI] push_to_frontend failed for receiveInventoryData: ") + e.what());
  }
}

void register_inventory_view() {
  log::line("[SYSTEM] Inventory UI Module Loaded.");
  bridge::register_ping(bridge::View::Inventory, notify_activity);
}

}  // namespace hoardex::inventory_ui
