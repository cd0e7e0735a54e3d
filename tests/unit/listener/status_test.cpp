// What the page's header is told: the listener's status (monitoring, the log
// file, the time of the last line read) and every change of the session's
// state, character and place.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/listener/status.h"
#include "core/settings/settings.h"
#include "core/listener/background.h"
#include "unit/support/listener_fixture.h"
#include "unit/support/test_knobs.h"

using namespace hoardex;
using namespace hoardex::listener;
using namespace std::chrono_literals;
using hoardex::testing::ListenerTest;
using nlohmann::json;

namespace {

void append(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::app) << text;
}

template <class F>
bool eventually(F f, std::chrono::milliseconds limit = 3000ms) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return f();
}

const std::string kPrefix = "receiveListenerStatus(";

const std::string kLogin =
    "<2026-03-01T10:00:00.100Z> [Notice] <Expect Incoming Connection> session=abc nickname=\"Vexa_Nova\" "
    "playerGEID=100200300400 [Team_Network][Network][Gateway]";
const std::string kJoin =
    "<2026-03-01T10:01:00.000Z> [Notice] <Join PU> address[10.0.0.1] port[64370] shard[pub_test_1] "
    "locationId[1] [Team_GameServices][GIM][Matchmaking]";
const std::string kFetch =
    "<2026-03-01T10:02:00.000Z> [Notice] <CEntityComponentShipListProvider::FetchShipData> Getting player insured "
    "entitlements for player 100200300400 [Team_GameServices][ASOP]";
const std::string kLocationKey =
    "<2026-03-01T10:03:00.000Z> [Notice] <RequestLocationInventory> Player[Vexa_Nova] requested inventory for "
    "Location[stanton3_area18] [Team_ActorFeatures][Inventory]";
const std::string kLocationId =
    "<2026-03-01T10:03:00.200Z> [Notice] <RequestInventory> Request[3] Inventory[100200300400:Location:4242] "
    "[Team_ActorFeatures][Inventory]";

class ListenerStatus : public ListenerTest {
 protected:
  // Every status record pushed so far, in order.
  std::vector<json> records() const {
    std::vector<json> out;
    for (const auto& s : window_->scripts()) {
      if (s.rfind(kPrefix, 0) != 0) continue;
      std::string inner = s.substr(kPrefix.size(), s.size() - kPrefix.size() - 2);  // drop ");"
      out.push_back(json::parse(inner));
    }
    return out;
  }
  bool pushed(const std::function<bool(const json&)>& want) {
    return eventually([&] {
      auto r = records();
      return !r.empty() && want(r.back());
    });
  }
  hoardex::testing::TempDir game_;
};

}  // namespace

TEST_F(ListenerStatus, FollowsTheFolderAndTheLogFile) {
  // No folder: the loop stops at once, and says why.
  settings::write_settings("settings", {{"source", ""}});
  set_monitoring_state(true);
  ASSERT_TRUE(pushed([](const json& r) { return r["log"] == "not_set" && r["monitoring"] == false; }));
  EXPECT_EQ(get_session_status()["listener"], records().back());

  // A folder without Game.log: monitoring, waiting for the file.
  const auto log_path = game_.path() / "Game.log";
  settings::write_settings("settings", {{"source", game_.path().string()}});
  set_monitoring_state(true);
  ASSERT_TRUE(pushed([](const json& r) { return r["log"] == "missing" && r["monitoring"] == true; }));
  EXPECT_EQ(records().back()["log_path"], log_path.string());
  EXPECT_TRUE(records().back()["last_line"].is_null());

  // The game starts and writes it.
  append(log_path, kLogin + "\n");
  ASSERT_TRUE(pushed([](const json& r) { return r["log"] == "present"; }));
  ASSERT_TRUE(eventually([] { return get_current_name() == "Vexa_Nova"; }));

  // Stopped from the page.
  set_monitoring_state(false);
  ASSERT_TRUE(pushed([](const json& r) { return r["monitoring"] == false && r["log"] == "present"; }));
}

