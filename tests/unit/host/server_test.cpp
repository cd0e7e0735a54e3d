// The server over real loopback HTTP: pushes on the event stream, the ready
// queue released by the stream's opening, and a prompt stop.
#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/startup.h"
#include "core/bridge/bridge.h"
#include "core/log/log.h"
#include "core/util/task_group.h"
#include "host/server.h"
#include "unit/support/sandbox.h"

using namespace hoardex;
namespace ht = hoardex::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {
// Plays the program's operations for the servers below. It covers the three ways to give a result
// (a JSON body, finished text, a writer that sends pieces) and answers 404 for other names.
app::CallResult echo(std::string_view op, const nlohmann::json& args) {
  if (op == "echo") return {200, {{"result", args}}};
  if (op == "table") {
    // A whole table as text, larger than one write of the socket.
    app::CallResult r{200, nullptr};
    // Each row takes 20 bytes as JSON, with its quotes escaped and the check mark as three bytes,
    // so 40000 rows with commas and brackets come to 840001 bytes.
    r.result_text = nlohmann::json(std::vector<std::string>(40000, "row \"quoted\" ✓")).dump();
    return r;
  }
  if (op == "pieces") {
    // The same table written in pieces, cut anywhere (inside a character too).
    app::CallResult r{200, nullptr};
    r.result_writer = [](const hoardex::util::TextSink& sink) {
      std::string text = nlohmann::json(std::vector<std::string>(40000, "row \"quoted\" ✓")).dump();
      // Makes 841 pieces, the last of 841 bytes. The fifth cut, at byte 4995, falls after the
      // first byte of a check mark, so a single piece need not be valid UTF-8. A false from the
      // sink ends the writing early.
      for (size_t at = 0; at < text.size(); at += 999)
        if (!sink(std::string_view(text).substr(at, 999))) return false;
      return true;
    };
    return r;
  }
  return {404, {{"error", "unknown operation: " + std::string(op)}}};
}

// Reads one event stream on its own thread and splits it into data texts.
class StreamReader {
 public:
  StreamReader(int port, const std::string& query) : cli_("127.0.0.1", port) {
    // Started in the constructor's body, when all members exist, including those declared after
    // thread_. The query is copied because the caller's string may be gone before the thread reads
    // it.
    thread_ = std::thread([this, query] {
      // Also bounds the destructor: quit_ is looked at only when bytes arrive, so on a silent
      // stream that stays open this timeout is what ends the read.
      cli_.set_read_timeout(5, 0);
      auto res = cli_.Get(("/events?" + query).c_str(), [this](const char* d, size_t n) {
        std::lock_guard lock(mu_);
        raw_.append(d, n);
        size_t end;
        // A blank line ends an event, but chunks may be cut anywhere. Complete events are taken
        // out and the rest waits in raw_: "data: a\n\nda" gives "a" and leaves "da" for the next
        // chunk.
        while ((end = raw_.find("\n\n")) != std::string::npos) {
          std::string block = raw_.substr(0, end);
          raw_.erase(0, end + 2);
          std::string data;
          // Tells a block without data lines from one whose data is empty; the second still counts
          // as a text.
          bool any = false;
          size_t s = 0;
          // Joins the data lines of one event with line breaks: "data: raw(1);\ndata: raw(2);"
          // becomes "raw(1);\nraw(2);". The loop leaves at the last line, where find returns npos.
          while (s <= block.size()) {
            size_t e = block.find('\n', s);
            std::string line = block.substr(s, e == std::string::npos ? std::string::npos : e - s);
            if (line.rfind("data: ", 0) == 0) {
              if (any) data += '\n';
              data += line.substr(6);
              any = true;
            }
            if (e == std::string::npos) break;
            s = e + 1;
          }
          // The server's opening "retry: 500" block has no data and is skipped, so wait_for counts
          // pushes alone.
          if (any) texts_.push_back(data);
        }
        cv_.notify_all();
        // Returning false makes httplib give up the request, and Get returns.
        return !quit_;
      });
      std::lock_guard lock(mu_);
      // Set once Get has returned for whatever reason, so that waiters wake at once instead of
      // sitting out their limit. A request without a response gives status -1.
      ended_ = true;
      status_ = res ? res->status : -1;
      cv_.notify_all();
    });
  }
  ~StreamReader() {
    // Must come before the join, which in turn must finish before the members used by the thread
    // are destroyed.
    quit_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Waits until `n` texts arrived (or the stream ended); returns them.
  std::vector<std::string> wait_for(size_t n, std::chrono::milliseconds limit = 3000ms) {
    std::unique_lock lock(mu_);
    // May return with fewer than n texts, after the limit or the stream's end, so callers check
    // the size before indexing. The list holds everything since the stream opened, not just what
    // is new.
    cv_.wait_for(lock, limit, [&] { return texts_.size() >= n || ended_; });
    return texts_;
  }
  bool wait_ended(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return ended_; });
  }
  int status() {
    std::lock_guard lock(mu_);
    return status_;
  }

