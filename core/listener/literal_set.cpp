#include "core/listener/literal_set.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace hoardex::listener {

size_t LiteralSet::add(std::string_view literal) {
  if (literal.empty()) throw std::invalid_argument("empty literal");
  for (size_t i = 0; i < literals_.size(); ++i)
    if (literals_[i] == literal) return i;
  if (literals_.size() >= kMaxLiterals) throw std::length_error("too many literals");
  literals_.emplace_back(literal);
  return literals_.size() - 1;
}

void LiteralSet::compile() {
  short_.clear();
  m_ = 0;
  for (size_t i = 0; i < literals_.size(); ++i) {
    size_t n = literals_[i].size();
    if (n < kMinFast) {
      short_.push_back(i);
    } else if (m_ == 0 || n < m_) {
      m_ = n;
    }
  }
  size_t m = m_ == 0 ? kMinFast : m_;
  size_t dflt = std::min<size_t>(m - kBlock + 1, 255);
  shift_.fill(static_cast<uint8_t>(dflt));
  buckets_.assign(kTable, {});
  head_.assign(literals_.size(), 0);
  for (size_t i = 0; i < literals_.size(); ++i)
    if (literals_[i].size() >= 4) std::memcpy(&head_[i], literals_[i].data(), 4);
  if (m_ == 0) return;
  for (size_t i = 0; i < literals_.size(); ++i) {
    const std::string& lit = literals_[i];
    if (lit.size() < kMinFast) continue;
    // The window of a literal is its last m bytes: log markers share their
    // beginnings ("[Notice] <", "<Inventory") far more than their ends.
    auto* p = reinterpret_cast<const unsigned char*>(lit.data()) + (lit.size() - m);
    for (size_t q = kBlock; q <= m; ++q) {
      // The 4 bytes ending at p[q-1]; q >= 4 keeps the load inside the literal
      // (for a 3-byte block the first window position q = 3 reads one byte
      // before it, which the hash drops).
      unsigned char buf[4] = {0, 0, 0, 0};
      for (size_t k = 0; k < kBlock; ++k) buf[4 - kBlock + k] = p[q - kBlock + k];
      size_t h = hash_ending(buf);
      size_t s = m - q;
      if (s < shift_[h]) shift_[h] = static_cast<uint8_t>(s);
      if (s == 0) buckets_[h].push_back(static_cast<uint16_t>(i));
    }
  }
}

LiteralMask LiteralSet::scan(std::string_view text) const {
  LiteralMask mask;
  const size_t n = text.size();
  auto* t = reinterpret_cast<const unsigned char*>(text.data());
  if (m_ != 0 && n >= m_) {
    size_t pos = m_ - 1;  // last byte of the window
    while (pos < n) {
      size_t h = hash_ending(t + pos - 3);
      size_t s = shift_[h];
      if (s) {
        pos += s;
        continue;
      }
      const size_t window_end = pos + 1;
      for (uint16_t i : buckets_[h]) {
        const std::string& lit = literals_[i];
        if (window_end < lit.size()) continue;
        const unsigned char* at = t + window_end - lit.size();
        uint32_t head;
        std::memcpy(&head, at, 4);
        if (head == head_[i] && std::memcmp(at + 4, lit.data() + 4, lit.size() - 4) == 0) mask.set(i);
      }
      ++pos;
    }
  }
  for (size_t i : short_)
    if (text.find(literals_[i]) != std::string_view::npos) mask.set(i);
  return mask;
}

}  // namespace hoardex::listener
