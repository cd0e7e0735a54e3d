// Where the character is: the location key of a location inventory request,
// resolved by the next inventory request that carries a location id (parser
// steps 6 and 7), with the prison lock of the worn loadout.
#include <array>
#include <exception>
#include <optional>

#include "core/db/user_db.h"
#include "core/ledger/ledger.h"
#include "core/ledger/location_context.h"
#include "core/listener/catch_up.h"
#include "core/listener/families.h"
#include "core/listener/hooks.h"
#include "core/listener/identity.h"
#include "core/listener/listener.h"
#include "core/listener/state.h"
#include "core/loadout/loadout.h"
#include "core/log/log.h"
#include "core/util/files.h"

namespace hoardex::listener {
namespace {

// LOCATION_LOCK_KEYS: places whose gear must not replace the tracked loadout.
constexpr std::array<std::string_view, 1> kLocationLockKeys = {"PrisonMine_Stanton1b"};

bool is_lock_key(std::string_view key) {
  for (auto k : kLocationLockKeys)
    if (util::iequals(k, key)) return true;
  return false;
}

void location_key_line(const Line& line, const Patterns& p) REQUIRES(process_lock()) {
  Match m = p[0].search(line.text);
  if (m) state().pending_location_key = m.name(1);
}

void location_id_line(const Line& line, const Patterns& p) REQUIRES(process_lock()) {
  SessionState& s = state();
  if (s.pending_location_key.empty()) return;
  Match m = p[0].search(line.text);
  if (!m) return;
  const std::string key = s.pending_location_key;
  const std::string id = m.str(1);
  std::string name = get_and_sync_location(key, id);
  const std::string geid = s.current_player_id;
  if (!geid.empty()) {
    if (is_lock_key(key)) {
      _set_character_locked(geid, "YES");
      log::line("[LOCK] Location '" + key + "' — loadout LOCKED for GEID " + geid + ".");
    } else {
      _set_character_locked(geid, "");
    }
  }
  set_location(id, name);
  ledger::set_location_context(id, name);
  s.pending_location_key.clear();
  log::line("[SYSTEM] Location Session Updated: " + name);
  ui_signal("receiveLocationUpdate", nlohmann::json::array({name}));
  // A running replay keeps the scan open to its last line (it closes it itself).
  if (!catch_up::replay_owns_startup_scan() && s.startup_scan_active.exchange(false)) {
    notify_loadout_update(geid);
    log::line("[STARTUP] Scan complete. Loadout UI refreshed.");
  }
  if (!s.pu_gatekeeper.load()) hooks::start_check_already_in_pu();
}

}  // namespace

namespace {

// The key's row, compared without regard to case (the catalogue keeps keys
// in lower case; the log writes them mixed), the exact spelling first. No
// index serves COLLATE NOCASE, so a key whose first two characters are
// printable ASCII first narrows the search to the index ranges of their four
// spellings (a miss then reads a few dozen keys, not all of them).
std::optional<db::Row> location_row(db::Connection& c, const std::string& key) {
  auto printable = [](char ch) { return ch >= 0x20 && ch <= 0x7e; };
  if (key.size() < 2 || !printable(key[0]) || !printable(key[1]))
    return c.query_one(
        "SELECT location_key, location_name, inventory_id FROM location "
        "WHERE location_key = ? COLLATE NOCASE ORDER BY (location_key = ?) DESC LIMIT 1",
        {key, key});
  using Fold = char (*)(char);
  const Fold folds[] = {[](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch; },
                        [](char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch; }};
  db::Params p;
  for (Fold first : folds)
    for (Fold second : folds) {
      std::string from{first(key[0]), second(key[1])};
      std::string to = from;
      ++to[1];
      p.emplace_back(from);
      p.emplace_back(to);
    }
  p.emplace_back(key);
  p.emplace_back(key);
  return c.query_one(
      "SELECT location_key, location_name, inventory_id FROM location "
      "WHERE ((location_key >= ? AND location_key < ?) OR (location_key >= ? AND location_key < ?) "
      "OR (location_key >= ? AND location_key < ?) OR (location_key >= ? AND location_key < ?)) "
      "AND location_key = ? COLLATE NOCASE ORDER BY (location_key = ?) DESC LIMIT 1",
      p);
}

}  // namespace

std::string get_and_sync_location(const std::string& location_key, const std::string& inventory_id) {
  std::string name = "UNKNOWN LOCATION";
  try {
    auto c = db::open_user_db();
    auto row = location_row(c, location_key);
    if (!row) return name;
    std::string found = row->text("location_name");
    if (!found.empty()) name = found;
    if (row->text("inventory_id") != inventory_id) {
      c.run("UPDATE location SET inventory_id = ? WHERE location_key = ?",
            {inventory_id, row->text("location_key")});
      ledger::forget_place_names();
    }
  } catch (const std::exception& e) {
    log::line(std::string("[ERROR] Location DB Sync Failed: ") + e.what());
  }
  return name;
}

std::string _resolve_location_name(const std::string& inventory_id) {
  try {
    auto c = db::open_user_db();
    auto row = c.query_one("SELECT location_name FROM location WHERE inventory_id = ? LIMIT 1", {inventory_id});
    if (row && !row->is_null("location_name")) return row->text("location_name");
  } catch (const std::exception& e) {
    log::line(std::string("[STORAGE] _resolve_location_name error: ") + e.what());
  }
  std::string current = get_current_location_name();
  return current.empty() ? "UNKNOWN" : current;
}

void _set_character_locked(const std::string& geid, const std::string& locked) {
  try {
    auto c = db::open_user_db();
    // Every resolved location sets the lock anew; skipping the write when the
    // value is already there spares a write transaction per location.
    c.run("UPDATE character SET locked = ? WHERE geid = ? AND locked IS NOT ?", {locked, geid, locked});
    loadout::forget_locks();
    log::line("[LOCK] Character " + geid + " → " + (locked == "YES" ? "LOCKED" : "UNLOCKED"));
  } catch (const std::exception& e) {
    log::line("[LOCK] _set_character_locked error for GEID " + geid + ": " + e.what());
  }
}

bool is_loadout_locked(const std::string& geid) {
  try {
    auto c = db::open_user_db();
    auto row = c.query_one("SELECT locked FROM character WHERE geid = ? LIMIT 1", {geid});
    return row && row->text("locked") == "YES";
  } catch (const std::exception& e) {
    log::line("[LOCK] is_loadout_locked error for GEID " + geid + ": " + e.what());
    return false;
  }
}

void register_location(Registry& r) {
  r.add({"location key",
         kStepLocationKey,
         Gate::Always,
         {{"RequestLocationInventory"}},
         {R"re(Location\[([^\]]*+)(*SKIP)\])re"},
         location_key_line});
  r.add({"location resolve",
         kStepLocationResolve,
         Gate::Always,
         {{"<RequestInventory>", "<Query Inventory>"}, {"Location:"}},
         {R"re(Inventory\[\d+:Location:(\d+)\])re"},
         location_id_line});
}

}  // namespace hoardex::listener
