#pragma once
// Each character's home location: where rewards are booked and where the
// overlay's Set Home alert points. The home is character.home, a location key
// of the location table (matched without regard to case, stored as the table
// spells it) for a character that exists; anything else is refused.
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace hoardex::home_ui {

std::string get_character_home(const std::string& geid);
nlohmann::json get_all_characters_for_home();
inline constexpr size_t kMaxLocationKey = 128;
nlohmann::json eel_set_home(const std::string& geid, const std::string& location_key);
// The places a home may be: [{location_key, location_name}] of the location
// table (a place without a name shows its key), by name; empty on failure.
nlohmann::json get_home_locations();

// The overlay hides its Set Home alert for a character whose home was set;
// it registers here when it is built. Failures of the hook are ignored.
void set_home_alert_hider(std::function<void(const std::string& geid)> hide);

}  // namespace hoardex::home_ui
