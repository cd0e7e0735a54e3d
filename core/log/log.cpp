/*
 * Writes each message to standard output and copies it into every living Capture, all under one
 * process-wide lock, so lines from different threads never mix. FlushLater only counts scopes on
 * its own thread.
 */
#include "core/log/log.h"

#include <algorithm>
#include <cstdio>

namespace hoardex::log {
namespace {
// Never destroyed: background threads may still log while the process ends.
struct Sink {
  std::mutex mu;
  std::vector<Capture*> captures;  // guarded by mu
};
Sink& sink() {
  static Sink* s = new Sink;
  return *s;
}
thread_local int t_flush_later = 0;  // FlushLater scopes alive on this thread
}  // namespace

void line(std::string_view message) {
  auto& sk = sink();
  std::lock_guard lock(sk.mu);
  std::fwrite(message.data(), 1, message.size(), stdout);
  std::fputc('\n', stdout);
  // The stream is shared, so a flush by another thread also pushes out lines held back here.
  if (t_flush_later == 0) std::fflush(stdout);
  // Lock order is the sink's mutex, then the capture's own; the readers below take only the
  // latter.
  for (Capture* c : sk.captures) c->add(message);
}

FlushLater::FlushLater() { ++t_flush_later; }

FlushLater::~FlushLater() {
  // Only the outermost scope flushes; inner ones just lower the count.
  if (--t_flush_later > 0) return;
  std::lock_guard lock(sink().mu);
  std::fflush(stdout);
}

Capture::Capture() {
  std::lock_guard lock(sink().mu);
  sink().captures.push_back(this);
}

// The sink holds bare pointers, so the capture must leave the list under the lock before its
// memory goes.
Capture::~Capture() {
  auto& sk = sink();
  std::lock_guard lock(sk.mu);
  sk.captures.erase(std::remove(sk.captures.begin(), sk.captures.end(), this), sk.captures.end());
}

void Capture::add(std::string_view message) {
  std::lock_guard lock(mu_);
  lines_.emplace_back(message);
}

std::vector<std::string> Capture::lines() const {
  std::lock_guard lock(mu_);
  return lines_;
}

bool Capture::contains(std::string_view exact_line) const { return count(exact_line) > 0; }

size_t Capture::count(std::string_view exact_line) const {
  std::lock_guard lock(mu_);
  return static_cast<size_t>(std::count(lines_.begin(), lines_.end(), exact_line));
}

bool Capture::any_contains(std::string_view fragment) const {
  std::lock_guard lock(mu_);
  return std::any_of(lines_.begin(), lines_.end(),
                     [&](const std::string& l) { return l.find(fragment) != std::string::npos; });
}

void Capture::clear() {
  std::lock_guard lock(mu_);
  lines_.clear();
}

}  // namespace hoardex::log
