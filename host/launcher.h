#pragma once
// Opens the main page in a window: a Chromium-family browser in app mode
// (named in settings.ini as [settings] browser, or found on PATH), else the
// default browser. Always an argument list, never a shell.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hoardex::host {

// What each window is created with. A browser window takes the title from
// the page and the size from the command line. App mode has no minimum-size
// setting: the page keeps the main window at least min_width by min_height
// (web/src/window_min_size.ts). Frame, always-on-top and position are native
// settings only the Windows host can apply. The overlay is created hidden,
// so no browser opens it.
struct WindowSettings {
  const char* title;
  const char* page;
  int width, height;
  int min_width, min_height;  // 0: none
  bool frameless, always_on_top, hidden;
  const char* background;
};
inline constexpr WindowSettings kMainWindow{"Hoardex", "index.html", 1500, 1000, 900, 600, false, false, false, ""};
inline constexpr WindowSettings kOverlayWindow{"HoardexOverlay", "overlay.html", 500, 100, 0, 0, true, true, true,
                                               "#292929"};

struct Origin {
  int x = 0, y = 0;
  bool operator==(const Origin&) const = default;
};
// Where the overlay goes: centred on the primary screen. Nothing when the
// screen size is unknown (off Windows): the toolkit then places it.
std::optional<Origin> overlay_origin(std::optional<std::pair<int, int>> screen);

using Finder = std::function<std::optional<std::filesystem::path>(const std::string& name)>;

// The browsers tried, in order, when settings name none.
extern const std::vector<std::string> kAppBrowsers;

// The app-mode command that opens `url`; `configured` is the settings value
// (may be empty). An unusable configured browser falls back to the search;
// empty when no app-mode browser is found (then the default browser opens it).
// `window` gives the size, `at` the place when known.
std::vector<std::string> window_command(const std::string& url, const std::string& configured, const Finder& find,
                                        const WindowSettings& window = kMainWindow,
                                        std::optional<Origin> at = std::nullopt);

// Starts the window; false (and a log line) when nothing could be started.
bool launch_window(const std::string& url, const WindowSettings& window = kMainWindow,
                   std::optional<Origin> at = std::nullopt);

}  // namespace hoardex::host
