#pragma once
// Port names and how a short port from the log becomes a full port path:
// the fixed tables of the startup scan and of attachment scavenging.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace hoardex::loadout {

// Text after the last ":" (the whole path when it has none).
std::string_view last_segment(std::string_view path);

// An equip on one of these opens the attachment context.
bool is_complex_port(std::string_view port);
// Child ports accepted under a trigger port while its context is open.
bool scavenge_accepts(std::string_view trigger_port, std::string_view child_port);
// Ports the startup scan never writes.
bool is_startup_ignored_port(std::string_view port);

// What the startup scan knows while it rebuilds a loadout.
struct StartupPlacement {
  std::map<std::string, std::string>& placed;  // short port -> full path
  std::string& last_weapon_path;
  std::string& last_utility_path;
};

// The seed of the placed-ports map when a scan opens.
std::map<std::string, std::string> startup_seed();

struct Resolution {
  std::optional<std::string> path;  // set when resolved
  std::string message;              // the skip message otherwise ("" for ignored ports)
};

// Resolves a short port to its full path (no state change).
Resolution resolve_startup_path(const std::string& port, const StartupPlacement& s);
// Records a resolved placement (placed map, last weapon/utility path).
void record_startup_placement(const std::string& port, const std::string& path, const StartupPlacement& s);

}  // namespace hoardex::loadout
