/*
 * Turns short port names into full colon-separated paths, using fixed tables and the placements a
 * scan has gathered so far. resolve_startup_path only reads that state and
 * record_startup_placement only writes it, so a caller records each resolved port before asking
 * for what hangs beneath it. A child whose parent has not been recorded is answered with a skip
 * message and no path. Weapon and utility attachments follow the last recorded holder instead of
 * the parent table.
 */
#include "core/loadout/ports.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <initializer_list>
#include <utility>
#include <vector>

namespace hoardex::loadout {
namespace {

using Names = std::vector<std::string_view>;

bool in(const Names& names, std::string_view s) { return std::find(names.begin(), names.end(), s) != names.end(); }

const Names COMPLEX_PORTS = {"wep_stocked_3", "wep_stocked_2", "wep_sidearm", "utility_attach_1",
                                 "utility_attach_2"};
const Names WEAPON_ATTACHMENTS = {"barrel_attach", "optics_attach", "underbarrel_attach"};  // also STARTUP_WEAPON_ATTACHMENT_PORTS
const Names UTILITY_ATTACHMENTS = {"module_attach"};  // also STARTUP_UTILITY_ATTACHMENT_PORTS

// Names match whole, so "magazine_attach" is ignored here while "magazine_attach_1" goes on to the
// numbered rule in resolve_startup_path.
const Names STARTUP_IGNORED_PORTS = {
    "radar", "helmet_visor", "Body_ItemPort", "Eyes_ItemPort", "Hair_ItemPort", "Head_ItemPort", "Lens_ItemPort",
    "Beard_ItemPort", "Teeth_ItemPort", "magazine_attach", "mobiglas_attach", "Eyebrow_ItemPort",
    "Eyedetail_ItemPort", "Eyelashes_ItemPort", "universal_necksock", "mobiglas_screen_attach",
    "Universal_Scalp_ItemPort", "universal_necksock_undersuit", "legacy_mobiglas_screen_attach"};

// Candidate parents stand in order of preference, and the first one already placed wins: with both
// backpack and Armor_Torso placed, wep_stocked_3 goes beneath the backpack. Reordering a list
// changes the stored paths.
const std::vector<std::pair<std::string_view, std::vector<std::string_view>>>& port_parents() {
  static const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> t = {
      {"Armor_Undersuit", {"Body_ItemPort"}},
      {"Armor_Helmet", {"Armor_Undersuit"}},
      {"Armor_Torso", {"Armor_Undersuit"}},
      {"Armor_Arms", {"Armor_Undersuit"}},
      {"Armor_Legs", {"Armor_Undersuit"}},
      {"backpack", {"Armor_Torso"}},
      {"wep_sidearm", {"Armor_Legs", "Armor_Undersuit", "Clothing_Legs", "Clothing_Torso_1"}},
      {"wep_stocked_3", {"backpack", "Armor_Torso", "Armor_Undersuit"}},
      {"wep_stocked_2", {"backpack", "Armor_Torso", "Armor_Undersuit"}},
      {"utility_attach_1", {"Armor_Legs", "Armor_Undersuit", "Clothing_Legs"}},
      {"utility_attach_2", {"Armor_Legs"}},
      {"gadget_attach_1", {"backpack", "Armor_Torso", "Armor_Undersuit"}},
      {"medPen_attach_1", {"Armor_Legs", "Armor_Undersuit"}},
      {"medPen_attach_2", {"Armor_Legs", "Armor_Undersuit"}},
      {"oxyPen_attach_1", {"Armor_Legs", "Armor_Undersuit"}},
      {"oxyPen_attach_2", {"Armor_Legs", "Armor_Undersuit"}},
      {"Hat_ItemPort", {"Head_ItemPort"}},
      {"Eye_Accessories_ItemPort", {"Head_ItemPort"}},
      {"Clothing_Hands", {"Body_ItemPort"}},
      {"Clothing_Torso_0", {"Body_ItemPort"}},
      {"Clothing_Torso_1", {"Body_ItemPort"}},
      {"Clothing_Legs", {"Body_ItemPort"}},
      {"Clothing_Feet", {"Body_ItemPort"}},
  };
  return t;
}

// "magazine_attach_" followed by digits only (at least one).
bool numbered(std::string_view port, std::string_view prefix) {
  // The bare prefix must be refused here, since all_of answers true for an empty range.
  if (port.size() <= prefix.size() || port.substr(0, prefix.size()) != prefix) return false;
  return std::all_of(port.begin() + static_cast<long>(prefix.size()), port.end(),
                     [](unsigned char ch) { return std::isdigit(ch) != 0; });
}

std::optional<std::string> placed_at(const StartupPlacement& s, std::string_view port) {
  auto it = s.placed.find(std::string(port));
  if (it == s.placed.end()) return std::nullopt;
  return it->second;
}

}  // namespace

// The result is a view into the argument, so the path's text must outlive it. "a:b:c" gives "c",
// and a path ending in ":" gives an empty view.
std::string_view last_segment(std::string_view path) {
  auto pos = path.rfind(':');
  return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

bool is_complex_port(std::string_view port) { return in(COMPLEX_PORTS, port); }

bool scavenge_accepts(std::string_view trigger, std::string_view child) {
  if (trigger == "wep_sidearm" || trigger == "wep_stocked_3" || trigger == "wep_stocked_2")
    return in(WEAPON_ATTACHMENTS, child);
  if (trigger == "utility_attach_1" || trigger == "utility_attach_2") return in(UTILITY_ATTACHMENTS, child);
  return false;
}

bool is_startup_ignored_port(std::string_view port) { return in(STARTUP_IGNORED_PORTS, port); }

// Both seeded ports are on the ignored list, so resolving never yields a path for them. Without
// the seed Armor_Undersuit would find no parent, and the armor that hangs on it would fail in
// turn.
std::map<std::string, std::string> startup_seed() {
  return {{"Body_ItemPort", "Body_ItemPort"}, {"Head_ItemPort", "Body_ItemPort:Head_ItemPort"}};
}

Resolution resolve_startup_path(const std::string& port, const StartupPlacement& s) {
  if (is_startup_ignored_port(port)) return {};
  // Weapon attachments bear the same names on every weapon, so only the order of the scan tells
  // which weapon they belong to.
  if (in(WEAPON_ATTACHMENTS, port)) {
    if (s.last_weapon_path.empty()) return {std::nullopt, "[STARTUP] No weapon context for '" + port + "' — skipping."};
    return {s.last_weapon_path + ":" + port, ""};
  }
  if (in(UTILITY_ATTACHMENTS, port)) {
    if (s.last_utility_path.empty())
      return {std::nullopt, "[STARTUP] No utility context for '" + port + "' — skipping."};
    return {s.last_utility_path + ":" + port, ""};
  }
  std::optional<std::string> parent;
  // With only the undersuit placed, "magazine_attach_2" still resolves beneath it, while
  // "grenade_attach_2" is skipped because it accepts nothing but the torso.
  if (numbered(port, "magazine_attach_")) {
    parent = placed_at(s, "Armor_Torso");
    if (!parent) parent = placed_at(s, "Armor_Undersuit");
  } else if (numbered(port, "grenade_attach_")) {
    parent = placed_at(s, "Armor_Torso");
  } else {
    for (const auto& [short_port, candidates] : port_parents()) {
      if (short_port != port) continue;
      // The assignment inside the condition is intended: it keeps the first placed candidate, and
      // leaves parent empty when none is placed.
      for (auto candidate : candidates)
        if ((parent = placed_at(s, candidate))) break;
      break;
    }
  }
  if (!parent) return {std::nullopt, "[STARTUP] Could not resolve path for port '" + port + "' — skipping."};
  // The parent's value is already a full path, so one step is enough: Armor_Torso under a placed
  // undersuit becomes "Body_ItemPort:Armor_Undersuit:Armor_Torso".
  return {*parent + ":" + port, ""};
}

// The struct is const but its members are references, so these writes reach the caller's own map
// and strings. Recording a port again replaces its path.
void record_startup_placement(const std::string& port, const std::string& path, const StartupPlacement& s) {
  s.placed[port] = path;
  if (port == "wep_sidearm" || port == "wep_stocked_2" || port == "wep_stocked_3") {
    s.last_weapon_path = path;
    // At most one of the two contexts is open after a holder is recorded. A module_attach that
    // follows a weapon is therefore skipped, not hung on an earlier utility port. Other ports
    // leave both contexts alone.
    s.last_utility_path.clear();
  } else if (port == "utility_attach_1" || port == "utility_attach_2") {
    s.last_utility_path = path;
    s.last_weapon_path.clear();
  }
}

}  // namespace hoardex::loadout
