/*
 * Keeps the last known place of portable boxes, with an in-memory set in front of the storage
 * table. Both upsert entry points share one helper that compares the stored place with the new
 * one, writes only on a difference and reports which case occurred; the callers turn that into log
 * lines and refresh requests. The helper and the lookup add a pair to the set once its row is
 * found or committed, while the freight path updates rows without touching the set. Database
 * failures thrown as std::exception are logged and go no further.
 */
#include "core/ledger/storage.h"

#include <array>
#include <mutex>
#include <set>
#include <utility>

#include "core/bridge/refresh.h"
#include "core/db/places.h"
#include "core/db/user_db.h"
#include "core/log/log.h"

namespace hoardex::ledger {
namespace {

// Matching is exact and case-sensitive, so each variant needs its own entry: the 1SCU box and its
// _Pirate form are listed separately.
constexpr std::array<std::string_view, 12> STORAGE_CONTAINER_WHITELIST = {
    "Cargo_GroundVehicleMining_Pod_ROC",
    "Cargo_GroundVehicleMining_Pod_ROC_DS",
    "Carryable_TBO_InventoryContainer_1SCU",
    "Carryable_TBO_InventoryContainer_2SCU",
    "Carryable_TBO_InventoryContainer_4SCU",
    "Carryable_TBO_InventoryContainer_8SCU",
    "Carryable_2H_FL_05x05x05_inventory_argoGeo",
    "Carryable_TBO_InventoryContainer_1SCU_Pirate",
    "Carryable_TBO_InventoryContainer_2SCU_Pirate",
    "Carryable_TBO_InventoryContainer_4SCU_Pirate",
    "Carryable_TBO_InventoryContainer_8SCU_Pirate",
    "Carryable_2H_FL_05x05x05_DestroyedInventory_BoxExtInventory",
};

// Touched on the parsing thread, and by the session reset from other threads.
std::mutex g_mu;
// Holds only pairs whose row was found or written. Misses are not stored, so absence here means
// the table must be asked.
std::set<std::pair<std::string, std::string>> g_known;

// Takes g_mu itself, and std::mutex is not recursive, so it must be called without the lock held.
void remember(const std::string& geid, const std::string& storage_id) {
  std::lock_guard lock(g_mu);
  g_known.emplace(geid, storage_id);
}

// Falls back to the class name when the catalogue has no row or an empty DisplayName, so logs and
// storage rows still have something to show.
std::string display_name(db::Connection& c, const std::string& class_name) {
  auto row = c.query_one("SELECT DisplayName FROM master_items WHERE ClassName = ? LIMIT 1", {class_name});
  std::string name = row ? row->text("DisplayName") : "";
  return name.empty() ? class_name : name;
}

enum class Upsert { Updated, Unchanged, Inserted };

// Puts the box at `place`, inserting its row when it has none.
Upsert upsert(const std::string& geid, const std::string& class_name, const std::string& storage_id,
              const std::string& place, std::string& shown) {
  auto c = db::open_user_db();
  db::Transaction tx(c);
  // Filled before the row is looked up, so the caller's log line has a name in all three outcomes.
  shown = display_name(c, class_name);
  auto row = c.query_one("SELECT LocationName FROM storage WHERE geid = ? AND StorageID = ? LIMIT 1",
                         {geid, storage_id});
  if (row && row->text("LocationName") == place) {
    remember(geid, storage_id);
    return Upsert::Unchanged;
  }
  if (row) {
    c.run("UPDATE storage SET LocationName = ?, ClassName = ?, DisplayName = ? WHERE geid = ? AND StorageID = ?",
          {place, class_name, shown, geid, storage_id});
  } else {
    c.run("INSERT INTO storage (geid, ClassName, DisplayName, StorageID, LocationName) VALUES (?, ?, ?, ?, ?)",
          {geid, class_name, shown, storage_id, place});
  }
  tx.commit();
  // Comes after the commit, because a throw before this point must not leave a cached pair whose
  // row was never written.
  remember(geid, storage_id);
  return row ? Upsert::Updated : Upsert::Inserted;
}

}  // namespace

bool is_storage_container_class(std::string_view class_name) {
  for (auto c : STORAGE_CONTAINER_WHITELIST)
    if (c == class_name) return true;
  return false;
}

bool is_known_storage_id(const std::string& geid, const std::string& storage_id) {
  {
    // The inner block releases the lock before the query: remember() takes it again below, and a
    // slow database call should not block a reset.
    std::lock_guard lock(g_mu);
    if (g_known.count({geid, storage_id})) return true;
  }
  try {
    auto c = db::open_user_db();
    auto row = c.query_one("SELECT 1 AS x FROM storage WHERE geid = ? AND StorageID = ? LIMIT 1", {geid, storage_id});
    if (!row) return false;
    remember(geid, storage_id);
    return true;
  } catch (const std::exception& e) {
    log::line(std::string("[STORAGE] is_known_storage_id error: ") + e.what());
    // A failed lookup answers as unknown and caches nothing, so a later call asks the database
    // again.
    return false;
  }
}

void reset_storage_cache() {
  std::lock_guard lock(g_mu);
  // Table rows are untouched; a dropped pair costs one query the next time it is asked for.
  g_known.clear();
}

void upsert_storage_container(const std::string& geid, const std::string& class_name, const std::string& storage_id,
                              const std::string& location_name) {
  try {
    std::string shown;
    switch (upsert(geid, class_name, storage_id, location_name, shown)) {
      case Upsert::Updated:
        log::line("[STORAGE] Location updated: " + shown + " (" + storage_id + ") → " + location_name);
        bridge::debounce_inventory_refresh();
        break;
      case Upsert::Unchanged:
        log::line("[STORAGE] No change needed: " + shown + " (" + storage_id + ") already @ " + location_name);
        break;
      case Upsert::Inserted:
        log::line("[STORAGE] New container: " + shown + " (" + storage_id + ") @ " + location_name);
        bridge::debounce_inventory_refresh();
        break;
    }
  } catch (const std::exception& e) {
    log::line(std::string("[STORAGE ERROR] upsert_storage_container: ") + e.what());
  }
}

void upsert_storage_transit(const std::string& geid, const std::string& class_name, const std::string& storage_id) {
  try {
    std::string shown;
    const std::string transit(db::TRANSIT);
    // Transit is stored like an ordinary place, so repeated requests for a box already carried
    // come back Unchanged and cause neither a log line nor a refresh.
    switch (upsert(geid, class_name, storage_id, transit, shown)) {
      case Upsert::Updated:
        log::line("[STORAGE] Token Flow: " + shown + " (" + storage_id + ") → TRANSIT");
        bridge::debounce_inventory_refresh();
        break;
      case Upsert::Unchanged: break;
      case Upsert::Inserted:
        log::line("[STORAGE] Token Flow new container: " + shown + " (" + storage_id + ") @ TRANSIT");
        bridge::debounce_inventory_refresh();
        break;
    }
  } catch (const std::exception& e) {
    log::line(std::string("[STORAGE ERROR] upsert_storage_transit: ") + e.what());
  }
}

void update_storage_location_if_exists(const std::string& geid, const std::string& storage_id,
                                       const std::string& new_location) {
  // An empty place would wipe the last known one, so the row is left as it is.
  if (new_location.empty()) return;
  try {
    auto c = db::open_user_db();
    // With no matching row the box is not registered, and none is inserted: the class name a new
    // row carries is not known here.
    if (c.run("UPDATE storage SET LocationName = ? WHERE geid = ? AND StorageID = ?",
              {new_location, geid, storage_id}) == 0)
      return;
    log::line("[STORAGE] Freight Grid: container " + storage_id + " → " + new_location);
    bridge::debounce_inventory_refresh();
  } catch (const std::exception& e) {
    log::line(std::string("[STORAGE ERROR] update_storage_location_if_exists: ") + e.what());
  }
}

}  // namespace hoardex::ledger
