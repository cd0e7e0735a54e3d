// The updater's checks and downloads end to end against an HTTPS server of
// this test (127.0.0.1, a CA made for the run): what is logged, what the
// page is told, what is left on disk, and that shutdown never waits.
#if !defined(_WIN32)
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/registry.h"
#include "core/bridge/bridge.h"
#include "core/log/log.h"
#include "core/platform/platform.h"
#include "core/platform/socket.h"
#include "core/settings/paths.h"
#include "core/update/updater.h"
#include "unit/support/fake_window.h"
#include "unit/support/sandbox.h"
#include "unit/support/test_knobs.h"
#include "unit/update/tls_fixture.h"

namespace hoardex::update {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::TestPki;
using testing::TlsServer;

// The closing push of a download whose bytes all arrived, on the systems this test is built for:
// without a signature check the installer is refused. Scripts are compared as exact text, so the
// semicolon here matters, as does its absence in the progress pushes.
const std::string kNoCheck = "receiveUpdateError(\"signature check failed: this system has no signature check for installers\");";

// Each test gets its own sandbox: an installed layout at version 4.9.9, TEMP pointing into the
// sandbox, a live HTTPS server and a page that has already loaded. The updater and the bridge keep
// state outside the fixture, so whatever SetUp sets there TearDown has to undo, or it leaks into
// the next test.
class UpdaterTest : public testing::TrustingTestPki {
 protected:
  void SetUp() override {
    TrustingTestPki::SetUp();
    // Kept before it is overwritten. With TEMP inside the sandbox, temp_files() sees just what
    // this test's downloads leave behind.
    saved_temp_ = platform::env("TEMP");
    platform::set_env("TEMP", temp().string());
    fs::create_directories(temp());
    install(true);
    testing::write_text(base() / "version.txt", "4.9.9\n");
    server_ = std::make_unique<TlsServer>(*pki_, "good");
    // The handler runs on a thread of the server, hence the lock. It reads doc_ at each request,
    // so a test can change the answer between two checks without registering the route again.
    server_->http().Get("/hoardexpatch/version.json", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(doc_mu_);
      res.set_content(doc_, "application/json");
    });
    use_endpoint(server_->url("/hoardexpatch/version.json"));
    bridge::set_window(page_);
    page_->loaded();
  }
  void TearDown() override {
    // First of all, so that no check or download still uses the page, the configuration or the
    // server taken away below. A shutdown lasts until the updater is reopened; without the next
    // call the following test could start nothing.
    shutdown_updater();
    reopen_for_tests();
    set_config_for_tests(std::nullopt);
    bridge::set_window(nullptr);
    server_.reset();
    platform::set_env("TEMP", saved_temp_);
    TrustingTestPki::TearDown();
  }

  fs::path base() const { return dir_.path() / "Hoardex"; }
  fs::path temp() const { return dir_.path() / "tmp"; }
  // The installed layout (an "_internal" assets folder), or a source run.
  void install(bool installed) {
    // Can be called again within a test to switch layouts. The folder is changed before init_paths
    // runs, so the paths are set up against the new layout.
    fs::create_directories(base());
    std::error_code ec;
    if (installed)
      fs::create_directories(base() / "_internal");
    else
      fs::remove_all(base() / "_internal", ec);
    settings::init_paths(base());
  }
  // Replaces the whole configuration. The one timeout serves checks and downloads alike: 5 s is
  // ample for the local server, and the stalled-server tests pass their own.
  void use_endpoint(const std::string& url, std::chrono::seconds timeout = 5s) {
    Config c;
    c.endpoint = url;
    c.signer = "Hoardex Test";
    c.check_timeout = timeout;
    c.download_timeout = timeout;
    set_config_for_tests(c);
  }
  void serve_doc(const std::string& body) {
    std::lock_guard lock(doc_mu_);
    doc_ = body;
  }
  // Waits for the background work, then returns what page_ was told so far. It uses EXPECT because
  // a gtest ASSERT needs a function returning void, so after a timeout the scripts are still
  // returned. A test that sets another window has to wait and read that window itself.
  std::vector<std::string> settle() {
    EXPECT_TRUE(wait_idle_for_tests(20s));
    return page_->scripts();
  }
  std::vector<fs::path> temp_files() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(temp())) out.push_back(e.path().filename());
    return out;
  }

  testing::TempDir dir_;
  std::shared_ptr<testing::FakeWindow> page_ = std::make_shared<testing::FakeWindow>();
  // Built in SetUp because it needs the certificates of the base class, and released in TearDown
  // before the base class cleans up.
  std::unique_ptr<TlsServer> server_;
  std::mutex doc_mu_;
  std::string doc_;
  // Optional, so a TEMP that was not set at all can be told from one set to empty text.
  std::optional<std::string> saved_temp_;
};

