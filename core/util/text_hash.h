#pragma once
// A fast 64-bit hash of short texts (names, ids, keys) for the in-memory
// tables of the views. Not for anything stored or sent: its values may
// change between releases.
#include <cstdint>
#include <string_view>

namespace hoardex::util {

// Eight bytes at a time, then mixed so that the low bits (which the tables
// index by) depend on every byte.
uint64_t hash_text(std::string_view text);

// Spreads a 64-bit key over all bits (the finalizer of MurmurHash3).
inline uint64_t mix64(uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdULL;
  k ^= k >> 33;
  return k;
}

}  // namespace hoardex::util