 private:
  httplib::Client cli_;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string raw_;
  std::vector<std::string> texts_;
  bool ended_ = false;
  int status_ = 0;
  // Atomic because the destructor sets it without holding mu_ while the reading thread looks at
  // it.
  std::atomic<bool> quit_{false};
};

bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds limit = 3000ms) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(10ms);
  }
  // One last look, for a condition that came true during the final sleep.
  return cond();
}
}  // namespace

TEST(HostServer, PushesReachTheOpenStreamUnchangedAndOnlyThen) {
  ht::TempDir web;
  host::Server server(web.path(), echo);
  int port = server.start();
  // Points the free bridge functions at this server's main channel. The test undoes this at its
  // end, before the server stops.
  bridge::set_window(server.main_channel());
  log::Capture cap;

  bridge::push("receiveCharacterName", {"dropped"}, "[TEST] ");  // no page yet: dropped
  std::vector<int> order;
  bridge::call_when_ready([&] { order.push_back(1); bridge::evaluate_js("first();"); });
  // Throws between two working callbacks: the error has to be logged and the third callback must
  // still run.
  bridge::call_when_ready([] { throw std::runtime_error("boom"); });
  bridge::call_when_ready([&] { order.push_back(3); });

  StreamReader reader(port, "window=main&token=" + server.token());
  // An assertion that ends the test, since the next line reads element 0. That element being
  // "first();" also shows that the early push was not kept for later.
  ASSERT_EQ(reader.wait_for(1).size(), 1u);
  EXPECT_EQ(reader.wait_for(1)[0], "first();");
  EXPECT_EQ(order, (std::vector<int>{1, 3}));
  EXPECT_TRUE(cap.contains("[BRIDGE] call_when_ready callback error: boom"));

  const std::string tricky = "Quote \" back \\ slash\nline two\r\n\tend ✓ — →";
  bridge::push("receiveCharacterName", {tricky}, "[TEST] ");
  bridge::push("receiveMonitoringState", {true}, "[TEST] ");
  bridge::evaluate_js("raw(1);\nraw(2);");
  auto texts = reader.wait_for(4);
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[1], bridge::push_call("receiveCharacterName", tricky));
  // Cuts the bare JSON string out of the call: "receiveCharacterName(" is 21 characters and the
  // closing ");" 2 more, hence 23 off the length. Parsing it must give back the exact text.
  EXPECT_EQ(nlohmann::json::parse(texts[1].substr(21, texts[1].size() - 23)).get<std::string>(), tricky);
  EXPECT_EQ(texts[2], "receiveMonitoringState(true);");
  EXPECT_EQ(texts[3], "raw(1);\nraw(2);");  // line breaks survive as data lines
  for (const auto& t : texts) EXPECT_EQ(t.find("dropped"), std::string::npos);

  // The overlay's stream is its own: main pushes never reach it.
  StreamReader overlay(port, "window=overlay&token=" + server.token());
  // The reader connects on its own thread, so this waits until the server counts the stream and
  // the next push has a page to reach.
  ASSERT_TRUE(wait_until([&] { return server.overlay_channel()->open_streams() == 1; }));
  server.overlay_channel()->evaluate_js("applyState({}, []);");
  bridge::push("receiveLocationUpdate", {"OFFLINE"}, "[TEST] ");
  EXPECT_EQ(overlay.wait_for(1), (std::vector<std::string>{"applyState({}, []);"}));
  EXPECT_EQ(reader.wait_for(5).back(), "receiveLocationUpdate(\"OFFLINE\");");

  bridge::set_window(nullptr);
  server.stop();
}

