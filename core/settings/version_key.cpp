/*
 * Turns dotted version texts into lists of numbers that compare by value, either from the bare
 * text or from the middle of a file name. The file-name form checks prefix and extension first,
 * then hands what lies between them to the plain parser.
 */
#include "core/settings/version_key.h"

#include <cctype>
#include <limits>
#include <string>

namespace hoardex::settings {

VersionKey version_key(std::string_view text) {
  VersionKey key;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    std::string_view piece = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Catches empty text as well as an empty part, as in "4..2" or "4.".
    if (piece.empty()) return {0};
    uint64_t value = 0;
    for (char c : piece) {
      if (c < '0' || c > '9') return {0};
      // Past this bound value * 10 + 9 could wrap, so an oversized number turns the whole key into
      // (0).
      if (value > (std::numeric_limits<uint64_t>::max() - 9) / 10) return {0};
      value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    key.push_back(value);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return key;
}

namespace {
bool iequals_prefix(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}
bool iequals_suffix(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && iequals_prefix(s.substr(s.size() - suffix.size()), suffix);
}
}  // namespace

VersionKey version_key_of_name(std::string_view file_name, std::string_view prefix, std::string_view ext) {
  // The length test keeps prefix and extension from overlapping; without it the length computed
  // below could wrap.
  if (file_name.size() < prefix.size() + ext.size() || !iequals_prefix(file_name, prefix) ||
      !iequals_suffix(file_name, ext))
    return {0};
  return version_key(file_name.substr(prefix.size(), file_name.size() - prefix.size() - ext.size()));
}

}  // namespace hoardex::settings
