/*
 * Cuts the time stamp out of a log line and checks its shape. The returned views point into the
 * caller's line, except for the constant "UNKNOWN". Only the shape is tested, so month 99 would
 * pass.
 */
#include "core/listener/stamp.h"

namespace hoardex::listener {

std::string_view log_stamp(std::string_view line) {
  size_t open = line.find('<');
  size_t close = line.find('>');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return {};
  return line.substr(open + 1, close - open - 1);
}

std::string_view line_time(std::string_view line) {
  std::string_view s = log_stamp(line);
  return s.empty() ? std::string_view("UNKNOWN") : s;
}

bool is_utc_stamp(std::string_view s) { return is_utc_stamp_from(s, 0); }

bool is_utc_stamp_from(std::string_view s, size_t from) {
  // 2026-05-26T11:53:34Z is the shortest form.
  static constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd";
  if (s.size() < shape.size() + 1 || s.back() != 'Z') return false;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (size_t i = from; i < shape.size(); ++i) {
    if (shape[i] == 'd' ? !digit(s[i]) : s[i] != shape[i]) return false;
  }
  // What lies between the seconds and the final "Z": ".691" for "2026-05-26T11:53:34.691Z". It may
  // be empty, or a dot with one to nine digits.
  std::string_view rest = s.substr(shape.size(), s.size() - shape.size() - 1);
  if (rest.empty()) return true;
  if (rest[0] != '.' || rest.size() < 2 || rest.size() > 10) return false;
  for (size_t i = 1; i < rest.size(); ++i)
    if (!digit(rest[i])) return false;
  return true;
}

}  // namespace hoardex::listener
