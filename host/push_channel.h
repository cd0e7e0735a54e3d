#pragma once
// One page's push channel. The page listens on an event stream; a push is
// queued to every stream of that page that is open, and dropped when none is.
// Opening a stream is the page's "loaded" event.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/bridge/bridge.h"
#include "core/platform/socket.h"

namespace hoardex::host {

class PushChannel : public bridge::Window {
 public:
  // A stream that stops reading is cut off after this many queued texts
  // rather than growing without bound.
  static constexpr size_t kMaxQueued = 10000;
  static constexpr size_t kMaxStreams = 8;

  explicit PushChannel(std::string name);

  // bridge::Window
  void evaluate_js(const std::string& script) override;
  // A browser enters full screen only from a gesture in the page itself, so
  // the page toggles it; here the wanted state is kept and logged.
  void toggle_fullscreen() override;
  void subscribe_loaded(std::function<void()> on_loaded) override;
  // The page closes itself ("closeWindow();"): only it can close a browser window.
  void close_window() override;
  // Runs the show handler (the shell's: opens the browser window on demand).
  void show_window() override;
  void set_show_handler(std::function<void()> on_show);

  struct Stream {
    std::deque<std::string> queue;
    bool closed = false;
    // Signalled by every push and by the end, so the stream's worker can
    // wait on its socket and this alone, without a timer.
    std::optional<platform::net::Wakeup> wakeup = platform::net::Wakeup::make();
  };

  // Registers a stream, then runs the loaded callbacks (so work they release
  // reaches it). Nothing when the channel is shut or full.
  std::shared_ptr<Stream> open();
  void close(const std::shared_ptr<Stream>& stream);
  // The stream's next text, waiting at most `wait`; nothing on timeout, when
  // the stream was closed or the channel shut.
  std::optional<std::string> next(Stream& stream, std::chrono::milliseconds wait);
  // The stream's next text if one is queued; never waits.
  std::optional<std::string> take(Stream& stream);
  bool finished(const Stream& stream) const;

  // Ends every stream and refuses new ones (program end).
  void shut();
  // True once shut: the server is stopping.
  bool is_shut() const;

  const std::string& name() const { return name_; }
  size_t open_streams() const;
  bool ever_opened() const;
  // When the last stream closed (meaningful while open_streams() is 0).
  std::chrono::steady_clock::time_point last_closed() const;
  bool fullscreen() const { return fullscreen_; }

 private:
  std::string name_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::shared_ptr<Stream>> streams_;
  std::vector<std::function<void()>> loaded_;
  std::function<void()> on_show_;
  // A show asked for before anyone could open the window (the page of a
  // restarted program can load before the opener is set): done once one is.
  bool show_pending_ = false;
  bool shut_ = false;
  bool ever_opened_ = false;
  std::chrono::steady_clock::time_point last_closed_{};
  std::atomic<bool> fullscreen_{false};
};

}  // namespace hoardex::host
