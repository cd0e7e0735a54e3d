// The updater's pure rules: version order, the installer's version text,
// the progress sequence and which addresses count as https.
#include <gtest/gtest.h>

#include <vector>

#include "core/update/https.h"
#include "core/update/updater.h"

namespace hoardex::update {
namespace {

// Versions are compared piece by piece as integers. For 4.10.0 against 4.9.9 the first pieces tie
// and 10 against 9 decides. One piece that is not an integer turns the whole version into 0, so
// 4.x loses even to 4.0.
TEST(UpdateVersionOrder, RemoteIsNewerOnlyWhenStrictlyGreater) {
  struct Case {
    const char* remote;
    const char* local;
    bool newer;
  };
  const std::vector<Case> cases = {
      {"4.10.0", "4.9.9", true},   // numeric, not text order
      {"4.8", "4.8.0", false},     // a prefix is older
      {"4.8.0", "4.8", true},
      {"4.8.0", "4.8.0", false},
      {"4.x", "0", false},         // a non-integer piece is (0)
      {"4.x", "4.0", false},
      {"1.0", "0", true},          // a missing version.txt reads "0"
      {" 4.9.10 \n", "4.9.9", true},  // trimmed
      {"", "0", false},
      {"4..1", "4.0", false},      // an empty piece is not an integer
      {"-1", "0", false},
      {"5", "4.99.99", true},
      {"4.9.9", "4.10", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_newer(c.remote, c.local), c.newer) << c.remote << " against " << c.local;
}

// Stricter than is_newer, which trims: a trailing space or line break is refused here, so a caller
// has to trim the text first. The fullwidth digit shows that only ASCII digits count.
TEST(UpdateVersionOrder, InstallerVersionIsDigitsAndDotsOnly) {
  for (const char* ok : {"4.10.0", "5", "1.2.3.4"}) EXPECT_TRUE(valid_installer_version(ok)) << ok;
  for (const char* bad : {"", "4.10.0 ", "4.10.0-beta", "../4", "4\\1", "4;1", "4.1\n", "４.1", "4.1.exe"})
    EXPECT_FALSE(valid_installer_version(bad)) << bad;
}

// Feeds the chunk sizes to a new Progress and collects the values add() returns; it returns none
// when there is nothing new to push.
std::vector<int> run_progress(uint64_t total, const std::vector<uint64_t>& chunks) {
  Progress p;
  p.total = total;
  std::vector<int> pushed;
  for (uint64_t n : chunks)
    if (auto v = p.add(n)) pushed.push_back(*v);
  return pushed;
}

TEST(UpdateProgress, PushesCappedPercentagesOnlyWhenTheTotalIsKnown) {
  struct Case {
    const char* name;
    uint64_t total;
    std::vector<uint64_t> chunks;
    std::vector<int> pushed;  // between the 0 before and the 100 after
  };
  // The tiny chunks add up to 1, 2, 3, 13 and 1000 of 1000 bytes. The first three are still 0
  // percent, which was pushed at the start, then comes 1, and the final 100 is capped at 99.
  const std::vector<Case> cases = {
      {"one chunk of 1000 with its length", 1000, {1000}, {99}},
      {"no Content-Length", 0, {65536, 65536, 100}, {}},
      {"four chunks of 200 KiB", 204800, {65536, 65536, 65536, 8192}, {32, 64, 96, 99}},
      {"tiny chunks repeat no value", 1000, {1, 1, 1, 10, 987}, {1, 99}},
      {"an empty body with a length", 0, {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(run_progress(c.total, c.chunks), c.pushed) << c.name;
}

// The scheme matches in either case, the query stays in the target and the fragment is dropped.
// Brackets around an IPv6 host are removed; a missing port becomes 443 and a missing path "/".
TEST(UpdateHttpsUrl, OnlyAbsoluteHttpsAddressesParse) {
  auto u = parse_https_url("HTTPS://updates.example.com:8443/hoardexpatch/version.json?x=1#frag");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->host, "updates.example.com");
  EXPECT_EQ(u->port, 8443);
  EXPECT_EQ(u->target, "/hoardexpatch/version.json?x=1");
  auto bare = parse_https_url("https://[::1]");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->host, "::1");
  EXPECT_EQ(bare->port, 443);
  EXPECT_EQ(bare->target, "/");
  for (const char* bad : {"http://example.com/x.exe", "file:///C:/x.exe", "ftp://example.com/", "https:/example.com",
                          "https://", "https://user@example.com/", "https://example.com:0/", "https://example.com:70000/",
                          "https://example.com:/", "https://exa mple.com/", "https://example.com/a\nb", "//example.com/x",
                          "javascript:alert(1)", "https://[::1/"})
    EXPECT_FALSE(parse_https_url(bad)) << bad;
}

}  // namespace
}  // namespace hoardex::update
