#include <gtest/gtest.h>

#include <string>

#include "core/util/key_index.h"
#include "core/util/text_map.h"

using namespace hoardex::util;

TEST(TextMap, FindsWhatWentInAndNothingElse) {
  TextMap<int> m;
  constexpr int kKeys = 5000;  // many times the first table: it grows
  for (int i = 0; i < kKeys; ++i) {
    auto [v, added] = m.try_emplace("key_" + std::to_string(i), i);
    ASSERT_TRUE(added);
    EXPECT_EQ(*v, i);
  }
  EXPECT_EQ(m.size(), static_cast<size_t>(kKeys));
  for (int i = 0; i < kKeys; ++i) {
    int* v = m.find("key_" + std::to_string(i));
    ASSERT_NE(v, nullptr) << i;
    EXPECT_EQ(*v, i);
  }
  struct Case {
    std::string key;
  } missing[] = {{"key_" + std::to_string(kKeys)}, {"key_"}, {""}, {"KEY_1"}, {std::string("key_1\0", 6)}};
  for (const auto& k : missing) EXPECT_EQ(m.find(k.key), nullptr) << k.key;
  // A key already there keeps its value.
  auto [v, added] = m.try_emplace("key_7", -1);
  EXPECT_FALSE(added);
  EXPECT_EQ(*v, 7);
  EXPECT_EQ(m.key_at(7), "key_7");
  EXPECT_EQ(m.value_at(7), 7);
}

// Different texts under one hash (given by the caller) are kept apart: the
// texts decide, not the hash.
TEST(TextMap, EqualHashesStillCompareTheTexts) {
  TextMap<int> m;
  m.try_emplace("a", 42, 1);
  m.try_emplace("b", 42, 2);
  m.try_emplace("", 42, 3);
  ASSERT_NE(m.find("a", 42), nullptr);
  EXPECT_EQ(*m.find("a", 42), 1);
  EXPECT_EQ(*m.find("b", 42), 2);
  EXPECT_EQ(*m.find("", 42), 3);
  EXPECT_EQ(m.find("c", 42), nullptr);
  EXPECT_EQ(m.find("a", 43), nullptr);
}

TEST(TextInterner, OneIdPerDistinctTextInFirstSeenOrder) {
  TextInterner t;
  struct Case {
    std::string text;
    uint32_t id;
  } cases[] = {{"Lorville", 0}, {"Area18", 1}, {"Lorville", 0}, {"", 2}, {"lorville", 3}, {"Area18", 1},
               {std::string("A\0B", 3), 4}, {"A", 5}};
  for (const auto& k : cases) EXPECT_EQ(t.intern(k.text), k.id) << k.text;
  EXPECT_EQ(t.size(), 6u);
  for (const auto& k : cases) EXPECT_EQ(t.text(k.id), k.text);
}

TEST(KeyIndex, KeepsTheFirstIndexOfEachKey) {
  for (size_t reserved : {0u, 100000u}) {
    SCOPED_TRACE(reserved);
    KeyIndex ix;
    ix.reserve(reserved);
    constexpr uint32_t kKeys = 70000;  // past the first table and past a reserve of one growth
    for (uint32_t i = 0; i < kKeys; ++i) {
      // Keys packed like the item view's (fields shifted into one word), and 0.
      uint64_t key = (static_cast<uint64_t>(i % 7) << 42) | (static_cast<uint64_t>(i) << 21) | (i % 3);
      auto [at, added] = ix.try_emplace(i == 0 ? 0 : key, i);
      ASSERT_TRUE(added) << i;
      EXPECT_EQ(at, i);
    }
    EXPECT_EQ(ix.size(), kKeys);
    for (uint32_t i = 0; i < kKeys; i += 97) {
      uint64_t key = (static_cast<uint64_t>(i % 7) << 42) | (static_cast<uint64_t>(i) << 21) | (i % 3);
      auto [at, added] = ix.try_emplace(i == 0 ? 0 : key, 123456);
      EXPECT_FALSE(added) << i;
      EXPECT_EQ(at, i);
    }
    EXPECT_EQ(ix.size(), kKeys);
  }
  KeyIndex ix;
  EXPECT_THROW(ix.try_emplace(KeyIndex::kReserved, 1), std::invalid_argument);
  EXPECT_EQ(ix.size(), 0u);
}
