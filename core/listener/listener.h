#pragma once
// The game-log listener: the tail loop, its two monitoring modes, the session
// state (state.h) and the parser whose recognisers live in the table
// (recogniser.h). Every operation here catches its own failures.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/listener/state.h"

namespace hoardex::listener {

// Starts (true) or stops (false) monitoring. At most one tail loop runs, also
// when this is toggled quickly: a new loop starts only after the old one ended.
void set_monitoring_state(bool active);
// Program start: logs "[SYSTEM] Starting Log Listener (auto-start)..." and
// starts monitoring.
void run_log_listener();
// Program end: stops monitoring and joins the loop thread (every wait of the
// loop ends on the stop); past `timeout_s` it logs that it still waits.
void shutdown_listener(double timeout_s = 1.5);

// Body of the tail-loop thread (started by set_monitoring_state).
void run_listener();

// Parses one line (no line end). The caller holds process_lock(). Throws when
// a recogniser fails; the tail loop logs and skips the line.
void process_log_line(std::string_view text) REQUIRES(process_lock());

// True when the line ends a session; logs the killswitch message on a match.
bool check_killswitches(std::string_view text);
// The killswitch message of a line that ends a session, nullptr otherwise
// (nothing logged).
const char* killswitch_message(std::string_view text);

void _deactivate_pu_session();
void reset_session_data();

// Front-end reads.
// geid, name, monitoring, in_pu, locationid, locationname; listener (status::record()), instance
nlohmann::json get_session_status();
std::string get_patch();
std::string get_current_geid();
std::string get_current_name();
bool get_monitoring_status();
bool get_pu_status();
std::string get_current_location_id();
std::string get_current_location_name();

// The listener's push ("[BRIDGE] ui_signal failed for {func}: {e}" on failure).
void ui_signal(std::string_view func, const nlohmann::json& args);

}  // namespace hoardex::listener