TEST(HostServer, CallsAnswerAndRefusalsTouchNothing) {
  ht::TempDir web;
  ht::write_text(web.path() / "index.html", "<p>page</p>");
  std::atomic<int> calls{0};
  host::Server server(web.path(), [&](std::string_view op, const nlohmann::json& a) {
    ++calls;
    return echo(op, a);
  });
  int port = server.start();
  httplib::Client cli("127.0.0.1", port);
  httplib::Headers tok{{"X-Hoardex-Token", server.token()}};

  auto ok = cli.Post("/api/echo", tok, "[1, \"two\"]", "application/json");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(nlohmann::json::parse(ok->body), nlohmann::json::parse(R"({"result": [1, "two"]})"));
  EXPECT_NE(ok->get_header_value("Content-Security-Policy").find("script-src 'self'"), std::string::npos);
  EXPECT_FALSE(ok->has_header("Access-Control-Allow-Origin"));

  // The unknown name does reach the operations, which give the 404 themselves. With the first echo
  // that makes the 2 calls checked below.
  auto unknown = cli.Post("/api/nope", tok, "[]", "application/json");
  EXPECT_EQ(unknown->status, 404);
  auto bad = cli.Post("/api/echo", tok, "{\"not\": \"an array\"}", "application/json");
  EXPECT_EQ(bad->status, 400);
  EXPECT_EQ(calls, 2);  // a body that is not an array never reaches the operations

  auto refused = cli.Post("/api/echo", "[]", "application/json");
  EXPECT_EQ(refused->status, 403);
  // The token is right here, so the foreign Origin alone causes the refusal.
  httplib::Headers foreign{{"X-Hoardex-Token", server.token()}, {"Origin", "http://evil.example"}};
  EXPECT_EQ(cli.Post("/api/echo", foreign, "[]", "application/json")->status, 403);
  EXPECT_EQ(calls, 2);

  auto page = cli.Get("/index.html");
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, "<p>page</p>");
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'self'"), std::string::npos);
  EXPECT_EQ(cli.Get("/overlay.html")->status, 404);
  EXPECT_EQ(cli.Get("/events?window=main")->status, 403);
  server.stop();
}

// An open stream waits on its socket and its pushes alone: while nothing is
// pushed it writes nothing (no timer), a push goes out at once, and a page
// that goes away is seen without a write.
TEST(HostServer, AnIdleStreamWritesNothingAndSeesThePageGo) {
  ht::TempDir web;
  host::Server server(web.path(), echo);
  int port = server.start();
  httplib::Client cli("127.0.0.1", port);
  // Much longer than the idle wait below, so a read timeout cannot end the stream in place of
  // cli.stop().
  cli.set_read_timeout(60, 0);
  std::mutex mu;
  std::string raw;
  std::thread reader([&] {
    cli.Get(("/events?window=main&token=" + server.token()).c_str(), [&](const char* d, size_t n) {
      std::lock_guard lock(mu);
      raw.append(d, n);
      return true;
    });
  });
  auto got = [&] {
    std::lock_guard lock(mu);
    return raw;
  };
  // The whole opening of a stream: it tells the page to wait 500 ms before reconnecting, and the
  // blank line ends the block.
  ASSERT_TRUE(wait_until([&] { return got() == "retry: 500\n\n"; }));
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(got(), "retry: 500\n\n");
  server.main_channel()->evaluate_js("ping();");
  EXPECT_TRUE(wait_until([&] { return got() == "retry: 500\n\ndata: ping();\n\n"; }));
  // Closes the page's end of the connection. The count must then fall to 0 though nothing is
  // pushed, and the join has to come after this, as Get would otherwise keep reading.
  cli.stop();
  EXPECT_TRUE(wait_until([&] { return server.main_channel()->open_streams() == 0; }));
  reader.join();
  server.stop();
}

