/*
 * Splits an https address into host, port and target, and runs a GET on top of the platform's
 * transport_get(), which makes one request at a time. Redirects are handled here: the head
 * callback notes the new address and stops the request, then the loop parses that address by the
 * same rules as the first one and asks again. The caller's callbacks see the head and body of a
 * 2xx answer only, and the result is an error text that is empty on success.
 */
#include "core/update/https.h"

#include <cctype>

#include "core/util/text.h"

namespace hoardex::update {
namespace {

// Only `s` is lowered, so `prefix` must be given in lower case.
bool iequals_prefix(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

// An address as it may appear in an error text: one line, not too long.
std::string shown(std::string_view url) {
  // Cut to 200 bytes before cleaning, so a huge address costs no more than a short one.
  std::string s = util::without_controls(url.substr(0, 200));
  return url.size() > 200 ? s + "…" : s;
}

}  // namespace

std::optional<HttpsUrl> parse_https_url(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (!iequals_prefix(url, kScheme)) return std::nullopt;
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
  std::string_view rest = url.substr(kScheme.size());
  size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  HttpsUrl out;
  std::string_view port_text;
  // An IPv6 host holds colons itself, so the port is looked for after the bracket: "[::1]:8443"
  // gives host "::1" and port 8443.
  if (authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    out.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port_text = after.substr(1);
      if (port_text.empty()) return std::nullopt;
    }
  } else {
    size_t colon = authority.find(':');
    out.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      port_text = authority.substr(colon + 1);
      if (port_text.empty()) return std::nullopt;
    }
    if (out.host.empty()) return std::nullopt;
  }
  if (!port_text.empty()) {
    // Five digits at most keep the sum within an int; 99999 still fails the range test below.
    if (port_text.size() > 5) return std::nullopt;
    int port = 0;
    for (char c : port_text) {
      if (c < '0' || c > '9') return std::nullopt;
      port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) return std::nullopt;
    out.port = port;
  }
  // The fragment is never sent.
  std::string_view target = tail.substr(0, tail.find('#'));
  out.target = target.empty() || target.front() != '/' ? "/" + std::string(target) : std::string(target);
  return out;
}

std::string https_get(const std::string& url, const GetOptions& opt, util::Cancel& cancel, const OnHead& on_head,
                      const OnBody& on_body) {
  auto where = parse_https_url(url);
  if (!where) return "refused a non-https address: " + shown(url);
  // `hop` counts the redirects already followed: with max_redirects 5 there are at most six
  // requests, and a sixth redirect is an error.
  for (int hop = 0;; ++hop) {
    if (cancel.cancelled()) return "cancelled";
    Head head;
    bool redirect = false;
    bool delivered = false;
    std::string err = transport_get(
        *where, opt, cancel,
        [&](const Head& h) {
          head = h;
          if (h.status >= 300 && h.status < 400 && !h.location.empty()) {
            redirect = true;
            // False ends the request before any body, so a redirect's body never reaches on_body.
            // The error text this causes is ignored, as `redirect` is tested before `err`.
            return false;
          }
          if (h.status < 200 || h.status >= 300) return false;
          delivered = true;
          return on_head(h);
        },
        on_body);
    if (cancel.cancelled()) return "cancelled";
    if (redirect) {
      if (hop >= opt.max_redirects) return "too many redirects";
      const std::string& loc = head.location;
      std::optional<HttpsUrl> next;
      // A path on the same host keeps host and port, and an IPv6 host gets its brackets back.
      // "//other/x" names another host without a scheme, so it goes to the parser below, which
      // refuses it.
      if (loc.size() > 1 && loc[0] == '/' && loc[1] != '/') {
        next = parse_https_url("https://" + (where->host.find(':') != std::string::npos ? "[" + where->host + "]"
                                                                                         : where->host) +
                               ":" + std::to_string(where->port) + loc);
      } else {
        next = parse_https_url(loc);
      }
      if (!next) return "refused a redirect to a non-https address: " + shown(loc);
      where = std::move(next);
      continue;
    }
    if (!delivered) {
      // Status 0 means on_head never ran, so the transport's own reason is the one to report.
      if (head.status == 0) return err.empty() ? "no answer" : err;
      return "HTTP " + std::to_string(head.status);
    }
    return err;
  }
}

}  // namespace hoardex::update
