#pragma once
// A user database with the full schema in a temp folder, made the current
// one, and a page stand-in that records what the views push.
#include <mutex>
#include <string>
#include <vector>

#include "core/bridge/bridge.h"
#include "core/db/connection.h"
#include "core/db/schema.h"
#include "core/db/user_db.h"
#include "sandbox.h"

namespace hoardex::testing {

class ViewDb {
 public:
  ViewDb() {
    auto c = open();
    for (const auto& t : db::schema_tables()) c.exec(db::create_table_sql(t));
    db::set_user_db_path(path_);
  }
  ~ViewDb() { db::set_user_db_path({}); }
  db::Connection open() { return db::Connection::open(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  TempDir dir_;
  std::filesystem::path path_ = dir_.path() / "sc_data_test.db";
};

// Installs itself as the loaded main window for its lifetime.
class RecordingPage : public bridge::Window {
 public:
  static std::shared_ptr<RecordingPage> install() {
    auto page = std::make_shared<RecordingPage>();
    bridge::set_window(page);
    page->loaded_();
    return page;
  }
  ~RecordingPage() override = default;
  void evaluate_js(const std::string& script) override {
    std::lock_guard l(mu_);
    scripts_.push_back(script);
  }
  void toggle_fullscreen() override {}
  void subscribe_loaded(std::function<void()> fn) override { loaded_ = std::move(fn); }

  // Scripts that call `func`.
  std::vector<std::string> calls(const std::string& func) {
    std::lock_guard l(mu_);
    std::vector<std::string> out;
    for (const auto& s : scripts_)
      if (s.rfind(func + "(", 0) == 0) out.push_back(s);
    return out;
  }
  void clear() {
    std::lock_guard l(mu_);
    scripts_.clear();
  }

 private:
  std::mutex mu_;
  std::vector<std::string> scripts_;
  std::function<void()> loaded_;
};

// Restores "no window" when a test ends.
struct PageGuard {
  std::shared_ptr<RecordingPage> page = RecordingPage::install();
  ~PageGuard() { bridge::set_window(nullptr); }
  RecordingPage* operator->() { return page.get(); }
};

}  // namespace hoardex::testing
