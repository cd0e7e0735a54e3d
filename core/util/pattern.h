#pragma once
// A compiled regular expression (PCRE2, UTF-8) searched for its first match.
// Compiled once, usable from several threads at the same time.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hoardex::util {

class Pattern {
 public:
  // Throws std::invalid_argument when the expression does not compile.
  explicit Pattern(std::string_view expression, bool caseless = false);
  ~Pattern();
  Pattern(Pattern&& o) noexcept : code_(o.code_) { o.code_ = nullptr; }
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;
  Pattern& operator=(Pattern&&) = delete;

  // Group texts of the first match (index 0 is the whole match; an unset
  // group is empty), or nothing when the pattern is not found.
  std::optional<std::vector<std::string>> search(std::string_view text) const;
  bool found_in(std::string_view text) const;
  // Every match's text replaced by `with` (taken literally).
  std::string replace_all(std::string_view text, std::string_view with) const;

 private:
  void* code_ = nullptr;
};

// Escapes every character that has a meaning in a pattern.
std::string pattern_quote(std::string_view literal);

}  // namespace hoardex::util
