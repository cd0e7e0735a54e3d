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
  size_t size() const { return literals_.size(); }
  const std::string& literal(size_t i) const { return literals_[i]; }

 private:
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

}  // namespace hoardex::listener
