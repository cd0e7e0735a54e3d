// The request path below the routes: the head's bounds and facts, bodies
// however framed, ranges, and the workers kept for calls while streams run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "host/connection.h"
#include "host/server.h"
#include "unit/support/memory_stream.h"
#include "unit/support/sandbox.h"

using namespace hoardex;
namespace ht = hoardex::testing;
using namespace std::chrono_literals;

namespace {

// What a HeadScan reported when feeding stopped. The cases fill this by position, so the order of
// the fields matters.
struct ScanResult {
  bool accepted = true;
  bool done = false;
  size_t host_lines = 0;
  bool empty_origin = false;
};

// Feeds one byte at a time and stops at the end of the head or at the first refused byte. The
// facts are read after a refusal too, and then cover only what had been fed by that point.
ScanResult scan(const std::string& head, const host::RequestLimits& limits = {}) {
  host::HeadScan s(limits);
  ScanResult r;
  for (char c : head) {
    if (s.done()) break;
    if (!s.feed(c)) {
      r.accepted = false;
      break;
    }
  }
  r.done = s.done();
  r.host_lines = s.host_lines();
  r.empty_origin = s.empty_origin();
  return r;
}

std::string lines(size_t n, const std::string& line) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += line;
  return out;
}
}  // namespace

TEST(HostHeadScan, FactsAndBoundsOfTheHead) {
  // Small bounds let short heads reach each limit on its own. Four "A: b" lines plus the request
  // line and the blank line come to 42 bytes, far below 200, so the line count is what refuses
  // them. The long header line is 205 bytes by itself, so there the size refuses after a single
  // header line.
  host::RequestLimits small;
  small.header_bytes = 200;
  small.header_lines = 3;
  struct Case {
    const char* name;
    std::string head;
    ScanResult want;
    const host::RequestLimits* limits = nullptr;
  };
  const std::string get = "GET / HTTP/1.1\r\n";
  const Case cases[] = {
      {"one Host", get + "Host: a\r\n\r\n", {true, true, 1, false}},
      {"two Host lines, any case", get + "Host: a\r\nhOsT: a\r\n\r\n", {true, true, 2, false}},
      {"an empty Host still counts", get + "Host: a\r\nHost:\r\n\r\n", {true, true, 2, false}},
      {"a longer name is not Host", get + "Hostname: a\r\nX-Host: b\r\n\r\n", {true, true, 0, false}},
      {"empty Origin", get + "Origin:\r\n\r\n", {true, true, 0, true}},
      {"blank Origin", get + "Origin: \t \r\n\r\n", {true, true, 0, true}},
      {"Origin with a value", get + "Origin: http://x\r\n\r\n", {true, true, 0, false}},
      {"a bare LF line does not end the head", get + "Host: a\r\n\n", {true, false, 1, false}},
      {"the request line is never the end", "\r\nHost: a\r\n", {true, false, 1, false}},
      {"three header lines fit", get + lines(3, "A: b\r\n") + "\r\n", {true, true, 0, false}, &small},
      {"a fourth does not", get + lines(4, "A: b\r\n") + "\r\n", {false, false, 0, false}, &small},
      {"too many bytes in one line", get + "A: " + std::string(200, 'x') + "\r\n\r\n", {false, false, 0, false},
       &small},
  };
  for (const auto& c : cases) {
    ScanResult r = scan(c.head, c.limits ? *c.limits : host::RequestLimits{});
    EXPECT_EQ(r.accepted, c.want.accepted) << c.name;
    EXPECT_EQ(r.done, c.want.done) << c.name;
    EXPECT_EQ(r.host_lines, c.want.host_lines) << c.name;
    EXPECT_EQ(r.empty_origin, c.want.empty_origin) << c.name;
  }
}

// Runs whole requests through a Server, with request and answer held in memory streams. The server
// starts before the header strings are built because the Host line carries the port that start
// returned. The handler counts its calls, which tells a refused request from one that reached an
// operation.
class HostRequestPath : public ::testing::Test {
 protected:
  void SetUp() override {
    ht::write_text(web.path() / "index.html", std::string(1000, 'p'));
    server = std::make_unique<host::Server>(web.path(), [this](std::string_view op, const nlohmann::json& a) {
      ++calls;
      last_args = a.size();
      return app::CallResult{200, {{"result", std::string(op)}}};
    });
    port = server->start();
    host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    tok = "X-Hoardex-Token: " + server->token() + "\r\n";
  }
  void TearDown() override { server->stop(); }

  // The extra text lands inside the head, so it must be empty or whole lines ending in CRLF. The
  // fixture's own Host line is already there, so passing another one makes a request with two.
  std::string call(const std::string& extra, const std::string& body) {
    return "POST /api/op HTTP/1.1\r\n" + host + tok + extra + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  }
  // `total` bytes of `payload` (repeated or cut), in chunks of `chunk`.
  static std::string chunked(const std::string& payload, size_t total, size_t chunk) {
    // With a total above zero, the payload must not be empty and the chunk size must not be 0, or
    // these loops would never end.
    std::string body;
    while (body.size() < total) body += payload;
    body.resize(total);
    std::string out;
    char size[32];
    // The 7 bytes of "[1,2,3]" in chunks of 2 go out as 2, 2, 2 and 1, then the zero chunk that
    // ends the body. Sizes are written in hex, as chunked coding requires.
    for (size_t at = 0; at < total; at += chunk) {
      size_t n = std::min(chunk, total - at);
      std::snprintf(size, sizeof size, "%zx\r\n", n);
      out += size + body.substr(at, n) + "\r\n";
    }
    return out + "0\r\n\r\n";
  }