// The result of a check that ends before the page has loaded is held back, then delivered by
// loaded(). The spaces around " 4.10.0 " are gone from both the log and the push, and 4.10.0 beats
// 4.9.9 because 10 is compared with 9 as a number.
TEST_F(UpdaterTest, TheAutomaticCheckOffersANewerReleaseOnceThePageHasLoaded) {
  serve_doc(R"({"version": " 4.10.0 ", "url": "https://127.0.0.1/HoardexSetup.exe"})");
  auto page = std::make_shared<testing::FakeWindow>();
  bridge::set_window(page);  // not loaded yet
  log::Capture cap;
  run_update_check();
  // Not settle(), which would return the scripts of page_ instead of this test's own window.
  ASSERT_TRUE(wait_idle_for_tests(20s));
  EXPECT_TRUE(cap.contains("[UPDATER] Update available: 4.9.9 → 4.10.0")) << ::testing::PrintToString(cap.lines());
  EXPECT_TRUE(page->scripts().empty());
  page->loaded();
  EXPECT_EQ(page->scripts(),
            std::vector<std::string>{
                R"(receiveUpdateInfo({"url":"https://127.0.0.1/HoardexSetup.exe","version":"4.10.0"});)"});
}

// The automatic check tells the page nothing unless there is an update; equal, unreadable and
// missing versions and a failed parse show up in the log alone. A document without a version
// counts as remote version 0.
TEST_F(UpdaterTest, TheAutomaticCheckIsQuietWhenUpToDateOrFailing) {
  struct Case {
    std::string doc;
    std::string line;
  };
  const std::vector<Case> cases = {
      {R"({"version": "4.9.9"})", "[UPDATER] Up to date (local=4.9.9, remote=4.9.9)."},
      {R"({"version": "4.x"})", "[UPDATER] Up to date (local=4.9.9, remote=4.x)."},
      {R"({"url": "https://127.0.0.1/a.exe"})", "[UPDATER] Up to date (local=4.9.9, remote=0)."},
      {"<html>Not here</html>", "[UPDATER] Version check failed: "},
      // a version with a line break still logs one line
      {R"({"version": "1.0\n[SYSTEM] forged"})", "[UPDATER] Up to date (local=4.9.9, remote=1.0[SYSTEM] forged)."},
  };
  for (const auto& c : cases) {
    serve_doc(c.doc);
    // A new capture for each case, so a line logged by an earlier one cannot satisfy this one.
    log::Capture cap;
    run_update_check();
    // page_ is shared by all the cases, so this also catches a late push from a previous round.
    EXPECT_TRUE(settle().empty()) << c.doc;
    // An expected line ending in a space is only a beginning, since the parser's own message
    // follows it; here that is the HTML case. The others end in a full stop and have to pass the
    // stricter contains().
    EXPECT_TRUE(cap.contains(c.line) || (c.line.back() == ' ' && cap.any_contains(c.line)))
        << c.doc << ": " << ::testing::PrintToString(cap.lines());
  }
}

// Without version.txt the local version reads as 0, and 0.0.1 is greater than that, so even the
// smallest release is offered.
TEST_F(UpdaterTest, AMissingVersionFileMakesAnyReleaseNewer) {
  fs::remove(base() / "version.txt");
  serve_doc(R"({"version": "0.0.1", "url": "https://127.0.0.1/a.exe"})");
  log::Capture cap;
  check_for_updates_manual();
  auto s = settle();
  ASSERT_EQ(s.size(), 1u);
  // rfind from position 0 can match at the very start only, which makes it a prefix test.
  EXPECT_EQ(s[0].rfind("receiveUpdateInfo(", 0), 0u) << s[0];
  EXPECT_TRUE(cap.contains("[UPDATER] Manual check — update available: 0 → 0.0.1"));
}

// Unlike the automatic check, the manual one has someone waiting for its answer, so success, an
// available update and each kind of failure must all give exactly one push. The routes below each
// produce one way of failing, apart from /newer.
TEST_F(UpdaterTest, TheManualCheckAlwaysEndsInOnePush) {
  const std::string port = std::to_string(server_->port());
  server_->http().Get("/html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<!doctype html><html><body>maintenance</body></html>", "text/html");
  });
  server_->http().Get("/array", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("[\"4.10.0\"]", "application/json");
  });
  server_->http().Get("/number", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"version\": 4.1}", "application/json");
  });
  // The byte FF cannot occur in UTF-8, so the parser rejects the document before its version is
  // looked at.
  server_->http().Get("/bad-utf8", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"version\": \"4.1\xff\"}", "application/json");
  });
  // 104857600 bytes, a hundred times the limit of 1048576 named in the expected message.
  constexpr size_t kHundredMb = 100u << 20;
  // Sends 64 KiB pieces, 1600 of them for the full size. The leading bracket makes the body begin
  // like JSON, and is_writable() ends the sending once the client has hung up.
  auto hundred_mb = [](size_t offset, httplib::DataSink& sink) {
    std::string piece(65536, ' ');
    if (offset == 0) piece[0] = '[';
    return sink.is_writable() && sink.write(piece.data(), piece.size());
  };
  // This answer announces its size in Content-Length, so it can be refused before the body is
  // read.
  server_->http().Get("/huge", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(kHundredMb, "application/json",
                             [&](size_t offset, size_t, httplib::DataSink& sink) { return hundred_mb(offset, sink); });
  });
  // A chunked answer announces no size, so the limit can be noticed only by counting the bytes as
  // they arrive. Both routes must end in the same message.
  server_->http().Get("/huge-chunked", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [&](size_t offset, httplib::DataSink& sink) {
      return offset < kHundredMb && hundred_mb(offset, sink);
    });
  });
  // The redirect points back to this server's own port, so the refusal has to come from the scheme
  // and not from an unreachable host.
  server_->http().Get("/to-http", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://127.0.0.1:" + port + "/hoardexpatch/version.json");
  });
  server_->http().Get("/down", [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
  serve_doc(R"({"version": "4.9.9"})");
  server_->http().Get("/newer", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"version": "4.10.0", "url": "https://127.0.0.1/HoardexSetup.exe"})", "application/json");
  });

  struct Case {
    std::string path;
    std::string push;
    std::string line;  // a logged line begins with it
  };
  const std::vector<Case> cases = {
      {"/hoardexpatch/version.json", "receiveUpdateCheckResult('ok')",
       "[UPDATER] Manual check — up to date (local=4.9.9, remote=4.9.9)."},
      {"/newer", R"(receiveUpdateInfo({"url":"https://127.0.0.1/HoardexSetup.exe","version":"4.10.0"});)",
       "[UPDATER] Manual check — update available: 4.9.9 → 4.10.0"},
      {"/html", "receiveUpdateCheckResult('error')", "[UPDATER] Manual check failed: [json.exception.parse_error"},
      {"/array", "receiveUpdateCheckResult('error')",
       "[UPDATER] Manual check failed: the version document is not a JSON object"},
      {"/number", "receiveUpdateCheckResult('error')", "[UPDATER] Manual check failed: the version is not a text"},
      {"/bad-utf8", "receiveUpdateCheckResult('error')", "[UPDATER] Manual check failed: [json.exception.parse_error"},
      {"/huge", "receiveUpdateCheckResult('error')",
       "[UPDATER] Manual check failed: the version document is larger than 1048576 bytes"},
      {"/huge-chunked", "receiveUpdateCheckResult('error')",
       "[UPDATER] Manual check failed: the version document is larger than 1048576 bytes"},
      {"/to-http", "receiveUpdateCheckResult('error')",
       "[UPDATER] Manual check failed: refused a redirect to a non-https address: http://127.0.0.1:" + port},
      {"/down", "receiveUpdateCheckResult('error')", "[UPDATER] Manual check failed: HTTP 503"},
  };
  for (const auto& c : cases) {
    // A fresh page per case lets the comparison below demand a list of exactly one push.
    auto page = std::make_shared<testing::FakeWindow>();
    bridge::set_window(page);
    page->loaded();
    use_endpoint(server_->url(c.path));
    log::Capture cap;
    check_for_updates_manual();
    ASSERT_TRUE(wait_idle_for_tests(20s)) << c.path;
    EXPECT_EQ(page->scripts(), std::vector<std::string>{c.push}) << c.path;
    EXPECT_TRUE(cap.any_contains(c.line)) << c.path << ": " << ::testing::PrintToString(cap.lines());
  }
}

