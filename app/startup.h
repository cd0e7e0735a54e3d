#pragma once
// The program after main()'s preparation: the server and its two windows,
// the components' hooks, and the wait for the end (a stop signal, or the
// launched main window closed for a few seconds).
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/hooks.h"
#include "app/instance.h"
#include "core/util/mutex.h"
#include "core/util/task_group.h"
#include "host/launcher.h"
#include "host/server.h"

namespace hoardex::app {

// The page's restart dialog after a patch payload was applied at start-up:
// queued until the main page has loaded, shown there once.
void show_patch_restart_dialog();
inline constexpr const char* kRestartDialogCall = "showPatchRestartDialog();";

class Shell {
 public:
  Shell(Hooks hooks, std::filesystem::path web_dir, host::Dispatch dispatch = call_operation);
  ~Shell();

  // Starts the server (on `keep`'s address when given), hands the windows
  // out, starts the background tasks. Throws std::runtime_error when the
  // server cannot start.
  void start(const std::optional<host::Server::Address>& keep = std::nullopt);
  // Ends everything in one order: asks the tasks to stop, runs the shutdown
  // steps (the listener joins its tail loop there), stops and joins the
  // listener's short background threads, ends the server (its threads are
  // joined), then joins the tasks. Safe to call twice.
  void stop();

  host::Server& server() { return server_; }
  // True once the main page's stream has opened and then stayed closed for
  // `grace` (the user closed the window).
  bool main_window_gone(std::chrono::milliseconds grace) const;
  // The overlay's place, read from the primary screen at start (nothing off
  // Windows: the toolkit places it). Kept for the overlay window's creation.
  std::optional<host::Origin> overlay_origin() const { return overlay_origin_; }
  // What opens the overlay's window the first time it has content (run()
  // sets it; without one nothing opens). Runs at most once.
  void set_overlay_opener(std::function<void()> open);

 private:
  void on_shown();
  void close_overlay();
  void start_task(const Task& task);

  Hooks hooks_;
  host::Server server_;
  std::atomic<bool> shown_{false};
  std::optional<host::Origin> overlay_origin_;
  std::atomic<bool> overlay_opened_{false};
  util::Mutex stop_mu_;
  bool stopping_ GUARDED_BY(stop_mu_) = false;
  util::TaskGroup tasks_;       // the hooks' background and shown tasks
  util::TaskGroup background_;  // the listener's short threads (listener::set_task_group)
};

// The whole run; returns the exit status. `handover`: this instance is a
// restart's successor and serves on its predecessor's address.
int run(const std::optional<Address>& handover = std::nullopt);

}  // namespace hoardex::app
