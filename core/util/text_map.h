#pragma once
// Text -> value tables for the views' read models, which look up a few texts
// per ledger row: open addressing over one slot array, each slot keeping the
// full hash so that a probe compares texts only on a real match. Keys and
// values live in insertion order; nothing is ever removed.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/util/text_hash.h"

namespace hoardex::util {

template <class V>
class TextMap {
 public:
  TextMap() : slots_(64, Slot{0, kFree}) {}

  size_t size() const { return keys_.size(); }

  // Null when `key` is not there. The hash may be given when the caller
  // already has it (hash_text(key)).
  V* find(std::string_view key) { return find(key, hash_text(key)); }
  V* find(std::string_view key, uint64_t hash) {
    size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& sl = slots_[i];
      if (sl.index == kFree) return nullptr;
      if (sl.hash == hash && keys_[sl.index] == key) return &values_[sl.index];
    }
  }

  // The value under `key`, stored there first when the key is new.
  std::pair<V*, bool> try_emplace(std::string_view key, V value) { return try_emplace(key, hash_text(key), std::move(value)); }
  std::pair<V*, bool> try_emplace(std::string_view key, uint64_t hash, V value) {
    if (V* known = find(key, hash)) return {known, false};
    if ((keys_.size() + 1) * 2 > slots_.size()) grow();
    place(hash, static_cast<uint32_t>(keys_.size()));
    keys_.emplace_back(key);
    values_.push_back(std::move(value));
    return {&values_.back(), true};
  }

  // The n-th key and value inserted.
  const std::string& key_at(size_t n) const { return keys_[n]; }
  V& value_at(size_t n) { return values_[n]; }

 private:
  static constexpr uint32_t kFree = UINT32_MAX;
  struct Slot {
    uint64_t hash;
    uint32_t index;
  };
  void place(uint64_t h, uint32_t index) {
    size_t mask = slots_.size() - 1;
    size_t i = h & mask;
    while (slots_[i].index != kFree) i = (i + 1) & mask;
    slots_[i] = {h, index};
  }
  // At most half full, so a probe always reaches a free slot.
  void grow() {
    std::vector<Slot> old(slots_.size() * 2, Slot{0, kFree});
    old.swap(slots_);
    for (const auto& sl : old)
      if (sl.index != kFree) place(sl.hash, sl.index);
  }
  std::vector<Slot> slots_;
  std::vector<std::string> keys_;
  std::vector<V> values_;
};

// Each distinct text once, under a dense id (0, 1, 2 ... in first-seen
// order), so a model can keep ids instead of strings.
class TextInterner {
 public:
  uint32_t intern(std::string_view text) { return intern(text, hash_text(text)); }
  uint32_t intern(std::string_view text, uint64_t hash) {
    return *ids_.try_emplace(text, hash, static_cast<uint32_t>(ids_.size())).first;
  }
  const std::string& text(uint32_t id) const { return ids_.key_at(id); }
  size_t size() const { return ids_.size(); }

 private:
  TextMap<uint32_t> ids_;
};

}  // namespace hoardex::util
