#include "app/startup.h"

#include "core/log/log.h"
#include "core/platform/platform.h"
#include "core/settings/paths.h"
#include "host/launcher.h"

namespace hoardex::app {
namespace {
constexpr const char* kMainTitle = "Hoardex";
constexpr auto kWindowCloseGrace = std::chrono::milliseconds(3000);

void guarded(const std::string& name, const std::function<void()>& fn, const char* prefix = "[SYSTEM] ERROR: ") {
  try {
    fn();
  } catch (const std::exception& e) {
    log::line(prefix + name + " failed: " + e.what());
  } catch (...) {
    log::line(prefix + name + " failed");
  }
}
}  // namespace

void show_patch_restart_dialog() {
  bridge::call_when_ready([] { bridge::evaluate_js(kRestartDialogCall); });
}

Shell::Shell(Hooks hooks, std::filesystem::path web_dir, host::Dispatch dispatch)
    : hooks_(std::move(hooks)), server_(std::move(web_dir), std::move(dispatch)) {}

Shell::~Shell() { stop(); }

void Shell::start() {
  server_.start();
  if (auto screen = platform::primary_screen_size())
    overlay_origin_ = host::overlay_origin(std::pair{screen->width, screen->height});
  for (const auto& give : hooks_.overlay_window) guarded("overlay window", [&] { give(server_.overlay_channel()); });
  bridge::set_window(server_.main_channel());
  // The first page load is the window's "shown" event; later loads are not.
  server_.main_channel()->subscribe_loaded([this] {
    if (!shown_.exchange(true)) on_shown();
  });
  log::line("[HOST] Main window: " + server_.main_url());
  log::line("[HOST] Overlay window: " + server_.overlay_url());
  for (const auto& task : hooks_.background) start_task(task);
}

void Shell::start_task(const Task& task) {
  std::lock_guard lock(threads_mu_);
  if (stopping_) return;
  threads_.emplace_back([task](std::stop_token st) { guarded(task.name, [&] { task.run(st); }); });
}

void Shell::on_shown() {
  guarded("_remove_resize_border", [] { platform::remove_resize_border(kMainTitle); }, "[SYSTEM] ");
  guarded(
      "_set_window_icons",
      [] { platform::set_window_icons(kMainTitle, settings::paths().assets_dir / "web" / "graphic"); }, "[SYSTEM] ");
  for (const auto& task : hooks_.shown) start_task(task);
}

bool Shell::main_window_gone(std::chrono::milliseconds grace) const {
  const auto& ch = server_.main_channel();
  return ch->ever_opened() && ch->open_streams() == 0 && std::chrono::steady_clock::now() - ch->last_closed() >= grace;
}

void Shell::stop() {
  std::vector<std::jthread> threads;
  {
    std::lock_guard lock(threads_mu_);
    if (stopping_) return;
    stopping_ = true;
    threads.swap(threads_);
  }
  for (auto& t : threads) t.request_stop();
  for (const auto& step : hooks_.shutdown) guarded(step.name, step.run);
  server_.stop();
  for (auto& t : threads)
    if (t.joinable()) t.join();
  bridge::set_window(nullptr);
}

int run() {
  Hooks hooks = component_hooks();
  for (const auto& step : hooks.load) guarded(step.name, step.run);
  Shell shell(std::move(hooks), settings::paths().assets_dir / "web");
  try {
    shell.start();
  } catch (const std::exception& e) {
    log::line(std::string("[HOST] ERROR: ") + e.what());
    return 1;
  }
  log::line("[SYSTEM] Launching Hoardex...");
  bool window = false;
  if (platform::has_display()) {
    window = host::launch_window(shell.server().main_url());
  } else {
    log::line("[HOST] No display: serving only. Open the main window address in a browser.");
  }
  while (!platform::wait_stop_request(std::chrono::milliseconds(100))) {
    platform::reap_unwatched();
    if (window && shell.main_window_gone(kWindowCloseGrace)) {
      log::line("[HOST] Main window closed.");
      break;
    }
  }
  log::line("[SYSTEM] Shutting down...");
  shell.stop();
  platform::reap_unwatched();
  log::line("[SYSTEM] Stopped.");
  return 0;
}

}  // namespace hoardex::app
