#pragma once
// The updater's HTTPS client: one GET of an https address, body streamed to
// the caller. Apart from the update logic so it can be tested alone. Only
// https is ever requested (a redirect elsewhere is refused), the server's
// certificate must verify against the system's trust store (on Linux
// OpenSSL's default paths, which honour SSL_CERT_FILE and SSL_CERT_DIR; on
// Windows the system store through WinHTTP), and a Cancel ends any wait.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/util/cancel.h"

namespace hoardex::update {

struct HttpsUrl {
  std::string host;    // without brackets for IPv6
  int port = 443;
  std::string target;  // path and query, "/" at least
};
// An absolute "https://host[:port][/path]" address (scheme without regard to
// case); nothing for any other scheme, user info, a bad port or a control
// byte or blank anywhere in it.
std::optional<HttpsUrl> parse_https_url(std::string_view url);

struct Head {
  int status = 0;
  std::optional<uint64_t> content_length;  // nothing when the header is absent
  std::string location;                    // the Location header, for a redirect
};

struct GetOptions {
  std::chrono::seconds timeout{10};  // to connect, and for each read
  std::string user_agent;
  int max_redirects = 5;
};

// One request without redirects, as the system's transport does it (an
// error text, empty on success). `on_head` sees the status line and headers
// before any body; false from it, or from `on_body`, ends the request with
// "stopped".
using OnHead = std::function<bool(const Head&)>;
using OnBody = std::function<bool(const char* data, size_t n)>;
std::string transport_get(const HttpsUrl& url, const GetOptions& opt, util::Cancel& cancel, const OnHead& on_head,
                          const OnBody& on_body);

// GET `url`, following https redirects only. `on_head` gets the final
// answer's head (a 2xx); `on_body` its bytes. Empty text on success, else
// why it failed (a refused address before any request, a certificate that
// does not verify, a status other than 2xx, a cut body, a cancel, or false
// from a callback: "stopped").
std::string https_get(const std::string& url, const GetOptions& opt, util::Cancel& cancel, const OnHead& on_head,
                      const OnBody& on_body);

}  // namespace hoardex::update
