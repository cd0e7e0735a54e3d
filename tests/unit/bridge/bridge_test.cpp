/*
 * Checks how the backend talks to the page: calls are encoded as script text, work is held back
 * until the window has loaded, and bursts of refresh requests collapse into one. A fake window
 * records the scripts and lets a test trigger the load event by hand. The debounce tests depend on
 * real time, with sleeps placed on either side of the expected expiry. The window and the pings
 * are global state, so tests that set them clear them again at the end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/bridge/bridge.h"
#include "core/bridge/debounce.h"
#include "core/bridge/refresh.h"
#include "core/log/log.h"

using namespace hoardex;
using namespace std::chrono_literals;

namespace {
// Stores the load callback without running it, so a test decides when the page counts as loaded.
// The mutex guards scripts, since a script may arrive from another thread than the test's.
class FakeWindow : public bridge::Window {
 public:
  void evaluate_js(const std::string& s) override {
    std::lock_guard l(mu);
    scripts.push_back(s);
  }
  void toggle_fullscreen() override {}
  void subscribe_loaded(std::function<void()> fn) override { loaded = std::move(fn); }
  // Returns a copy made under the lock, so the caller can compare it while more scripts arrive.
  std::vector<std::string> taken() {
    std::lock_guard l(mu);
    return scripts;
  }
  std::function<void()> loaded;
  std::mutex mu;
  std::vector<std::string> scripts;
};
}  // namespace

TEST(Bridge, PushTextEncodesArgumentsAsJson) {
  EXPECT_EQ(bridge::push_call("receiveCharacterName", "AWAITING SESSION..."),
            "receiveCharacterName(\"AWAITING SESSION...\");");
  EXPECT_EQ(bridge::push_call("receiveMonitoringState", true), "receiveMonitoringState(true);");
  EXPECT_EQ(bridge::push_text("triggerShipRefresh"), "triggerShipRefresh();");
  EXPECT_EQ(bridge::push_call("f", nlohmann::json::array({1, 2}), nullptr), "f([1,2], null);");
  std::string tricky = "a\"b\\c\nd</script>";
  std::string text = bridge::push_call("f", tricky);
  // Cuts the leading "f(" and the trailing ");", two characters each, which leaves just the
  // encoded argument.
  auto inner = text.substr(2, text.size() - 4);
  EXPECT_EQ(nlohmann::json::parse(inner).get<std::string>(), tricky);
  // A raw line break would end the string literal in the script, so it must be escaped.
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST(Bridge, ReadyQueueRunsOnceInOrderAndSurvivesFailures) {
  auto w = std::make_shared<FakeWindow>();
  bridge::set_window(w);
  std::vector<int> order;
  // Unlike call_when_ready, a script sent before the load is discarded, not queued; it is missing
  // from the taken list below.
  bridge::evaluate_js("dropped();");
  bridge::call_when_ready([&] { order.push_back(1); });
  // Sits between two good callbacks to show that a throw is logged and the queue goes on.
  bridge::call_when_ready([] { throw std::runtime_error("boom"); });
  bridge::call_when_ready([&] { order.push_back(3); });
  EXPECT_TRUE(order.empty());
  log::Capture cap;
  ASSERT_TRUE(w->loaded);
  w->loaded();
  EXPECT_EQ(order, (std::vector<int>{1, 3}));
  auto lines = cap.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[BRIDGE] Window loaded — evaluate_js enabled.");
  EXPECT_EQ(lines[1], "[BRIDGE] call_when_ready callback error: boom");
  w->loaded();  // a reload runs nothing again
  EXPECT_EQ(order.size(), 2u);
  std::thread::id ran_on;
  bridge::call_when_ready([&] { ran_on = std::this_thread::get_id(); });
  // A default thread id equals no running thread, so this proves both that the callback ran at
  // once and that it ran on the caller's thread.
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  bridge::evaluate_js("kept();");
  EXPECT_EQ(w->taken(), std::vector<std::string>{"kept();"});
  bridge::set_window(nullptr);
}

// Calls come at 0, 50, 100, 150 and 200 ms, each restarting the 200 ms wait, so the run is due at
// about 400 ms. The gap between calls must stay well below the wait.
TEST(Debounce, BurstRunsOnceAfterTheLastCall) {
  bridge::Debouncer d(200ms);
  std::atomic<int> runs{0};
  std::atomic<int> last{0};
  auto start = std::chrono::steady_clock::now();
  for (int i = 1; i <= 5; ++i) {
    d.call([&, i] {
      ++runs;
      last = i;
    });
    std::this_thread::sleep_for(50ms);
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(runs.load(), 0);  // 150 ms after the last call: still waiting
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(last.load(), 5);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 450ms);
}

TEST(Debounce, InventoryRefreshPingsViewsInOrderOnceAndLoadoutTakesLastGeid) {
  std::mutex mu;
  std::vector<std::string> seen;
  auto rec = [&](std::string s) {
    std::lock_guard l(mu);
    seen.push_back(std::move(s));
  };
  bridge::register_ping(bridge::View::Inventory, [&] { rec("inventory"); });
  // Throws to show that one failing view does not keep the views after it from being pinged.
  bridge::register_ping(bridge::View::Component, [&] { throw std::runtime_error("bad"); });
  bridge::register_ping(bridge::View::Commodity, [&] { rec("commodity"); });
  bridge::register_ping(bridge::View::Ship, [&] { rec("ship"); });
  bridge::register_ping(bridge::View::Storage, [&] { rec("storage"); });
  bridge::register_loadout_ping([&](const std::string& g) { rec("loadout:" + g); });
  log::Capture cap;
  for (int i = 0; i < 10; ++i) {
    bridge::debounce_inventory_refresh();
    std::this_thread::sleep_for(100ms);
  }
  bridge::debounce_ui_refresh("111");
  bridge::debounce_ui_refresh("222");
  std::this_thread::sleep_for(500ms);  // 0.6 s after the last inventory call
  {
    // The lock must end with this block: held through the next sleep, it would block the pings in
    // rec.
    std::lock_guard l(mu);
    EXPECT_TRUE(seen.empty());
  }
  std::this_thread::sleep_for(700ms);
  std::lock_guard l(mu);
  // The inventory timer fires 0.1 s before the loadout timer.
  std::vector<std::string> expected = {"inventory", "commodity", "ship", "storage", "loadout:222", "inventory"};
  // "component" is missing because its ping threw. The second "inventory" comes from the loadout
  // refresh, which is why the inventory buffer line below is still counted once.
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(cap.count("[INVENTORY] Buffer expired. Pinging Inventory UI."), 1u);
  EXPECT_EQ(cap.count("[LOADOUT] Buffer expired. Pinging UIs for GEID: 222"), 1u);
  EXPECT_EQ(cap.count("[DEBUG] Component UI notification failed: bad"), 1u);
  // The pings hold this test's locals: later tests in the same process must not run them.
  for (auto v : {bridge::View::Inventory, bridge::View::Component, bridge::View::Commodity, bridge::View::Ship,
                 bridge::View::Storage})
    bridge::register_ping(v, nullptr);
  bridge::register_loadout_ping(nullptr);
}
