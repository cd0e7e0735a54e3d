#pragma once
// Back end -> page. A push is one line of script, `name(arg, arg);`, run in
// the main page once it has loaded; before that, pushes are dropped and only
// call_when_ready() work is kept. The window itself is the host's business:
// it implements Window and hands it over with set_window().
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace hoardex::bridge {

class Window {
 public:
  virtual ~Window() = default;
  virtual void evaluate_js(const std::string& script) = 0;
  virtual void toggle_fullscreen() = 0;
  // Closes the window (the program is restarting); a host that cannot close
  // its window does nothing.
  virtual void close_window() {}
  // The window should be on screen: a host that opens its window on demand
  // (a browser window) opens it the first time; others do nothing.
  virtual void show_window() {}
  // The host calls `on_loaded` each time the page (re)loads.
  virtual void subscribe_loaded(std::function<void()> on_loaded) = 0;
};

void set_window(std::shared_ptr<Window> window);
void _on_loaded();
void call_when_ready(std::function<void()> fn);
void evaluate_js(const std::string& script);
std::shared_ptr<Window> get_window();
bool is_ready();

// "name(a, b);" with each argument JSON-encoded.
std::string push_text(std::string_view func, const nlohmann::json& args = nlohmann::json::array());

template <class... A>
std::string push_call(std::string_view func, A&&... args) {
  return push_text(func, nlohmann::json::array({nlohmann::json(std::forward<A>(args))...}));
}

// Builds the text and evaluates it; a failure to build is logged with
// `failure_prefix` + func + ": " + error and never reaches the caller.
void push(std::string_view func, const nlohmann::json& args, std::string_view failure_prefix);

}  // namespace hoardex::bridge
