/*
 * Helpers shared by the views: they turn ids and raw rows into labels, JSON arguments from the
 * page into checked values, and text into hashes, quoted JSON or title case. The two loaders read
 * a whole table into a map, and the label functions then work from that map without touching the
 * database. arg_storage_id builds on arg_text and edit_amount on arg_whole_number, with an empty
 * optional as the sign of refusal. State kept between calls is limited to the TextIds object,
 * which caches the quoted form of its texts.
 */
#include "ui/view_support.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/db/user_db.h"
#include "core/log/log.h"
#include "core/util/files.h"
#include "core/util/json_text.h"

namespace hoardex::views {

Nicknames load_nicknames(db::Connection& c) {
  Nicknames out;
  auto st = c.prepare("SELECT geid, nickname FROM character");
  while (st.step()) {
    auto row = st.row();
    // Null is kept apart from empty text in the map, though citizen_label treats both as having no
    // nickname.
    const auto& nick = row["nickname"];
    out[row.text("geid")] = nick.is_null() ? std::nullopt : std::optional<std::string>(nick.text());
  }
  return out;
}

std::string citizen_label(const std::string& geid, const Nicknames& names) {
  auto it = names.find(geid);
  if (it != names.end() && it->second && !it->second->empty()) return *it->second;
  // The size test also keeps the unsigned subtraction from wrapping: "123456" gives "Citizen
  // (3456)", while "12" is shown whole.
  std::string tail = geid.size() > 4 ? geid.substr(geid.size() - 4) : geid;
  return "Citizen (" + tail + ")";
}

Containers load_containers(db::Connection& c) {
  Containers out;
  auto st = c.prepare("SELECT StorageID, DisplayName, LocationName FROM storage");
  while (st.step()) {
    auto row = st.row();
    std::string id = row.text("StorageID");
    // An empty storage id means "not in a container" to place_kind, so such a row could never be
    // looked up.
    if (id.empty()) continue;
    out[id] = Container{row.text("DisplayName"), row.text("LocationName")};
  }
  return out;
}

std::string container_label(const Container& box) {
  if (box.location_name.empty()) return box.display_name;
  // The trim matters when the display name is empty, as the joined text would then start with a
  // blank.
  return std::string(util::trim(box.display_name + " " + box.location_name));
}

namespace {
char ascii_lower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + ('a' - 'A')) : ch; }
// Only `hay` is folded, so the needle has to be passed in lower case already.
bool contains_nocase(std::string_view hay, std::string_view lower_needle) {
  if (lower_needle.size() > hay.size()) return false;
  for (size_t i = 0; i + lower_needle.size() <= hay.size(); ++i) {
    size_t j = 0;
    while (j < lower_needle.size() && ascii_lower(hay[i + j]) == lower_needle[j]) ++j;
    if (j == lower_needle.size()) return true;
  }
  return false;
}
}  // namespace

// The order sets the priority: a container wins over the location. With no containers loaded the
// storage id is ignored and the location decides.
PlaceKind place_kind(std::string_view storage_id, std::string_view location_id, bool containers_known) {
  if (!storage_id.empty() && containers_known) return PlaceKind::container;
  if (contains_nocase(location_id, "nyx_kaboos")) return PlaceKind::vault;
  return PlaceKind::named;
}

std::string place_label(std::string_view location_name, std::string_view location_id, std::string_view storage_id,
                        const Containers& boxes) {
  switch (place_kind(storage_id, location_id, !boxes.empty())) {
    case PlaceKind::container: {
      auto box = boxes.find(std::string(storage_id));
      // Reached when some containers are loaded but this id isn't among them.
      return box != boxes.end() ? container_label(box->second) : "STORAGE (UNKNOWN)";
    }
    case PlaceKind::vault: return "QV Logistics Station";
    case PlaceKind::named: break;
  }
  return location_name.empty() ? "Unknown" : std::string(location_name);
}

std::string stack_name(std::string_view class_name, const std::optional<std::string>& catalogue_name) {
  if (catalogue_name) {
    // The lowered, trimmed copy serves only the test, so " None " counts as missing while a real
    // name is returned exactly as stored.
    std::string n = util::lower(util::trim(*catalogue_name));
    if (!n.empty() && n != "none") return *catalogue_name;
  }
  std::string spaced(class_name);
  for (char& ch : spaced)
    if (ch == '_') ch = ' ';
  return title_case(spaced);
}

int64_t saturating_add(int64_t a, int64_t b) {
  int64_t out = 0;
  if (!__builtin_add_overflow(a, b, &out)) return out;
  // Overflow needs both operands to have the same sign, so the sign of b tells which end was
  // passed: INT64_MAX + 1 stays INT64_MAX.
  return b > 0 ? INT64_MAX : INT64_MIN;
}

