/*
 * Feeds random rows to LineGroups and to a plain vector-and-map model, then compares the two. Each
 * key carries the stack number from bit 42 up and the line below it. The model keeps a stack's
 * lines in order of first arrival and adds later quantities to them; group() must rebuild the same
 * through its two callbacks.
 */
#include "ui/line_groups.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace views = hoardex::views;

namespace {

struct Entry {
  uint32_t row;  // arrival number
  int64_t qty;
};

struct Line {
  uint32_t first_row;
  int64_t qty;
  bool operator==(const Line&) const = default;
};

constexpr unsigned kShift = 42;

// Rows of interleaved stacks, grouped by LineGroups and by a plain map of
// each stack's lines in first-arrival order.
struct Case {
  const char* what;
  uint32_t stacks;
  uint32_t lines_per_stack;
  uint32_t rows;
};

}  // namespace

TEST(LineGroups, LinesKeepFirstArrivalOrderAndSumTheirRows) {
  const Case cases[] = {
      {"no rows", 3, 1, 0},
      {"one stack, one line", 1, 1, 50},
      {"many stacks interleaved, few lines each", 40, 3, 2000},
      {"a stack with more lines than its first table holds", 2, 500, 3000},
      {"stacks that never get a row", 200, 5, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Seeded from the case, so a failure repeats.
    std::mt19937 rng(c.rows + c.stacks);
    views::LineGroups<Entry> groups(kShift);
    std::vector<std::vector<Line>> want(c.stacks);
    std::vector<std::map<uint64_t, size_t>> seen(c.stacks);
    for (uint32_t r = 0; r < c.rows; ++r) {
      uint32_t s = rng() % c.stacks;
      // The line part of the key spans both lower fields, as the views' keys do.
      uint64_t line = (uint64_t(rng() % c.lines_per_stack) << 21) | (rng() % 3);
      // Stack 2 with line fields 1 and 2 gives 2<<42 | 1<<21 | 2.
      uint64_t key = (uint64_t(s) << kShift) | line;
      int64_t qty = 1 + rng() % 9;
      groups.add(key, {r, qty});
      auto [at, fresh] = seen[s].try_emplace(line, want[s].size());
      if (fresh) want[s].push_back({r, qty});
      else want[s][at->second].qty += qty;
    }
    std::vector<std::vector<Line>> got(c.stacks);
    // The first callback opens a line and returns its index within the stack; the second gets that
    // index back for later entries of the same line.
    groups.group(
        c.stacks,
        [&](uint32_t s, const Entry& e) {
          got[s].push_back({e.row, e.qty});
          return static_cast<uint32_t>(got[s].size() - 1);
        },
        [&](uint32_t s, uint32_t at, const Entry& e) { got[s].at(at).qty += e.qty; });
    EXPECT_EQ(got, want);
  }
}
