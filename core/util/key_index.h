#pragma once
// 64-bit key -> 32-bit index, open addressing in one slot array: for a read
// model with about one entry per ledger row (a node per entry would cost
// more than the entry). Nothing is ever removed.
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/util/text_hash.h"

namespace hoardex::util {

class KeyIndex {
 public:
  // UINT64_MAX marks a free slot; try_emplace refuses it as a key.
  static constexpr uint64_t kReserved = UINT64_MAX;

  KeyIndex() : slots_(1 << 14, {kReserved, 0}) {}

  size_t size() const { return used_; }

  // Sized for about `keys` keys before the first one goes in, which spares a
  // large read the rehashes of growing into it (capped at 2^24 slots).
  // Does nothing once a key is in.
  void reserve(size_t keys) {
    size_t want = slots_.size();
    while (want < keys * 2 && want < (size_t(1) << 24)) want *= 2;
    if (want == slots_.size() || used_ != 0) return;
    slots_.assign(want, {kReserved, 0});
  }

  // The index stored under `key` and false, or `value` and true after
  // storing it there.
  std::pair<uint32_t, bool> try_emplace(uint64_t key, uint32_t value) {
    if (key == kReserved) throw std::invalid_argument("KeyIndex: reserved key");
    if ((used_ + 1) * 2 > slots_.size()) grow();
    size_t mask = slots_.size() - 1;
    for (size_t i = static_cast<size_t>(mix64(key)) & mask;; i = (i + 1) & mask) {
      if (slots_[i].first == key) return {slots_[i].second, false};
      if (slots_[i].first == kReserved) {
        slots_[i] = {key, value};
        ++used_;
        return {value, true};
      }
    }
  }

 private:
  void grow() {
    // Four times larger: a big read reaches its size in few rehashes.
    std::vector<std::pair<uint64_t, uint32_t>> old(slots_.size() * 4, {kReserved, 0});
    old.swap(slots_);
    used_ = 0;
    for (const auto& [k, v] : old)
      if (k != kReserved) try_emplace(k, v);
  }
  std::vector<std::pair<uint64_t, uint32_t>> slots_;
  size_t used_ = 0;
};

}  // namespace hoardex::util