TEST_F(ListenerStatus, TimeOfTheLastLineReadAtMostOnceASecond) {
  const auto log_path = game_.path() / "Game.log";
  append(log_path, "");
  settings::write_settings("settings", {{"source", game_.path().string()}});
  set_monitoring_state(true);
  ASSERT_TRUE(pushed([](const json& r) { return r["log"] == "present"; }));
  // Idle with nothing read: nothing more is pushed.
  std::this_thread::sleep_for(300ms);
  const size_t quiet = records().size();

  double before = now();
  append(log_path, "<2026-03-01T10:00:00.000Z> any line at all\n");
  ASSERT_TRUE(pushed([](const json& r) { return r["last_line"].is_number(); }));
  const auto first = records().back()["last_line"].get<int64_t>();
  EXPECT_GE(first, static_cast<int64_t>(before * 1000) - 1);
  EXPECT_LE(first, static_cast<int64_t>(now() * 1000) + 1);
  EXPECT_EQ(records().size(), quiet + 1);

  // Lines within the second after that push wait for it to pass.
  append(log_path, "<2026-03-01T10:00:01.000Z> a second line\n");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(records().size(), quiet + 1);
  advance_clock_for_tests(1.5);
  // The time noted is when the second line was read, before the clock moved.
  ASSERT_TRUE(pushed([&](const json& r) { return r["last_line"].get<int64_t>() > first; }));
  EXPECT_LT(records().back()["last_line"].get<int64_t>(), first + 1000);
  EXPECT_EQ(records().size(), quiet + 2);
  EXPECT_EQ(get_session_status()["listener"]["last_line"], records().back()["last_line"]);
}

TEST_F(ListenerStatus, EveryChangeOfTheSessionStateIsPushed) {
  // A ship-list line opens the session: the page hears it, once.
  feed({kFetch});
  EXPECT_TRUE(get_pu_status());
  EXPECT_EQ(window_->count("receiveMonitoringState(true);"), 1u);
  // A join line while closed opens it and starts the session: still one push for it.
  _deactivate_pu_session();
  window_->clear();
  feed({kJoin});
  EXPECT_EQ(window_->count("receiveMonitoringState(true);"), 1u);

  // Monitoring started again while a session was open: the reset closes the
  // gate and says so; with the gate closed it says nothing of the mode.
  window_->clear();
  reset_session_data();
  EXPECT_EQ(window_->scripts(), (std::vector<std::string>{"receiveCharacterName(\"AWAITING SESSION...\");",
                                                          "receiveLocationUpdate(\"OFFLINE\");",
                                                          "receiveMonitoringState(false);"}));
  window_->clear();
  reset_session_data();
  EXPECT_EQ(window_->count("receiveMonitoringState(false);"), 0u);
}

TEST_F(ListenerStatus, AQuitWhilePassiveClearsCharacterAndLocation) {
  const std::string tail = " nickname=\"Vexa_Nova\" playerGEID=100200300400 [Team_Network]";
  const std::string quits[] = {
      "<2026-03-01T11:00:00.000Z> [Notice] <Channel Process Disconnection> cause=30016 reason=\"Remote Disconnect - "
      "Player requested disconnect\"" + tail,
      "<2026-03-01T11:00:00.000Z> [Notice] <Channel Disconnected> cause=2 reason=\"Remote Disconnect - player "
      "inactive\"" + tail,
      "<2026-03-01T11:00:00.000Z> CSystem::Quit invoked System Fast Shutdown (ExitOnQuit enabled)",
  };
  for (const auto& quit : quits) {
    feed({kLogin, kLocationKey, kLocationId});
    ASSERT_EQ(get_current_name(), "Vexa_Nova") << quit;
    ASSERT_EQ(get_current_location_id(), "4242") << quit;
    ASSERT_FALSE(get_pu_status());
    window_->clear();
    feed({quit});
    EXPECT_EQ(get_current_name(), "") << quit;
    EXPECT_EQ(get_current_geid(), "") << quit;
    EXPECT_EQ(get_current_location_name(), "") << quit;
    EXPECT_EQ(window_->scripts(), (std::vector<std::string>{"receiveCharacterName(\"AWAITING SESSION...\");",
                                                            "receiveLocationUpdate(\"OFFLINE\");"}))
        << quit;
    wait_background_idle(5);
  }
  // A disconnect that is no quit changes nothing.
  feed({kLogin});
  window_->clear();
  feed({"<2026-03-01T11:00:00.000Z> [Notice] <Channel Disconnected> cause=30010 reason=\"Nub destroyed\"" + tail});
  EXPECT_EQ(get_current_name(), "Vexa_Nova");
  EXPECT_TRUE(window_->scripts().empty());
}

TEST_F(ListenerStatus, SessionStatusNamesTheRunningInstance) {
  json a = get_session_status(), b = get_session_status();
  ASSERT_TRUE(a["instance"].is_string());
  EXPECT_EQ(a["instance"].get<std::string>().size(), 16u);
  EXPECT_EQ(a["instance"], b["instance"]);
  EXPECT_EQ(a["listener"], (json{{"monitoring", false}, {"log", "unknown"}, {"log_path", ""}, {"last_line", nullptr}}));
}
