// The HTTPS client against servers of this test on 127.0.0.1, trusting only
// a CA made for the run (through SSL_CERT_FILE, as a user could).
#if !defined(_WIN32)
#include <gtest/gtest.h>

#include <chrono>


#include "core/platform/platform.h"
#include "core/update/https.h"
#include "unit/update/tls_fixture.h"

namespace hoardex::update {
namespace {
using namespace std::chrono_literals;
using testing::TestPki;
using testing::TlsServer;

// Adds one GET helper to the fixture, which makes the run's CA the trusted one before each test
// and puts the old setting back afterwards.
class HttpsTest : public testing::TrustingTestPki {
 protected:

  // All that one request left behind. After a failure head and body hold whatever arrived before
  // it, so tests look at error first.
  struct Got {
    std::string error;
    Head head;
    std::string body;
  };
  // Runs one request to its end on the calling thread. The callbacks return true to let the
  // transfer go on, and the body is gathered piece by piece.
  Got get(const std::string& url, std::chrono::seconds timeout = 5s) {
    Got g;
    GetOptions opt;
    opt.timeout = timeout;
    opt.user_agent = "Hoardex-Updater/1.0";
    util::Cancel cancel;
    g.error = https_get(
        url, opt, cancel,
        [&](const Head& h) {
          g.head = h;
          return true;
        },
        [&](const char* d, size_t n) {
          g.body.append(d, n);
          return true;
        });
    return g;
  }

};

TEST_F(HttpsTest, GetsTheBodyWithItsLengthAndOurUserAgent) {
  TlsServer s(*pki_, "good");
  std::string agent;
  s.http().Get("/doc", [&](const httplib::Request& req, httplib::Response& res) {
    // Runs on the server's thread; the test reads agent only after get has returned with the
    // answer.
    agent = req.get_header_value("User-Agent");
    res.set_content("{\"version\":\"1.2\"}", "application/json");
  });
  auto g = get(s.url("/doc"));
  EXPECT_EQ(g.error, "");
  EXPECT_EQ(g.body, "{\"version\":\"1.2\"}");
  EXPECT_EQ(g.head.status, 200);
  // {"version":"1.2"} is 17 bytes long.
  EXPECT_EQ(g.head.content_length, std::optional<uint64_t>(17));
  EXPECT_EQ(agent, "Hoardex-Updater/1.0");
}

TEST_F(HttpsTest, RefusesCertificatesThatDoNotVerify) {
  struct Case {
    const char* which;
    const char* error_part;
  };
  // The stranger's certificate names the right address but has an unknown issuer; wrong_name has
  // the trusted issuer but another name. Each fault alone must be enough.
  for (const Case& c : {Case{"stranger", "certificate not trusted"}, Case{"wrong_name", "mismatch"}}) {
    TlsServer s(*pki_, c.which);
    s.http().Get("/doc", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
    auto g = get(s.url("/doc"));
    EXPECT_NE(g.error.find(c.error_part), std::string::npos) << c.which << ": " << g.error;
    EXPECT_EQ(g.body, "") << c.which;
    // The handshake fails first, so not even the path of the request reaches the server.
    EXPECT_EQ(s.requests, 0) << c.which;
  }
}

TEST_F(HttpsTest, WithoutTheTestCaTrustedTheServerIsRefused) {
  TlsServer s(*pki_, "good");
  s.http().Get("/doc", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
  testing::TempDir empty;
  testing::write_text(empty.path() / "none.pem", "");
  // Replaces the CA file that SetUp chose with an empty one. TearDown restores the variable, so
  // nothing needs undoing here.
  platform::set_env("SSL_CERT_FILE", (empty.path() / "none.pem").string());
  auto g = get(s.url("/doc"));
  EXPECT_NE(g.error.find("certificate not trusted"), std::string::npos) << g.error;
}

TEST_F(HttpsTest, OtherSchemesAreRefusedBeforeAnyRequest) {
  TlsServer s(*pki_, "good");
  const std::string port = std::to_string(s.port());
  // The http addresses point at the live server's port, so a client that did try them would reach
  // something. Capitals in the scheme make no difference.
  for (const std::string url : {"http://127.0.0.1:" + port + "/doc", std::string("file:///etc/passwd"), "ftp://127.0.0.1:" + port,
                                std::string("HTTP://127.0.0.1:") + port + "/doc"}) {
    auto g = get(url);
    EXPECT_NE(g.error.find("refused a non-https address"), std::string::npos) << url << ": " << g.error;
  }
  EXPECT_EQ(s.requests, 0);
}

// Each route answers in one way, and the server's request counter shows how far the client went.
TEST_F(HttpsTest, FollowsHttpsRedirectsAndRefusesOthers) {
  TlsServer s(*pki_, "good");
  const std::string port = std::to_string(s.port());
  s.http().Get("/final", [](const httplib::Request&, httplib::Response& res) { res.set_content("whole", "text/plain"); });
  s.http().Get("/to-https", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(s.url("/final")); });
  s.http().Get("/to-path", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/final"); });
  s.http().Get("/to-http", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://127.0.0.1:" + port + "/final");
  });
  // Redirects to itself without end, so only the client's own limit can stop it.
  s.http().Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
  s.http().Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });

  EXPECT_EQ(get(s.url("/to-https")).body, "whole");
  EXPECT_EQ(get(s.url("/to-path")).body, "whole");
  // Earlier requests are counted too, so the check compares with this value: one more for /to-http
  // and none for its target.
  int before = s.requests;
  auto g = get(s.url("/to-http"));
  EXPECT_NE(g.error.find("refused a redirect to a non-https address"), std::string::npos) << g.error;
  EXPECT_EQ(s.requests, before + 1) << "the http address is never asked";
  EXPECT_EQ(get(s.url("/loop")).error, "too many redirects");
  EXPECT_EQ(get(s.url("/missing")).error, "HTTP 404");
}

TEST_F(HttpsTest, ABodyCutShortIsAnError) {
  TlsServer s(*pki_, "good");
  s.http().Get("/cut", [](const httplib::Request&, httplib::Response& res) {
    // Promises 1000 bytes. The first call, at offset 0, sends 500; the next, at offset 500,
    // returns false and ends the connection, so the client holds half of the stated length.
    res.set_content_provider(1000, "application/octet-stream", [](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset >= 500) return false;  // the connection ends half-way
      std::string half(500, 'x');
      sink.write(half.data(), half.size());
      return true;
    });
  });
  auto g = get(s.url("/cut"));
  EXPECT_NE(g.error, "");
  // The part that did arrive may already have been handed over, so a caller must go by the error
  // and not by having a body.
  EXPECT_LT(g.body.size(), 1000u);
}

}  // namespace
}  // namespace hoardex::update
#endif
