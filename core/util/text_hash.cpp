#include "core/util/text_hash.h"

#include <cstring>

namespace hoardex::util {

uint64_t hash_text(std::string_view t) {
  // The length goes into the top byte, which a tail of under eight bytes
  // never fills: in the low byte "b" and "a\0" hashed alike.
  uint64_t h = 0x9E3779B97F4A7C15ULL ^ (static_cast<uint64_t>(t.size()) << 56);
  size_t i = 0;
  for (; i + 8 <= t.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, t.data() + i, 8);
    h = (h ^ w) * 0xff51afd7ed558ccdULL;
    h ^= h >> 32;
  }
  // The tail: the last eight bytes (overlapping) or the few there are.
  uint64_t w = 0;
  if (t.size() >= 8) std::memcpy(&w, t.data() + t.size() - 8, 8);
  else
    for (size_t k = 0; k < t.size(); ++k) w |= static_cast<uint64_t>(static_cast<unsigned char>(t[k])) << (8 * k);
  h = (h ^ w) * 0xc4ceb9fe1a85ec53ULL;
  // Avalanche: a product's low bits see only the low bytes of what was
  // multiplied (the shared prefix of names like "item_class_17"), which
  // would cluster every probe of a table indexed by them.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return h;
}

}  // namespace hoardex::util
