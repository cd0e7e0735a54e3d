#pragma once
// A PCRE2 pattern compiled once (JIT where the library has it) and searched
// for its first match in a line. Matching borrows a pooled match buffer, so it
// allocates only when more threads match at once than ever before. Lines are
// UTF-8; bytes that are not still match safely.
#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace hoardex::listener {

class Match {
 public:
  static constexpr size_t kMaxGroups = 16;
  explicit operator bool() const { return ok_; }
  // Group i (0 = whole match); empty when the group did not take part.
  std::string_view operator[](size_t i) const { return i < count_ ? groups_[i] : std::string_view{}; }
  bool has(size_t i) const { return i < count_ && set_[i]; }
  std::string str(size_t i) const { return std::string((*this)[i]); }
  // Group i as a stored name or key: without control characters (NUL, CR,
  // ESC ...). Every capture that becomes a name or key goes through here.
  std::string name(size_t i) const;

 private:
  friend class Pattern;
  bool ok_ = false;
  size_t count_ = 0;
  std::array<std::string_view, kMaxGroups> groups_{};
  std::array<bool, kMaxGroups> set_{};
};

class Pattern {
 public:
  // Throws std::invalid_argument for a pattern that does not compile (a
  // programming error, caught when the recogniser table is built).
  explicit Pattern(std::string_view pattern);
  ~Pattern();
  Pattern(Pattern&&) noexcept;
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;
  Pattern& operator=(Pattern&&) = delete;

  // First match in `text`. A search that exceeds the match limit (runaway
  // backtracking on a huge line) throws std::runtime_error, so the tail loop
  // logs and skips the line instead of stalling on it.
  Match search(std::string_view text) const;
  const std::string& source() const { return source_; }

 private:
  std::string source_;
  void* code_ = nullptr;  // pcre2_code_8
};

}  // namespace hoardex::listener
