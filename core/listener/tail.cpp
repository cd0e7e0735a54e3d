/*
 * Reads a log file in chunks and cuts the bytes into lines, each passed straight to the caller's
 * callback. The reader opens the file and tracks its offset. The splitter carries an unfinished
 * line, a trailing CR or a running skip from one chunk to the next, so chunks must arrive in file
 * order and it is cleared whenever the offset jumps. The idle check only reports a change;
 * restarting or reopening is a separate call.
 */
#include "core/listener/tail.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace hoardex::listener {
namespace {

bool all_ascii(std::string_view s) {
  const char* p = s.data();
  size_t n = s.size();
  uint64_t acc = 0;
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    acc |= w;
    p += 8;
    n -= 8;
  }
  while (n--) acc |= static_cast<unsigned char>(*p++);
  return (acc & 0x8080808080808080ull) == 0;
}

// Length of the well-formed UTF-8 sequence at s[i], or 0.
size_t utf8_len(const unsigned char* s, size_t i, size_t n) {
  unsigned char c = s[i];
  if (c < 0x80) return 1;
  auto cont = [&](size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    // The bounds test makes a sequence cut off by the end of the input count as malformed.
    return i + k < n && s[i + k] >= lo && s[i + k] <= hi;
  };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  // Four lead bytes narrow the range of the second byte: E0 and F0 would otherwise allow overlong
  // forms, ED the surrogates, and F4 values above U+10FFFF.
  if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

// The first CR or LF in [p, end), or end; `ascii` tells whether every byte
// before it is below 0x80 (then the line needs no UTF-8 repair). One pass
// instead of two memchr calls and a third for the ASCII test: the splitter is
// the only code that reads every byte of the log.
const char* find_line_end(const char* p, const char* end, bool& ascii) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  __m128i high = _mm_setzero_si128();
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    unsigned hit = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
    if (hit) {
      unsigned at = static_cast<unsigned>(__builtin_ctz(hit));
      // Keeps only the bytes before the line end: with it at index 5 the mask is 31, bits 0 to 4.
      // Later bytes belong to the next line.
      unsigned before = static_cast<unsigned>(_mm_movemask_epi8(v)) & ((1u << at) - 1);
      ascii = before == 0 && _mm_movemask_epi8(high) == 0;
      return p + at;
    }
    high = _mm_or_si128(high, v);
    p += 16;
  }
  bool hi = _mm_movemask_epi8(high) != 0;
  for (; p < end && *p != '\n' && *p != '\r'; ++p) hi = hi || static_cast<unsigned char>(*p) >= 0x80;
  ascii = !hi;
  return p;
#else
  const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
  const char* stop = lf ? lf : end;
  const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(stop - p)));
  const char* term = cr ? cr : stop;
  ascii = all_ascii(std::string_view(p, static_cast<size_t>(term - p)));
  return term;
#endif
}

}  // namespace

std::string_view drop_invalid_utf8(std::string_view in, std::string& scratch) {
  if (all_ascii(in)) return in;
  auto* s = reinterpret_cast<const unsigned char*>(in.data());
  size_t n = in.size();
  size_t i = 0;
  while (i < n) {
    size_t k = utf8_len(s, i, n);
    if (k == 0) break;
    i += k;
  }
  if (i == n) return in;
  scratch.assign(in.data(), i);
  while (i < n) {
    size_t k = utf8_len(s, i, n);
    if (k == 0) {
      // Only one byte goes, so E2 41 loses the E2 but keeps the A after it.
      ++i;
      continue;
    }
    scratch.append(in.data() + i, k);
    i += k;
  }
  return scratch;
}

void LineSplitter::clear() {
  partial_.clear();
  after_cr_ = false;
  skipping_ = false;
}

void LineSplitter::emit(std::string_view line, const LineFn& on_line, bool ascii) {
  if (skipping_) {
    skipping_ = false;
    return;
  }
  if (!ascii) line = drop_invalid_utf8(line, scratch_);
  if (!line.empty()) on_line(line);
}

