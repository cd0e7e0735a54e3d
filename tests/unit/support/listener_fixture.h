#pragma once
// A listener test bed: a sandboxed install with a fresh user database, a page
// that records every push, a log capture, and the listener back at its start
// values (no hooks set).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/bridge/bridge.h"
#include "core/db/schema.h"
#include "core/db/user_db.h"
#include "core/listener/background.h"
#include "core/listener/families.h"
#include "core/listener/hooks.h"
#include "core/listener/listener.h"
#include "core/listener/recogniser.h"
#include "core/listener/state.h"
#include "core/log/log.h"
#include "sandbox.h"
#include "test_knobs.h"

namespace hoardex::testing {

class RecordingWindow : public bridge::Window {
 public:
  void evaluate_js(const std::string& s) override {
    std::lock_guard l(mu_);
    scripts_.push_back(s);
  }
  void toggle_fullscreen() override {}
  void subscribe_loaded(std::function<void()> fn) override { loaded_ = std::move(fn); }
  void load() { loaded_(); }
  std::vector<std::string> scripts() const {
    std::lock_guard l(mu_);
    return scripts_;
  }
  void clear() {
    std::lock_guard l(mu_);
    scripts_.clear();
  }
  size_t count(const std::string& script) const {
    std::lock_guard l(mu_);
    size_t n = 0;
    for (const auto& s : scripts_) n += s == script;
    return n;
  }

 private:
  std::function<void()> loaded_;
  mutable std::mutex mu_;
  std::vector<std::string> scripts_;
};

// The tail loop's idle passes, counted by one more idle step on the real
// table (installed while this lives). A pass runs only after a read found
// nothing more, so two passes after lines were appended mean the loop has
// read and handled them; one pass after the loop started means it has
// opened the log and read what was there.
class LoopPasses {
 public:
  LoopPasses() { install({}); }
  // Rebuilds the table with the real families, then `extra`'s, and the counter.
  void install(const std::function<void(listener::Registry&)>& extra) {
    listener::Registry r;
    listener::register_all(r);
    if (extra) extra(r);
    r.add_idle({listener::IdleStage::Status, "test: loop passes", [this](double) {
                  {
                    std::lock_guard l(mu_);
                    ++passes_;
                  }
                  passed_.notify_all();
                }});
    listener::set_table_for_tests(nullptr);
    table_.emplace(r);
    listener::set_table_for_tests(&*table_);
  }
  ~LoopPasses() { listener::set_table_for_tests(nullptr); }
  LoopPasses(const LoopPasses&) = delete;
  LoopPasses& operator=(const LoopPasses&) = delete;

  // Waits for `n` more passes than have run so far.
  bool wait(int n = 2, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    std::unique_lock l(mu_);
    const long long want = passes_ + n;
    return passed_.wait_for(l, limit, [&] { return passes_ >= want; });
  }

 private:
  std::optional<listener::Table> table_;
  std::mutex mu_;
  std::condition_variable passed_;
  long long passes_ = 0;
};

class ListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listener::shutdown_listener();
    listener::hooks::clear_all();
    listener::reset_state_for_tests();
    // Loop passes come as often as before the loop watched the log's folder.
    listener::set_fallback_poll_for_tests(std::chrono::milliseconds(100));
    db_path_ = sandbox_.paths().user_data_dir / "sc_data_test.db";
    std::filesystem::create_directories(db_path_.parent_path());
    {
      auto c = db::Connection::open(db_path_);
      db::_ensure_schema(c);
    }
    db::set_user_db_path(db_path_);
    window_ = std::make_shared<RecordingWindow>();
    bridge::set_window(window_);
    window_->load();
    window_->clear();
  }
  void TearDown() override {
    listener::shutdown_listener();
    listener::wait_background_idle(5);  // threads the parser started end here
    listener::hooks::clear_all();
    listener::reset_state_for_tests();
    bridge::set_window(nullptr);
  }

  // Feeds lines the way the tail loop does (one line at a time, under the lock).
  void feed(std::initializer_list<std::string> lines) {
    for (const auto& l : lines) {
      util::MutexLock lock(listener::process_lock());
      listener::process_log_line(l);
    }
  }
  db::Connection db() { return db::open_user_db(); }
  const std::filesystem::path& db_path() const { return db_path_; }
  struct CatalogueRow {
    const char* class_name;
    const char* display_name;
    const char* category;
    const char* guid = "";
  };
  void add_catalogue(std::initializer_list<CatalogueRow> rows) {
    auto c = db();
    for (const auto& r : rows)
      c.run("INSERT INTO master_items (ClassName, DisplayName, UI_Category, GUID) VALUES (?, ?, ?, ?)",
            {r.class_name, r.display_name, r.category, r.guid});
  }

  Sandbox sandbox_;
  std::filesystem::path db_path_;
  std::shared_ptr<RecordingWindow> window_;
  log::Capture log_;
};

}  // namespace hoardex::testing
