#pragma once
// What only tests (and the benchmarks' and fuzzers' set-up) may call: each is
// defined beside the state it resets, but declared here alone, so no header
// of the program offers it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace hoardex::listener {

class Table;

// Runs the listener on another recogniser table (nullptr: back to the real one).
void set_table_for_tests(const Table* t);

// The tail loop's look on a timer while it watches the log's folder.
void set_fallback_poll_for_tests(std::chrono::milliseconds d);

// Shifts the listener's clock (`now()`) forward.
void advance_clock_for_tests(double seconds);

// Back to the start values of the whole program: every session field, the
// flags, the clock offset, the high-water mark and the status record.
void reset_state_for_tests();

// Searches logs longer than this for markers in parallel parts (0: the default).
void set_marker_part_bytes_for_tests(uint64_t bytes);

namespace catch_up {
// Back to the start values (call with no replay running).
void reset_for_tests();
// Walks sessions longer than this in parallel parts (0: the default).
void set_stretch_bytes_for_tests(uint64_t bytes);
// Runs inside the plan's fixing, under the line lock (empty: none).
void set_plan_hook_for_tests(std::function<void()> fn);
}  // namespace catch_up

}  // namespace hoardex::listener

namespace hoardex::ledger {

// Forgets every staged move.
void clear_pending_moves();

}  // namespace hoardex::ledger

namespace hoardex::overlay_ui {

// No window, not ready, no alerts, the real home lookup.
void reset_for_tests();
// The home check reads the home through this instead of the user database.
void set_home_lookup_for_tests(std::function<std::string(const std::string& geid)> lookup);

}  // namespace hoardex::overlay_ui
namespace hoardex::update {

struct Config;
// Runs the updater on another endpoint and timeouts (nothing: the build's).
void set_config_for_tests(std::optional<Config> c);
// Takes checks and downloads again after shutdown_updater().
void reopen_for_tests();
// True once no check or download runs, within `timeout`.
bool wait_idle_for_tests(std::chrono::milliseconds timeout);

}  // namespace hoardex::update
