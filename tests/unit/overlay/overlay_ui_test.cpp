#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "core/log/log.h"
#include "core/platform/platform.h"
#include "ui/overlay_mining.h"
#include "ui/overlay_ui.h"
#include "unit/support/fake_window.h"
#include "unit/support/sandbox.h"
#include "unit/support/test_knobs.h"
#include "unit/support/view_db.h"

using namespace hoardex;
using nlohmann::json;

namespace {
// An overlay window as start-up makes it: hidden, with its page not yet
// loaded; the mining table off (no settings file).
struct OverlayFixture {
  hoardex::testing::Sandbox box;
  std::shared_ptr<hoardex::testing::FakeWindow> page = std::make_shared<hoardex::testing::FakeWindow>();
  OverlayFixture() {
    overlay_ui::reset_for_tests();
    overlay_mining::load();
    platform::track_window(overlay_ui::kTitle, 500, 100);
    overlay_ui::set_overlay_window(page);
  }
  ~OverlayFixture() {
    overlay_ui::reset_for_tests();
    platform::forget_window(overlay_ui::kTitle);
  }
  void load_page() {
    ASSERT_TRUE(page->loaded);
    page->loaded();
  }
  // The alert lists pushed, in order.
  std::vector<json> alert_pushes() {
    std::vector<json> out;
    for (const auto& s : page->scripts())
      if (s.rfind("showHomeAlerts(", 0) == 0) out.push_back(json::parse(s.substr(15, s.size() - 17)));
    return out;
  }
  platform::WindowRecord window() { return platform::window_record(overlay_ui::kTitle).value_or(platform::WindowRecord{}); }
};

// Off Windows the platform layer keeps the window's state; on Windows the
// steps act on a real window, which these tests do not make.
#ifdef _WIN32
#define NEEDS_RECORD() GTEST_SKIP() << "the Win32 steps are tested on real windows in tests/win32"
#else
#define NEEDS_RECORD() (void)0
#endif
}  // namespace

TEST(OverlayAlerts, KeepInsertionOrderAndReplaceByGeid) {
  OverlayFixture f;
  f.load_page();
  log::Capture cap;
  overlay_ui::show_set_home_alert("100", "Alpha");
  overlay_ui::show_set_home_alert("200", "Bravo");
  overlay_ui::show_set_home_alert("100", "Alpha Two");  // the same character: one entry, its latest name
  overlay_ui::hide_set_home_alert("300");               // none there: the same list again, no error
  overlay_ui::hide_set_home_alert("100");
  std::vector<json> want = {json({"Alpha"}), json({"Alpha", "Bravo"}), json({"Alpha Two", "Bravo"}),
                            json({"Alpha Two", "Bravo"}), json({"Bravo"})};
  EXPECT_EQ(f.alert_pushes(), want);
  EXPECT_EQ(overlay_ui::alert_names(), std::vector<std::string>{"Bravo"});
  EXPECT_TRUE(cap.contains("[OVERLAY] Set Home alert active: Alpha Two"));
  EXPECT_TRUE(cap.contains("[OVERLAY] Set Home alert cleared for GEID 300"));
  EXPECT_TRUE(cap.contains("[OVERLAY] Set Home alert cleared for GEID 100"));
}

TEST(OverlayAlerts, RaisedBeforeTheLoadAreShownByApplyState) {
  OverlayFixture f;
  overlay_ui::show_set_home_alert("100", "Alpha");
  EXPECT_TRUE(f.page->scripts().empty());  // not ready: dropped
  log::Capture cap;
  f.load_page();
  auto scripts = f.page->scripts();
  ASSERT_FALSE(scripts.empty());
  EXPECT_EQ(scripts[0], bridge::push_call("applyState", overlay_ui::appearance(), json({"Alpha"})));
  EXPECT_EQ(overlay_ui::appearance(),
            json({{"opacity", 0.9}, {"colors", {{"main", "#292929"}, {"border", "#B08512"}, {"font", "#B08512"}}}}));
  EXPECT_TRUE(cap.contains("[OVERLAY] Window loaded."));
  // The mining table follows, off, with the default five columns.
  EXPECT_NE(std::find(scripts.begin(), scripts.end(), bridge::push_call("updateMiningOverlay", json::array(), 5, false, true)),
            scripts.end());
}

