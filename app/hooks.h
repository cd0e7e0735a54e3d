#pragma once
// The start-up hooks: how components join the program's start and end
// without main() knowing them. Each component adds its lines to
// component_hooks() in hooks.cpp, in a block naming the component.
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "core/bridge/bridge.h"

namespace hoardex::app {

struct Step {
  std::string name;
  std::function<void()> run;
};
// Runs on its own thread; must return soon after `stop` is requested.
struct Task {
  std::string name;
  std::function<void(std::stop_token stop)> run;
};

struct Hooks {
  // Load-time work, in order, after the per-user folder is prepared and the
  // user database path is set, before the windows exist.
  std::vector<Step> load;
  // Receive the overlay window's push channel (the overlay component).
  std::vector<std::function<void(std::shared_ptr<bridge::Window> overlay)>> overlay_window;
  // Started once the windows exist; each runs on its own thread (the listener).
  std::vector<Task> background;
  // The start-up checks: run once, each on its own thread, when the main
  // window is first shown (patch payload, update check).
  std::vector<Task> shown;
  // At program end, before the threads above are joined.
  std::vector<Step> shutdown;
};

Hooks component_hooks();

}  // namespace hoardex::app
