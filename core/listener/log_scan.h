#pragma once
// Whole-file passes over the game log for the catch-up: finding where the
// last PU session began and whether it has ended, and collecting that
// session's lines. Read in large blocks; only the lines a caller keeps are
// copied, so memory stays small on a log of hundreds of megabytes.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hoardex::listener {

inline constexpr uint64_t kToEnd = std::numeric_limits<uint64_t>::max();

// Hands every line that starts in [from, to) to `fn` with its start offset
// (CR LF, CR and LF end lines; a line begun before `to` is read to its end;
// one still unterminated at the end of the file is not handed out).
// `fn` returns false to stop. Returns the offset after the last line handed
// out. Throws std::runtime_error when the file cannot be read.
uint64_t for_each_line(const std::filesystem::path& file, uint64_t from, uint64_t to,
                       const std::function<bool(std::string_view line, uint64_t start)>& fn);

enum class Marker { NoticeJoin, ShipListJoin, Killswitch };

// The lines of [0, to) holding a join marker or a killswitch text, in file
// order, found with a block search instead of a look at every line.
struct MarkerLine {
  uint64_t start = 0;
  Marker kind = Marker::NoticeJoin;
  std::string text;
};
std::vector<MarkerLine> find_marker_lines(const std::filesystem::path& file, uint64_t to = kToEnd);

bool is_killswitch_text(std::string_view line);

// The lines of [0, to) holding any of `needles`, from the last one back to
// the first, each with its start offset, read backwards in blocks (the line
// wanted is most often near the end). `fn` returns false to stop.
void for_each_line_back_with(const std::filesystem::path& file, uint64_t to,
                             const std::vector<std::string_view>& needles,
                             const std::function<bool(std::string_view line, uint64_t start)>& fn);

}  // namespace hoardex::listener