// The document offers 9.0 from a working endpoint, so a check that went ahead would find an
// update. Of the two checks made in each case only the manual one answers the page, which is why a
// single 'skip' is expected.
TEST_F(UpdaterTest, SourceRunsAndStoreBuildsNeverAsk) {
  serve_doc(R"({"version": "9.0"})");
  struct Case {
    bool installed;
    bool msix;
    std::string line;
  };
  for (const Case& c : {Case{false, false, "[UPDATER] Dev mode — update check skipped."},
                        Case{true, true, "[UPDATER] MSIX build — update check skipped (Store handles updates)."}}) {
    install(c.installed);
    // Inside _internal, so the Store case is an installed layout as well. The folder appears after
    // init_paths has run; the check has to notice it when it starts.
    if (c.msix) fs::create_directories(base() / "_internal" / "msix");
    auto page = std::make_shared<testing::FakeWindow>();
    bridge::set_window(page);
    page->loaded();
    log::Capture cap;
    run_update_check();
    check_for_updates_manual();
    ASSERT_TRUE(wait_idle_for_tests(20s));
    EXPECT_TRUE(cap.contains(c.line)) << c.line;
    EXPECT_EQ(page->scripts(), std::vector<std::string>{"receiveUpdateCheckResult('skip')"}) << c.line;
    // The counter runs on over both cases, so neither may have reached the server.
    EXPECT_EQ(server_->requests, 0) << c.line;
  }
}

