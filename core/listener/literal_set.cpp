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
  hit_.fill(0);
  first_.assign(kTable + 1, 0);
  candidates_.clear();
  head_.assign(literals_.size(), 0);
  for (size_t i = 0; i < literals_.size(); ++i)
    if (literals_[i].size() >= 4) std::memcpy(&head_[i], literals_[i].data(), 4);
  if (m_ == 0) return;
  std::vector<std::vector<Candidate>> by_hash(kTable);
  for (size_t i = 0; i < literals_.size(); ++i) {
    const std::string& lit = literals_[i];
    if (lit.size() < kMinFast) continue;
    // The window of a literal is its last m bytes: log markers share their
    // beginnings ("[Notice] <", "<Inventory") far more than their ends.
    auto* p = reinterpret_cast<const unsigned char*>(lit.data()) + (lit.size() - m_);
    for (size_t q = kBlock; q <= m_; ++q) {
      // The block ends at window byte q - 1, as a 4-byte load ending there
      // would see it (the hash drops the byte before the block).
      unsigned char buf[4] = {0, 0, 0, 0};
      for (size_t k = 0; k < kBlock; ++k) buf[4 - kBlock + k] = p[q - kBlock + k];
      size_t h = hash_ending(buf);
      hit_[h] = 1;
      by_hash[h].push_back({static_cast<uint16_t>(i), static_cast<uint16_t>(m_ - q)});
    }
  }
  for (size_t h = 0; h < kTable; ++h) {
    first_[h] = static_cast<uint32_t>(candidates_.size());
    candidates_.insert(candidates_.end(), by_hash[h].begin(), by_hash[h].end());
  }
  first_[kTable] = static_cast<uint32_t>(candidates_.size());
}

LiteralMask LiteralSet::scan(std::string_view text) const {
  LiteralMask mask;
  for_each_fast(text, [&](size_t literal, size_t) { mask.set(literal); });
  for (size_t i : short_)
    if (text.find(literals_[i]) != std::string_view::npos) mask.set(i);
  return mask;
}

}  // namespace hoardex::listener
