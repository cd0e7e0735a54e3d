/*
 * Builds the argument list for an app-mode browser window and starts it. launch_window reads the
 * configured browser name, and window_command turns it into arguments through the lookup it is
 * handed, starting nothing itself. An empty list is the signal between the two to use the default
 * browser instead.
 */
#include "host/launcher.h"

#include "core/log/log.h"
#include "core/platform/platform.h"
#include "core/settings/settings.h"
#include "core/util/files.h"

namespace hoardex::host {

// "msedge" is the name Edge has on Windows, where every system has it.
const std::vector<std::string> kAppBrowsers = {"chromium", "chromium-browser", "google-chrome", "microsoft-edge",
                                               "msedge"};

namespace {
std::vector<std::string> app_mode(const std::filesystem::path& browser, const std::string& url,
                                  const WindowSettings& w, std::optional<Origin> at) {
  std::vector<std::string> argv{util::path_text(browser), "--app=" + url,
                                "--window-size=" + std::to_string(w.width) + "," + std::to_string(w.height)};
  if (at) argv.push_back("--window-position=" + std::to_string(at->x) + "," + std::to_string(at->y));
  return argv;
}
}  // namespace

std::optional<Origin> overlay_origin(std::optional<std::pair<int, int>> screen) {
  if (!screen || screen->first <= 0 || screen->second <= 0) return std::nullopt;
  // On a 1920 by 1080 screen the 500 by 100 overlay lands at x 710, y 490. A screen narrower than
  // the overlay gives a negative x.
  return Origin{(screen->first - kOverlayWindow.width) / 2, (screen->second - kOverlayWindow.height) / 2};
}

std::vector<std::string> window_command(const std::string& url, const std::string& configured, const Finder& find,
                                        const WindowSettings& window, std::optional<Origin> at) {
  if (!configured.empty()) {
    // Whatever the lookup finds gets app-mode arguments, even when its name is not in
    // kAppBrowsers.
    if (auto p = find(configured)) return app_mode(*p, url, window, at);
    log::line("[HOST] Browser named in settings not found: " + configured);
  }
  for (const auto& name : kAppBrowsers)
    if (auto p = find(name)) return app_mode(*p, url, window, at);
  return {};
}

bool launch_window(const std::string& url, const WindowSettings& window, std::optional<Origin> at) {
  std::string configured(util::trim(settings::read_settings().get("settings", "browser")));
  auto argv = window_command(url, configured, platform::find_on_path, window, at);
  if (argv.empty()) {
    // The default browser is given only the address, so the window size and position do not apply
    // here.
    if (!platform::open_in_default_browser(url)) {
      log::line("[HOST] ERROR: could not start the default browser; open the main window address by hand.");
      return false;
    }
    log::line("[HOST] Window opened with the default browser");
    return true;
  }
  // A failed start is final: the default browser is not tried after it.
  if (!platform::spawn_unwatched(argv)) {
    log::line("[HOST] ERROR: could not start " + argv.front() + "; open the main window address by hand.");
    return false;
  }
  log::line("[HOST] Window opened with " + argv.front());
  return true;
}

}  // namespace hoardex::host
