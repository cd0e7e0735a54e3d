// The clean localization file that the payload carries ("global_{version}.ini").
#include "core/log/log.h"
#include "core/patch/steps.h"
#include "core/util/files.h"

namespace fs = std::filesystem;

namespace hoardex::patch {

// The length test wants more than 11 characters because "global_" takes 7 and ".ini" takes 4, so
// at least one must stand between them. Prefix and suffix match without case. Separators, a colon
// and ".." are refused since _apply_ini joins the name to the user data folder and the result must
// stay in it.
bool is_clean_ini_name(std::string_view name) {
  std::string low = util::lower(name);
  if (low.size() <= 11 || low.rfind("global_", 0) != 0 || low.substr(low.size() - 4) != ".ini") return false;
  if (name.find_first_of("/\\:") != std::string_view::npos) return false;
  if (name.find("..") != std::string_view::npos) return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

std::optional<std::string> base64_decode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // Padding is already stripped, so text without it decodes as well. Four characters carry three
  // bytes. One left over would hold 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = value(c);
    if (v < 0) return std::nullopt;
    // Old high bits shift out of the unsigned accumulator harmlessly, as each byte is cut from the
    // low end. "TWE=" gives 19 and 22, so acc is 1238 with 12 bits, and 1238 >> 4 is 77, "M".
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

void _apply_ini(const Payload& p, const fs::path& user_data_dir) {
  if (p.ini_name.empty() || p.ini_data.empty()) return;
  const std::string& new_name = p.ini_name;
  // The new file is in place before any older one goes, so a failure never
  // leaves the user without a clean localization file.
  try {
    if (!is_clean_ini_name(new_name)) throw std::runtime_error("ini_name must be a plain file name global_*.ini");
    auto bytes = base64_decode(p.ini_data);
    if (!bytes) throw std::runtime_error("ini_data is not valid base64");
    util::write_file_atomic(user_data_dir / util::path_from_text(new_name), *bytes);
    log::line("[PATCH] Wrote " + new_name + " → user data dir");
  } catch (const std::exception& e) {
    log::line("[PATCH] " + new_name + " write error: " + e.what());
    return;
  }
  // Paths are collected first and deleted afterwards, so the folder does not change under the
  // iterator.
  std::vector<fs::path> older;
  std::error_code ec;
  for (fs::directory_iterator it(user_data_dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string low = util::lower(util::path_text(it->path().filename()));
    if (low.size() > 11 && low.rfind("global_", 0) == 0 && low.substr(low.size() - 4) == ".ini" &&
        !util::iequals(low, new_name))
      older.push_back(it->path());
  }
  for (const auto& f : older) {
    std::string name = util::path_text(f.filename());
    std::error_code rm;
    if (fs::remove(f, rm))
      log::line("[PATCH] Removed old: " + name);
    else if (rm)
      log::line("[PATCH] Could not remove " + name + ": " + rm.message());
  }
}

}  // namespace hoardex::patch
