/*
 * Pins down, mostly with tables of cases, the checks a local web server makes before it answers:
 * how tokens are made and compared, which requests pass, which web paths lead to a file, what
 * content type it gets and how deep JSON text may nest. A table row holds an input and the
 * expected verdict, and one loop runs the function under test over the rows, printing the row's
 * name or path on a mismatch. The tests share no state, and the one that needs files builds its
 * own temporary folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "host/guard.h"
#include "unit/support/sandbox.h"

using namespace hoardex;
using namespace hoardex::host;
namespace fs = std::filesystem;

TEST(HostGuard, TokenIsLongRandomHexAndComparedWhole) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    std::string t = new_token();
    EXPECT_GE(t.size(), 32u);  // at least 128 bits
    EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos) << t;
    // The set drops duplicates, so a size of 20 after 20 draws means that no token came twice.
    seen.insert(t);
  }
  EXPECT_EQ(seen.size(), 20u);
  std::string t = new_token();
  EXPECT_TRUE(tokens_equal(t, t));
  // One character short and, next, one too many: a comparison that stopped at the shorter length
  // would accept both.
  EXPECT_FALSE(tokens_equal(t.substr(0, t.size() - 1), t));
  EXPECT_FALSE(tokens_equal(t + "0", t));
  std::string last = t;
  // Picks a character that surely differs yet is still a hex digit: 'a' turns into 'b', anything
  // else into 'a'. Only the last place differs, so the comparison has to read to the end.
  last.back() = last.back() == 'a' ? 'b' : 'a';
  EXPECT_FALSE(tokens_equal(last, t));
  EXPECT_FALSE(tokens_equal("", ""));  // an unset token never matches
}

TEST(HostGuard, RequestRulesTable) {
  const int port = 4321;
  const std::string tok = "0123456789abcdef0123456789abcdef";
  const std::string host = "127.0.0.1:4321";
  struct Case {
    const char* name;
    // Filled by position: path, Host, Origin, header token, query token and, where a row gives it,
    // the number of Host lines. Swapping two of the optional texts would still compile and test
    // something else.
    RequestFacts facts;
    bool allowed;
  };
  // Stands for a header that is absent, which differs from one that is present but empty: a
  // missing Origin passes with a good token, an Origin of "" is refused.
  const std::optional<std::string> none;
  const Case cases[] = {
      {"call with header token", {"/api/x", host, none, tok, none}, true},
      {"call with localhost Host", {"/api/x", "localhost:4321", none, tok, none}, true},
      {"call with LOCALHOST Host", {"/api/x", "LocalHost:4321", none, tok, none}, true},
      {"call with own origin", {"/api/x", host, "http://127.0.0.1:4321", tok, none}, true},
      {"call without token", {"/api/x", host, none, none, none}, false},
      {"call with wrong token", {"/api/x", host, none, std::string(tok.size(), 'f'), none}, false},
      {"call with query token only", {"/api/x", host, none, none, tok}, false},
      {"call to /api itself without token", {"/api", host, none, none, none}, false},
      {"stream with query token", {"/events", host, none, none, tok}, true},
      {"stream with header token", {"/events", host, none, tok, none}, true},
      {"stream with wrong query token", {"/events", host, none, none, "nope"}, false},
      {"stream without token", {"/events", host, none, none, none}, false},
      {"no Host", {"/api/x", none, none, tok, none}, false},
      {"foreign Host", {"/api/x", "evil.example:4321", none, tok, none}, false},
      {"Host of another port", {"/api/x", "127.0.0.1:4322", none, tok, none}, false},
      {"Host without port", {"/api/x", "127.0.0.1", none, tok, none}, false},
      {"Host with suffix", {"/api/x", "127.0.0.1:43210", none, tok, none}, false},
      {"foreign Origin", {"/api/x", host, "http://evil.example", tok, none}, false},
      {"null Origin", {"/api/x", host, "null", tok, none}, false},
      {"Origin of the other loopback name", {"/api/x", host, "http://localhost:4321", tok, none}, false},
      {"https Origin", {"/api/x", host, "https://127.0.0.1:4321", tok, none}, false},
      {"page file without token", {"/index.html", host, none, none, none}, true},
      {"page file from a foreign Host", {"/index.html", "evil.example:4321", none, none, none}, false},
      {"page file with foreign Origin", {"/app.js", host, "http://evil.example", none, none}, false},
      {"path that only starts like /api", {"/apix.js", host, none, none, none}, true},
      {"path that only starts like /events", {"/eventsource.js", host, none, none, none}, true},
      {"two Host lines, both ours", {"/api/x", host, none, tok, none, 2}, false},
      {"two Host lines on a page file", {"/index.html", host, none, none, none, 2}, false},
      {"empty Origin", {"/api/x", host, "", tok, none}, false},
      {"empty Origin on a page file", {"/index.html", host, "", none, none}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(request_allowed(c.facts, tok, port), c.allowed) << c.name;
}

TEST(HostGuard, StaticFilesStayInsideTheWebFolder) {
  hoardex::testing::TempDir dir;
  fs::path web = dir.path() / "web";
  hoardex::testing::write_text(web / "index.html", "<p>hi</p>");
  hoardex::testing::write_text(web / "assets" / "app.js", "1");
  // This file exists but lies beside the web folder, so Forbidden in the rows below comes from
  // where it is, not from a failed lookup.
  hoardex::testing::write_text(dir.path() / "secret.txt", "secret");
  fs::create_directories(web / "graphic");
  // Links are POSIX here: the Windows runtime cannot make them (its cases are skipped there).
  std::error_code link_ec;
  fs::create_symlink(dir.path() / "secret.txt", web / "leak.txt", link_ec);
  // Each link is tried only if the one before worked, because a successful call clears link_ec and
  // would hide an earlier failure. This one points at the parent folder, so /up/secret.txt reaches
  // the outside file without any ".." in the path.
  if (!link_ec) fs::create_directory_symlink(dir.path(), web / "up", link_ec);
  if (!link_ec) fs::create_symlink(web / "index.html", web / "alias.html", link_ec);
#ifndef _WIN32
  ASSERT_FALSE(link_ec) << link_ec.message();
#endif
  const bool links = !link_ec;

  struct Case {
    const char* path;
    FileStatus status;
    // The default lets rows without links leave this value out.
    bool needs_links = false;
  };
  const Case cases[] = {
      {"/", FileStatus::Ok},
      {"/index.html", FileStatus::Ok},
      {"/assets/app.js", FileStatus::Ok},
      {"/alias.html", FileStatus::Ok, true},  // a link that stays inside is fine
      {"/missing.js", FileStatus::NotFound},
      {"/graphic", FileStatus::NotFound},  // folders are not files
      {"/../secret.txt", FileStatus::Forbidden},
      {"/assets/../../secret.txt", FileStatus::Forbidden},
      {"/assets/./app.js", FileStatus::Forbidden},
      {"//secret.txt", FileStatus::Forbidden},
      {"/assets/", FileStatus::Forbidden},
      {"/..\\secret.txt", FileStatus::Forbidden},
      {"/C:/secret.txt", FileStatus::Forbidden},
      {"/leak.txt", FileStatus::Forbidden, true},
      {"/up/secret.txt", FileStatus::Forbidden, true},
      {"relative.html", FileStatus::Forbidden},
  };
  for (const auto& c : cases) {
    if (c.needs_links && !links) continue;
    StaticFile f = resolve_static(web, c.path);
    EXPECT_EQ(f.status, c.status) << c.path;
  }
  // The length is given because a plain literal would end at the zero byte and become the valid
  // /index.html: 11 characters, the zero byte and 3 for ".js" make 15.
  EXPECT_EQ(resolve_static(web, std::string("/index.html\0.js", 15)).status, FileStatus::Forbidden);
  // Compared in canonical form, since the temporary folder may itself be reached through a link.
  EXPECT_EQ(resolve_static(web, "/").path, fs::canonical(web / "index.html"));
  EXPECT_EQ(resolve_static(dir.path() / "no-web", "/index.html").status, FileStatus::NotFound);
}

TEST(HostGuard, ContentTypes) {
  EXPECT_EQ(content_type_for("a/index.html"), "text/html; charset=utf-8");
  // The upper-case extension shows that case is ignored; the last line shows the fallback for an
  // unlisted one.
  EXPECT_EQ(content_type_for("x.JS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type_for("x.css"), "text/css; charset=utf-8");
  EXPECT_EQ(content_type_for("x.woff2"), "font/woff2");
  EXPECT_EQ(content_type_for("x.unknown"), "application/octet-stream");
}

TEST(HostGuard, NestingIsCountedOutsideStringsOnly) {
  auto deep = [](size_t n, char open, char close) { return std::string(n, open) + std::string(n, close); };
  struct Case {
    const char* name;
    std::string text;
    bool within;  // at most 3 levels
  };
  // Depth is the highest number of brackets open at once outside strings. In the escaped backslash
  // row the string ends after the two backslashes, so the outer bracket and the three after it
  // make 4, over the limit of 3. In the escaped quote row the string runs on, and only the outer
  // bracket counts.
  const Case cases[] = {
      {"flat arguments", R"(["a", 1, null])", true},
      {"three levels", "[[[1]]]", true},
      {"four levels", "[[[[1]]]]", false},
      {"objects count too", R"([{"a":{"b":[1]}}])", false},
      {"brackets inside a string", R"(["[[[[[[", "{{{{"])", true},
      {"escaped quote keeps the string open", R"(["\"[[[[", 1])", true},
      {"escaped backslash closes the string", R"(["\\", [[[1]]]])", false},
      {"siblings do not add up", "[[[1]],[[2]],[[3]]]", true},
      {"stray closers do not go below zero", "]]]][[[1]]]", true},
      {"unclosed deep text", std::string(4, '['), false},
      {"empty text", "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(nesting_within(c.text, 3), c.within) << c.name;
  // The reported crash: a hundred thousand levels, refused without recursion.
  EXPECT_FALSE(nesting_within(deep(100000, '[', ']'), 400));
  // The limit itself is still allowed: 400 levels pass and 401 do not, here with braces so that
  // both kinds of bracket meet the boundary.
  EXPECT_TRUE(nesting_within(deep(400, '[', ']'), 400));
  EXPECT_FALSE(nesting_within(deep(401, '{', '}'), 400));
}
