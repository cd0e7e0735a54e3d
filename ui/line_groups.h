#pragma once
// The breakdown lines of a table view. Ledger rows come in table order, each
// with its line key (stack, place label, citizen); rows of one key are one
// line, in the order its first row came. The rows are gathered first and
// grouped stack by stack afterwards, so finding a row's line looks only in
// its own stack's small table: one table for the whole ledger costs a cache
// miss a row.
#include <cstdint>
#include <utility>
#include <vector>

#include "core/util/text_hash.h"

namespace hoardex::views {

template <class Entry>
class LineGroups {
 public:
  // The stack is the key's bits from `stack_shift` up.
  explicit LineGroups(unsigned stack_shift) : shift_(stack_shift) {}

  void reserve(size_t rows) { rows_.reserve(rows); }
  void add(uint64_t key, const Entry& e) { rows_.push_back({key, e}); }

  // Stack by stack (ids below `stacks`), its rows in the order they came:
  // the first row of a line calls `fresh(stack, entry)`, which answers the
  // line's index in its stack; every later row of it calls
  // `again(stack, index, entry)`.
  template <class Fresh, class Again>
  void group(size_t stacks, Fresh fresh, Again again) {
    std::vector<uint32_t> start(stacks + 1, 0);
    for (const auto& r : rows_) ++start[stack_of(r.key) + 1];
    for (size_t s = 0; s < stacks; ++s) start[s + 1] += start[s];
    // A stable scatter: each stack's rows keep their order.
    std::vector<Row> sorted(rows_.size());
    {
      std::vector<uint32_t> at(start.begin(), start.end() - 1);
      for (const auto& r : rows_) sorted[at[stack_of(r.key)]++] = r;
    }
    std::vector<Row>().swap(rows_);
    std::vector<std::pair<uint64_t, uint32_t>> slots;
    for (size_t s = 0; s < stacks; ++s) {
      size_t n = start[s + 1] - start[s];
      if (n == 0) continue;
      size_t size = 16;
      while (size < 2 * n) size *= 2;
      slots.assign(size, {kFree, 0});
      const size_t mask = size - 1;
      for (size_t k = start[s]; k < start[s + 1]; ++k) {
        const Row& r = sorted[k];
        for (size_t i = static_cast<size_t>(util::mix64(r.key)) & mask;; i = (i + 1) & mask) {
          if (slots[i].first == r.key) {
            again(static_cast<uint32_t>(s), slots[i].second, r.entry);
            break;
          }
          if (slots[i].first == kFree) {
            slots[i] = {r.key, fresh(static_cast<uint32_t>(s), r.entry)};
            break;
          }
        }
      }
    }
  }

 private:
  static constexpr uint64_t kFree = UINT64_MAX;  // keys are narrower
  struct Row {
    uint64_t key;
    Entry entry;
  };
  uint32_t stack_of(uint64_t key) const { return static_cast<uint32_t>(key >> shift_); }

  unsigned shift_;
  std::vector<Row> rows_;
};

}  // namespace hoardex::views
