#pragma once
// The host's request rules, kept apart from the server so they can be read
// (and tested) as a table: who may call, and which files may be served.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace hoardex::host {

// A fresh launch token: 256 random bits as lower-case hex.
std::string new_token();

// Compares without an early exit, so the time taken says nothing about
// where the first difference is.
bool tokens_equal(std::string_view given, std::string_view expected);

// "127.0.0.1:{port}" or "localhost:{port}" (the name in any case). Anything
// else, including a missing Host, may be a page of another site reaching us
// through a rebound DNS name.
bool host_allowed(std::string_view host, int port);

// No Origin is fine (a plain navigation); one that is present must be the
// origin of the Host the request was sent to.
bool origin_allowed(const std::optional<std::string>& origin, std::string_view host);

// True for paths that act (/api...) or listen (/events...): they need the token.
bool needs_token(std::string_view path);

struct RequestFacts {
  std::string path;                          // decoded URL path
  std::optional<std::string> host;           // Host header
  std::optional<std::string> origin;         // Origin header
  std::optional<std::string> header_token;   // X-Hoardex-Token
  std::optional<std::string> query_token;    // ?token=, honoured for /events only
  size_t host_lines = 1;                     // how many Host lines the request had
};

// The whole gate: exactly one Host, ours; Origin; and the token where one
// is needed. An Origin that is present but empty is foreign.
bool request_allowed(const RequestFacts& facts, std::string_view token, int port);

// True when no array or object in the JSON text is nested deeper than
// `max_depth` (brackets inside strings, escaped quotes included, do not
// count). A scan of the bytes, so a deep body is refused before a parser
// recurses into it; it says nothing else about the text being valid.
bool nesting_within(std::string_view json_text, size_t max_depth);

enum class FileStatus { Ok, Forbidden, NotFound };
struct StaticFile {
  FileStatus status;
  std::filesystem::path path;  // set when Ok
};

// Maps a decoded URL path to a file under `web_dir`. Refuses "..", ".",
// empty segments, backslashes, colons and NULs, and anything whose real
// location (after symlinks) is outside `web_dir`. "/" is index.html.
StaticFile resolve_static(const std::filesystem::path& web_dir, std::string_view url_path);

std::string content_type_for(const std::filesystem::path& file);

}  // namespace hoardex::host
