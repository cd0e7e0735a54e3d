#pragma once
// Log stamps. A game-log line starts with "<2026-05-26T11:53:34.691Z>"; the
// stamp is the text between the line's first "<" and its first ">" (empty
// when there is no "<" before a ">"). Stamps compare as plain text.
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

}  // namespace hoardex::listener
