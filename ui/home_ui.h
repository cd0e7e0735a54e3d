#pragma once
// Each character's home location: where rewards are booked and where the
// overlay's Set Home alert points. The home is character.home, a location key
// stored as given (it is not checked against the location table).
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace hoardex::home_ui {

std::string get_character_home(const std::string& geid);
nlohmann::json get_all_characters_for_home();
nlohmann::json eel_set_home(const std::string& geid, const std::string& location_key);

// The overlay hides its Set Home alert for a character whose home was set;
// it registers here when it is built. Failures of the hook are ignored.
void set_home_alert_hider(std::function<void(const std::string& geid)> hide);

}  // namespace hoardex::home_ui
