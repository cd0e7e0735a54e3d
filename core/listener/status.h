#pragma once
// What the page's header shows besides the session itself: whether the tail
// loop runs, whether the game log is there, and when the loop last read a
// line. The loop reports with one call per event; every change is pushed as
// "receiveListenerStatus" with record(), and get_session_status carries the
// same fields, so a page that opens its stream late asks once and then
// follows the pushes.
#include <string>

#include <nlohmann/json.hpp>

namespace hoardex::listener::status {

// The tail loop (any thread; each pushes when the record changed).
void log_not_set();                          // no game folder configured
void log_missing(const std::string& path);   // folder set, Game.log not there (yet)
void log_present(const std::string& path);   // opened
void monitoring_changed();                   // the monitoring flag may have changed
// A line was handed on. Only a flag (it runs for every line); idle() takes
// the time from it.
void line_read();
// The listener's idle step: notes the time of the lines read since the last
// call and pushes it, at most once a second (a later idle call sends what a
// throttled one held back).
void idle(double now);
// True while a line time waits for its push (the loop then wakes soon).
bool push_held();

// Session changes made outside the parser, for the page's header: a session
// opened (the monitoring state true), a character or a place taken.
void session_opened();
void character_set(const std::string& nickname);
void location_set(const std::string& name);
// A session reset that closed an open gate: the page is told the state is
// passive again (a session end pushes that itself).
void gate_closed_by_reset();

// {monitoring, log ("present", "missing", "not_set" or "unknown"), log_path,
// last_line (milliseconds since 1970 UTC, or null)}.
nlohmann::json record();
// Differs between two runs of the program: the page reloads when the back end
// it reconnects to is a new one (its data may be another).
const std::string& instance();

}  // namespace hoardex::listener::status
