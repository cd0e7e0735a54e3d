#include "ui/options_ui.h"

#include "core/bridge/bridge.h"
#include "core/log/log.h"
#include "core/platform/platform.h"
#include "core/settings/settings.h"
#include "core/util/files.h"

namespace hoardex::options_ui {

nlohmann::json load_options_page() { return {{"source", settings::get_source()}}; }

bool is_web_address(const std::string& url) {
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
