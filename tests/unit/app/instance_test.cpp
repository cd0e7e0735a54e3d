// One instance per user folder: the address files, the claim at start, and
// a second start's hand-over to the running instance over loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/instance.h"
#include "host/server.h"
#include "unit/support/sandbox.h"

using namespace hoardex;
namespace ht = hoardex::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {
const std::string kToken(64, 'a');
}

TEST(Instance, AddressTextIsCheckedBeforeItIsUsed) {
  struct Case {
    std::string text;
    bool ok;
  };
  const std::string t = "\"" + kToken + "\"";
  const std::vector<Case> cases = {
      {R"({"port":43855,"token":)" + t + R"(,"pid":7,"window":true})", true},
      {R"({"port":1,"token":)" + t + "}", true},
      {R"({"port":0,"token":)" + t + "}", false},
      {R"({"port":65536,"token":)" + t + "}", false},
      {R"({"port":"43855","token":)" + t + "}", false},
      {R"({"port":43855,"token":"short"})", false},
      {R"({"port":43855,"token":")" + std::string(64, 'A') + "\"}", false},  // not our hex
      {R"({"port":43855})", false},
      {"[43855]", false},
      {"", false},
      {"{\"port\":43855,\"token\":" + t, false},  // cut short
  };
  for (const auto& c : cases) EXPECT_EQ(app::parse_address(c.text).has_value(), c.ok) << c.text;
  auto a = app::parse_address(cases[0].text);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->port, 43855);
  EXPECT_EQ(a->token, kToken);
  EXPECT_EQ(a->pid, 7);
  EXPECT_TRUE(a->window);
  auto back = app::parse_address(app::address_json(*a));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->port, a->port);
  EXPECT_EQ(back->token, a->token);
}

TEST(Instance, AHandOverIsTakenOnceAndAStaleOneNever) {
  ht::TempDir dir;
  const fs::path file = dir.path() / app::kHandoverFile;
  app::write_address(file, {43855, kToken, 7, true});
  auto a = app::take_handover(dir.path());
  ASSERT_TRUE(a);
  EXPECT_EQ(a->port, 43855);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(app::take_handover(dir.path()));

  // Left by an instance that died before its successor came: a later start
  // gets a fresh address of its own, and the file goes.
  app::write_address(file, {43855, kToken, 7, true});
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(5));
  EXPECT_FALSE(app::take_handover(dir.path()));
  EXPECT_FALSE(fs::exists(file));
}

TEST(Instance, TheClaimWaitsOnlyForARestartUnderWay) {
  ht::TempDir dir;
  auto running = app::claim_instance(dir.path(), 5000ms);
  ASSERT_TRUE(running);

  // A second start: refused at once, no waiting.
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(app::claim_instance(dir.path(), 5000ms));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1000ms);

  // A successor: waits while its predecessor ends, then holds the folder.
  app::write_address(dir.path() / app::kHandoverFile, {43855, kToken, 7, false});
  std::thread ending([&] {
    std::this_thread::sleep_for(300ms);
    running.reset();
  });
  auto successor = app::claim_instance(dir.path(), 5000ms);
  ending.join();
  EXPECT_TRUE(successor);
  // ...but never past its wait, when the old one does not end.
  EXPECT_FALSE(app::claim_instance(dir.path(), 200ms));
}

TEST(Instance, ASecondStartAsksTheRunningOneForItsWindow) {
  ht::TempDir dir, web;
  struct Case {
    nlohmann::json raised;
    std::string tail;
  };
  for (const Case& c : {Case{true, ": its window was brought up. This start ends."},
                        Case{false, " without a window: open its main window address. This start ends."}}) {
    std::atomic<int> asked{0};
    host::Server running(web.path(), [&](std::string_view op, const nlohmann::json&) -> app::CallResult {
      if (op != "_raise_main_window") return {404, {{"error", "unknown"}}};
      ++asked;
      return {200, {{"result", c.raised}}};
    });
    const int port = running.start();
    app::write_address(dir.path() / app::kInstanceFile, {port, running.token(), 4242, false});
    EXPECT_EQ(app::hand_over_to_running(dir.path(), 2000ms),
              "[SYSTEM] Hoardex is already running for this user folder (PID 4242, port " + std::to_string(port) + ")" +
                  c.tail);
    EXPECT_EQ(asked, 1);

    // A wrong token is refused by the server: no hand-over is claimed.
    app::write_address(dir.path() / app::kInstanceFile, {port, kToken, 4242, false});
    EXPECT_EQ(app::hand_over_to_running(dir.path(), 300ms),
              "[SYSTEM] Hoardex is already running for this user folder but did not answer. This start ends.");
    EXPECT_EQ(asked, 1);
    running.stop();
  }
  fs::remove(dir.path() / app::kInstanceFile);
  EXPECT_EQ(app::hand_over_to_running(dir.path(), 300ms),
            "[SYSTEM] Hoardex is already running for this user folder but did not answer. This start ends.");
}
