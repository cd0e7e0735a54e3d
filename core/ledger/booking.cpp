/*
 * Gives reward booking the writes the shared row helpers do not cover, as single statements built
 * on a caseless catalogue lookup and the ledger's placeholder search. Nothing here commits, so the
 * rows stand or fall with the caller's transaction.
 */
#include "core/ledger/booking.h"

namespace hoardex::ledger::booking {

std::optional<std::string> catalogue_form(db::Connection& c, const std::string& class_name) {
  auto row = c.query_one("SELECT ClassName FROM master_items WHERE ClassName = ? COLLATE NOCASE LIMIT 1", {class_name});
  if (!row) return std::nullopt;
  return row->text("ClassName");
}

void add_component_unflagged(db::Connection& c, const Routing& r, const std::string& geid,
                             const std::string& class_name, const std::string& loc_id, const std::string& loc_name,
                             int64_t count, const std::string& stamp) {
  // These stay at their default value when the class has no catalogue row.
  db::Value size, cls, grade, type, subtype;
  if (r.item) {
    size = (*r.item)["Size"];
    cls = (*r.item)["Class"];
    grade = (*r.item)["Grade"];
    type = (*r.item)["Type"];
    subtype = (*r.item)["SubType"];
  }
  // On a conflict only Count and LastUpdated change: 3 stored plus 2 added gives 5, and the
  // catalogue columns keep what the first insert wrote.
  c.run("INSERT INTO component (geid, ClassName, Size, Class, Grade, LocationID, LocationName, Type, SubType, Count, "
        "LastUpdated) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(geid, ClassName, LocationID) DO UPDATE SET Count = COALESCE(Count, 0) + excluded.Count, "
        "LastUpdated = excluded.LastUpdated",
        {geid, class_name, size, cls, grade, loc_id, loc_name, type, subtype, count, stamp});
}

void add_unnamed_ship(db::Connection& c, const std::string& geid, const std::string& class_name) {
  c.run("INSERT INTO ship (geid, ClassName, ShipName) VALUES (?, ?, ?)", {geid, class_name, _next_ship_placeholder(c)});
}

}  // namespace hoardex::ledger::booking
