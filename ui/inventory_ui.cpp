#include "ui/inventory_ui.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/bridge/bridge.h"
#include "core/bridge/refresh.h"
#include "core/db/connection.h"
#include "core/db/user_db.h"
#include "core/log/log.h"
#include "core/util/files.h"
#include "ui/blacklist.h"
#include "ui/item_tags.h"
#include "ui/view_support.h"

namespace hoardex::inventory_ui {
namespace {

using db::Connection;
using db::Params;

constexpr std::string_view kEquipped = "Equipped";
constexpr std::string_view kUnknown = "Unknown";
constexpr std::string_view kUnknownStorage = "STORAGE (UNKNOWN)";

// Personal items only: ships, commodities, components and blueprints have
// views of their own.
constexpr std::string_view kItemCategory =
    "COALESCE(UI_Category, '') NOT IN ('Ship', 'Commodity') "
    "AND COALESCE(UI_Category, '') NOT LIKE 'Component_%' "
    "AND COALESCE(UI_Category, '') NOT LIKE 'BP_%'";

// ---------------------------------------------------------------- view build

struct Entry {
  std::string location;
  std::string raw_location;
  std::string citizen;
  int64_t qty = 0;
  bool is_storage = false;
  std::optional<std::string> storage_id;
  std::string geid;
};

struct Stack {
  std::string name;
  std::string class_name;
  int64_t qty = 0;
  std::set<std::string> locations;
  std::set<std::string> citizens;
  bool is_worn = false;
  bool hangar = false;
  std::vector<std::string> tags;
  std::vector<Entry> breakdown;
  std::unordered_map<std::string, size_t> entry_at;  // location + '\x1f' + citizen
};

// One inventory or worn row, joined to its catalogue name.
struct SourceRow {
  std::string class_name;
  std::optional<std::string> catalogue_name;
  std::string geid;
  std::string location_name;
  std::string location_id;
  int64_t count = 0;
  std::string hangar;
  std::string storage_id;
  bool worn = false;
};

std::string display_name(const SourceRow& r) {
  if (r.catalogue_name) {
    std::string n = util::lower(util::trim(*r.catalogue_name));
    if (!n.empty() && n != "none") return *r.catalogue_name;
  }
  std::string spaced = r.class_name;
  std::replace(spaced.begin(), spaced.end(), '_', ' ');
  return views::title_case(spaced);
}

class Merger {
 public:
  explicit Merger(Connection& c)
      : catalogue_(c.prepare(
            "SELECT ClassName, DisplayName, Type, SubType, Tags, Description, UI_Category, TagDatabase "
            "FROM master_items WHERE ClassName = ?")) {}

  views::Nicknames names;
  views::Containers boxes;

  void merge(const SourceRow& r) {
    std::string name = display_name(r);
    std::string citizen = views::citizen_label(r.geid, names);

    std::string label;
    bool is_storage = false;
    if (r.worn) {
      label = kEquipped;
    } else if (!r.storage_id.empty() && !boxes.empty()) {
      auto it = boxes.find(r.storage_id);
      label = it != boxes.end() ? views::container_label(it->second) : std::string(kUnknownStorage);
      is_storage = true;
    } else if (util::lower(r.location_id).find("nyx_kaboos") != std::string::npos) {
      label = "QV Logistics Station";
    } else {
      label = r.location_name.empty() ? std::string(kUnknown) : r.location_name;
    }

    auto [pos, fresh] = by_name_.try_emplace(name, stacks_.size());
    if (fresh) {
      Stack s;
      s.name = name;
      s.class_name = r.class_name;
      s.tags = tags_of(r.class_name);
      stacks_.push_back(std::move(s));
    }
    Stack& s = stacks_[pos->second];

    int64_t qty = r.worn ? 1 : r.count;
    s.qty += qty;
    s.citizens.insert(citizen);
    if (r.worn) {
      s.is_worn = true;
    } else {
      s.locations.insert(label);
      if (util::lower(util::trim(r.hangar)) == "yes") s.hangar = true;
    }

    std::string key = label + '\x1f' + citizen;
    auto [at, added] = s.entry_at.try_emplace(key, s.breakdown.size());
    if (!added) {
      s.breakdown[at->second].qty += qty;
      return;
    }
    Entry e;
    e.location = label;
    e.raw_location = r.worn ? std::string(kEquipped) : (r.location_name.empty() ? std::string(kUnknown) : r.location_name);
    e.citizen = citizen;
    e.qty = qty;
    e.is_storage = is_storage;
    if (is_storage && !r.storage_id.empty()) e.storage_id = r.storage_id;
    e.geid = r.geid;
    s.breakdown.push_back(std::move(e));
  }