  ht::TempDir web;
  std::unique_ptr<host::Server> server;
  int port = 0;
  std::string host, tok;
  std::atomic<int> calls{0};
  size_t last_args = 0;
};

TEST_F(HostRequestPath, HostileRequestsAreRefusedBeforeAnyCall) {
  const std::string chunk_head = "POST /api/op HTTP/1.1\r\n" + host + tok + "Transfer-Encoding: chunked\r\n\r\n";
  struct Case {
    const char* name;
    std::string request;
    int status;
    int args;  // the arguments the operation received; -1: not called
  };
  // The body of tiny chunks holds only 8 MiB of payload, well under 32 MiB. Each payload byte
  // takes six on the wire, though, as size digit, CRLF, the byte and CRLF, which makes about 48
  // MiB. A bound on the payload alone would let it through.
  const Case cases[] = {
      {"a plain call", call("", "[1,2]"), 200, 2},
      {"four hundred levels", call("", std::string(400, '[') + std::string(400, ']')), 200, 1},
      {"a hundred thousand levels", call("", std::string(100000, '[') + std::string(100000, ']')), 400, -1},
      {"two Host lines", call(host, "[]"), 403, -1},
      {"an empty second Host", call("Host:\r\n", "[]"), 403, -1},
      {"an empty Origin", call("Origin:\r\n", "[]"), 403, -1},
      {"a gzip body", call("Content-Encoding: gzip\r\n", "[]"), 415, -1},
      {"a brotli body", call("Content-Encoding: br\r\n", "[]"), 415, -1},
      {"identity is no encoding", call("Content-Encoding: identity\r\n", "[]"), 200, 0},
      {"a form upload", call("Content-Type: multipart/form-data; boundary=x\r\n", "--x--\r\n"), 415, -1},
      {"a chunked call", chunk_head + chunked("[1,2,3]", 7, 2), 200, 3},
      {"a chunked body over 32 MiB", chunk_head + chunked(" ", (32u << 20) + 65536, 65536), 413, -1},
      {"a chunked body of tiny chunks", chunk_head + chunked(" ", 8u << 20, 1), 413, -1},
      {"a Content-Length over 32 MiB", call("", std::string((32u << 20) + 1, ' ')), 413, -1},
      {"a hundred and one header lines", call(lines(101, "X-A: b\r\n"), "[]"), 400, -1},
      {"a 40 KB header", call("X-A: " + std::string(40000, 'a') + "\r\n", "[]"), 400, -1},
      {"40 KB of short headers", call(lines(2000, "A: b\r\n"), "[]"), 400, -1},
  };
  for (const auto& c : cases) {
    // The counter runs on through all cases, so only its growth says whether this request was
    // called. The argument count keeps its old value after a refusal and is compared only when a
    // call was expected.
    int before = calls;
    ht::MemoryStream strm(c.request);
    server->serve_connection(strm);
    EXPECT_EQ(strm.first_status(), c.status) << c.name << "\n" << strm.output().substr(0, 300);
    EXPECT_EQ(calls - before, c.args >= 0 ? 1 : 0) << c.name;
    if (c.args >= 0) EXPECT_EQ(last_args, static_cast<size_t>(c.args)) << c.name;
  }
}

TEST_F(HostRequestPath, ARefusalEndsTheConnectionSoItsBodyIsNeverANextRequest) {
  // The refused body is itself a well-formed call with the token.
  const std::string inner = call("", "[1]");
  const std::string refused[] = {call("Content-Encoding: gzip\r\n", inner), call("Origin:\r\n", inner)};
  for (const auto& first : refused) {
    ht::MemoryStream strm(first + call("", "[2]"));
    server->serve_connection(strm);
    EXPECT_NE(strm.first_status(), 200);
    // Searching from position 1 skips the status line of the refusal itself, so any hit would be a
    // second answer on the same connection.
    EXPECT_EQ(strm.output().find("HTTP/1.1 ", 1), std::string::npos) << strm.output().substr(0, 300);
  }
  EXPECT_EQ(calls, 0);
  // An answered call keeps the connection for the next one.
  ht::MemoryStream two(call("", "[1]") + call("", "[2]"));
  server->serve_connection(two);
  EXPECT_EQ(calls, 2);
}

