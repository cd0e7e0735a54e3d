/*
 * Runs the program from start to exit. `run` executes the load steps, starts the `Shell` (server,
 * window channels, background tasks), opens the main window or waits for the page of an earlier
 * process, then sleeps in an event loop until a stop, a restart or a closed window ends it. The
 * main window counts as open while its page holds streams to the server, so the loop learns of a
 * close from the channel's stream count. `g_raise` lets code outside `run` reopen the window while
 * the loop is running. Shutdown goes through `Shell::stop`, which works once, whether called by
 * `run` or by the destructor.
 */
#include "app/startup.h"

#include "core/listener/background.h"
#include "core/log/log.h"
#include "core/platform/platform.h"
#include "core/settings/paths.h"
#include "host/launcher.h"
#include "ui/restart_ui.h"

namespace hoardex::app {
namespace {
constexpr const char* kMainTitle = "Hoardex";
// How long the main page may be without a stream before it counts as closed; a page reload drops
// its streams and comes back within this time.
constexpr auto kWindowCloseGrace = std::chrono::milliseconds(3000);
constexpr auto kOverlayCloseWait = std::chrono::milliseconds(500);
// A successor leaves the window to the open page, which reconnects by
// itself; when none has come back by then, it opens the window.
constexpr auto kPageReturn = std::chrono::seconds(10);

// Guards `g_raise` and is held during the call too, so clearing it waits for a raise in progress.
std::mutex g_raise_mu;
std::function<bool()> g_raise;

// Logs an exception and swallows it, so one failing step or task neither ends the program nor
// keeps the next from running.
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

// False when the main loop is not running, when there is no display or when the launch fails.
bool raise_main_window() {
  std::lock_guard lock(g_raise_mu);
  return g_raise ? g_raise() : false;
}

void show_patch_restart_dialog() {
  bridge::call_when_ready([] { bridge::evaluate_js(kRestartDialogCall); });
}

Shell::Shell(Hooks hooks, std::filesystem::path web_dir, host::Dispatch dispatch)
    : hooks_(std::move(hooks)), server_(std::move(web_dir), std::move(dispatch)) {}

Shell::~Shell() { stop(); }

void Shell::start(const std::optional<host::Server::Address>& keep) {
  // First, because the addresses logged below come from the running server. A failure here throws
  // out to `run`.
  server_.start(keep);
  if (auto screen = platform::primary_screen_size())
    overlay_origin_ = host::overlay_origin(std::pair{screen->width, screen->height});
  // Created hidden: off Windows the platform layer keeps its state.
  platform::track_window(host::kOverlayWindow.title, host::kOverlayWindow.width, host::kOverlayWindow.height);
  for (const auto& give : hooks_.overlay_window) guarded("overlay window", [&] { give(server_.overlay_channel()); });
  bridge::set_window(server_.main_channel());
  // The first page load is the window's "shown" event; later loads are not.
  server_.main_channel()->subscribe_loaded([this] {
    // `exchange` returns the old value, so only the first load gets through, even if two arrive
    // together.
    if (!shown_.exchange(true)) on_shown();
  });
  log::line("[HOST] Main window: " + server_.main_url());
  log::line("[HOST] Overlay window: " + server_.overlay_url());
  // Set before the tasks start, so the group is in place when the first of them runs.
  listener::set_task_group(&background_);
  for (const auto& task : hooks_.background) start_task(task);
}

void Shell::set_overlay_opener(std::function<void()> open) {
  server_.overlay_channel()->set_show_handler([this, open = std::move(open)] {
    // The flag is set before `open` runs, so repeated show requests launch one window.
    if (!overlay_opened_.exchange(true)) guarded("overlay window", open, "[HOST] ERROR: ");
  });
}

// The overlay page closes itself on this push; the streams it leaves show it did.
void Shell::close_overlay() {
  const auto& ch = server_.overlay_channel();
  if (ch->open_streams() > 0) {
    ch->close_window();
    // Polls every 20 ms and gives up after `kOverlayCloseWait`, so a page that does not react
    // cannot hold up the shutdown.
    const auto until = std::chrono::steady_clock::now() + kOverlayCloseWait;
    while (ch->open_streams() > 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  platform::forget_window(host::kOverlayWindow.title);
}

void Shell::start_task(const Task& task) {
  // The task is copied into the thread's function, which may outlive the caller's reference.
  if (!tasks_.spawn([task](std::stop_token st) { guarded(task.name, [&] { task.run(st); }); }))
    log::line("[SYSTEM] " + task.name + " not started: the program is stopping or out of threads");
}

void Shell::on_shown() {
  guarded("_remove_resize_border", [] { platform::remove_resize_border(kMainTitle); }, "[SYSTEM] ");
  guarded(
      "_set_window_icons",
      [] { platform::set_window_icons(kMainTitle, settings::paths().assets_dir / "web" / "graphic"); }, "[SYSTEM] ");
  for (const auto& task : hooks_.shown) start_task(task);
}

// A page that never connected is not gone, so a slow browser start does not end the program. With
// a grace of 3000 ms, a last stream closed 1000 ms ago gives false, and one closed 3000 ms ago
// gives true.
bool Shell::main_window_gone(std::chrono::milliseconds grace) const {
  const auto& ch = server_.main_channel();
  return ch->ever_opened() && ch->open_streams() == 0 && std::chrono::steady_clock::now() - ch->last_closed() >= grace;
}

void Shell::stop() {
  {
    // The lock covers only the flag: a second caller returns at once, possibly while the first is
    // still stopping.
    util::MutexLock lock(stop_mu_);
    if (stopping_) return;
    stopping_ = true;
  }
  // Closing the main window closes the overlay with it.
  guarded("overlay close", [this] { close_overlay(); });
  // Only asks the tasks to end; they are joined after the shutdown steps and the server stop, so
  // they may still be running during both.
  tasks_.request_stop();
  for (const auto& step : hooks_.shutdown) guarded(step.name, step.run);
  // After the tail loop has ended, so nothing starts one of these any more.
  background_.stop_and_join();
  listener::set_task_group(nullptr);
  server_.stop();
  tasks_.join();
  bridge::set_window(nullptr);
}

// Returns 1 when the server cannot start, 0 after an orderly stop.
int run(const std::optional<Address>& handover) {
  Hooks hooks = component_hooks();
  for (const auto& step : hooks.load) guarded(step.name, step.run);
  Shell shell(std::move(hooks), settings::paths().assets_dir / "web");
  std::optional<host::Server::Address> keep;
  // Asks for the predecessor's port and token, so that the page it left open can reconnect.
  if (handover) keep = host::Server::Address{handover->port, handover->token};
  try {
    shell.start(keep);
  } catch (const std::exception& e) {
    log::line(std::string("[HOST] ERROR: ") + e.what());
    return 1;
  }
  const std::filesystem::path user_dir = settings::paths().user_data_dir;
  // Built after the start, when the port actually in use is known.
  Address self{shell.server().port(), shell.server().token(), platform::process_id(), false};
  guarded("instance file", [&] { write_address(user_dir / kInstanceFile, self); });
  log::line("[SYSTEM] Launching Hoardex...");
  const std::string url = shell.server().main_url();
  shell.set_overlay_opener([overlay = shell.server().overlay_url(), at = shell.overlay_origin()] {
    if (!platform::has_display()) {
      log::line("[HOST] No display: the overlay window is not opened. Open the overlay window address in a browser.");
      return;
    }
    if (host::launch_window(overlay, host::kOverlayWindow, at)) log::line("[HOST] Overlay window opened.");
  });
  std::atomic<bool> window = false;
  const bool display = platform::has_display();
  // The page can only return to the address it knows: if the predecessor had port 5000 and this
  // server got 5001, a new window is opened instead.
  bool await_page = handover && handover->window && display && self.port == handover->port;
  const auto started = std::chrono::steady_clock::now();
  if (await_page) {
    // The awaited page counts as the window already; until it connects, `main_window_gone` stays
    // false.
    window = true;
  } else if (display) {
    window = host::launch_window(url);
  } else {
    log::line("[HOST] No display: serving only. Open the main window address in a browser.");
  }
  {
    std::lock_guard lock(g_raise_mu);
    // Captures locals of `run` by reference, so it must be cleared before `run` returns.
    g_raise = [&] {
      if (!platform::has_display() || !host::launch_window(url)) return false;
      window = true;
      log::line("[HOST] Another start asked for the window: opened it.");
      return true;
    };
  }
  // Woken by what it waits for (a stop, a restart asked, the page's last
  // stream closed, a child ended), never on a timer; a timeout only for the
  // two grace periods below.
  for (;;) {
    platform::reap_unwatched();
    if (restart_ui::restart_requested()) {
      Address next = self;
      next.window = window;
      // The loop ends only if the successor was started; otherwise this process goes on serving.
      if (restart_ui::start_successor(platform::executable_path(), settings::paths().base_dir,
                                      user_dir / kHandoverFile, address_json(next)))
        break;
    }
    const auto now = std::chrono::steady_clock::now();
    const auto& main = shell.server().main_channel();
    if (await_page && !main->ever_opened() && now - started >= kPageReturn) {
      await_page = false;
      log::line("[HOST] The page did not come back: opening the main window.");
      window = host::launch_window(url);
    }
    if (window && shell.main_window_gone(kWindowCloseGrace)) {
      log::line("[HOST] Main window closed.");
      break;
    }
    std::optional<std::chrono::steady_clock::duration> wait;
    // Keeps the shortest wait, with a deadline already past counting as zero: 8 s and then 1.2 s
    // gives 1.2 s.
    auto sooner = [&](std::chrono::steady_clock::duration d) {
      if (d < std::chrono::steady_clock::duration::zero()) d = {};
      if (!wait || d < *wait) wait = d;
    };
    if (await_page && !main->ever_opened()) sooner(started + kPageReturn - now);
    if (window && main->ever_opened() && main->open_streams() == 0) sooner(main->last_closed() + kWindowCloseGrace - now);
    // Stays empty when no grace period is running, and the wait then lasts until an event. A wait
    // of 1200.4 ms becomes 1201 ms.
    std::optional<std::chrono::milliseconds> timeout;
    // Rounded up, so the grace has passed when the wait ends.
    if (wait) timeout = std::chrono::ceil<std::chrono::milliseconds>(*wait);
    if (platform::wait_main_event(timeout) == platform::MainWake::Stop) break;
  }
  log::line("[SYSTEM] Shutting down...");
  {
    // Cleared before the shell stops, so a late request cannot open a window on a server that is
    // going away.
    std::lock_guard lock(g_raise_mu);
    g_raise = nullptr;
  }
  shell.stop();
  // Before the lock goes with the process: a successor writes its own.
  std::error_code ec;
  // The `error_code` form does not throw, so a file that cannot be removed does not disturb the
  // exit.
  std::filesystem::remove(user_dir / kInstanceFile, ec);
  platform::reap_unwatched();
  log::line("[SYSTEM] Stopped.");
  return 0;
}

}  // namespace hoardex::app
