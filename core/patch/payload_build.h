#pragma once
// Builds the release's "hoardex_patch_{version}.json" from its text sources
// in database/payload/ (used by tools/payloadgen at build time):
//   payload.json            the payload's keys, without "version"
//   location_ids.csv        optional: location_key,inventory_id
//   display_name_fixes.csv  optional: ClassName,DisplayName
//   global.ini              optional: the clean localization file, shipped
//                           as "global_{version}.ini"
#include <filesystem>
#include <string>

namespace hoardex::patch {

std::string base64_encode(std::string_view bytes);

// The payload text; throws std::runtime_error naming the faulty source. The
// result is checked with the program's own payload reader.
std::string build_payload(const std::filesystem::path& payload_dir, const std::string& version);

}  // namespace hoardex::patch