void LineSplitter::hold(std::string_view piece) {
  if (skipping_) return;
  // With 10 bytes of room left, a piece of 50 adds 10 and loses 40; the line is still emitted at
  // its end.
  size_t room = kMaxLine > partial_.size() ? kMaxLine - partial_.size() : 0;
  partial_.append(piece.data(), std::min(room, piece.size()));
}

void LineSplitter::feed(std::string_view bytes, const LineFn& on_line) {
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  if (after_cr_ && p < end) {
    after_cr_ = false;
    // The previous chunk ended in CR, so this LF is its second half and not a line end of its own.
    if (*p == '\n') ++p;
  }
  while (p < end) {
    bool ascii = false;
    const char* term = find_line_end(p, end, ascii);
    if (term == end) {
      hold(std::string_view(p, static_cast<size_t>(end - p)));
      return;
    }
    std::string_view piece(p, static_cast<size_t>(term - p));
    const char* after = term + 1;
    if (*term == '\r' && after < end && *after == '\n') ++after;
    // Set before the callback runs, which may ask for it. For "ab\r\ncd\n" the two lines give 4
    // and 7.
    last_end_ = static_cast<size_t>(after - bytes.data());
    if (partial_.empty()) {
      emit(piece.substr(0, std::min(piece.size(), kMaxLine)), on_line, ascii);
    } else {
      hold(piece);
      // The line leaves partial_ before the callback runs. It is checked as a whole, because a
      // character may be split across chunks and the ASCII result covers only the last piece.
      std::string line;
      line.swap(partial_);
      emit(line, on_line, false);
    }
    p = term + 1;
    if (*term == '\r') {
      if (p < end) {
        if (*p == '\n') ++p;
      } else {
        after_cr_ = true;
      }
    }
  }
}

bool TailReader::open_at_end() {
  // Opened into a local first: when there is no file, the current one, its offset and the held
  // tail stay as they were.
  auto f = platform::SharedReadFile::open(path_);
  if (!f) return false;
  file_ = std::move(f);
  splitter_.clear();
  uint64_t size = file_->size();
  pos_ = size;
  if (size > 0) {
    // Mid-line start: the line the game is writing began before us.
    file_->seek(size - 1);
    char last = 0;
    if (file_->read(&last, 1) == 1 && last != '\n' && last != '\r') splitter_.skip_to_next_line();
    // Feeding the CR sets after_cr_, so an LF written later is taken as part of the same line end.
    if (last == '\r') splitter_.feed(std::string_view("\r", 1), [](std::string_view) {});
  }
  file_->seek(pos_);
  return true;
}

bool TailReader::open_at_start() {
  auto f = platform::SharedReadFile::open(path_);
  if (!f) return false;
  file_ = std::move(f);
  splitter_.clear();
  pos_ = 0;
  return true;
}

size_t TailReader::read_available(const LineFn& on_line, size_t max_bytes) {
  if (!file_) return 0;
  constexpr size_t kChunk = size_t{1} << 20;
  if (buf_.size() < kChunk) buf_.resize(kChunk);
  size_t total = 0;
  while (total < max_bytes) {
    size_t got = file_->read(buf_.data(), std::min(kChunk, max_bytes - total));
    if (got == 0) break;
    // Must precede feed(): line_end() adds the splitter's offset to it, so 1000 plus 4 gives 1004,
    // while pos_ is already past the whole chunk.
    chunk_base_ = pos_;
    pos_ += got;
    total += got;
    splitter_.feed(std::string_view(buf_.data(), got), on_line);
  }
  return total;
}

TailReader::Change TailReader::check() const {
  if (!file_) return Change::None;
  auto id = platform::file_id(path_);
  // Tested before the size, so a smaller new file counts as Replaced rather than Truncated.
  if (id && !(*id == file_->id())) return Change::Replaced;
  // Starting from pos_ makes a failed size query read as no change.
  uint64_t size = pos_;
  try {
    size = file_->size();
  } catch (const std::exception&) {
  }
  return size < pos_ ? Change::Truncated : Change::None;
}

// Needs an open file, which a Truncated result from check() implies.
void TailReader::restart_truncated() {
  splitter_.clear();
  pos_ = 0;
  file_->seek(0);
}

bool TailReader::reopen_replaced() { return open_at_start(); }

}  // namespace hoardex::listener
