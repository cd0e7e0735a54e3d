// Session end and reset, killswitches, the parser entry and the page's reads.
#include <exception>

#include "core/bridge/bridge.h"
#include "core/db/user_db.h"
#include "core/listener/hooks.h"
#include "core/listener/listener.h"
#include "core/listener/mark.h"
#include "core/listener/recogniser.h"
#include "core/listener/state.h"
#include "core/listener/status.h"
#include "core/log/log.h"
#include "core/settings/settings.h"

namespace hoardex::listener {
namespace {
bool has(std::string_view text, std::string_view lit) { return text.find(lit) != std::string_view::npos; }
// The session state uses "" for "nothing"; the page gets null instead.
nlohmann::json text_or_null(const std::string& s) { return s.empty() ? nlohmann::json(nullptr) : nlohmann::json(s); }
}  // namespace

void ui_signal(std::string_view func, const nlohmann::json& args) {
  bridge::push(func, args, "[BRIDGE] ui_signal failed for ");
}

void process_log_line(std::string_view text) { table().run(table().prepare(text)); }

// Returns a string literal, or nullptr when the line ends no session. The two disconnect cases
// need both the tag and the reason, so a channel disconnection for another reason is not matched.
const char* killswitch_message(std::string_view text) {
  if (has(text, "<Channel Process Disconnection>") && has(text, "Remote Disconnect - Player requested disconnect"))
    return "[SYSTEM] Player requested disconnect.";
  if (has(text, "System Fast Shutdown (ExitOnQuit enabled)")) return "[SYSTEM] System Fast Shutdown detected.";
  if (has(text, "<Channel Disconnected>") && has(text, "Remote Disconnect - player inactive"))
    return "[SYSTEM] Inactivity disconnect detected.";
  return nullptr;
}

// Only logs and reports; ending the session is left to the caller.
bool check_killswitches(std::string_view text) {
  const char* message = killswitch_message(text);
  if (message) log::line(message);
  return message != nullptr;
}

// Takes process_lock(), which is not re-entrant, so the caller must not hold it.
void reset_session_data() {
  bool was_open;
  {
    util::MutexLock lock(process_lock());
    // Has to be read before clear_session_fields(), which closes the gate.
    was_open = state().pu_gatekeeper.load();
    clear_session_fields();
  }
  // Runs after the lock is released. A failure here is logged and goes no further, so the page
  // still gets the signals below.
  try {
    hooks::reset_storage_cache();
  } catch (const std::exception& e) {
    log::line(std::string("[ERROR] reset_storage_cache failed: ") + e.what());
  }
  ui_signal("receiveCharacterName", nlohmann::json::array({"AWAITING SESSION..."}));
  ui_signal("receiveLocationUpdate", nlohmann::json::array({"OFFLINE"}));
  if (was_open) status::gate_closed_by_reset();
}

void _deactivate_pu_session() {
  // Closing the gate first means reset_session_data() normally finds it closed and sends no
  // monitoring signal of its own; the one below tells the page.
  state().pu_gatekeeper = false;
  state().startup_scan_active = false;
  // What is committed, not what was parsed: the lines of a group still open
  // (a session ended inside a replay's group) are not booked yet.
  save_committed_hwm(true);
  reset_session_data();
  ui_signal("receiveMonitoringState", nlohmann::json::array({false}));
  log::line("[SYSTEM] PU session ended. Passive monitoring continues — awaiting next session.");
}

// Can be called without process_lock(): the identity and location getters take their own leaf
// lock, and the two status flags are atomics.
nlohmann::json get_session_status() {
  return {{"geid", text_or_null(get_current_geid())},
          {"name", text_or_null(get_current_name())},
          {"monitoring", get_monitoring_status()},
          {"in_pu", get_pu_status()},
          {"locationid", text_or_null(get_current_location_id())},
          {"locationname", text_or_null(get_current_location_name())},
          {"listener", status::record()},
          {"instance", status::instance()}};
}

std::string get_patch() {
  try {
    auto c = db::open_user_db();
    auto row = c.query_one("SELECT patch FROM version LIMIT 1");
    // An empty result means either no version row or a failed read; only the failure leaves a log
    // line.
    return row ? row->text("patch") : std::string{};
  } catch (const std::exception& e) {
    log::line(std::string("[ERROR] get_patch failed: ") + e.what());
    return {};
  }
}

}  // namespace hoardex::listener
