#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/util/text_hash.h"

using hoardex::util::hash_text;
using hoardex::util::mix64;

// Texts one byte apart, at every length around the eight-byte steps, hash
// apart; the same text always hashes the same.
TEST(TextHash, OneByteApartHashesApart) {
  for (size_t len : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 24u, 31u}) {
    std::string base(len, 'a');
    std::set<uint64_t> seen{hash_text(base)};
    EXPECT_EQ(hash_text(base), hash_text(std::string(base)));
    for (size_t i = 0; i < len; ++i) {
      std::string t = base;
      t[i] = 'b';
      EXPECT_TRUE(seen.insert(hash_text(t)).second) << "length " << len << ", byte " << i;
    }
    // A NUL byte is a byte like any other, and length counts.
    EXPECT_TRUE(seen.insert(hash_text(base + std::string(1, '\0'))).second) << "length " << len;
  }
}

// The tables index by the low bits: names that share a long prefix (as
// class names and ids do) must still spread over them.
TEST(TextHash, SharedPrefixesSpreadOverTheLowBits) {
  struct Case {
    const char* prefix;
  } cases[] = {{"item_class_"}, {"Carryable_TBO_FL_"}, {"20190000000"}, {""}};
  constexpr size_t kKeys = 4096, kBuckets = 1024;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.prefix);
    std::vector<int> load(kBuckets), mixed(kBuckets);
    for (size_t n = 0; n < kKeys; ++n) {
      ++load[hash_text(k.prefix + std::to_string(n)) % kBuckets];
      ++mixed[mix64(n) % kBuckets];
    }
    // Four keys a bucket on average; a clustering hash piles dozens into some.
    EXPECT_LE(*std::max_element(load.begin(), load.end()), 16);
    EXPECT_LE(*std::max_element(mixed.begin(), mixed.end()), 16);
  }
}
