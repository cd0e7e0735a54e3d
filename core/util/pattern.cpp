/*
 * Wraps PCRE2: the constructor compiles an expression once, and each search runs the compiled code
 * with match data of its own. As the searches share nothing they write to, they can run at the
 * same time. Matching works on bytes, so offsets index straight into the text.
 */
#include "core/util/pattern.h"

// Must stand before the include: pcre2.h maps its generic names to the 8-bit functions by it.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <stdexcept>

namespace hoardex::util {
namespace {
pcre2_code* code_of(void* p) { return static_cast<pcre2_code*>(p); }

struct MatchData {
  // Sized from the pattern, so there is room for the whole match and every group.
  explicit MatchData(pcre2_code* code) : md(pcre2_match_data_create_from_pattern(code, nullptr)) {
    if (!md) throw std::bad_alloc();
  }
  ~MatchData() { pcre2_match_data_free(md); }
  pcre2_match_data* md;
};
}  // namespace

Pattern::Pattern(std::string_view expression, bool caseless) {
  int err = 0;
  PCRE2_SIZE offset = 0;
  // No UTF check: log lines may hold stray bytes, and matching them as bytes
  // is what a substring test would do too.
  uint32_t options = caseless ? PCRE2_CASELESS : 0;
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.data()), expression.size(), options, &err, &offset,
                        nullptr);
  if (!code_) {
    PCRE2_UCHAR msg[256];
    pcre2_get_error_message(err, msg, sizeof msg);
    throw std::invalid_argument("bad pattern '" + std::string(expression) + "': " + reinterpret_cast<char*>(msg));
  }
  pcre2_jit_compile(code_of(code_), PCRE2_JIT_COMPLETE);  // optional speed-up; the interpreter is the fallback
}

Pattern::~Pattern() {
  if (code_) pcre2_code_free(code_of(code_));
}

std::optional<std::vector<std::string>> Pattern::search(std::string_view text) const {
  MatchData m(code_of(code_));
  int rc = pcre2_match(code_of(code_), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, m.md, nullptr);
  // Negative covers both no match and a matching error, such as a limit reached; the caller sees
  // nothing found in either case.
  if (rc < 0) return std::nullopt;
  uint32_t n = pcre2_get_ovector_count(m.md);
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(m.md);
  std::vector<std::string> groups;
  groups.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    // Offsets come in pairs, start then end. A group that took no part is unset, and \K in a
    // lookahead can put the start past the end; both give empty text, which keeps group numbers in
    // place.
    if (ov[2 * i] == PCRE2_UNSET || ov[2 * i + 1] < ov[2 * i])
      groups.emplace_back();
    else
      groups.emplace_back(text.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i]));
  }
  return groups;
}

bool Pattern::found_in(std::string_view text) const {
  MatchData m(code_of(code_));
  return pcre2_match(code_of(code_), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, m.md, nullptr) >= 0;
}

std::string Pattern::replace_all(std::string_view text, std::string_view with) const {
  std::string out;
  MatchData m(code_of(code_));
  size_t pos = 0;
  // Equality is let in so that an empty match at the very end is replaced too.
  while (pos <= text.size()) {
    // Passes the whole text with a start offset instead of a cut one, so ^ and lookbehinds still
    // see what comes before pos.
    int rc = pcre2_match(code_of(code_), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), pos, 0, m.md, nullptr);
    if (rc < 0) break;
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(m.md);
    out.append(text.substr(pos, ov[0] - pos));
    out.append(with);
    // With "x*" on "ab" and "-" as the replacement, the result is "-a-b-".
    if (ov[1] == ov[0]) {  // empty match: step one byte so the loop ends
      if (ov[1] < text.size()) out.push_back(text[ov[1]]);
      pos = ov[1] + 1;
    } else {
      pos = ov[1];
    }
  }
  // After an empty match at the end, pos is one past the size, where substr would throw.
  if (pos < text.size()) out.append(text.substr(pos));
  return out;
}

std::string pattern_quote(std::string_view literal) {
  std::string out;
  for (char c : literal) {
    // PCRE2 takes a backslash before any ASCII punctuation as that literal character, so "a.b"
    // becomes "a\.b" and escaping more than needed does no harm.
    if (std::string_view("\\^$.|?*+()[]{}-/#").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace hoardex::util
