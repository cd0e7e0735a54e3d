/*
 * Decides whether a request may go on and which file a URL path names. request_allowed() checks in
 * a fixed order: Host, then Origin against that Host, then the token for paths that need one.
 * resolve_static() first judges the path's text and only then asks the file system, so a badly
 * formed path is refused without touching the disk. The functions keep no state between calls.
 */
#include "host/guard.h"

#include <algorithm>

#include "core/platform/platform.h"
#include "core/util/files.h"

namespace fs = std::filesystem;

namespace hoardex::host {

std::string new_token() {
  unsigned char bytes[32];
  platform::random_bytes(bytes, sizeof bytes);
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(2 * sizeof bytes);
  for (unsigned char b : bytes) {
    // High digit first: 0x3f becomes "3f", and 32 bytes make 64 characters.
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// An empty expected token matches nothing, not even an empty given one.
bool tokens_equal(std::string_view given, std::string_view expected) {
  // Length is not secret (it is fixed); the content is.
  if (given.size() != expected.size() || expected.empty()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < expected.size(); ++i)
    diff |= static_cast<unsigned char>(given[i]) ^ static_cast<unsigned char>(expected[i]);
  return diff == 0;
}

bool host_allowed(std::string_view host, int port) {
  std::string p = ":" + std::to_string(port);
  // The port must be there: for 8080, "LOCALHOST:8080" passes, "localhost" does not.
  return host == "127.0.0.1" + p || util::iequals(host, "localhost" + p);
}

bool origin_allowed(const std::optional<std::string>& origin, std::string_view host) {
  if (!origin) return true;
  return util::iequals(*origin, "http://" + std::string(host));
}

namespace {
bool under(std::string_view path, std::string_view prefix) {
  // The prefix must end at a segment: "/api" and "/api/x" are under "/api", "/apix" is not.
  return path == prefix || (path.size() > prefix.size() && path.substr(0, prefix.size()) == prefix &&
                            path[prefix.size()] == '/');
}
}  // namespace

bool needs_token(std::string_view path) { return under(path, "/api") || under(path, "/events"); }

bool request_allowed(const RequestFacts& f, std::string_view token, int port) {
  if (f.host_lines != 1 || !f.host || !host_allowed(*f.host, port)) return false;
  if (!origin_allowed(f.origin, *f.host)) return false;
  if (!needs_token(f.path)) return true;
  // A header token decides alone; a wrong one is not made good by a right query token.
  if (f.header_token) return tokens_equal(*f.header_token, token);
  if (f.query_token && under(f.path, "/events")) return tokens_equal(*f.query_token, token);
  return false;
}

bool nesting_within(std::string_view text, size_t max_depth) {
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;  // the escaped character, a quote or not
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // With max_depth 2, "[[1],[2]]" passes and "[[[" is refused at its third bracket.
      if (++depth > max_depth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The depth > 0 test keeps a surplus closing bracket from wrapping the unsigned count round
      // to a huge value.
      --depth;
    }
  }
  return true;
}

StaticFile resolve_static(const fs::path& web_dir, std::string_view url_path) {
  if (url_path.empty() || url_path.front() != '/') return {FileStatus::Forbidden, {}};
  std::string_view rel = url_path.substr(1);
  if (rel.empty()) rel = "index.html";
  // The length 3 is given because a plain literal would end at its NUL.
  if (rel.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos)
    return {FileStatus::Forbidden, {}};
  size_t start = 0;
  while (true) {
    size_t end = rel.find('/', start);
    std::string_view seg = rel.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // The last segment is checked too, so "a/" is refused for the empty one after its slash.
    if (seg.empty() || seg == "." || seg == "..") return {FileStatus::Forbidden, {}};
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::error_code ec;
  fs::path base = fs::canonical(web_dir, ec);
  if (ec) return {FileStatus::NotFound, {}};
  // canonical() fails on a path that does not exist, which is how a missing file becomes NotFound.
  fs::path real = fs::canonical(base / util::path_from_text(rel), ec);
  if (ec) return {FileStatus::NotFound, {}};
  // A symlink inside web/ must not lead out of it.
  auto [b, r] = std::mismatch(base.begin(), base.end(), real.begin(), real.end());
  // The paths are compared by whole components, so a base of /srv/web does not cover /srv/web2/x.
  if (b != base.end()) return {FileStatus::Forbidden, {}};
  if (!fs::is_regular_file(real, ec)) return {FileStatus::NotFound, {}};
  return {FileStatus::Ok, real};
}

std::string content_type_for(const fs::path& file) {
  // Only the last extension counts, in any case: "app.js.MAP" is served as JSON.
  std::string ext = util::lower(util::path_text(file.extension()));
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".json" || ext == ".map") return "application/json; charset=utf-8";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".gif") return "image/gif";
  if (ext == ".webp") return "image/webp";
  if (ext == ".ico") return "image/x-icon";
  if (ext == ".woff2") return "font/woff2";
  if (ext == ".woff") return "font/woff";
  if (ext == ".ttf") return "font/ttf";
  if (ext == ".otf") return "font/otf";
  if (ext == ".txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

}  // namespace hoardex::host