// Even a complete download ends in an error here, because the installer cannot be verified on this
// system: it must be neither launched nor kept. The pushes are compared in full, order included.
TEST_F(UpdaterTest, ADownloadPushesItsProgressThenFailsClosedAndLeavesNoFile) {
  const std::string k1000(1000, 'M');
  const std::string k200(204800, 'Z');
  server_->http().Get("/one-chunk.exe", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(k1000, "application/octet-stream");
  });
  server_->http().Get("/sized.exe", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(k200, "application/octet-stream");
  });
  // No Content-Length here: pieces of 10000 bytes, the last one 4800. sink.done() marks a proper
  // end of the body, where returning false would break the connection off.
  server_->http().Get("/unsized.exe", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
      if (offset >= k200.size()) {
        sink.done();
        return true;
      }
      return sink.write(k200.data() + offset, std::min<size_t>(10000, k200.size() - offset));
    });
  });
  struct Case {
    std::string path;
    std::vector<std::string> pushes;
  };
  // The sized file arrives in steps of 65536 of 204800 bytes, which is 32, 64 and 96 percent; the
  // last step would give 100 but is capped at 99. The value 100 is pushed only after the whole
  // body is in, and without a known size nothing comes between 0 and 100.
  const std::vector<Case> cases = {
      {"/one-chunk.exe", {"receiveDownloadProgress(0)", "receiveDownloadProgress(99)", "receiveDownloadProgress(100)", kNoCheck}},
      {"/unsized.exe", {"receiveDownloadProgress(0)", "receiveDownloadProgress(100)", kNoCheck}},
      {"/sized.exe",
       {"receiveDownloadProgress(0)", "receiveDownloadProgress(32)", "receiveDownloadProgress(64)",
        "receiveDownloadProgress(96)", "receiveDownloadProgress(99)", "receiveDownloadProgress(100)", kNoCheck}},
  };
  for (const auto& c : cases) {
    auto page = std::make_shared<testing::FakeWindow>();
    bridge::set_window(page);
    page->loaded();
    log::Capture cap;
    start_download(server_->url(c.path), "4.10.0");
    ASSERT_TRUE(wait_idle_for_tests(20s)) << c.path;
    EXPECT_EQ(page->scripts(), c.pushes) << c.path;
    EXPECT_TRUE(cap.contains(
        "[UPDATER] Download error: signature check failed: this system has no signature check for installers"))
        << c.path;
    EXPECT_FALSE(cap.any_contains("Installer launched")) << c.path;
    EXPECT_TRUE(temp_files().empty()) << c.path << ": " << ::testing::PrintToString(temp_files());
  }
}

