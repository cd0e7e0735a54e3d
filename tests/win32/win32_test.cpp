// The Win32 half of the platform layer against real Win32 objects: windows
// (under Wine's null display driver, so headless), icons, processes and the
// command line. Built only for Windows, as hoardex_win32_tests.exe; the one
// test file that talks to Win32 itself, to watch what the layer did.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/log/log.h"
#include "core/platform/platform.h"
#include "core/util/files.h"
#include "support/fake_window.h"
#include "support/sandbox.h"
#include "support/test_knobs.h"
#include "ui/overlay_mining.h"
#include "ui/overlay_ui.h"

namespace fs = std::filesystem;
using namespace hoardex;

namespace {

// A real top-level window with a title of its own, destroyed with the fixture.
class TestWindow {
 public:
  explicit TestWindow(const std::wstring& title, DWORD style = WS_OVERLAPPEDWINDOW) {
    hwnd_ = CreateWindowExW(0, L"STATIC", title.c_str(), style, 40, 60, 300, 200, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  }
  ~TestWindow() {
    if (hwnd_) DestroyWindow(hwnd_);
  }
  HWND get() const { return hwnd_; }
  LONG_PTR style() const { return GetWindowLongPtrW(hwnd_, GWL_STYLE); }
  LONG_PTR ex_style() const { return GetWindowLongPtrW(hwnd_, GWL_EXSTYLE); }
  RECT rect() const {
    RECT r{};
    GetWindowRect(hwnd_, &r);
    return r;
  }

 private:
  HWND hwnd_ = nullptr;
};

// A valid 16x16 32-bit .ico file, so LoadImageW has something to scale.
std::string tiny_ico() {
  const int n = 16;
  std::string bmp;
  auto put16 = [](std::string& s, uint16_t v) { s.append(reinterpret_cast<const char*>(&v), 2); };
  auto put32 = [](std::string& s, uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); };
  put32(bmp, 40);
  put32(bmp, n);
  put32(bmp, n * 2);  // colour + mask rows
  put16(bmp, 1);
  put16(bmp, 32);
  for (int i = 0; i < 6; ++i) put32(bmp, 0);
  for (int i = 0; i < n * n; ++i) put32(bmp, 0xFFB08512);  // opaque gold
  bmp.append(n * 4, '\0');                                  // AND mask rows, 32-bit aligned
  std::string ico;
  put16(ico, 0);
  put16(ico, 1);
  put16(ico, 1);
  ico += static_cast<char>(n);
  ico += static_cast<char>(n);
  ico += '\0';
  ico += '\0';
  put16(ico, 1);
  put16(ico, 32);
  put32(ico, static_cast<uint32_t>(bmp.size()));
  put32(ico, 22);
  return ico + bmp;
}

std::string self_path() { return util::path_text(platform::executable_path()); }

// A dialog shown on its own thread: waits for its window, and whatever the
// test found, ends it (cancel) and joins the thread.
class DialogRun {
 public:
  DialogRun(std::wstring title, std::function<std::string()> show)
      : title_(std::move(title)), thread_([this, show] {
          result_ = show();
          done_ = true;
        }) {}
  ~DialogRun() { finish(IDCANCEL); }
  HWND wait_window() {
    for (int i = 0; i < 200; ++i) {
      if (HWND h = FindWindowW(nullptr, title_.c_str())) return h;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return nullptr;
  }
  // Presses `button` (IDOK or IDCANCEL) until the dialog is gone, then joins.
  std::string finish(int button) {
    if (!thread_.joinable()) return result_;
    for (int i = 0; i < 200 && !done_; ++i) {
      if (HWND h = FindWindowW(nullptr, title_.c_str())) PostMessageW(h, WM_COMMAND, button, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      button = IDCANCEL;  // a repeat only ever cancels
    }
    thread_.join();
    return result_;
  }

 private:
  std::wstring title_;
  std::string result_ = "not returned";
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace

TEST(Win32Window, RemoveResizeBorderClearsOnlyTheSizingBorder) {
  TestWindow w(L"Hoardex win32 test: border");
  ASSERT_TRUE(w.get());
  ASSERT_TRUE(w.style() & WS_SIZEBOX);
  log::Capture cap;
  platform::remove_resize_border("Hoardex win32 test: border");
  EXPECT_FALSE(w.style() & WS_SIZEBOX);
  EXPECT_TRUE(w.style() & WS_MAXIMIZEBOX);  // it still maximises
  EXPECT_TRUE(w.style() & WS_CAPTION);
  EXPECT_TRUE(cap.contains("[SYSTEM] Resize border removed (WS_SIZEBOX cleared)."));

  // The title must match exactly: a prefix finds nothing.
  platform::remove_resize_border("Hoardex win32 test");
  EXPECT_TRUE(cap.contains("[SYSTEM] _remove_resize_border: window not found"));
}

TEST(Win32Window, IconsFromTheIconFolderOrALogLinePerMissingSize) {
  TestWindow w(L"Hoardex win32 test: icons");
  ASSERT_TRUE(w.get());
  hoardex::testing::TempDir dir;
  log::Capture cap;
  platform::set_window_icons("Hoardex win32 test: icons", dir.path());
  std::string missing = "[SYSTEM] Icon not found: " + util::path_text(dir.path() / "Hoardex_Icon.ico");
  EXPECT_EQ(cap.count(missing), 2u);
  EXPECT_EQ(SendMessageW(w.get(), WM_GETICON, ICON_SMALL, 0), 0);
  EXPECT_EQ(SendMessageW(w.get(), WM_GETICON, ICON_BIG, 0), 0);

  hoardex::testing::write_text(dir.path() / "Hoardex_Icon.ico", tiny_ico());
  platform::set_window_icons("Hoardex win32 test: icons", dir.path());
  EXPECT_NE(SendMessageW(w.get(), WM_GETICON, ICON_SMALL, 0), 0);
  EXPECT_NE(SendMessageW(w.get(), WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_TRUE(cap.contains("[SYSTEM] Window icons set."));

  platform::set_window_icons("no such window", dir.path());
  EXPECT_TRUE(cap.contains("[SYSTEM] _set_window_icons: window not found"));
}

TEST(Win32Window, OverlayTopmostAlphaClickThroughMoveResizeShow) {
  const std::string title = "HoardexOverlay win32 test";
  TestWindow w(L"HoardexOverlay win32 test", WS_POPUP);
  ASSERT_TRUE(w.get());

  ASSERT_TRUE(platform::set_topmost(title));
  EXPECT_TRUE(w.ex_style() & WS_EX_TOPMOST);

  struct AlphaCase {
    int given, kept;
  };
  for (auto c : {AlphaCase{229, 229}, AlphaCase{0, 0}, AlphaCase{300, 255}, AlphaCase{-5, 0}}) {
    ASSERT_TRUE(platform::set_window_alpha(title, c.given));
    BYTE alpha = 1;
    DWORD flags = 0;
    ASSERT_TRUE(GetLayeredWindowAttributes(w.get(), nullptr, &alpha, &flags));
    EXPECT_EQ(alpha, c.kept) << c.given;
    EXPECT_TRUE(flags & LWA_ALPHA);
    EXPECT_TRUE(w.ex_style() & WS_EX_LAYERED);
  }

  ASSERT_TRUE(platform::set_click_through(title, true));
  EXPECT_TRUE(w.ex_style() & WS_EX_TRANSPARENT);
  EXPECT_TRUE(w.ex_style() & WS_EX_LAYERED);
  ASSERT_TRUE(platform::set_click_through(title, false));
  EXPECT_FALSE(w.ex_style() & WS_EX_TRANSPARENT);
  EXPECT_TRUE(w.ex_style() & WS_EX_LAYERED);  // the alpha stays in force
  EXPECT_TRUE(w.ex_style() & WS_EX_TOPMOST);

  RECT before = w.rect();
  ASSERT_TRUE(platform::move_window_by(title, 5, -3));
  RECT after = w.rect();
  EXPECT_EQ(after.left, before.left + 5);
  EXPECT_EQ(after.top, before.top - 3);
  EXPECT_EQ(after.right - after.left, before.right - before.left);  // not resized
  ASSERT_TRUE(platform::resize_window(title, 500, 100));
  RECT sized = w.rect();
  EXPECT_EQ(sized.right - sized.left, 500);
  EXPECT_EQ(sized.bottom - sized.top, 100);
  EXPECT_EQ(sized.left, after.left);  // not moved

  ASSERT_TRUE(platform::show_window(title, true));
  EXPECT_TRUE(IsWindowVisible(w.get()));
  ASSERT_TRUE(platform::show_window(title, false));
  EXPECT_FALSE(IsWindowVisible(w.get()));

  auto screen = platform::primary_screen_size();
  ASSERT_TRUE(screen.has_value());
  EXPECT_GT(screen->width, 0);
  EXPECT_GT(screen->height, 0);
}

// The overlay component on a real window of its title: the load's steps, the
// visibility sync with and without content, the drag and the saved table.
TEST(Win32Window, OverlayComponentDrivesTheWindowOfItsTitle) {
  hoardex::testing::Sandbox box;
  TestWindow w(L"HoardexOverlay", WS_POPUP);
  ASSERT_TRUE(w.get());
  overlay_ui::reset_for_tests();
  overlay_mining::load();
  auto page = std::make_shared<hoardex::testing::FakeWindow>();
  overlay_ui::set_overlay_window(page);
  ASSERT_TRUE(page->loaded);
  page->loaded();
  auto alpha = [&] {
    BYTE a = 1;
    DWORD flags = 0;
    EXPECT_TRUE(GetLayeredWindowAttributes(w.get(), nullptr, &a, &flags));
    return static_cast<int>(a);
  };
  // Nothing to show: invisible at once (alpha 0), then hidden; on top and
  // passing the mouse through, sized for no table and no alert.
  EXPECT_EQ(alpha(), 0);
  EXPECT_FALSE(IsWindowVisible(w.get()));
  EXPECT_TRUE(w.ex_style() & WS_EX_TOPMOST);
  EXPECT_TRUE(w.ex_style() & WS_EX_TRANSPARENT);
  RECT r = w.rect();
  EXPECT_EQ(r.right - r.left, 500);
  EXPECT_EQ(r.bottom - r.top, 40);

  overlay_ui::show_set_home_alert("100", "Alpha");
  EXPECT_EQ(alpha(), 229);
  EXPECT_TRUE(IsWindowVisible(w.get()));

  RECT before = w.rect();
  EXPECT_TRUE(overlay_ui::move_window_by(2.9, -3.7));
  RECT after = w.rect();
  EXPECT_EQ(after.left, before.left + 2);
  EXPECT_EQ(after.top, before.top - 3);

  // Enabled and unlocked: draggable, so clicks reach it; sized for the table
  // (no signature file in this release folder: no rows) and the alert.
  ASSERT_TRUE(overlay_mining::save_mining_settings({{"enabled", true}, {"locked", false}, {"columns", 5}}));
  EXPECT_FALSE(w.ex_style() & WS_EX_TRANSPARENT);
  EXPECT_TRUE(w.ex_style() & WS_EX_LAYERED);
  r = w.rect();
  EXPECT_EQ(r.right - r.left, 430);
  EXPECT_EQ(r.bottom - r.top, 36 + 28 + 8);

  overlay_ui::hide_set_home_alert("100");
  EXPECT_TRUE(IsWindowVisible(w.get()));  // the table still shows
  ASSERT_TRUE(overlay_mining::save_mining_settings({{"enabled", false}}));
  EXPECT_EQ(alpha(), 0);
  EXPECT_FALSE(IsWindowVisible(w.get()));
  EXPECT_TRUE(w.ex_style() & WS_EX_TRANSPARENT);
  overlay_ui::reset_for_tests();
}

// The common item dialog opens titled as asked, above every window (its owner
// is topmost); cancelling answers empty text, and a path typed into its name
// box comes back as chosen.
TEST(Win32Dialog, FolderAndFileDialogsOnTopCancelledOrChosen) {
  hoardex::testing::TempDir dir;
  fs::path folder = dir.path() / "StarCitizen" / "LIVE";
  fs::create_directories(folder);
  fs::path backup = dir.path() / "Hoardex_Backup_1.json";
  hoardex::testing::write_text(backup, "{}");
  const std::vector<platform::FileFilter> filters = {{"Hoardex Backup", "*.json"}, {"All files", "*.*"}};
  struct Case {
    std::wstring title;
    bool folder;
    fs::path pick;  // empty: cancel
  };
  const Case cases[] = {
      {L"Select your StarCitizen folder (LIVE or HOTFIX)", true, {}},
      {L"Select an Hoardex backup file", false, {}},
      {L"Select your StarCitizen folder (LIVE or HOTFIX)", true, folder},
      {L"Select an Hoardex backup file", false, backup},
  };
  for (const auto& c : cases) {
    std::string title = util::path_text(fs::path(c.title));
    DialogRun run(c.title, [&] { return c.folder ? platform::choose_folder(title) : platform::choose_file(title, filters); });
    HWND dlg = run.wait_window();
    ASSERT_TRUE(dlg) << "no dialog titled " << title;
    HWND owner = GetWindow(dlg, GW_OWNER);
    ASSERT_TRUE(owner);
    EXPECT_TRUE(GetWindowLongPtrW(owner, GWL_EXSTYLE) & WS_EX_TOPMOST);
    if (c.pick.empty()) {
      EXPECT_EQ(run.finish(IDCANCEL), "");
      continue;
    }
    HWND edit = nullptr;
    EnumChildWindows(
        dlg,
        [](HWND child, LPARAM out) -> BOOL {
          wchar_t cls[32];
          GetClassNameW(child, cls, 32);
          if (lstrcmpiW(cls, L"Edit") != 0) return TRUE;
          *reinterpret_cast<HWND*>(out) = child;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&edit));
    ASSERT_TRUE(edit) << "no name box in the dialog";
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.pick.wstring().c_str()));
    std::string chosen = run.finish(IDOK);
    EXPECT_EQ(util::path_from_text(chosen), c.pick) << chosen;
  }
}

// The child prints its arguments back (see main): what CreateProcessW's
// command line hands over must be exactly the argument list we gave.
TEST(Win32Process, ArgumentsArriveExactlyAsGiven) {
  std::vector<std::string> args = {self_path(), "--echo-args", "plain", "two words", "", "quote\"inside",
                                   "trailing\\", "back\\\\slashes \\\"quoted\\\"", "tab\there", "Zoë — 星",
                                   "--app=http://127.0.0.1:1/index.html?token=a&b=c"};
  auto r = platform::run_capture(args);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->exit_code, 0);
  std::string expected;
  for (size_t i = 2; i < args.size(); ++i) expected += "[" + args[i] + "]\n";
  std::string got = r->out;
  std::erase(got, '\r');
  EXPECT_EQ(got, expected);
}

TEST(Win32Process, FindOnPathSpawnAndReap) {
  auto cmd = platform::find_on_path("cmd");
  ASSERT_TRUE(cmd.has_value());
  EXPECT_EQ(util::lower(util::path_text(cmd->filename())), "cmd.exe");
  EXPECT_EQ(platform::find_on_path(util::path_text(*cmd)), cmd);
  EXPECT_FALSE(platform::find_on_path("hoardex-no-such-program").has_value());
  EXPECT_FALSE(platform::find_on_path("C:\\no\\such\\program.exe").has_value());

  auto pid = platform::spawn({self_path(), "--sleep-ms", "300"});
  ASSERT_TRUE(pid.has_value());
  EXPECT_FALSE(platform::reap(*pid));  // still running
  bool ended = false;
  for (int i = 0; i < 100 && !ended; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ended = platform::reap(*pid);
  }
  EXPECT_TRUE(ended);
  EXPECT_FALSE(platform::spawn({"hoardex-no-such-program"}).has_value());
  EXPECT_FALSE(platform::run_capture({"hoardex-no-such-program"}).has_value());
}

TEST(Win32Process, ExitCodeOfACapturedRun) {
  auto r = platform::run_capture({self_path(), "--exit", "7"});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->exit_code, 7);
}

TEST(Win32Display, UnderWineTheUnixDisplayDecides) {
  auto old = platform::env("DISPLAY");
  platform::set_env("DISPLAY", std::nullopt);
  platform::set_env("WAYLAND_DISPLAY", std::nullopt);
  EXPECT_FALSE(platform::has_display());
  platform::set_env("DISPLAY", ":99");
  EXPECT_TRUE(platform::has_display());
  platform::set_env("DISPLAY", old);
}

TEST(Win32Stop, NoStopRequestMeansTheWaitTimesOut) {
  platform::prepare_stop_signals();
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(platform::wait_stop_request(std::chrono::milliseconds(50)));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(40));
}

// The main loop's wait: a nudge ends it (also one given before it), and
// without one it times out.
TEST(Win32Stop, ANudgeEndsTheMainWaitAndNoneTimesOut) {
  platform::prepare_stop_signals();
  EXPECT_EQ(platform::wait_main_event(std::chrono::milliseconds(30)), platform::MainWake::Timeout);
  platform::nudge_main_loop();
  EXPECT_EQ(platform::wait_main_event(std::chrono::milliseconds(10000)), platform::MainWake::Nudge);
  std::thread nudger([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    platform::nudge_main_loop();
  });
  EXPECT_EQ(platform::wait_main_event(std::nullopt), platform::MainWake::Nudge);
  nudger.join();
}

// The same executable is the child of the process tests.
int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--echo-args") {
    // argv is in the ANSI code page: read the wide command line instead.
    int n = 0;
    wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &n);
    for (int i = 2; i < n; ++i) {
      std::wstring w = wargv[i];
      int len = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
      std::string s(static_cast<size_t>(len), '\0');
      WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), len, nullptr, nullptr);
      std::printf("[%s]\n", s.c_str());
    }
    return 0;
  }
  if (argc >= 3 && std::string(argv[1]) == "--sleep-ms") {
    Sleep(static_cast<DWORD>(std::atoi(argv[2])));
    return 0;
  }
  if (argc >= 3 && std::string(argv[1]) == "--exit") return std::atoi(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
