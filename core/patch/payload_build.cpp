/*
 * Assembles the payload text for a release from a base JSON file, two optional CSV maps and an
 * optional localization file. The version is written first, the base keys follow in their own
 * order, and the optional sources are laid over them. The finished text then goes through
 * parse_payload, so a payload that the program would reject stops the build instead of being
 * shipped.
 */
#include "core/patch/payload_build.h"

#include "core/patch/payload.h"
#include "core/settings/version_key.h"
#include "core/util/csv.h"
#include "core/util/files.h"

namespace fs = std::filesystem;

namespace hoardex::patch {
namespace {

// The header must match both column names exactly. When a key occurs twice, the later value
// replaces the earlier one.
Json csv_map(const fs::path& file, const char* key_col, const char* value_col) {
  Json out = Json::object();
  auto text = util::read_file(file);
  if (!text) throw std::runtime_error("cannot read " + util::path_text(file));
  auto rows = util::parse_csv(*text);
  if (rows.empty() || rows[0].size() != 2 || rows[0][0] != key_col || rows[0][1] != value_col)
    throw std::runtime_error(util::path_text(file) + ": header must be " + key_col + "," + value_col);
  for (size_t r = 1; r < rows.size(); ++r) {
    // A row with one empty field counts as a blank line. Row numbers in errors start at 1 with the
    // header.
    if (rows[r].size() == 1 && rows[r][0].empty()) continue;
    if (rows[r].size() != 2 || rows[r][0].empty())
      throw std::runtime_error(util::path_text(file) + ": row " + std::to_string(r + 1) + " needs two fields");
    out[rows[r][0]] = rows[r][1];
  }
  return out;
}
}  // namespace

std::string base64_encode(std::string_view bytes) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts to uint8_t matter where char is signed: a byte from 0x80 up would otherwise be
    // sign-extended and overwrite the bits of its neighbours.
    uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(n >> s) & 63];
  }
  if (size_t rest = bytes.size() - i) {
    // One or two bytes are left. A lone "A" (65) fills the top of the 24 bits and gives 16 and 16,
    // so "QQ==".
    uint32_t n = uint8_t(bytes[i]) << 16;
    if (rest == 2) n |= uint8_t(bytes[i + 1]) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string build_payload(const fs::path& dir, const std::string& version) {
  if (settings::version_key(version) == settings::VersionKey{0})
    throw std::runtime_error("release version '" + version + "' is not a dotted number");
  auto base = util::read_file(dir / "payload.json");
  if (!base) throw std::runtime_error("cannot read " + util::path_text(dir / "payload.json"));
  Json j;
  try {
    j = Json::parse(*base);
  } catch (const std::exception& e) {
    throw std::runtime_error("payload.json: " + std::string(e.what()));
  }
  if (!j.is_object()) throw std::runtime_error("payload.json must hold a JSON object");
  if (j.contains("version")) throw std::runtime_error("payload.json must not set version: it comes from database/VERSION");
  Json out = Json::object();
  out["version"] = version;
  for (auto& [k, v] : j.items()) out[k] = v;
  std::error_code ec;
  if (fs::exists(dir / "location_ids.csv", ec))
    out["location_ids"] = csv_map(dir / "location_ids.csv", "location_key", "inventory_id");
  if (fs::exists(dir / "display_name_fixes.csv", ec))
    out["display_name_fixes"] = csv_map(dir / "display_name_fixes.csv", "ClassName", "DisplayName");
  if (fs::exists(dir / "global.ini", ec)) {
    auto ini = util::read_file(dir / "global.ini");
    if (!ini) throw std::runtime_error("cannot read global.ini");
    out["ini_name"] = "global_" + version + ".ini";
    out["ini_data"] = base64_encode(*ini);
  }
  std::string text = out.dump(2) + "\n";
  try {
    Payload p = parse_payload(text);
    // The reader trims the version, so one with outer blanks would differ here and fail.
    if (p.version != version) throw PayloadError("version reads back as " + p.version);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("the built payload does not read back: ") + e.what());
  }
  return text;
}

}  // namespace hoardex::patch