TEST(OverlayWindow, LoadMakesItTopmostAtItsAlphaAndClickThrough) {
  NEEDS_RECORD();
  OverlayFixture f;
  overlay_ui::show_set_home_alert("100", "Alpha");
  f.load_page();
  auto w = f.window();
  std::vector<std::string> want = {
      "show", "alpha 229", "topmost",              // the alert before the load: content
      "topmost", "alpha 229", "click-through on",  // the load's own steps
      "click-through on", "resize 500x52",         // the table, off: one alert's height
      "show", "alpha 229", "topmost",              // content: shown
  };
  EXPECT_EQ(w.steps, want);
  EXPECT_TRUE(w.visible && w.topmost && w.layered && w.click_through);
  EXPECT_EQ(w.alpha, 229);
}

TEST(OverlayWindow, WithoutContentItEndsHiddenAtAlphaZeroAndTheNextAlertShowsIt) {
  NEEDS_RECORD();
  OverlayFixture f;
  f.load_page();
  auto w = f.window();
  EXPECT_FALSE(w.visible);
  EXPECT_EQ(w.alpha, 0);
  ASSERT_GE(w.steps.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(w.steps.end() - 2, w.steps.end()), (std::vector<std::string>{"alpha 0", "hide"}));

  overlay_ui::show_set_home_alert("100", "Alpha");
  w = f.window();
  EXPECT_TRUE(w.visible);
  EXPECT_EQ(w.alpha, 229);
  EXPECT_TRUE(w.topmost);
  // Alerts never resize the window: only the table's apply does.
  EXPECT_EQ(w.height, 40);

  overlay_ui::hide_set_home_alert("100");
  w = f.window();
  EXPECT_FALSE(w.visible);
  EXPECT_EQ(w.alpha, 0);
}

TEST(OverlayWindow, ShowingAsksTheHostForTheWindow) {
  struct ShownWindow : hoardex::testing::FakeWindow {
    int shown = 0;
    void show_window() override { ++shown; }
  };
  OverlayFixture f;
  auto page = std::make_shared<ShownWindow>();
  overlay_ui::set_overlay_window(page);
  overlay_ui::hide_set_home_alert("100");
  EXPECT_EQ(page->shown, 0);  // nothing to show: the window is not opened
  overlay_ui::show_set_home_alert("100", "Alpha");
  EXPECT_EQ(page->shown, 1);  // before its page has loaded: this is what opens it
}

TEST(OverlayWindow, SavedSettingsApplyTheTableAndTheClickThrough) {
  NEEDS_RECORD();
  OverlayFixture f;
  f.load_page();
  overlay_ui::show_set_home_alert("100", "Alpha");
  struct Case {
    json record;
    bool click_through;
  } cases[] = {
      {{{"enabled", true}, {"locked", false}, {"mode", "custom_alpha"}, {"columns", 5}}, false},  // draggable
      {{{"enabled", true}, {"locked", true}, {"mode", "custom_alpha"}, {"columns", 5}}, true},
      {{{"enabled", false}, {"locked", false}}, true},  // nothing to drag
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(overlay_mining::save_mining_settings(c.record));
    EXPECT_EQ(f.window().click_through, c.click_through) << c.record.dump();
  }
  // Enabled with an empty custom list: 0 rows and the one alert.
  ASSERT_TRUE(overlay_mining::save_mining_settings({{"enabled", true}, {"mode", "custom"}, {"columns", 5}}));
  auto w = f.window();
  EXPECT_EQ(w.width, 430);
  EXPECT_EQ(w.height, 36 + 28 + 8);
  EXPECT_TRUE(w.visible);
  auto scripts = f.page->scripts();
  EXPECT_NE(std::find(scripts.begin(), scripts.end(), bridge::push_call("updateMiningOverlay", json::array(), 5, true, true)),
            scripts.end());

  // The table on with no alerts keeps it shown; off with none hides it.
  overlay_ui::hide_set_home_alert("100");
  EXPECT_TRUE(f.window().visible);
  ASSERT_TRUE(overlay_mining::save_mining_settings({{"enabled", false}}));
  EXPECT_FALSE(f.window().visible);
  EXPECT_EQ(f.window().alpha, 0);
}

