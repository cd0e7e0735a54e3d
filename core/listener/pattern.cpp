#define PCRE2_CODE_UNIT_WIDTH 8
#include "core/listener/pattern.h"

#include <pcre2.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "core/util/text.h"

namespace hoardex::listener {
namespace {

struct ThreadMatch {
  pcre2_match_data* data = nullptr;
  pcre2_match_context* context = nullptr;
  ThreadMatch() {
    data = pcre2_match_data_create(Match::kMaxGroups, nullptr);
    context = pcre2_match_context_create(nullptr);
    // Bounds backtracking (the step limit is set again per search from the
    // line's length, see match_limit): a line built to make a pattern
    // backtrack is cut off instead of stalling the loop for a minute.
    if (context) {
      pcre2_set_match_limit(context, 1'000'000);
      pcre2_set_depth_limit(context, 100'000);
    }
  }
  ~ThreadMatch() {
    pcre2_match_data_free(data);
    pcre2_match_context_free(context);
  }
};

// Match buffers are pooled rather than thread_local: a thread_local with a
// destructor crashes at thread exit in static MinGW builds, and the pool
// keeps one buffer per thread that is matching at the same moment.
class MatchPool {
 public:
  ThreadMatch* acquire() {
    {
      std::lock_guard lock(mu_);
      if (!free_.empty()) {
        ThreadMatch* tm = free_.back();
        free_.pop_back();
        return tm;
      }
    }
    return new ThreadMatch;
  }
  void release(ThreadMatch* tm) {
    std::lock_guard lock(mu_);
    free_.push_back(tm);
  }

 private:
  std::mutex mu_;
  std::vector<ThreadMatch*> free_;
};

MatchPool& pool() {
  static MatchPool* p = new MatchPool;  // never destroyed: threads may match while the process ends
  return *p;
}

struct Lease {
  ThreadMatch* tm = pool().acquire();
  ~Lease() { pool().release(tm); }
  Lease() = default;
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
};

// The step budget grows with the line: a pattern that is linear in it (a few
// steps a byte) ends on a long line too, and one that is not is still cut
// off after a number of steps linear in the line.
uint32_t match_limit(size_t line_bytes) {
  constexpr uint64_t kFloor = 1'000'000, kPerByte = 4, kCap = 64'000'000;
  return static_cast<uint32_t>(std::min(kCap, std::max(kFloor, kPerByte * line_bytes)));
}

std::string pcre_error(int code) {
  PCRE2_UCHAR buf[256];
  pcre2_get_error_message(code, buf, sizeof buf);
  return reinterpret_cast<const char*>(buf);
}

}  // namespace

std::string Match::name(size_t i) const { return util::without_controls((*this)[i]); }

Pattern::Pattern(std::string_view pattern) : source_(pattern) {
  int err = 0;
  PCRE2_SIZE off = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source_.data()), source_.size(),
                                   PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &err, &off, nullptr);
  if (!code)
    throw std::invalid_argument("pattern '" + source_ + "' at " + std::to_string(off) + ": " + pcre_error(err));
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // falls back to the interpreter when JIT is missing
  code_ = code;
}

Pattern::~Pattern() { pcre2_code_free(static_cast<pcre2_code*>(code_)); }

Pattern::Pattern(Pattern&& o) noexcept : source_(std::move(o.source_)), code_(o.code_) { o.code_ = nullptr; }

Match Pattern::search(std::string_view text) const {
  Match m;
  Lease lease;
  ThreadMatch& tm = *lease.tm;
  if (!tm.data) throw std::runtime_error("out of memory for a pattern match");
  if (tm.context) pcre2_set_match_limit(tm.context, match_limit(text.size()));
  int rc = pcre2_match(static_cast<const pcre2_code*>(code_), reinterpret_cast<PCRE2_SPTR>(text.data()),
                       text.size(), 0, 0, tm.data, tm.context);
  if (rc == PCRE2_ERROR_NOMATCH) return m;
  if (rc < 0) throw std::runtime_error("pattern '" + source_ + "': " + pcre_error(rc));
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(tm.data);
  size_t pairs = rc == 0 ? Match::kMaxGroups : static_cast<size_t>(rc);
  m.ok_ = true;
  m.count_ = pairs;
  for (size_t i = 0; i < pairs; ++i) {
    if (ov[2 * i] == PCRE2_UNSET) continue;
    m.groups_[i] = text.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i]);
    m.set_[i] = true;
  }
  return m;
}

}  // namespace hoardex::listener
