#pragma once
// Mid-session catch-up: when the program starts while the player is already
// in a PU session, the already-in-PU check opens the gatekeeper and the full
// retroactive scan replays the session's lines that no run has booked yet.
//
// Exactly once: when the gate opens for a replay, the plan is fixed under the
// line lock: the tail loop's read position, and what earlier runs booked
// (the committed mark of the user database, or log_hwm.txt when that is
// later). The replay books only lines before that position that are not
// booked, in groups that commit the mark with them, on top of the pending
// work the committed mark holds; live lines read from then on are queued and
// parsed, in order, when the replay ends. Only one replay runs at a time.
//
// Entry point for any path that finds a session open (a live identity line,
// the already-in-PU check, start-up): with process_lock() held, the gate
// open and PU_START_TIME set, call _start_retroactive_full_scan_locked(path).
// For a character not yet known the replay takes the identity from the live
// lines queued meanwhile (waiting up to 5 s for one).
#include <cstdint>
#include <string>
#include <string_view>

namespace hoardex::listener {

// Hook bodies (hooks::set_check_already_in_pu / set_retroactive_full_scan).
void _check_already_in_pu();
// The line that asks for the scan holds process_lock(): the mark and the read
// position are fixed now, before the tail loop moves the mark past that line,
// and the replay runs on its own thread.
void _start_retroactive_full_scan_locked(const std::string& log_path);
// The same scan run to its end on the calling thread (which must not hold
// process_lock()).
void _retroactive_full_scan(const std::string& log_path);

namespace catch_up {

// The tail loop starts on a log that is already there: the check runs now,
// and opens the session it finds still open when the log names its
// character (that identity is taken as if just read). `end`: where the loop
// starts reading; what follows is read live.
void check_at_start(uint64_t end);

// For the tail loop. The caller holds process_lock().
// True when the line was queued for after a running replay. `end`: the file
// offset after its line end (the committed mark of the queued lines).
bool defer_live_line(std::string_view text, uint64_t end = 0);
// The file offset just after the last line the tail loop handed to the parser.
void note_live_line_end(uint64_t end);
// The tail loop opened (or reopened) the file at `position` / ended.
void set_live_position(uint64_t position);
void clear_live_position();
// Without the lock: a replay is queuing live lines (a cheap pre-test).
bool deferring();
// A replay's plan is fixed and its lines not yet all booked: live lines
// handled now do not move the marks.
bool replaying();

// For the location recogniser: a running replay holds the startup scan open
// until its last line, whatever location lines it meets.
bool replay_owns_startup_scan();

// Tests: true once no replay is running, within the timeout.
bool wait_replay_idle(double timeout_s);

}  // namespace catch_up
}  // namespace hoardex::listener
