#pragma once
// Identity and location operations other listener parts call.
#include <string>

namespace hoardex::listener {

// character row: insert, or replace nickname and last_seen. Logs failures.
void upsert_character(const std::string& geid, const std::string& nickname, const std::string& last_seen);

// The loadout view's refresh for a character (a no-op until that view registers).
void notify_loadout_update(const std::string& geid);

// Display name of a location key; rewrites the stored inventory id when the
// log's differs. "UNKNOWN LOCATION" when the key is unknown. Keys compare
// without regard to letter case (the catalogue stores them in lower case).
std::string get_and_sync_location(const std::string& location_key, const std::string& inventory_id);

// Display name of a location inventory id; the current location name (or
// "UNKNOWN") when none is found.
std::string _resolve_location_name(const std::string& inventory_id);

// character.locked: "YES" or "" (logs "[LOCK] Character {geid} → {state}").
void _set_character_locked(const std::string& geid, const std::string& locked);
// The listener's copy of the lock test (fails open).
bool is_loadout_locked(const std::string& geid);

}  // namespace hoardex::listener
