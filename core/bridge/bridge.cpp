/*
 * Holds the current window, a ready flag and a queue of callbacks under one mutex, and turns a
 * function name plus JSON arguments into script for the page. set_window installs a window as not
 * ready; its loaded event runs _on_loaded, which sets the flag and drains the queue. Text built by
 * push goes to evaluate_js, which drops it while the flag is off. Callbacks and scripts run after
 * the mutex is released, so they may call back into these functions.
 */
#include "core/bridge/bridge.h"

#include <mutex>
#include <vector>

#include "core/log/log.h"

namespace hoardex::bridge {
namespace {
std::mutex g_mu;  // guards the three below together
std::shared_ptr<Window> g_window;
bool g_ready = false;
std::vector<std::function<void()>> g_waiting;
}  // namespace

void set_window(std::shared_ptr<Window> window) {
  {
    std::lock_guard lock(g_mu);
    g_window = window;
    g_ready = false;
    // Work queued before this call is discarded, so register callbacks after the window is set.
    g_waiting.clear();
  }
  // Done outside the lock: a window that reports loaded at once would enter _on_loaded, which
  // takes the same non-recursive mutex.
  if (window) window->subscribe_loaded([] { _on_loaded(); });
}

void _on_loaded() {
  std::vector<std::function<void()>> taken;
  {
    std::lock_guard lock(g_mu);
    g_ready = true;
    // Flag and queue change under one lock, so a callback is either in this batch or sees the flag
    // and runs immediately.
    taken.swap(g_waiting);
  }
  log::line("[BRIDGE] Window loaded — evaluate_js enabled.");
  for (auto& fn : taken) {
    try {
      fn();
    } catch (const std::exception& e) {
      log::line(std::string("[BRIDGE] call_when_ready callback error: ") + e.what());
    } catch (...) {
      log::line("[BRIDGE] call_when_ready callback error: unknown error");
    }
  }
}

void call_when_ready(std::function<void()> fn) {
  {
    std::lock_guard lock(g_mu);
    if (!g_ready) {
      g_waiting.push_back(std::move(fn));
      return;
    }
  }
  try {
    fn();
  } catch (const std::exception& e) {
    log::line(std::string("[BRIDGE] call_when_ready immediate error: ") + e.what());
  } catch (...) {
    log::line("[BRIDGE] call_when_ready immediate error: unknown error");
  }
}

void evaluate_js(const std::string& script) {
  std::shared_ptr<Window> w;
  {
    std::lock_guard lock(g_mu);
    if (!g_window || !g_ready) return;
    // This reference keeps the window alive if set_window replaces it during the call.
    w = g_window;
  }
  try {
    w->evaluate_js(script);
  } catch (const std::exception& e) {
    log::line(std::string("[BRIDGE] evaluate_js failed: ") + e.what());
  }
}

std::shared_ptr<Window> get_window() {
  std::lock_guard lock(g_mu);
  return g_window;
}

bool is_ready() {
  std::lock_guard lock(g_mu);
  return g_ready;
}

// Func "f" with [1, "a"] gives f(1, "a"); and an empty array gives f();
std::string push_text(std::string_view func, const nlohmann::json& args) {
  std::string out(func);
  out += '(';
  bool first = true;
  for (const auto& a : args) {
    if (!first) out += ", ";
    first = false;
    // Replace invalid UTF-8 rather than throw: the page gets U+FFFD.
    out += a.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  out += ");";
  return out;
}

void push(std::string_view func, const nlohmann::json& args, std::string_view failure_prefix) {
  try {
    evaluate_js(push_text(func, args));
  } catch (const std::exception& e) {
    log::line(std::string(failure_prefix) + std::string(func) + ": " + e.what());
  }
}

}  // namespace hoardex::bridge
