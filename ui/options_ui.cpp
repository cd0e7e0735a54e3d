/*
 * Serves the settings side of the page: the game folder, web links and fullscreen.
 * save_game_folder stores the folder and then starts or restarts monitoring through the control
 * that set_monitoring_control installs; both take the same lock, so the control's callbacks must
 * not call either of them.
 */
#include "ui/options_ui.h"

#include <mutex>

#include "core/bridge/bridge.h"
#include "core/log/log.h"
#include "core/platform/platform.h"
#include "core/settings/game_folder.h"
#include "core/settings/settings.h"
#include "core/util/files.h"

namespace hoardex::options_ui {

nlohmann::json load_options_page() { return {{"source", settings::get_source()}}; }

namespace {
std::mutex g_save_mu;  // one save at a time: the old folder read is the one replaced
MonitoringControl g_monitoring;
}  // namespace

void set_monitoring_control(MonitoringControl control) {
  std::lock_guard lock(g_save_mu);
  g_monitoring = std::move(control);
}

nlohmann::json save_game_folder(const std::string& path) {
  std::lock_guard lock(g_save_mu);
  const std::string before = settings::get_source();
  nlohmann::json r = settings::eel_save_source(path);
  // A refused save, or a control with a part unset, returns the settings' answer without a
  // "monitoring" entry added here.
  if (!r.value("ok", false) || !g_monitoring.running || !g_monitoring.set) return r;
  const bool running = g_monitoring.running();
  if (running && settings::get_source() == before) {
    r["monitoring"] = "running";
  } else if (running) {
    // The tail loop reads the folder when it starts: a new loop follows the new log.
    g_monitoring.set(false);
    g_monitoring.set(true);
    r["monitoring"] = "restarted";
  } else {
    g_monitoring.set(true);
    r["monitoring"] = "started";
  }
  return r;
}

bool is_web_address(const std::string& url) {
  // The cast keeps UTF-8 bytes from counting as negative and being refused as control characters.
  for (char c : url)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  size_t colon = url.find(':');
  if (colon == std::string::npos) return false;
  std::string_view scheme(url.data(), colon);
  return util::iequals(scheme, "http") || util::iequals(scheme, "https");
}

void open_url(const std::string& url, const std::function<bool(const std::string&)>& opener) {
  if (!is_web_address(url)) return;
  bool ok = opener ? opener(url) : platform::open_in_default_browser(url);
  if (!ok) log::line("[UI ERROR] open_url could not start a browser for: " + url);
}

void toggle_fullscreen() {
  if (auto w = bridge::get_window()) w->toggle_fullscreen();
}

}  // namespace hoardex::options_ui