// Each case has just one thing wrong, the address or the version, so its error can have only one
// cause. The refusal comes before the first progress push, so the error is the only thing the page
// hears.
TEST_F(UpdaterTest, BadDownloadRequestsAreRefusedBeforeAnyRequest) {
  const std::string port = std::to_string(server_->port());
  struct Case {
    std::string url;
    std::string version;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:" + port + "/a.exe", "4.10.0", "refused a non-https address"},
      {"file:///C:/Windows/notepad.exe", "4.10.0", "refused a non-https address"},
      {"", "4.10.0", "refused a non-https address"},
      {server_->url("/a.exe"), "4.10.0 beta", "refused a version that is not digits and dots"},
      {server_->url("/a.exe"), "../../evil", "refused a version that is not digits and dots"},
      {server_->url("/a.exe"), "", "refused a version that is not digits and dots"},
  };
  for (const auto& c : cases) {
    auto page = std::make_shared<testing::FakeWindow>();
    bridge::set_window(page);
    page->loaded();
    log::Capture cap;
    start_download(c.url, c.version);
    ASSERT_TRUE(wait_idle_for_tests(20s));
    EXPECT_EQ(page->scripts(), std::vector<std::string>{"receiveUpdateError(\"" + c.error + "\");"}) << c.url;
    EXPECT_TRUE(cap.contains("[UPDATER] Download error: " + c.error)) << c.url;
  }
  // Checked once after the loop, as the counter adds up over all the cases.
  EXPECT_EQ(server_->requests, 0);
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(UpdaterTest, ADownloadCutHalfWayIsReportedAndRemoved) {
  // Promises 300000 bytes, sends three pieces of 50000 and then returns false, which makes the
  // server drop the connection in the middle of the body.
  server_->http().Get("/cut.exe", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(300000, "application/octet-stream", [](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset >= 150000) return false;
      std::string piece(50000, 'C');
      return sink.write(piece.data(), piece.size());
    });
  });
  log::Capture cap;
  start_download(server_->url("/cut.exe"), "4.10.0");
  auto s = settle();
  // How many percentages come between depends on how the bytes arrive, so only the first push, the
  // last push and the absence of 100 are fixed.
  ASSERT_GE(s.size(), 2u);
  EXPECT_EQ(s.front(), "receiveDownloadProgress(0)");
  EXPECT_EQ(s.back().rfind("receiveUpdateError(", 0), 0u) << s.back();
  EXPECT_EQ(std::count(s.begin(), s.end(), "receiveDownloadProgress(100)"), 0);
  EXPECT_TRUE(cap.any_contains("[UPDATER] Download error: "));
  EXPECT_TRUE(temp_files().empty()) << ::testing::PrintToString(temp_files());
}

