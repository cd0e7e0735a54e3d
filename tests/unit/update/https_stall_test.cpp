// The HTTPS client against a server that takes the connection and never
// says a word: the request ends at its timeout, and a cancel from another
// thread ends it at once. Built for Windows too (WinHTTP), but left out of
// the Wine run (scripts/wine-tests.sh says why): it needs a Windows machine.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "core/platform/socket.h"
#include "core/update/https.h"

namespace hoardex::update {
namespace {
using namespace std::chrono_literals;

// As the program at start (platform::prepare_stop_signals): a write on a
// socket a cancel has shut down must fail, not end the process.
void ignore_broken_pipes() {
#if defined(SIGPIPE)
  std::signal(SIGPIPE, SIG_IGN);
#endif
}

// A server that takes the connection and never says a word.
struct Stalled {
  platform::net::Listener l = platform::net::listen_loopback(8);
  ~Stalled() { platform::net::close(l.socket); }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(l.port) + "/doc"; }
};

TEST(HttpsStalled, EndsAtTheTimeout) {
  ignore_broken_pipes();
  Stalled stalled;
  ASSERT_NE(stalled.l.socket, platform::net::kNoSocket) << stalled.l.error;
  auto t0 = std::chrono::steady_clock::now();
  GetOptions opt;
  opt.timeout = 1s;
  util::Cancel cancel;
  std::string error = https_get(
      stalled.url(), opt, cancel, [](const Head&) { return true; }, [](const char*, size_t) { return true; });
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_NE(error, "");
  EXPECT_NE(error, "cancelled");
  EXPECT_LT(took, 5s);
}

TEST(HttpsStalled, ACancelEndsTheWaitAtOnce) {
  ignore_broken_pipes();
  Stalled stalled;
  ASSERT_NE(stalled.l.socket, platform::net::kNoSocket) << stalled.l.error;
  util::Cancel cancel;
  GetOptions opt;
  opt.timeout = 60s;
  std::string error;
  auto t0 = std::chrono::steady_clock::now();
  std::thread t([&] {
    error = https_get(
        stalled.url(), opt, cancel, [](const Head&) { return true; }, [](const char*, size_t) { return true; });
  });
  std::this_thread::sleep_for(200ms);
  cancel.cancel();
  t.join();
  EXPECT_EQ(error, "cancelled");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
}

}  // namespace
}  // namespace hoardex::update