TEST_F(HostRequestPath, StaticFilesAnswerWholeWhateverRangesAreAsked) {
  // 1,300 ranges in one header line the library takes (under 8 KB).
  std::string ranges = "Range: bytes=0-0";
  for (int i = 1; i < 1300; ++i) ranges += ",0-0";
  const std::string cases[] = {"", "Range: bytes=0-9\r\n", ranges + "\r\n"};
  for (const auto& range : cases) {
    ht::MemoryStream strm("GET /index.html HTTP/1.1\r\n" + host + range + "\r\n");
    server->serve_connection(strm);
    EXPECT_EQ(strm.first_status(), 200) << range.substr(0, 40);
    // Honouring bytes=0-9 would give status 206 and a length of 10, so 200 with the full 1000
    // bytes shows that the range was ignored.
    EXPECT_NE(strm.output().find("Content-Length: 1000\r\n"), std::string::npos) << range.substr(0, 40);
    EXPECT_EQ(strm.output().find("multipart/byteranges"), std::string::npos);
  }
}

TEST_F(HostRequestPath, ASlowHeadIsCutAtItsBudget) {
  host::RequestLimits limits;
  limits.header_time = 300ms;
  std::vector<ht::MemoryStream::Piece> slow{{"POST /api/op HTTP/1.1\r\n"}};
  // Ten pauses of 100 ms add up to about a second, while each one is shorter than the 300 ms
  // budget. A timeout that restarted with each read would never fire here; only a budget for the
  // whole head does.
  for (int i = 0; i < 10; ++i) slow.push_back({"X-Slow: " + std::to_string(i) + "\r\n", 100ms});
  slow.push_back({host + tok + "Content-Length: 2\r\n\r\n[]"});
  std::vector<ht::MemoryStream::Piece> quick;
  // The same bytes without the pauses must succeed, which proves that time and not content caused
  // the refusal.
  for (auto p : slow) quick.push_back({p.bytes});

  ht::MemoryStream cut(slow, limits);
  auto t0 = std::chrono::steady_clock::now();
  server->serve_connection(cut);
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(cut.stopped_by(), host::ReadStop::HeadTooSlow);
  EXPECT_EQ(cut.first_status(), 400);
  EXPECT_LT(took, 900ms);  // the budget, not the client, decides when the worker is free
  EXPECT_EQ(calls, 0);

  ht::MemoryStream whole(quick, limits);
  server->serve_connection(whole);
  EXPECT_EQ(whole.first_status(), 200);
  EXPECT_EQ(calls, 1);
}

TEST(HostWorkerPool, SlowHeadsAndStreamsLeaveWorkPlacesToCalls) {
  host::WorkerPool pool(1, 1, 8);
  using Gate = std::shared_future<void>;
  // A job that takes a work place (or not), tells it runs, and waits for its gate.
  auto job = [&](bool work, bool hold, std::promise<bool>& running, Gate gate) {
    // The promise is set only after begin_work returns, so a future that stays unready means the
    // job is still waiting for a place. Promises are captured by reference and must outlive the
    // job's use of them. The five-second limit lets a job end even if its gate is never opened.
    pool.enqueue([work, hold, &running, gate] {
      if (work) host::WorkerPool::begin_work();
      running.set_value(hold ? host::WorkerPool::hold_current() : true);
      gate.wait_for(5s);
    });
  };
  std::promise<void> open_a, open_b, open_d, open_e;
  std::promise<bool> a, b, c, d, e;
  job(true, false, a, open_a.get_future().share());   // a call at work
  ASSERT_TRUE(a.get_future().get());
  job(false, false, b, open_b.get_future().share());  // a head still arriving: a thread, no place
  EXPECT_EQ(b.get_future().wait_for(2s), std::future_status::ready);
  auto c_running = c.get_future();
  // The temporary promise dies at the end of this statement, which makes its future ready with a
  // broken-promise error. Waiting does not throw it, so this job passes its gate without being
  // told and frees its place for the stream below.
  job(true, false, c, std::promise<void>().get_future().share());  // the next call waits for a place
  EXPECT_EQ(c_running.wait_for(200ms), std::future_status::timeout);
  open_a.set_value();
  EXPECT_EQ(c_running.wait_for(2s), std::future_status::ready);

  // A stream gives its place back; the only held place is then taken.
  job(true, true, d, open_d.get_future().share());
  auto d_held = d.get_future();
  ASSERT_EQ(d_held.wait_for(2s), std::future_status::ready);
  EXPECT_TRUE(d_held.get());
  EXPECT_EQ(pool.running_held(), 1u);
  // At this point d still runs in the one held place and has given up its work place. That lets e
  // begin work, but its own request to be held fails, leaving one job held and one working.
  job(true, true, e, open_e.get_future().share());
  auto e_held = e.get_future();
  ASSERT_EQ(e_held.wait_for(2s), std::future_status::ready);
  EXPECT_FALSE(e_held.get());  // keeps its work place instead
  EXPECT_EQ(pool.working(), 1u);
  // Opening the gates before shutdown lets the remaining jobs finish at once instead of waiting
  // out their time limit.
  open_b.set_value();
  open_d.set_value();
  open_e.set_value();
  pool.shutdown();
  EXPECT_EQ(pool.working(), 0u);
  EXPECT_LE(pool.threads(), 8u);
  EXPECT_FALSE(host::WorkerPool::hold_current());  // not on a worker
}
