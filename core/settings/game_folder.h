#pragma once
// The Options page's game folder: show, pick, check and save it, and the
// characters its selectors offer.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace hoardex::settings {

inline constexpr const char* kBadGameFolder = "Path must end with \\StarCitizen\\LIVE or \\StarCitizen\\HOTFIX";
inline constexpr const char* kFolderDialogTitle = "Select your StarCitizen folder (LIVE or HOTFIX)";
inline constexpr const char* kNetworkGameFolder =
    "The game folder must be on this computer, not a network path (\\\\host\\share)";

// A path that names another machine or a device namespace: it begins with two
// separators (\\host\share, //host/share, \\?\..., \\.\...). Opening one
// makes Windows connect to that host and offer the user's credentials.
bool is_network_path(std::string_view path);

// Ends with a separator, "StarCitizen", a separator and LIVE or HOTFIX (any
// case, either separator), after trimming. A control character left after
// trimming fails it: no real game folder holds one, and a line break would
// break the settings file. A network path fails it too.
bool is_game_folder(std::string_view path);

std::string eel_get_source();
nlohmann::json eel_check_log_exists();           // {"exists": bool}
nlohmann::json eel_save_source(const std::string& path);  // {"ok": true} or {"ok": false, "error": ...}
std::string eel_browse_for_folder();             // empty when cancelled or no dialog is available
bool eel_has_folder_picker();                    // false: Browse cannot show a dialog here
nlohmann::json get_options_citizens();           // [{"geid", "nickname"}], [] on failure

}  // namespace hoardex::settings
