#pragma once
// The small links of the Options page and the page's own helpers.
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace hoardex::options_ui {

// {"source": the configured game folder, empty text when none}.
nlohmann::json load_options_page();

// The monitoring switch a saved game folder works: the listener's, set at
// load; without one (unit tests of the page's rows) a save touches nothing.
struct MonitoringControl {
  std::function<bool()> running;
  std::function<void(bool)> set;
};
void set_monitoring_control(MonitoringControl control);

// Saves the game folder (settings::eel_save_source) and points monitoring at
// it at once: another folder than before restarts a running listener there,
// a stopped one is started. A saved record gains "monitoring": "restarted",
// "started" or "running" (the same folder, already followed).
nlohmann::json save_game_folder(const std::string& path);

// Only http and https addresses (the scheme in any case) may leave the
// program; anything else (file:, javascript:, a bare path) is ignored, as
// is an address holding a control character.
bool is_web_address(const std::string& url);

// Opens a web address in the default browser; others are ignored.
// `opener` is the platform's by default (tests pass their own).
void open_url(const std::string& url,
              const std::function<bool(const std::string&)>& opener = {});

// Toggles the main window's full screen when a window is set.
void toggle_fullscreen();

}  // namespace hoardex::options_ui
