#pragma once
// The overlay window over the game: its readiness, opacity, click-through,
// visibility and the Set Home alerts (one per character known to have no
// home). The window is a page with its own push channel; its native steps go
// through the platform layer by the window's exact title, never a handle.
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/bridge/bridge.h"

namespace hoardex::overlay_ui {

inline constexpr const char* kTitle = "HoardexOverlay";
inline constexpr double kOpacity = 0.9;

// The layered alpha of an opacity: opacity × 255, truncated, within 0..255.
int alpha_of(double opacity);
// What applyState hands the page: opacity and colours.
nlohmann::json appearance();

// Stores the window (once, at start), clears the ready flag and listens for
// its page's "loaded" event.
void set_overlay_window(std::shared_ptr<bridge::Window> window);
std::shared_ptr<bridge::Window> get_overlay_window();
bool is_ready();

// The overlay's own push: evaluated in the overlay page only once it is
// ready, dropped before.
void push(std::string_view func, const nlohmann::json& args);

void show_set_home_alert(const std::string& geid, const std::string& name);
void hide_set_home_alert(const std::string& geid);
// The home check of a character just identified: reads the home and shows or
// hides the alert, the read and the change in one step under the alert lock,
// so a home saved meanwhile never leaves a stale alert.
void notify_character_loaded(const std::string& geid, const std::string& nickname);
void notify_home_set(const std::string& geid);

// The alert names in insertion order, and how many there are.
std::vector<std::string> alert_names();
size_t alert_count();

// The page's drag: moves the window by the truncated offsets. Refuses (false)
// offsets that are not finite numbers.
bool move_window_by(double dx, double dy);

// Shown at its alpha and on top while there is content (an alert, or the
// mining table enabled); else alpha 0, then hidden.
void sync_visibility();
// Locked: mouse input passes through to the game.
void _apply_click_through(bool locked);

}  // namespace hoardex::overlay_ui
