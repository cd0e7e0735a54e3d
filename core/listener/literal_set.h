#pragma once
// Finds, in one pass over a line, which of a fixed set of literals occur in it.
// Every literal of at least m bytes (m: the shortest of them) has its last m
// bytes cut into hashed 3-byte blocks; the scan hashes only the block ending at
// every (m - 2)th byte of the line, which lands exactly once inside any m-byte
// window, and verifies the literals that block may belong to. The samples do
// not depend on each other (unlike a Wu-Manber skip, whose next position waits
// for the last lookup), so the CPU overlaps them. This is what keeps a line
// that matches no marker cheap: one sampling pass instead of a substring
// search per recogniser.
#include <array>
#include <cstring>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hoardex::listener {

constexpr size_t kMaxLiterals = 128;

struct LiteralMask {
  uint64_t w[2] = {0, 0};
  void set(size_t i) { w[i >> 6] |= uint64_t{1} << (i & 63); }
  bool test(size_t i) const { return (w[i >> 6] >> (i & 63)) & 1; }
  bool any_of(const LiteralMask& m) const { return (w[0] & m.w[0]) | (w[1] & m.w[1]); }
  bool none() const { return !(w[0] | w[1]); }
};

class LiteralSet {
 public:
  // Adds a literal (deduplicated) and returns its index. Throws
  // std::length_error past kMaxLiterals, std::invalid_argument when empty.
  size_t add(std::string_view literal);
  // Builds the scan tables; call after the last add().
  void compile();

  LiteralMask scan(std::string_view text) const;
  // Every place a literal occurs in `text`, as fn(literal index, offset of
  // its first byte), with the same sampling; for a whole block of lines at
  // once. Offsets come in no particular order.
  template <class F>
  void for_each_occurrence(std::string_view text, F fn) const;
  size_t size() const { return literals_.size(); }
  const std::string& literal(size_t i) const { return literals_[i]; }

 private:
  // The sampled scan of the literals of at least kMinFast bytes.
  template <class F>
  void for_each_fast(std::string_view text, F fn) const;

  static constexpr size_t kBlock = 3;  // 3 measured a little faster than 4
  static constexpr unsigned kTableBits = 13;
  static constexpr size_t kTable = size_t{1} << kTableBits;
  // Literals shorter than this are searched one by one (slow path).
  static constexpr size_t kMinFast = 6;
  // Hash of the kBlock bytes that end at p[3]: one unaligned 4-byte load.
  static size_t hash_ending(const unsigned char* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    if constexpr (kBlock == 3) w >>= 8;
    return (w * 0x9E3779B1u) >> (32 - kTableBits);
  }

  std::vector<std::string> literals_;
  std::vector<uint32_t> head_;  // first 4 bytes of each fast literal: a cheap check before memcmp
  std::vector<size_t> short_;  // indices of short literals
  size_t m_ = 0;               // window: the shortest fast literal
  // A fast literal whose window holds a block: the literal ends `back`
  // bytes after the block's last byte.
  struct Candidate {
    uint16_t literal;
    uint16_t back;
  };
  std::array<uint8_t, kTable> hit_{};          // 1: some window holds a block of this hash
  std::vector<uint32_t> first_;                // candidates of hash h: [first_[h], first_[h + 1])
  std::vector<Candidate> candidates_;
};

template <class F>
void LiteralSet::for_each_fast(std::string_view text, F fn) const {
  const size_t n = text.size();
  auto* t = reinterpret_cast<const unsigned char*>(text.data());
  if (m_ != 0 && n >= m_) {
    // A window ending at e holds the block ends e-m+2 .. e-1 (m - 2 of them
    // for 3-byte blocks): a sample every m - 2 bytes from m - 1 hits one.
    const size_t stride = m_ - kBlock + 1;
    for (size_t pos = m_ - 1; pos < n; pos += stride) {
      const size_t h = hash_ending(t + pos - 3);
      if (!hit_[h]) continue;
      for (uint32_t c = first_[h]; c < first_[h + 1]; ++c) {
        const Candidate k = candidates_[c];
        const std::string& lit = literals_[k.literal];
        const size_t end = pos + 1 + k.back;
        if (end > n || end < lit.size()) continue;
        const unsigned char* at = t + end - lit.size();
        uint32_t head;
        std::memcpy(&head, at, 4);
        if (head == head_[k.literal] && std::memcmp(at + 4, lit.data() + 4, lit.size() - 4) == 0)
          fn(size_t{k.literal}, end - lit.size());
      }
    }
  }
}

template <class F>
void LiteralSet::for_each_occurrence(std::string_view text, F fn) const {
  for_each_fast(text, fn);
  for (size_t i : short_)
    for (size_t at = text.find(literals_[i]); at != std::string_view::npos; at = text.find(literals_[i], at + 1))
      fn(i, at);
}

}  // namespace hoardex::listener
