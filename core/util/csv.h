#pragma once
// RFC 4180 CSV: quoted fields may hold commas, quotes ("") and line breaks.
#include <string>
#include <string_view>
#include <vector>

namespace hoardex::util {

// Throws std::runtime_error on an unterminated quoted field.
std::vector<std::vector<std::string>> parse_csv(std::string_view text);

}  // namespace hoardex::util
