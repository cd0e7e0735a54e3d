#pragma once
// A page that records every script the back end runs in it.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/bridge/bridge.h"

namespace hoardex::testing {

class FakeWindow : public bridge::Window {
 public:
  void evaluate_js(const std::string& s) override {
    std::lock_guard l(mu_);
    scripts_.push_back(s);
  }
  void toggle_fullscreen() override {}
  void subscribe_loaded(std::function<void()> fn) override { loaded = std::move(fn); }
  std::vector<std::string> scripts() {
    std::lock_guard l(mu_);
    return scripts_;
  }
  std::function<void()> loaded;

 private:
  std::mutex mu_;
  std::vector<std::string> scripts_;
};

// Installs a fake page, already loaded, for one test.
struct LoadedPage {
  std::shared_ptr<FakeWindow> w = std::make_shared<FakeWindow>();
  LoadedPage() {
    bridge::set_window(w);
    if (w->loaded) w->loaded();
  }
  ~LoadedPage() { bridge::set_window(nullptr); }
};

}  // namespace hoardex::testing