  json finish() {
    std::sort(stacks_.begin(), stacks_.end(), [](const Stack& a, const Stack& b) { return a.name < b.name; });
    json out = json::array();
    for (auto& s : stacks_) {
      json breakdown = json::array();
      for (auto& e : s.breakdown)
        breakdown.push_back({{"location", std::move(e.location)},
                             {"raw_location", std::move(e.raw_location)},
                             {"citizen", std::move(e.citizen)},
                             {"qty", e.qty},
                             {"is_storage", e.is_storage},
                             {"storage_id", e.storage_id ? json(*e.storage_id) : json(nullptr)},
                             {"geid", std::move(e.geid)}});
      out.push_back({{"name", std::move(s.name)},
                     {"class_name", std::move(s.class_name)},
                     {"qty", s.qty},
                     {"location", s.locations.empty() ? std::string(kEquipped) : join(s.locations)},
                     {"citizens", join(s.citizens)},
                     {"is_worn", s.is_worn},
                     {"hangar", s.hangar},
                     {"tags", std::move(s.tags)},
                     {"breakdown", std::move(breakdown)}});
    }
    return out;
  }

 private:
  static std::string join(const std::set<std::string>& items) {
    std::string out;
    for (const auto& i : items) {
      if (!out.empty()) out += ", ";
      out += i;
    }
    return out;
  }

  // Tags come from the catalogue row of the stack's first row; looked up once
  // per stack, so the long descriptions are not read for every row.
  std::vector<std::string> tags_of(const std::string& class_name) {
    catalogue_.reset();
    catalogue_.bind({class_name});
    item_tags::TagSource src;
    if (catalogue_.step()) src = item_tags::source_from_row(catalogue_.row());
    src.class_name = class_name;
    catalogue_.reset();
    return item_tags::generate_sql_tags(src);
  }

  db::Statement catalogue_;
  std::unordered_map<std::string, size_t> by_name_;
  std::vector<Stack> stacks_;
};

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
  std::optional<Connection> c;
  try {
    c.emplace(db::open_user_db());
  } catch (const std::exception&) {
    return json::array();
  }
  try {
    std::optional<Merger> m;
    m.emplace(*c);
    try {
      m->names = views::load_nicknames(*c);
      m->boxes = views::load_containers(*c);
      auto st = c->prepare(
          "SELECT i.geid AS geid, i.ClassName AS ClassName, i.LocationName AS LocationName, "
          "i.LocationID AS LocationID, i.Count AS Count, i.Hangar AS Hangar, i.StorageID AS StorageID, "
          "m.DisplayName AS DisplayName "
          "FROM inventory i LEFT JOIN master_items m ON m.ClassName = i.ClassName");
      while (st.step()) {
        auto row = st.row();
        SourceRow r;
        r.geid = row.text("geid");
        r.class_name = row.text("ClassName");
        r.location_name = row.text("LocationName");
        r.location_id = row.text("LocationID");
        r.count = row.integer("Count");
        r.hangar = row.text("Hangar");
        r.storage_id = row.text("StorageID");
        if (!row.is_null("DisplayName")) r.catalogue_name = row.text("DisplayName");
        m->merge(r);
      }
      auto worn = c->prepare(
          "SELECT l.geid AS geid, l.ClassName AS ClassName, m.DisplayName AS DisplayName "
          "FROM loadout l LEFT JOIN master_items m ON m.ClassName = l.ClassName");
      while (worn.step()) {
        auto row = worn.row();
        SourceRow r;
        r.worn = true;
        r.geid = row.text("geid");
        r.class_name = row.text("ClassName");
        if (!row.is_null("DisplayName")) r.catalogue_name = row.text("DisplayName");
        m->merge(r);
      }
    } catch (const std::exception& e) {
      log::line(std::string("[UI ERROR] Data aggregation failed: ") + e.what());
    }
    return m->finish();
  } catch (const std::exception& e) {
    log::line(std::string("[UI ERROR] Data aggregation failed: ") + e.what());
    return json::array();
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
  push_to_frontend("receiveInventoryData", json::array({get_merged_inventory()}));
}

void register_inventory_view() {
  log::line("[SYSTEM] Inventory UI Module Loaded.");
  bridge::register_ping(bridge::View::Inventory, notify_activity);
}

}  // namespace hoardex::inventory_ui
