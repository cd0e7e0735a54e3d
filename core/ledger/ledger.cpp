/*
 * Decides which table an item class is booked in, and adds to or takes from its rows there. The
 * public add and remove functions only choose the key and the box columns, then hand on to add_row
 * or remove_row. Catalogue and place lookups are answered from a per-thread memo while a
 * LookupMemo lives. No transaction is opened here, so the steps that read and then write rely on
 * the caller's.
 */
#include "core/ledger/ledger.h"

#include <set>
#include <unordered_map>

#include "core/db/places.h"
#include "core/log/log.h"

namespace hoardex::ledger {
namespace {

// compare stops at the end of s, so a string shorter than the prefix is simply unequal.
bool starts_with(const std::string& s, std::string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// The outermost LookupMemo's answers on this thread; null when none lives.
struct Lookups {
  std::unordered_map<std::string, Routing> routing;
  // An empty optional is an answer too: the place was looked up and has no name, so it is not
  // queried again.
  std::unordered_map<std::string, std::optional<std::string>> place_names;
};
thread_local Lookups* t_memo = nullptr;
// Number of LookupMemo objects alive on this thread. Going from 0 to 1 creates the memo and coming
// back to 0 frees it.
thread_local int t_memo_depth = 0;

// The UPDATE that adds to the first row at (geid, ClassName, LocationID):
// Count, LastUpdated, then Hangar (component) and StorageID (a box) when set.
const std::string& add_to_row_sql(bool component, bool storage) {
  // Indexed by [component][storage]. The question marks must stay in the order in which add_row
  // pushes its parameters, with the three key values last.
  static const std::string sql[2][2] = {
      {"UPDATE inventory SET Count = COALESCE(Count, 0) + ?, LastUpdated = ?",
       "UPDATE inventory SET Count = COALESCE(Count, 0) + ?, LastUpdated = ?, StorageID = ?"},
      {"UPDATE component SET Count = COALESCE(Count, 0) + ?, LastUpdated = ?, Hangar = CASE WHEN Hangar = ? THEN "
       "Hangar ELSE ? END",
       "UPDATE component SET Count = COALESCE(Count, 0) + ?, LastUpdated = ?, Hangar = CASE WHEN Hangar = ? THEN "
       "Hangar ELSE ? END, StorageID = ?"}};
  // Picking one rowid in the subquery keeps the amount from being added twice should several rows
  // share the key.
  static const std::string where[2] = {
      " WHERE rowid = (SELECT rowid FROM inventory WHERE geid = ? AND ClassName = ? AND LocationID = ? LIMIT 1)",
      " WHERE rowid = (SELECT rowid FROM component WHERE geid = ? AND ClassName = ? AND LocationID = ? LIMIT 1)"};
  static const std::string full[2][2] = {{sql[0][0] + where[0], sql[0][1] + where[0]},
                                         {sql[1][0] + where[1], sql[1][1] + where[1]}};
  return full[component][storage];
}

// Adds to the row at (geid, ClassName, LocationID), the table's key, or
// inserts it. A container row also carries StorageID and no LocationName.
void add_row(db::Connection& c, const Routing& r, const std::string& geid, const std::string& class_name,
             const std::string& location_id, const std::optional<std::string>& location_name,
             const std::optional<std::string>& storage_id, int64_t amount, const std::string& stamp) {
  const std::string table = ledger_table(r);
  if (table == "inventory" && !r.item)
    log::line("[INVENTORY WARNING] '" + class_name + "' not found in master_items.");

  // An existing row takes the amount (and the box it now sits in) in one
  // statement; only when there is none is a row inserted.
  const bool component = table == "component";
  std::string flag;
  // Looks at the character's rows of this class at every location, so a new row elsewhere starts
  // with the same flag.
  if (component) flag = _component_hangar_flag(c, geid, class_name);
  db::Params p;
  p.reserve(9);
  p.emplace_back(amount);
  p.emplace_back(stamp);
  if (component) {
    p.emplace_back(db::HANGAR_YES);  // a row already flagged stays flagged
    p.emplace_back(flag);
  }
  if (storage_id) p.push_back(*storage_id);
  p.push_back(geid);
  p.push_back(class_name);
  p.push_back(location_id);
  // run gives the number of rows changed, so zero means there was no row to add to and the insert
  // below is needed.
  if (c.run(add_to_row_sql(component, storage_id.has_value()), p) > 0) return;
  if (component) {
    // get_item_routing picks "component" only from a catalogue row's category, so its result has
    // an item here. A Routing built by hand for a component must carry one too.
    const db::Row& item = *r.item;
    c.run(
        "INSERT INTO component (geid, ClassName, Size, Class, Grade, LocationID, LocationName, Type, SubType, Count, "
        "LastUpdated, Hangar, StorageID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {geid, class_name, item["Size"], item["Class"], item["Grade"], location_id, location_name, item["Type"],
         item["SubType"], amount, stamp, flag, storage_id});
    return;
  }
  c.run(
      "INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count, LastUpdated, StorageID) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)",
      {geid, class_name, location_id, location_name, amount, stamp, storage_id});
}

// Takes `amount` off the row found by `where`; deletes it when nothing would
// be left, so counts never go below zero.
bool remove_row(db::Connection& c, const std::string& table, const std::string& where, const db::Params& params,
                int64_t amount, const std::string& stamp) {
  auto row = c.query_one("SELECT rowid AS rid, Count FROM " + table + " WHERE " + where + " LIMIT 1", params);
  if (!row) return false;
  // Taking 3 from 5 leaves 2, while taking 3 or 7 from 3 deletes the row. The result is true in
  // both cases, so a caller does not learn that less was there than it asked for.
  if (row->integer("Count") > amount)
    c.run("UPDATE " + table + " SET Count = Count - ?, LastUpdated = ? WHERE rowid = ?",
          {amount, stamp, row->integer("rid")});
  else
    c.run("DELETE FROM " + table + " WHERE rowid = ?", {row->integer("rid")});
  return true;
}

}  // namespace

LookupMemo::LookupMemo() {
  if (t_memo_depth++ == 0) t_memo = new Lookups();
}

LookupMemo::~LookupMemo() {
  // An inner memo leaves the shared answers in place for the outer one still alive.
  if (--t_memo_depth > 0) return;
  delete t_memo;
  t_memo = nullptr;
}

std::optional<std::string> place_name(db::Connection& c, const std::string& inventory_id) {
  if (t_memo) {
    if (auto it = t_memo->place_names.find(inventory_id); it != t_memo->place_names.end()) return it->second;
  }
  std::optional<std::string> name;
  auto row = c.query_one("SELECT location_name FROM location WHERE inventory_id = ? LIMIT 1", {inventory_id});
  // A row whose name is NULL gives the same answer as no row at all.
  if (row && !row->is_null("location_name")) name = row->text("location_name");
  if (t_memo) t_memo->place_names.emplace(inventory_id, name);
  return name;
}

void forget_place_names() {
  // Routing answers are kept, since they come from the catalogue and not from the location table.
  if (t_memo) t_memo->place_names.clear();
}

Routing get_item_routing(db::Connection& c, const std::string& class_name) {
  if (t_memo) {
    if (auto it = t_memo->routing.find(class_name); it != t_memo->routing.end()) return it->second;
  }
  Routing r;
  r.item = c.query_one(
      "SELECT ClassName, DisplayName, UI_Category, Size, Class, Grade, Type, SubType FROM master_items "
      "WHERE ClassName = ? LIMIT 1",
      {class_name});
  // An uncatalogued class has an empty category and so falls through to "inventory". That answer
  // is memoised like the others.
  std::string category = r.item ? r.item->text("UI_Category") : "";
  if (starts_with(category, "Component_"))
    r.target = "component";
  else if (category == "Commodity")
    r.target = "commodity";
  else if (category == "Ship")
    r.target = "ship";
  else
    r.target = "inventory";
  if (t_memo) t_memo->routing.emplace(class_name, r);
  return r;
}

std::string ledger_table(const Routing& r) { return r.target == "component" ? "component" : "inventory"; }

std::string _component_hangar_flag(db::Connection& c, const std::string& geid, const std::string& class_name) {
  auto hit = c.query_one("SELECT 1 AS x FROM component WHERE geid = ? AND ClassName = ? AND Hangar = ? LIMIT 1",
                         {geid, class_name, db::HANGAR_YES});
  return hit ? std::string(db::HANGAR_YES) : std::string();
}

std::string _next_ship_placeholder(db::Connection& c) {
  std::set<std::string> taken;
  for (const auto& row : c.query("SELECT ShipName FROM ship WHERE ShipName = '' OR ShipName LIKE '[UNNAMED-%]'"))
    taken.insert(row.text("ShipName"));
  // The empty name is used first, then the lowest free number: with "", [UNNAMED-1] and
  // [UNNAMED-3] taken, the result is [UNNAMED-2].
  if (!taken.count("")) return "";
  // At most taken.size() names are in use, so this ends by then.
  for (size_t n = 1;; ++n) {
    std::string name = std::string(db::UNNAMED_PREFIX) + std::to_string(n) + "]";
    if (!taken.count(name)) return name;
  }
}

void add_plain_row(db::Connection& c, const Routing& r, const std::string& geid, const std::string& class_name,
                   const std::string& location_id, const std::string& location_name, int64_t amount,
                   const std::string& stamp) {
  // Without a storage id the update does not touch StorageID on an existing row, and a new row is
  // inserted with none.
  add_row(c, r, geid, class_name, location_id, location_name, std::nullopt, amount, stamp);
}

void add_container_row(db::Connection& c, const Routing& r, const std::string& geid, const std::string& class_name,
                       const std::string& storage_id, int64_t amount, const std::string& stamp) {
  // The box id is stored as both LocationID and StorageID, which is why container rows can be
  // found by LocationID alone.
  add_row(c, r, geid, class_name, storage_id, std::nullopt, storage_id, amount, stamp);
}

bool remove_plain_row(db::Connection& c, const Routing& r, const std::string& geid, const std::string& class_name,
                      const std::string& location_id, int64_t amount, const std::string& stamp) {
  // Both NULL and the empty string count as "not in a box". A row that carries a box id is left
  // alone even when its LocationID matches.
  return remove_row(c, ledger_table(r),
                    "geid = ? AND ClassName = ? AND LocationID = ? AND (StorageID IS NULL OR StorageID = '')",
                    {geid, class_name, location_id}, amount, stamp);
}

bool remove_container_row(db::Connection& c, const Routing& r, const std::string& geid,
                          const std::string& class_name, const std::string& storage_id, int64_t amount,
                          const std::string& stamp) {
  // The box id stands in the LocationID column here, as add_container_row wrote it.
  return remove_row(c, ledger_table(r), "geid = ? AND ClassName = ? AND LocationID = ?",
                    {geid, class_name, storage_id}, amount, stamp);
}

}  // namespace hoardex::ledger