// A table answered as text, whole or in pieces, reaches the page whole,
// inside its wrapper, uncompressed though the page accepts gzip.
TEST(HostServer, ATableAnsweredAsTextArrivesWholeInItsWrapper) {
  ht::TempDir web;
  host::Server server(web.path(), echo);
  int port = server.start();
  for (const char* op : {"table", "pieces"}) {
    SCOPED_TRACE(op);
    httplib::Client cli("127.0.0.1", port);
    // Offering gzip gives the later check its point: without the offer, an uncompressed answer
    // would prove nothing.
    httplib::Headers h{{"X-Hoardex-Token", server.token()}, {"Accept-Encoding", "gzip, deflate"}};
    auto res = cli.Post(std::string("/api/") + op, h, "[]", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
    EXPECT_FALSE(res->has_header("Content-Encoding"));
    // Pieces of a length not known before: the body ends with the connection.
    if (std::string_view(op) == "pieces") {
      EXPECT_FALSE(res->has_header("Content-Length"));
      EXPECT_EQ(res->get_header_value("Connection"), "close");
    }
    // Parsing and comparing all 40000 rows shows that no byte is lost or doubled at the seams,
    // even where a piece ends inside a character.
    auto body = nlohmann::json::parse(res->body);
    EXPECT_EQ(body, (nlohmann::json{{"result", std::vector<std::string>(40000, "row \"quoted\" ✓")}}));
  }
  server.stop();
}

TEST(HostServer, StopEndsOpenStreamsPromptly) {
  ht::TempDir web;
  host::Server server(web.path(), echo);
  int port = server.start();
  StreamReader a(port, "window=main&token=" + server.token());
  StreamReader b(port, "window=overlay&token=" + server.token());
  // Both streams must be open first, or stop() could return quickly just because there was nothing
  // to end.
  ASSERT_TRUE(wait_until([&] {
    return server.main_channel()->open_streams() == 1 && server.overlay_channel()->open_streams() == 1;
  }));
  auto t0 = std::chrono::steady_clock::now();
  server.stop();
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_LT(took, 1000ms);  // the contract: streams never hold the program open
  // The limit of one second is below the reader's own read timeout of five, so an end seen here
  // comes from the server.
  EXPECT_TRUE(a.wait_ended(1000ms));
  EXPECT_TRUE(b.wait_ended(1000ms));
  EXPECT_EQ(server.main_channel()->open_streams(), 0u);
}

TEST(HostServer, ARestartedServerKeepsItsPredecessorsAddressOnceThePortIsFree) {
  ht::TempDir web;
  log::Capture cap;
  host::Server old_server(web.path(), echo);
  const int port = old_server.start();
  const std::string token(64, 'c');

  host::Server next(web.path(), echo);
  // Stays 0 until start() returns, so the 0 expected below means that the new server is still
  // waiting for the port.
  std::atomic<int> bound{0};
  // Runs on its own thread because start() blocks, here for up to 5000 ms, until the port is free.
  std::thread starting([&] { bound = next.start(host::Server::Address{port, token, 5000ms}); });
  // While the old server listens the port is not shared (no SO_REUSEPORT).
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(bound, 0);
  old_server.stop();
  starting.join();
  EXPECT_EQ(bound, port);
  EXPECT_EQ(next.token(), token);
  httplib::Client cli("127.0.0.1", port);
  auto ok = cli.Post("/api/echo", {{"X-Hoardex-Token", token}}, "[1]", "application/json");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);

  // A port that stays taken: after the wait, any free one (the page then
  // needs a new window), and it says so.
  host::Server third(web.path(), echo);
  // The second server still holds the port, so the 200 ms run out and another port is taken.
  const int other = third.start(host::Server::Address{port, token, 200ms});
  EXPECT_GT(other, 0);
  EXPECT_NE(other, port);
  EXPECT_TRUE(cap.contains("[HOST] Port " + std::to_string(port) + " is still taken; serving on another port."));
  third.stop();
  next.stop();
}

