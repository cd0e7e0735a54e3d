#pragma once
// The startup scan's pieces that the catch-up replay also uses.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/listener/pattern.h"
#include "core/loadout/ports.h"
#include "core/listener/state.h"

namespace hoardex::listener {

// Sets the listener hooks the ledger and the loadout writer fill: the
// delayed startup scan at "[Notice] <Join PU>" and the storage cache reset of
// the session reset. Called once at program load.
void install_ledger_hooks();

// Longer port paths are not ports the game has; they are refused, not stored.
inline constexpr size_t kMaxPortPath = 1024;
bool port_path_fits(const std::string& path);

// What the delayed startup scan does once its delay is over: skipped with no
// character or a locked one, else the loadout is cleared and the scan opened.
void _start_startup_scan();

// Opens the live startup scan (seeded placed ports, no last paths).
// The caller holds process_lock().
void _activate_startup_scan() REQUIRES(process_lock());

// One "<AttachmentReceived>" line of a startup scan: resolves its short port
// against `scan`, records the placement and commits the equip for `geid`.
// Patterns: startup_class_pattern() and startup_port_pattern(), compiled.
void _process_startup_attachment(std::string_view text, const Pattern& class_pattern, const Pattern& port_pattern,
                                 const loadout::StartupPlacement& scan, const std::string& geid);
const char* startup_class_pattern();
const char* startup_port_pattern();

}  // namespace hoardex::listener