// Takes connections and never answers.
struct Stalled {
  // Nothing calls accept. The system completes TCP connections to a listening socket by itself, so
  // a client gets connected and then waits for a TLS answer that does not come.
  platform::net::Listener l = platform::net::listen_loopback(8);
  ~Stalled() { platform::net::close(l.socket); }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(l.port) + path; }
};

TEST_F(UpdaterTest, OneDownloadAtATimeAndShutdownNeverWaitsForAStalledServer) {
  Stalled stalled;
  ASSERT_NE(stalled.l.socket, platform::net::kNoSocket);
  // With 120 s allowed, the timeout cannot be what ends the work within the 3 s measured below;
  // only the shutdown can.
  use_endpoint(stalled.url("/hoardexpatch/version.json"), 120s);
  log::Capture cap;
  run_update_check();
  check_for_updates_manual();
  start_download(stalled.url("/a.exe"), "4.10.0");
  // Aimed at the live server on purpose: the request count of 0 further down then proves that the
  // second download was refused without going out.
  start_download(server_->url("/b.exe"), "4.10.1");
  // Gives the two checks and the first download time to start and get stuck, so the shutdown meets
  // work in progress.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(page_->scripts(), (std::vector<std::string>{"receiveDownloadProgress(0)",
                                                        "receiveUpdateError(\"a download is already running\");"}));
  auto t0 = std::chrono::steady_clock::now();
  shutdown_updater();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
  EXPECT_EQ(server_->requests, 0);
  EXPECT_TRUE(cap.contains("[UPDATER] Download error: cancelled"));
  EXPECT_TRUE(temp_files().empty()) << ::testing::PrintToString(temp_files());
  // Once stopped, nothing new starts.
  check_for_updates_manual();
  EXPECT_EQ(page_->scripts().back(), "receiveUpdateCheckResult('error')");
}

TEST_F(UpdaterTest, AStalledCheckEndsAtItsTimeout) {
  Stalled stalled;
  ASSERT_NE(stalled.l.socket, platform::net::kNoSocket);
  use_endpoint(stalled.url("/hoardexpatch/version.json"), 1s);
  log::Capture cap;
  auto t0 = std::chrono::steady_clock::now();
  check_for_updates_manual();
  auto s = settle();
  // The limit leaves a slow machine some room over the 1 s timeout, yet stays far below the 20 s
  // settle() would wait.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 6s);
  EXPECT_EQ(s, std::vector<std::string>{"receiveUpdateCheckResult('error')"});
  EXPECT_TRUE(cap.any_contains("[UPDATER] Manual check failed: request failed: "));
}

// The reply to the page says only that the request was taken. It is ok even for an address that is
// then refused; the outcome follows as a push.
TEST_F(UpdaterTest, ThePageOperationsAnswerAtOnce) {
  auto r = app::call_operation("download_and_install_update", {"http://127.0.0.1/a.exe", "4.10.0"});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.parsed_body(), (nlohmann::json{{"result", {{"ok", true}}}}));
  // As a source run the manual check ends in 'skip', so this test needs no answer from the server.
  install(false);
  r = app::call_operation("check_for_updates_manual", nlohmann::json::array());
  EXPECT_EQ(r.status, 200);
  settle();
  EXPECT_EQ(page_->scripts(), (std::vector<std::string>{"receiveUpdateError(\"refused a non-https address\");",
                                                        "receiveUpdateCheckResult('skip')"}));
}

}  // namespace
}  // namespace hoardex::update
#endif