TEST(HostShell, ShownOnceRestartDialogOnceTasksJoined) {
  ht::TempDir web;
  std::atomic<int> checks{0};
  std::atomic<bool> task_saw_stop{false};
  // The hooks capture locals by reference. Those used while the shell runs are declared before it,
  // so they outlive it.
  app::Hooks hooks;
  hooks.shown.push_back({"check", [&](std::stop_token) { ++checks; }});
  hooks.background.push_back({"loop", [&](std::stop_token st) {
                                // Woken by the stop request itself.
                                util::pause_unless_stopped(std::chrono::seconds(60));
                                task_saw_stop = st.stop_requested();
                              }});
  std::shared_ptr<bridge::Window> overlay_given;
  hooks.overlay_window.push_back([&](std::shared_ptr<bridge::Window> w) { overlay_given = w; });
  bool shutdown_ran = false;
  hooks.shutdown.push_back({"end", [&] { shutdown_ran = true; }});

  app::Shell shell(std::move(hooks), web.path(), echo);
  log::Capture cap;
  shell.start();
  EXPECT_EQ(overlay_given, shell.server().overlay_channel());
  EXPECT_TRUE(cap.any_contains("[HOST] Main window: http://127.0.0.1:" + std::to_string(shell.server().port()) +
                               "/index.html?token=" + shell.server().token()));
  EXPECT_TRUE(cap.any_contains("[HOST] Overlay window: http://127.0.0.1:"));

  app::show_patch_restart_dialog();  // before the page has loaded: queued
  auto& main = *shell.server().main_channel();
  // Plays the page by opening the channel directly, without HTTP. Opening counts as the page
  // having loaded and releases the queued dialog call, which next() then hands out.
  auto first = main.open();
  ASSERT_TRUE(first);
  EXPECT_EQ(main.next(*first, 100ms), std::optional<std::string>("showPatchRestartDialog();"));
  main.close(first);
  auto second = main.open();  // a reload: loaded again, not shown again
  EXPECT_EQ(main.next(*second, 100ms), std::nullopt);
  ASSERT_TRUE(wait_until([&] { return checks == 1; }));
  // Both openings log a load, while the check hook ran once: loading repeats with a reload, being
  // shown does not.
  EXPECT_EQ(cap.count("[BRIDGE] Window loaded — evaluate_js enabled."), 2u);
  EXPECT_FALSE(shell.main_window_gone(0ms));  // a stream is open
  main.close(second);
  // The argument is how long the page must have been away. With 0 ms a closed stream counts as
  // gone at once; with 60000 ms it does not yet, which leaves a reload time to come back. An open
  // stream gives false even with 0.
  EXPECT_TRUE(shell.main_window_gone(0ms));
  EXPECT_FALSE(shell.main_window_gone(60000ms));

  shell.stop();
  // Read straight after stop(), which therefore has to wait for the background task to finish, not
  // merely ask it to.
  EXPECT_TRUE(task_saw_stop);
  EXPECT_TRUE(shutdown_ran);
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(bridge::get_window(), nullptr);
}
