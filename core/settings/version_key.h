#pragma once
// Version keys: "4.10.2" -> (4, 10, 2). Compared element by element, a prefix
// being smaller; anything that is not all decimal integers is (0).
#include <cstdint>
#include <string_view>
#include <vector>

namespace hoardex::settings {

using VersionKey = std::vector<uint64_t>;

VersionKey version_key(std::string_view text);

// Key of the version part of a file name "{prefix}{version}{ext}", matched on
// the base name without regard to case; (0) when the name has another form.
VersionKey version_key_of_name(std::string_view file_name, std::string_view prefix, std::string_view ext);

}  // namespace hoardex::settings