TEST(OverlayWindow, MoveByTruncatesAndRefusesWhatIsNoNumber) {
  NEEDS_RECORD();
  OverlayFixture f;
  struct Case {
    double dx, dy;
    bool moved;
  } cases[] = {
      {2.9, -3.7, true},  // toward zero: 2, -3
      {-0.5, 0.99, true},  // nothing to move, still a move
      {10, 20, true},
      {std::numeric_limits<double>::infinity(), 1, false},
      {std::nan(""), 1, false},
      {1e12, 0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(overlay_ui::move_window_by(c.dx, c.dy), c.moved) << c.dx << "," << c.dy;
  auto w = f.window();
  EXPECT_EQ(w.dx, 12);
  EXPECT_EQ(w.dy, 17);
  EXPECT_EQ(w.width, 500);  // no resize
  EXPECT_EQ(w.height, 100);
}

TEST(OverlayWindow, AlphaOfAnOpacity) {
  struct Case {
    double opacity;
    int alpha;
  } cases[] = {{0.9, 229}, {1.0, 255}, {0.0, 0}, {2.0, 255}, {-1.0, 0}, {std::nan(""), 0}};
  for (const auto& c : cases) EXPECT_EQ(overlay_ui::alpha_of(c.opacity), c.alpha) << c.opacity;
}

TEST(OverlayHomeCheck, ShowsForNoHomeAndHidesForAHome) {
  OverlayFixture f;
  hoardex::testing::ViewDb db;
  db.open().exec("INSERT INTO character (geid, nickname, home) VALUES ('100', 'Alpha', NULL), ('200', 'Bravo', 'Area18')");
  f.load_page();
  overlay_ui::show_set_home_alert("200", "Bravo");  // left from before the home was set
  overlay_ui::notify_character_loaded("100", "Alpha");
  overlay_ui::notify_character_loaded("200", "Bravo");
  EXPECT_EQ(overlay_ui::alert_names(), std::vector<std::string>{"Alpha"});
  overlay_ui::notify_home_set("100");
  EXPECT_TRUE(overlay_ui::alert_names().empty());
}

// The home check reads the home and changes the alert in one step under the
// alert lock: a home saved while a check runs (saved, then the alert hidden)
// can never be followed by the check's stale "no home" alert. The lookup
// here answers "no home" as it was, while the home is set meanwhile.
TEST(OverlayHomeCheck, AHomeSetDuringTheCheckLeavesNoStaleAlert) {
  OverlayFixture f;
  f.load_page();
  std::atomic<bool> hidden{false};
  std::thread set_home;
  overlay_ui::set_home_lookup_for_tests([&](const std::string&) {
    set_home = std::thread([&] {
      overlay_ui::hide_set_home_alert("100");  // the home was saved just now
      hidden = true;
    });
    // Give the hide every chance to run before this check's answer lands;
    // it cannot while the check holds the alert lock.
    for (int i = 0; i < 40 && !hidden; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return std::string();
  });
  overlay_ui::notify_character_loaded("100", "Alpha");
  set_home.join();
  EXPECT_TRUE(overlay_ui::alert_names().empty());
  // The last list pushed agrees with the map.
  EXPECT_EQ(f.alert_pushes().back(), json::array());
}
