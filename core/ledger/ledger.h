#pragma once
// The inventory ledger's shared operations: routing a class to its table, the
// row helpers every ledger write goes through, and the unnamed-ship
// placeholder.
//
// How to use them from another ledger write (shop, commodity, rewards):
//
//   auto c = db::open_user_db();
//   db::Transaction tx(c);                       // every read-then-write in one
//   auto r = ledger::get_item_routing(c, cls);   // target + catalogue row
//   auto ctx = ledger::location_context();       // one locked (id, name) pair
//   ledger::add_plain_row(c, r, geid, cls, ctx.id, ctx.name, qty, stamp);
//   tx.commit();
//   bridge::debounce_inventory_refresh();
//
// - get_item_routing: target is "component" / "commodity" / "ship" /
//   "inventory"; `item` is the master_items row (UI_Category, Size, Class,
//   Grade, Type, SubType, DisplayName) or nothing when not catalogued.
// - ledger_table(routing): the table a move books into: "component" for a
//   component, "inventory" for everything else (ships and commodities too).
// - add_plain_row / add_container_row: add `amount` to the row at that place,
//   creating it when missing. Component rows get the catalogue columns and the
//   hangar flag; an uncatalogued class added to inventory logs the warning.
// - remove_plain_row / remove_container_row: subtract `amount` (deleting the
//   row when it would reach zero or less). A plain row is the one at
//   (geid, ClassName, LocationID) with no StorageID; a container row is the
//   one at (geid, ClassName, LocationID = container id). Return false when
//   there was no such row.
// - _component_hangar_flag: "YES" when the character already has that
//   component class in the imported hangar, else "".
// - _next_ship_placeholder: "" or "[UNNAMED-n]". Call it inside the
//   caller's BEGIN IMMEDIATE transaction and insert the ship in the same
//   transaction, so two writers never take the same name.
//
// None of these catch: they throw db::Error and the caller's transaction
// rolls back, so a failed write stores nothing.
#include <cstdint>
#include <optional>
#include <string>

#include "core/db/connection.h"

namespace hoardex::ledger {

struct Routing {
  std::string target;            // "component", "commodity", "ship" or "inventory"
  std::optional<db::Row> item;   // the catalogue row, when the class is catalogued
};

Routing get_item_routing(db::Connection& c, const std::string& class_name);

// While one lives on a thread, get_item_routing and place_name answer each
// class and place from their first lookup: for one booking group, whose
// transaction sees one catalogue and one location table (other connections
// cannot write while it holds the write lock; on its own thread the location
// sync says when it changed a place, forget_place_names).
class LookupMemo {
 public:
  LookupMemo();
  ~LookupMemo();
  LookupMemo(const LookupMemo&) = delete;
  LookupMemo& operator=(const LookupMemo&) = delete;
};

// The name of the place with this inventory id in the location table
// (nothing when no row names one). Throws db::Error.
std::optional<std::string> place_name(db::Connection& c, const std::string& inventory_id);
// A place's row changed on this thread: the memo's place names are dropped.
void forget_place_names();
std::string ledger_table(const Routing& r);

std::string _component_hangar_flag(db::Connection& c, const std::string& geid, const std::string& class_name);
std::string _next_ship_placeholder(db::Connection& c);

void add_plain_row(db::Connection& c, const Routing& r, const std::string& geid, const std::string& class_name,
                   const std::string& location_id, const std::string& location_name, int64_t amount,
                   const std::string& stamp);
void add_container_row(db::Connection& c, const Routing& r, const std::string& geid, const std::string& class_name,
                       const std::string& storage_id, int64_t amount, const std::string& stamp);

bool remove_plain_row(db::Connection& c, const Routing& r, const std::string& geid, const std::string& class_name,
                      const std::string& location_id, int64_t amount, const std::string& stamp);
bool remove_container_row(db::Connection& c, const Routing& r, const std::string& geid,
                          const std::string& class_name, const std::string& storage_id, int64_t amount,
                          const std::string& stamp);

}  // namespace hoardex::ledger
