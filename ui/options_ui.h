#pragma once
// The small links of the Options page and the page's own helpers.
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace hoardex::options_ui {

// {"source": the configured game folder, empty text when none}.
nlohmann::json load_options_page();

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
