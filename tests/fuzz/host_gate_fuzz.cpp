// Fuzzes the host's request rules as pure functions, each against what it
// must guarantee rather than how it is written:
//  - the gate: a request it lets through has exactly one Host, ours; an
//    Origin, if any, of that Host; and the launch token wherever the route
//    acts or listens. A well-formed request of ours is never refused.
//  - the head scan: its Host count, empty-Origin flag, end of head and
//    limits agree with a plain line-by-line reading of the same bytes.
//  - the nesting scan: on any text the JSON parser accepts, it answers
//    exactly whether the parsed depth is within the bound (and on any text,
//    more room never turns a yes into a no).
// In the gate's fields (separated by NUL) "$T" is the token, "$P" the port.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/connection.h"
#include "host/guard.h"

using namespace hoardex::host;

namespace {

const std::string kToken(64, 'a');
constexpr int kPort = 48213;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::string expand(std::string s) {
  for (auto [from, to] : {std::pair<std::string, std::string>{"$T", kToken}, {"$P", std::to_string(kPort)}})
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, 2, to);
  return s;
}

void check_facts(const RequestFacts& facts, uint8_t flags);

void check_gate(uint8_t flags, std::string_view rest) {
  std::vector<std::string> f;
  for (size_t start = 0; f.size() < 5;) {
    size_t end = rest.find('\0', start);
    f.push_back(expand(std::string(rest.substr(start, end == std::string_view::npos ? end : end - start))));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  f.resize(5);
  auto field = [&](int i, int bit) { return (flags >> bit) & 1 ? std::optional(f[i]) : std::nullopt; };
  RequestFacts facts{f[0], field(1, 0), field(2, 1), field(3, 2), field(4, 3), size_t(flags >> 6)};
  // The same headers also against one path of each kind of route: a rule
  // broken for one route would otherwise need the fuzzer to find both the
  // headers and the path that show it.
  for (const char* path : {"", "/api", "/api/x", "/apix", "/events", "/events/x", "/index.html"}) {
    RequestFacts other = facts;
    if (*path) other.path = path;
    check_facts(other, flags);
  }
  for (const auto& given : f)
    if (tokens_equal(given, kToken) != (given == kToken)) std::abort();
}

void check_facts(const RequestFacts& facts, uint8_t flags) {
  bool allowed = request_allowed(facts, kToken, kPort);
  const std::string& path = facts.path;
  if (allowed) {
    std::string ours = ":" + std::to_string(kPort);
    if (facts.host_lines != 1 || !facts.host) std::abort();
    std::string host = lower(*facts.host);
    if (host != "127.0.0.1" + ours && host != "localhost" + ours) std::abort();
    if (facts.origin && lower(*facts.origin) != "http://" + host) std::abort();
    // The routes behind the token: calls under /api/, the event stream.
    bool events = path == "/events" || starts_with(path, "/events/");
    if (path == "/api" || starts_with(path, "/api/") || events) {
      bool by_header = facts.header_token && *facts.header_token == kToken;
      bool by_query = !facts.header_token && events && facts.query_token && *facts.query_token == kToken;
      if (!by_header && !by_query) std::abort();
    }
  }

  // The same path asked for properly by our own page always passes.
  std::string host = (flags & 16 ? "LocalHost:" : "127.0.0.1:") + std::to_string(kPort);
  RequestFacts good{path, host, flags & 32 ? std::optional("http://" + host) : std::nullopt, kToken, std::nullopt, 1};
  if (!request_allowed(good, kToken, kPort)) std::abort();
}

// A line-by-line reading of a request head, limits included.
struct HeadModel {
  bool refused = false, done = false, empty_origin = false;
  size_t host_lines = 0;
};

HeadModel read_head(std::string_view bytes, const RequestLimits& limits) {
  HeadModel m;
  size_t lines = 0, line_start = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i + 1 > limits.header_bytes) {
      m.refused = true;
      return m;
    }
    if (bytes[i] != '\n') continue;
    std::string_view line = bytes.substr(line_start, i - line_start);
    line_start = i + 1;
    if (lines++ == 0) continue;  // the request line
    if (line == "\r") {
      m.done = true;
      return m;
    }
    size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string name = lower(line.substr(0, colon));
      std::string_view value = line.substr(colon + 1);
      if (name == "host") ++m.host_lines;
      if (name == "origin" && value.find_first_not_of(" \t\r") == std::string_view::npos) m.empty_origin = true;
    }
    if (lines > limits.header_lines + 1) {
      m.refused = true;
      return m;
    }
  }
  return m;
}

void check_head(std::string_view bytes) {
  RequestLimits limits;
  limits.header_bytes = 600;
  limits.header_lines = 6;
  HeadScan scan(limits);
  bool refused = false;
  for (char c : bytes) {
    if (!scan.feed(c)) {
      refused = true;
      break;
    }
    if (scan.done()) break;
  }
  HeadModel m = read_head(bytes, limits);
  if (refused != m.refused || scan.done() != m.done) std::abort();
  if (!refused && (scan.host_lines() != m.host_lines || scan.empty_origin() != m.empty_origin)) std::abort();
}

class Depth : public nlohmann::json_sax<nlohmann::json> {
 public:
  size_t depth = 0, max = 0;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool key(string_t&) override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool open() {
    max = std::max(max, ++depth);
    return true;
  }
  bool close() {
    --depth;
    return true;
  }
};

void check_nesting(uint8_t bound, std::string_view text) {
  size_t limit = bound % 16;
  if (!nesting_within(text, text.size())) std::abort();
  if (nesting_within(text, limit) && !nesting_within(text, limit + 1)) std::abort();
  // The parser takes a NUL outside a string as the end of the text.
  Depth d;
  std::string_view parsed = text.substr(0, text.find('\0'));
  if (nlohmann::json::sax_parse(text, &d) && nesting_within(parsed, limit) != (d.max <= limit)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  check_gate(data[0], rest);
  check_head(rest);
  check_nesting(data[0], rest);
  return 0;
}
