#include "core/ledger/booking.h"

#include <set>

namespace hoardex::ledger::booking {

Route route(db::Connection& c, const std::string& class_name) {
  auto row = c.query_one(
      "SELECT ClassName, UI_Category, Size, Class, Grade, Type, SubType, DisplayName FROM master_items "
      "WHERE ClassName = ? LIMIT 1",
      {class_name});
  Route r{"inventory", row};
  if (!row || row->is_null("UI_Category")) return r;
  std::string cat = row->text("UI_Category");
  if (cat.rfind("Component_", 0) == 0)
    r.target = "component";
  else if (cat == "Commodity")
    r.target = "commodity";
  else if (cat == "Ship")
    r.target = "ship";
  return r;
}

std::optional<std::string> catalogue_form(db::Connection& c, const std::string& class_name) {
  auto row = c.query_one("SELECT ClassName FROM master_items WHERE ClassName = ? COLLATE NOCASE LIMIT 1", {class_name});
  if (!row) return std::nullopt;
  return row->text("ClassName");
}

void add_component(db::Connection& c, const std::string& geid, const std::string& class_name, const db::Row* item,
                   const std::string& loc_id, const std::string& loc_name, int64_t count, const std::string& stamp,
                   const std::optional<std::string>& hangar) {
  db::Value size, cls, grade, type, subtype;
  if (item) {
    size = (*item)["Size"];
    cls = (*item)["Class"];
    grade = (*item)["Grade"];
    type = (*item)["Type"];
    subtype = (*item)["SubType"];
  }
  if (hangar) {
    c.run("INSERT INTO component (geid, ClassName, Size, Class, Grade, LocationID, LocationName, Type, SubType, Count, "
          "LastUpdated, Hangar) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
          "ON CONFLICT(geid, ClassName, LocationID) DO UPDATE SET Count = COALESCE(Count, 0) + excluded.Count, "
          "LastUpdated = excluded.LastUpdated, "
          "Hangar = CASE WHEN Hangar = 'YES' THEN 'YES' ELSE excluded.Hangar END",
          {geid, class_name, size, cls, grade, loc_id, loc_name, type, subtype, count, stamp, *hangar});
  } else {
    c.run("INSERT INTO component (geid, ClassName, Size, Class, Grade, LocationID, LocationName, Type, SubType, Count, "
          "LastUpdated) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
          "ON CONFLICT(geid, ClassName, LocationID) DO UPDATE SET Count = COALESCE(Count, 0) + excluded.Count, "
          "LastUpdated = excluded.LastUpdated",
          {geid, class_name, size, cls, grade, loc_id, loc_name, type, subtype, count, stamp});
  }
}

void add_inventory(db::Connection& c, const std::string& geid, const std::string& class_name,
                   const std::string& loc_id, const std::string& loc_name, int64_t count, const std::string& stamp) {
  c.run("INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count, LastUpdated) "
        "VALUES (?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(geid, ClassName, LocationID) DO UPDATE SET Count = COALESCE(Count, 0) + excluded.Count, "
        "LastUpdated = excluded.LastUpdated",
        {geid, class_name, loc_id, loc_name, count, stamp});
}

void add_unnamed_ship(db::Connection& c, const std::string& geid, const std::string& class_name) {
  c.run("INSERT INTO ship (geid, ClassName, ShipName) VALUES (?, ?, ?)", {geid, class_name, next_ship_placeholder(c)});
}

std::string component_hangar_flag(db::Connection& c, const std::string& geid, const std::string& class_name) {
  auto row = c.query_one("SELECT 1 AS x FROM component WHERE geid = ? AND ClassName = ? AND Hangar = 'YES' LIMIT 1",
                         {geid, class_name});
  return row ? "YES" : "";
}

std::string next_ship_placeholder(db::Connection& c) {
  std::set<std::string> taken;
  for (const auto& r : c.query("SELECT ShipName FROM ship WHERE ShipName = '' OR ShipName LIKE '[UNNAMED-%]'"))
    taken.insert(r.text("ShipName"));
  if (!taken.count("")) return "";
  for (int n = 1;; ++n) {
    std::string name = "[UNNAMED-" + std::to_string(n) + "]";
    if (!taken.count(name)) return name;
  }
}

}  // namespace hoardex::ledger::booking
