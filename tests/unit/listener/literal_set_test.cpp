/*
 * Checks the occurrence search of LiteralSet against a plain find loop. Both sides turn a text
 * into a set of (literal index, offset) pairs, so one comparison shows missing, extra and
 * misplaced hits. The set is filled, compiled once and then reused, first for a table of edge
 * cases and then for 5000 random texts.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/listener/literal_set.h"

using hoardex::listener::LiteralSet;

namespace {

using Hits = std::set<std::pair<size_t, size_t>>;  // (literal, offset)

Hits occurrences(const LiteralSet& set, std::string_view text) {
  Hits got;
  set.for_each_occurrence(text, [&](size_t lit, size_t at) {
    // Each place is reported once: a second report is a fault of its own.
    EXPECT_TRUE(got.emplace(lit, at).second) << "twice: literal " << lit << " at " << at << " in '" << text << "'";
  });
  return got;
}

// The search restarts one byte after a hit, not behind it, so overlapping hits count: "xyzxyzxyz"
// in "xyzxyzxyzxyzxyz" is found at 0, 3 and 6.
Hits naive(const std::vector<std::string>& lits, std::string_view text) {
  Hits want;
  for (size_t i = 0; i < lits.size(); ++i)
    for (size_t at = text.find(lits[i]); at != std::string_view::npos; at = text.find(lits[i], at + 1))
      want.emplace(i, at);
  return want;
}

}  // namespace

TEST(LiteralSet, EveryOccurrenceAtItsOffset) {
  // Long and short literals, one that overlaps itself, one inside another.
  const std::vector<std::string> lits = {"[Notice] <Join PU>", "<Join PU>", "ab", "aaaaab", "Remote Disconnect",
                                         "xyzxyzxyz"};
  LiteralSet set;
  for (const auto& l : lits) set.add(l);
  set.compile();
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"shorter than every window", "ab"},
      {"at the very start and end", "[Notice] <Join PU> mid [Notice] <Join PU>"},
      {"back to back", "<Join PU><Join PU><Join PU>"},
      {"self-overlapping", "xyzxyzxyzxyzxyz"},
      {"runs of the short one", "aaaaaaaaabab"},
      {"across lines of a block", "t1 Remote Disconnect\r\nt2 Remote Disconnect\nt3 [Notice] <Join PU>\n"},
      {"none", "nothing of note on this line, nor on the next\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(occurrences(set, c.text), naive(lits, c.text)) << c.name;

  std::mt19937 rng(11);
  const std::string alphabet = "abxyz<>[] JoinPURemote";
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    size_t n = rng() % 400;
    for (size_t i = 0; i < n; ++i) {
      // About one piece in eleven is a whole literal; the rest are mostly letters the literals
      // use, which gives near misses. The fixed seed brings a failing text back on the next run.
      if (rng() % 11 == 0) text += lits[rng() % lits.size()];
      else text += alphabet[rng() % alphabet.size()];
    }
    ASSERT_EQ(occurrences(set, text), naive(lits, text)) << "'" << text << "'";
  }
}
