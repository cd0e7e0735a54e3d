#pragma once
// How the ledger tables name places (see docs/architecture.md).
#include <string_view>

namespace hoardex::db {

// A component mounted on a ship lives at MOUNT_PREFIX + the ship's name.
inline constexpr std::string_view MOUNT_PREFIX = "[_M_O_U_N_T_]";
// The place of a storage container being carried.
inline constexpr std::string_view TRANSIT = "TRANSIT";
// The ledger's place before any location is known.
inline constexpr std::string_view UNKNOWN_LOCATION = "Unknown";
// Rows that belong to the imported hangar.
inline constexpr std::string_view HANGAR_YES = "YES";
// Unnamed ships are "" or "[UNNAMED-{n}]".
inline constexpr std::string_view UNNAMED_PREFIX = "[UNNAMED-";

}  // namespace hoardex::db
