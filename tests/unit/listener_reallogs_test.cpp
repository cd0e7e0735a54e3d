// Real game logs of older builds (../shared/reallogs beside the source tree,
// not part of it; CMake passes the folder):
// every one runs through the tail loop without a failure, and the one-session
// October 2025 log yields its character and its session start. The expected
// identity is read from the file by a plain text search, so no player data
// lives in this source.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/listener/stamp.h"
#include "core/platform/platform.h"
#include "core/settings/settings.h"
#include "core/util/files.h"
#include "support/listener_fixture.h"
#include "unit/support/test_knobs.h"

using namespace hoardex;
using namespace hoardex::listener;
using namespace std::chrono_literals;

namespace {

const std::filesystem::path kRealLogs = util::path_from_text(HOARDEX_REALLOGS_DIR);

std::vector<std::filesystem::path> real_logs() {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  if (!std::filesystem::is_directory(kRealLogs, ec)) return out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(kRealLogs, ec))
    if (e.is_regular_file() && e.path().extension() == ".log") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// The first handshake's nickname and geid, by plain text search.
std::pair<std::string, std::string> first_handshake(const std::string& text) {
  size_t at = text.find("nickname=\"");
  while (at != std::string::npos) {
    size_t name_end = text.find('"', at + 10);
    size_t geid_at = text.find("playerGEID=", name_end);
    if (name_end != std::string::npos && geid_at != std::string::npos && geid_at - name_end <= 2) {
      size_t d = geid_at + 11, e = d;
      while (e < text.size() && isdigit(static_cast<unsigned char>(text[e]))) ++e;
      if (e > d && name_end > at + 10) return {text.substr(at + 10, name_end - at - 10), text.substr(d, e - d)};
    }
    at = text.find("nickname=\"", at + 1);
  }
  return {};
}

// The release's seed database (built beside the tests), for real location keys.
std::optional<std::filesystem::path> seed_db() {
  std::error_code ec;
  auto dir = platform::executable_path().parent_path().parent_path() / "database";
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.path().filename().string().rfind("sc_data_", 0) == 0 && e.path().extension() == ".db") return e.path();
  return std::nullopt;
}

class ListenerRealLogs : public hoardex::testing::ListenerTest {
 protected:
  void SetUp() override {
    ListenerTest::SetUp();
    if (auto seed = seed_db()) {
      std::filesystem::copy_file(*seed, db_path(), std::filesystem::copy_options::overwrite_existing);
      has_catalogue_ = true;
    }
  }
  bool has_catalogue_ = false;
};

}  // namespace

TEST_F(ListenerRealLogs, EveryLogRunsThroughTheLoop) {
  auto logs = real_logs();
  if (logs.empty()) GTEST_SKIP() << "NO REAL LOGS at " << kRealLogs << ": the real-log run is skipped";
  for (const auto& path : logs) {
    SCOPED_TRACE(path.string());
    hoardex::testing::TempDir game;
    settings::write_settings("settings", {{"source", game.path().string()}});
    auto live = game.path() / "Game.log";
    hoardex::testing::write_text(live, "");
    log_.clear();
    set_monitoring_state(true);
    auto text = util::read_file(path).value();
    // Written in pieces, as the game does, so reads split lines anywhere.
    std::this_thread::sleep_for(120ms);
    for (size_t i = 0; i < text.size(); i += 64 * 1024) {
      std::ofstream(live, std::ios::binary | std::ios::app) << text.substr(i, 64 * 1024);
    }
    // The loop has read everything once a marker line after it is parsed.
    std::ofstream(live, std::ios::binary | std::ios::app) << "\r\n<end> nickname=\"End_Marker\" playerGEID=1\r\n";
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (get_current_name() != "End_Marker" && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    ASSERT_EQ(get_current_name(), "End_Marker");
    for (const auto& l : log_.lines()) {
      EXPECT_EQ(l.find("process_log_line failed"), std::string::npos) << l;
      EXPECT_EQ(l.find("Fatal Crash"), std::string::npos) << l;
      EXPECT_EQ(l.find("Sync Failed"), std::string::npos) << l;
    }
    if (path.string().find("voidledger") != std::string::npos) {
      auto [nick, geid] = first_handshake(text);
      ASSERT_FALSE(nick.empty());
      EXPECT_TRUE(log_.contains("[SYSTEM] Master Identity Lock: " + nick + " [" + geid + "]"));
      auto c = db();
      auto row = c.query_one("SELECT nickname FROM character WHERE geid = ?", {geid});
      ASSERT_TRUE(row);
      EXPECT_EQ(row->text("nickname"), nick);
      EXPECT_TRUE(log_.contains("[SYSTEM] PU Session Verified. Gatekeeper OPEN."));
      EXPECT_GT(state().pu_start_time.load(), 0.0);
      EXPECT_TRUE(log_.any_contains("[SYSTEM] Location Session Updated: "));
      // The log writes keys in mixed case; the catalogue keeps them in lower case.
      if (has_catalogue_) {
        size_t known = 0;
        for (const auto& l : log_.lines())
          known += l.rfind("[SYSTEM] Location Session Updated: ", 0) == 0 && l.find("UNKNOWN") == std::string::npos;
        EXPECT_GT(known, 0u);
      }
      EXPECT_TRUE(is_utc_stamp(settings::get_log_hwm()));
    }
    shutdown_listener();
    reset_state_for_tests();
  }
}