std::string arg_text(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  // is_number_integer is true for unsigned values too; reading those as uint64_t keeps numbers
  // above INT64_MAX from turning negative.
  if (v.is_number_integer()) return v.is_number_unsigned() ? std::to_string(v.get<uint64_t>()) : std::to_string(v.get<int64_t>());
  if (v.is_number_float()) {
    double d = v.get<double>();
    // A geid sent as a number arrives as a real; keep it integral in text.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15) return std::to_string(static_cast<int64_t>(d));
    return v.dump();
  }
  return {};
}

std::optional<std::string> arg_storage_id(const nlohmann::json& v) {
  std::string s = arg_text(v);
  // Blanks alone mean no container, but other ids keep their surrounding blanks.
  if (util::trim(s).empty()) return std::nullopt;
  return s;
}

std::optional<int64_t> arg_whole_number(const nlohmann::json& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<uint64_t>();
    // The cast below would turn a larger value negative.
    if (u > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    // 3.0 is accepted as 3 and 3.5 refused. The limit lies just under 2^53, beyond which a double
    // can no longer hold every whole number.
    if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9.0e15) return std::nullopt;
    return static_cast<int64_t>(d);
  }
  if (v.is_string()) {
    // The view points into v's own string, which is why get_ref is used; a copy from get would be
    // gone after this statement. from_chars accepts neither leading blanks nor "+", so both are
    // removed first.
    auto s = util::trim(v.get_ref<const std::string&>());
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    int64_t out = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // Parsing must use up the whole text: "12a" stops early and is refused, and a number too large
    // for int64_t sets ec.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

uint32_t TextIds::id(std::string_view text) { return ids_.intern(text); }

// Quotes a text on first use, with an empty slot meaning not done yet. The id must come from id()
// on the same object. Use the reference before the next call, since growing the cache may move its
// strings.
const std::string& TextIds::quoted(uint32_t id) {
  if (quoted_.size() < ids_.size()) quoted_.resize(ids_.size());
  if (quoted_[id].empty()) quoted_[id] = json_quote(ids_.text(id));
  return quoted_[id];
}

size_t TextHash::operator()(std::string_view t) const noexcept {
  // Eight bytes at a time: the table reads look up a few short texts per
  // ledger row, and the general byte hash is most of their cost.
  uint64_t h = 0x9E3779B97F4A7C15ULL ^ t.size();
  size_t i = 0;
  for (; i + 8 <= t.size(); i += 8) {
    uint64_t w;
    // memcpy reads the eight bytes without requiring the text to be aligned.
    std::memcpy(&w, t.data() + i, 8);
    h = (h ^ w) * 0xff51afd7ed558ccdULL;
    h ^= h >> 32;
  }
  uint64_t w = 0;
  // Packs the last 0 to 7 bytes; an 11-byte text has one full round and 3 bytes here. The unsigned
  // char cast stops bytes above 127 from filling the higher bits, and the length in the seed
  // separates texts that differ only in trailing zero bytes.
  for (size_t k = i; k < t.size(); ++k) w |= static_cast<uint64_t>(static_cast<unsigned char>(t[k])) << (8 * (k - i));
  h = (h ^ w) * 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return static_cast<size_t>(h);
}

std::string json_quote(std::string_view text) {
  std::string out;
  util::append_json_string(out, text);
  return out;
}

std::optional<int64_t> edit_amount(const nlohmann::json& v, std::string_view tag, std::string_view what,
                                   bool positive, int64_t max) {
  auto say = [&](const std::string& why) { log::line(std::string(tag) + " " + std::string(what) + why); };
  auto n = arg_whole_number(v);
  if (!n) {
    // The replace handler keeps dump from throwing on invalid UTF-8 while the refusal is being
    // logged.
    say(" is not a whole number: " + v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return std::nullopt;
  }
  if (positive && *n <= 0) {
    say(" must be positive: " + std::to_string(*n));
    return std::nullopt;
  }
  // Both ends are allowed: with a max of 100, -100 to 100 pass, or 1 to 100 when `positive` is
  // set.
  if (*n > max || *n < -max) {
    say(" is beyond " + std::to_string(max) + ": " + std::to_string(*n));
    return std::nullopt;
  }
  return n;
}

std::string title_case(std::string_view text) {
  std::string out(text);
  bool after_letter = false;
  for (char& ch : out) {
    auto u = static_cast<unsigned char>(ch);
    // Anything but a letter starts a new word, digits included: "iron ORE x2b" becomes "Iron Ore
    // X2B". The unsigned char cast is required, as isalpha is undefined for negative values.
    if (std::isalpha(u)) {
      ch = static_cast<char>(after_letter ? std::tolower(u) : std::toupper(u));
      after_letter = true;
    } else {
      after_letter = false;
    }
  }
  return out;
}

std::optional<db::Connection> open_user_db_or_log(std::string_view said) {
  try {
    return db::open_user_db();
  } catch (const std::exception& e) {
    log::line(std::string(said) + e.what());
    return std::nullopt;
  }
}

}  // namespace hoardex::views
