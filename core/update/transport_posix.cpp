// The HTTPS transport off Windows: cpp-httplib over OpenSSL, the library's
// own redirects off (https_get follows only https ones), certificates checked
// against OpenSSL's default paths (the system store; SSL_CERT_FILE and
// SSL_CERT_DIR override it) with the host name.
#include <httplib.h>
#include <openssl/x509v3.h>

#include <mutex>
#include <vector>

#include "core/platform/socket.h"
#include "core/update/https.h"

namespace hoardex::update {
namespace {

// Copies of the request's sockets: shutting one down ends the library's wait
// on it at once (connect, handshake or read), and as a copy of our own it can
// never name another socket once the library has closed its handle.
struct Sockets {
  std::mutex mu;
  std::vector<platform::net::Socket> copies;
  bool down = false;
  void add(platform::net::Socket s) {
    std::lock_guard lock(mu);
    auto copy = platform::net::duplicate(s);
    if (copy == platform::net::kNoSocket) return;
    copies.push_back(copy);
    if (down) platform::net::shutdown_both(copy);
  }
  void shut_all() {
    std::lock_guard lock(mu);
    down = true;
    for (auto c : copies) platform::net::shutdown_both(c);
  }
  ~Sockets() {
    for (auto c : copies) platform::net::close(c);
  }
};

std::optional<uint64_t> parse_length(const std::string& v) {
  if (v.empty() || v.size() > 19) return std::nullopt;
  uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

}  // namespace

std::string transport_get(const HttpsUrl& url, const GetOptions& opt, util::Cancel& cancel, const OnHead& on_head,
                          const OnBody& on_body) {
  httplib::SSLClient cli(url.host, url.port);
  if (!cli.is_valid()) return "TLS client could not be set up";
  cli.enable_server_certificate_verification(true);
  // The name is checked inside OpenSSL's chain verification as well, by its
  // subject alternative names only: the library's own check would also take
  // a certificate whose common name alone matches.
  X509_VERIFY_PARAM* param = SSL_CTX_get0_param(cli.ssl_context());
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
  if (!X509_VERIFY_PARAM_set1_ip_asc(param, url.host.c_str()) &&
      !X509_VERIFY_PARAM_set1_host(param, url.host.c_str(), url.host.size()))
    return "TLS client could not be set up";
  cli.set_follow_location(false);
  cli.set_keep_alive(false);
  const auto t = static_cast<time_t>(opt.timeout.count());
  cli.set_connection_timeout(t, 0);
  cli.set_read_timeout(t, 0);
  cli.set_write_timeout(t, 0);
  Sockets sockets;
  cli.set_socket_options([&sockets](socket_t s) { sockets.add(static_cast<platform::net::Socket>(s)); });
  cancel.arm([&sockets] { sockets.shut_all(); });

  bool stopped = false;
  httplib::Headers headers = {{"User-Agent", opt.user_agent}, {"Accept-Encoding", "identity"}};
  auto res = cli.Get(
      url.target, headers,
      [&](const httplib::Response& r) {
        Head h;
        h.status = r.status;
        if (r.has_header("Content-Length")) h.content_length = parse_length(r.get_header_value("Content-Length"));
        if (r.has_header("Location")) h.location = r.get_header_value("Location");
        if (!on_head(h)) stopped = true;
        return !stopped;
      },
      [&](const char* data, size_t n) {
        if (!on_body(data, n)) stopped = true;
        return !stopped;
      });
  cancel.disarm();
  if (cancel.cancelled()) return "cancelled";
  if (stopped) return "stopped";
  if (!res) {
    auto err = res.error();
    if (err == httplib::Error::SSLServerVerification) {
      long v = cli.get_openssl_verify_result();
      if (v != X509_V_OK) return std::string("certificate not trusted: ") + X509_verify_cert_error_string(v);
      return "certificate does not name the host " + url.host;
    }
    return "request failed: " + httplib::to_string(err);
  }
  return {};
}

}  // namespace hoardex::update
