#pragma once
// The listener's session state: one struct for every listener family.
//
// Locking rules (keep them; the clang build checks them at compile time, the
// TSan build at run time):
// - The four atomics may be read and written from any thread.
// - Every other field is read and written only while holding
//   process_lock() (the line lock `_process_lock`). Recognisers already run
//   under it; idle steps, the session reset and session end take it.
// - Identity and location are also read by the page's threads through the
//   getters, so writers change them only through set_identity() /
//   set_location() / clear_identity_and_location() (which also take a small
//   leaf lock), and other threads read them through the getters in listener.h.
// - The log high-water mark has its own leaf lock (log_hwm()/set_log_hwm()).
// Nothing that holds process_lock() may take it again (it is not re-entrant).
#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/util/mutex.h"

namespace hoardex::listener {

util::Mutex& process_lock();  // `_process_lock`

struct EquipRecord {
  std::string port_path;
  std::string class_name;
};

struct ContainerRecord {
  std::string class_name;
  std::optional<std::string> location_id;
  std::optional<std::string> storage_id;
};

struct AttachmentContext {
  std::string parent_path;
  std::string trigger_port;
  double deadline = 0;
};

struct ShopTx {
  std::string item;
  std::string qty;   // decimal digits
  std::string type;  // "Buying" or "Selling"
  std::string geid;
  std::string timestamp;
};

struct CommodityTx {
  std::string type;  // "Buying" or "Selling"
  std::string guid;
  int64_t box_size = 0;
  int64_t unit_amount = 0;
  std::string geid;
  std::string timestamp;
};

struct SessionState {
  // --- any thread ---
  std::atomic<bool> monitoring_active{false};  // MONITORING_ACTIVE
  std::atomic<bool> pu_gatekeeper{false};      // PU_GATEKEEPER
  std::atomic<double> pu_start_time{0.0};      // PU_START_TIME
  std::atomic<bool> startup_scan_active{false};  // STARTUP_SCAN_ACTIVE

  // --- under process_lock() ---
  // Identity and location ("" = nothing). Write only through set_identity()
  // and set_location(); reading them under process_lock() is fine.
  std::string current_player_name GUARDED_BY(process_lock());    // CURRENT_PLAYER_NAME
  std::string current_player_id GUARDED_BY(process_lock());      // CURRENT_PLAYER_ID (geid)
  std::string current_location_id GUARDED_BY(process_lock());    // CURRENT_LOCATION_ID
  std::string current_location_name GUARDED_BY(process_lock());  // CURRENT_LOCATION_NAME
  std::string pending_location_key GUARDED_BY(process_lock());   // PENDING_LOCATION_KEY

  std::map<std::string, EquipRecord> pending_equips GUARDED_BY(process_lock());             // PENDING_EQUIPS
  std::map<std::string, std::string> pending_removal_classes GUARDED_BY(process_lock());    // PENDING_REMOVAL_CLASSES
  // PENDING_OPEN_NESTED, in the order the requests were seen.
  std::vector<std::pair<std::string, ContainerRecord>> pending_open_nested GUARDED_BY(process_lock());
  std::optional<AttachmentContext> attachment_context GUARDED_BY(process_lock());           // ATTACHMENT_CONTEXT

  std::map<std::string, std::string> startup_placed_ports GUARDED_BY(process_lock());  // STARTUP_PLACED_PORTS
  std::string startup_last_weapon_path GUARDED_BY(process_lock());                     // STARTUP_LAST_WEAPON_PATH
  std::string startup_last_utility_path GUARDED_BY(process_lock());                    // STARTUP_LAST_UTILITY_PATH

  // Survive the session reset.
  std::optional<ShopTx> pending_shop_tx GUARDED_BY(process_lock());  // PENDING_SHOP_TX
  double shop_validation_deadline GUARDED_BY(process_lock()) = 0;    // SHOP_VALIDATION_DEADLINE (0 = not validated)
  // Cleared by the session reset.
  std::optional<CommodityTx> pending_commodity_tx GUARDED_BY(process_lock());  // PENDING_COMMODITY_TX
  double commodity_validation_deadline GUARDED_BY(process_lock()) = 0;         // COMMODITY_VALIDATION_DEADLINE

  std::map<std::string, double> recent_blueprints GUARDED_BY(process_lock());         // RECENT_BLUEPRINTS
  std::map<std::string, double> mission_reward_cooldowns GUARDED_BY(process_lock());  // MISSION_REWARD_COOLDOWNS
};

SessionState& state();

// Writers of identity and location.
void set_identity(const std::string& nickname, const std::string& geid) REQUIRES(process_lock());
void set_location(const std::string& id, const std::string& name) REQUIRES(process_lock());
void clear_identity_and_location() REQUIRES(process_lock());
// Clears every field the session reset clears (hold process_lock()): the
// gate, identity and location, the pending maps, the startup scan state,
// the commodity transaction, blueprint and reward windows.
void clear_session_fields() REQUIRES(process_lock());

// The in-memory high-water mark (`_LOG_HWM`), read at load from log_hwm.txt.
std::string log_hwm();
void set_log_hwm(const std::string& stamp);  // memory only; the tail loop saves the file
// Takes `stamp` as the mark when it is a UTC stamp later than the mark
// (ordinal text order); true then. `known_utc`: the caller has checked the shape.
bool advance_log_hwm(std::string_view stamp, bool known_utc = false);
void load_log_hwm();                         // re-reads log_hwm.txt (start-up, tests)

// Seconds of the system clock (fractional); tests may shift it forward.
double now();

}  // namespace hoardex::listener
