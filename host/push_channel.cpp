/*
 * Copies each pushed script into the queue of every live stream, and each stream's reader drains
 * its own queue. One mutex guards the queues, flags and handlers; loaded and show handlers run
 * after it is released, so they may call back into the channel. A stream goes from open() through
 * next() or take() to close(); being marked closed ends reading, but only close() takes it off the
 * list.
 */
#include "host/push_channel.h"

#include <algorithm>

#include "core/log/log.h"
#include "core/platform/platform.h"

namespace hoardex::host {

PushChannel::PushChannel(std::string name) : name_(std::move(name)) {}

void PushChannel::evaluate_js(const std::string& script) {
  bool overflow = false;
  {
    std::lock_guard lock(mu_);
    for (auto& s : streams_) {
      if (s->closed) continue;
      // With 10000 texts waiting, the next push is not queued but ends the stream, and the waiting
      // texts are no longer handed out.
      if (s->queue.size() >= kMaxQueued) {
        s->closed = true;
        if (s->wakeup) s->wakeup->signal();
        overflow = true;
        continue;
      }
      s->queue.push_back(script);
      if (s->wakeup) s->wakeup->signal();
    }
  }
  cv_.notify_all();
  if (overflow) log::line("[HOST] ERROR: " + name_ + " page stopped reading its event stream; stream closed.");
}

void PushChannel::toggle_fullscreen() {
  bool now = !fullscreen_.load();
  fullscreen_ = now;
  log::line("[HOST] Full screen of the " + name_ + " window: " + (now ? "on" : "off"));
}

void PushChannel::close_window() { evaluate_js("closeWindow();"); }

void PushChannel::set_show_handler(std::function<void()> on_show) {
  std::function<void()> fn;
  {
    std::lock_guard lock(mu_);
    on_show_ = std::move(on_show);
    if (show_pending_ && on_show_) {
      show_pending_ = false;
      // Copied, not moved, because later shows need the handler too. Several early requests share
      // one flag, so they cause a single call.
      fn = on_show_;
    }
  }
  if (fn) fn();
}

void PushChannel::show_window() {
  std::function<void()> fn;
  {
    std::lock_guard lock(mu_);
    fn = on_show_;
    if (!fn) show_pending_ = true;
  }
  if (fn) fn();
}

void PushChannel::subscribe_loaded(std::function<void()> on_loaded) {
  std::lock_guard lock(mu_);
  loaded_.push_back(std::move(on_loaded));
}

bool PushChannel::is_shut() const {
  std::lock_guard lock(mu_);
  return shut_;
}

std::shared_ptr<PushChannel::Stream> PushChannel::open() {
  auto stream = std::make_shared<Stream>();
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard lock(mu_);
    // A cut-off stream that still awaits close() does not count, so a reconnecting page can take
    // its place.
    size_t live = std::count_if(streams_.begin(), streams_.end(), [](auto& s) { return !s->closed; });
    if (shut_ || live >= kMaxStreams) return nullptr;
    streams_.push_back(stream);
    ever_opened_ = true;
    callbacks = loaded_;
  }
  for (auto& cb : callbacks) {
    // Caught one by one, so a failing handler neither stops the others nor loses the stream.
    try {
      cb();
    } catch (const std::exception& e) {
      log::line("[HOST] ERROR: " + name_ + " loaded handler failed: " + e.what());
    } catch (...) {
      log::line("[HOST] ERROR: " + name_ + " loaded handler failed");
    }
  }
  return stream;
}

void PushChannel::close(const std::shared_ptr<Stream>& stream) {
  {
    std::lock_guard lock(mu_);
    stream->closed = true;
    if (stream->wakeup) stream->wakeup->signal();
    std::erase(streams_, stream);
    if (streams_.empty()) last_closed_ = std::chrono::steady_clock::now();
  }
  cv_.notify_all();
  // The main loop decides whether the window was closed.
  platform::nudge_main_loop();
}

std::optional<std::string> PushChannel::next(Stream& stream, std::chrono::milliseconds wait) {
  std::unique_lock lock(mu_);
  // All streams share this condition variable, so a wake may be meant for another one; the
  // predicate then sends the reader back to wait out the remaining time.
  cv_.wait_for(lock, wait, [&] { return !stream.queue.empty() || stream.closed || shut_; });
  if (stream.closed || shut_ || stream.queue.empty()) return std::nullopt;
  std::string text = std::move(stream.queue.front());
  stream.queue.pop_front();
  return text;
}

std::optional<std::string> PushChannel::take(Stream& stream) {
  std::lock_guard lock(mu_);
  if (stream.closed || shut_ || stream.queue.empty()) return std::nullopt;
  std::string text = std::move(stream.queue.front());
  stream.queue.pop_front();
  return text;
}

bool PushChannel::finished(const Stream& stream) const {
  std::lock_guard lock(mu_);
  // Tells an ended stream from a timeout or an empty queue after next() or take() returns nothing.
  return stream.closed || shut_;
}

void PushChannel::shut() {
  {
    std::lock_guard lock(mu_);
    // Set under the same lock open() checks it with, so no stream can be added after the loop
    // below.
    shut_ = true;
    for (auto& s : streams_) {
      s->closed = true;
      if (s->wakeup) s->wakeup->signal();
    }
  }
  cv_.notify_all();
}

size_t PushChannel::open_streams() const {
  std::lock_guard lock(mu_);
  return streams_.size();
}

bool PushChannel::ever_opened() const {
  std::lock_guard lock(mu_);
  return ever_opened_;
}

std::chrono::steady_clock::time_point PushChannel::last_closed() const {
  std::lock_guard lock(mu_);
  return last_closed_;
}

}  // namespace hoardex::host
