#pragma once
// Log stamps. A game-log line starts with "<2026-05-26T11:53:34.691Z>"; the
// stamp is the text between the line's first "<" and its first ">" (empty
// when there is no "<" before a ">"). Stamps compare as plain text.
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace hoardex::listener {

std::string_view log_stamp(std::string_view line);

// The line time records carry: the stamp, or "UNKNOWN" when it is empty.
std::string_view line_time(std::string_view line);

// True only for an ISO-8601 UTC time "YYYY-MM-DDTHH:MM:SS[.fraction]Z".
// Only such a stamp may advance the high-water mark: any other text between
// "<" and ">" (say "<local>") would sort after every real time and stop the
// mark for good.
bool is_utc_stamp(std::string_view stamp);
// The same, trusting that the first `from` bytes are already known to have
// the shape (they equal those of a stamp that passed): the mark's check on
// nearly every line only looks at the bytes that changed.
bool is_utc_stamp_from(std::string_view stamp, size_t from);

// Index of the first byte where a and b differ (the shorter size when one
// starts the other); stamps of neighbouring lines differ in their last bytes.
inline size_t first_mismatch(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size(), i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= n; i += 8) {
      uint64_t x, y;
      std::memcpy(&x, a.data() + i, 8);
      std::memcpy(&y, b.data() + i, 8);
      if (x != y) return i + static_cast<size_t>(std::countr_zero(x ^ y) >> 3);
    }
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

}  // namespace hoardex::listener
