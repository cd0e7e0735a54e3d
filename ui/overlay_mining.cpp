/*
 * Keeps the settings of the mining table and turns them, with the release's signature records,
 * into what the overlay shows. Settings arrive from settings.ini or from a page record; both
 * routes start from the defaults, replace only what they can read and clamp the column count. One
 * copy lives in memory under a mutex, and callers work on a snapshot of it. A save writes the file
 * first, then replaces that copy, then pushes the table and resizes the window. Signature data is
 * read once and shared without a lock.
 */
#include "ui/overlay_mining.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <tuple>

#include "core/log/log.h"
#include "core/platform/platform.h"
#include "core/settings/ini.h"
#include "core/settings/paths.h"
#include "core/settings/settings.h"
#include "core/util/files.h"
#include "core/util/mutex.h"
#include "core/util/text.h"
#include "ui/overlay_ui.h"

namespace hoardex::overlay_mining {
namespace {
using nlohmann::json;

// Held only while g_settings is copied or replaced, never during file work or a call into
// overlay_ui. That matters because overlay_ui asks table_enabled() while it holds its alert lock:
// taking the alert lock with g_mu held would reverse the order and could deadlock.
util::Mutex g_mu;
Settings g_settings GUARDED_BY(g_mu);

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 names outside ASCII pass
// through unchanged.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Names that differ only in case count as equal here; the stable sorts that use it then keep their
// incoming order.
bool less_no_case(const std::string& a, const std::string& b) { return lower(a) < lower(b); }

// The INI reader's usual words; nothing for any other text.
std::optional<bool> boolean_word(std::string_view text) {
  const std::string w = lower(util::trim(text));
  if (w == "true" || w == "yes" || w == "on" || w == "1") return true;
  if (w == "false" || w == "no" || w == "off" || w == "0") return false;
  return std::nullopt;
}

// Takes a long long so that a huge value is clamped before it is narrowed to int.
int clamp_columns(long long n) { return static_cast<int>(std::clamp<long long>(n, kMinColumns, kMaxColumns)); }

// A name is stored between commas on one line: one holding a comma or a
// control character could not be read back as itself.
bool storable_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (c == ',' || c < 0x20 || c == 0x7f) return false;
  return true;
}

// Splits at commas, trims each part and drops empty ones, so " Gold, ,Tin" gives "Gold" and "Tin",
// and empty text gives an empty list. Duplicates are kept. After the last part, start becomes size
// + 1, which ends the loop.
std::vector<std::string> split_names(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    std::string name(util::trim(text.substr(start, end - start)));
    if (!name.empty()) out.push_back(std::move(name));
    start = end + 1;
  }
  return out;
}

// Starts from the defaults and overwrites a field only when its key is present and readable, so
// one bad value does not cost the others.
Settings from_ini(const settings::Ini& ini) {
  Settings s;
  auto bad = [](std::string_view key, std::string_view value, std::string_view kept) {
    log::line("[OVERLAY] _load_mining_settings error: " + std::string(key) + " = " + std::string(value) +
              " cannot be read; " + std::string(kept) + " kept");
  };
  // The third element is only the wording for the log; the value actually kept is the default
  // already in the field.
  for (auto [key, field, fallback] : {std::tuple{"enabled", &s.enabled, "false"}, std::tuple{"locked", &s.locked, "true"}}) {
    if (!ini.has(kSection, key)) continue;
    std::string v = ini.get(kSection, key);
    if (auto b = boolean_word(v))
      *field = *b;
    else
      bad(key, v, fallback);
  }
  if (ini.has(kSection, "mode")) {
    std::string v(util::trim(ini.get(kSection, "mode")));
    if (!v.empty()) s.mode = v;
  }
  if (ini.has(kSection, "columns")) {
    std::string v(util::trim(ini.get(kSection, "columns")));
    long long n = 0;
    // from_chars takes no leading plus sign and stops at the first character that does not fit, so
    // "12x" leaves end short of the text's end and is refused below.
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // On overflow from_chars leaves n at 0, so the sign picks the limit instead: a far too large
    // number gives 20, a far too negative one gives 1.
    if (ec == std::errc::result_out_of_range) n = v.starts_with('-') ? kMinColumns : kMaxColumns;
    if ((ec != std::errc() && ec != std::errc::result_out_of_range) || end != v.data() + v.size() || v.empty()) {
      bad("columns", v, std::to_string(kDefaultColumns));
    } else {
      s.columns = clamp_columns(n);
      // After an overflow n already equals the clamped value, so the comparison alone would miss
      // it; the ec test makes sure it is logged. A plain "25" is caught by the comparison: 20
      // differs from 25.
      if (s.columns != n || ec == std::errc::result_out_of_range)
        log::line("[OVERLAY] _load_mining_settings error: columns = " + v + " is outside 1..20; " +
                  std::to_string(s.columns) + " used");
    }
  }
  if (ini.has(kSection, "custom_minerals")) s.custom_minerals = split_names(ini.get(kSection, "custom_minerals"));
  return s;
}

// Signature keys are counts written as text, so count 3 looks up "3". A missing entry, or one that
// is neither number nor text, becomes 0, which keeps each row as long as the column count.
json cell(const json& signatures, int count) {
  if (!signatures.is_object()) return 0;
  auto it = signatures.find(std::to_string(count));
  if (it == signatures.end() || !(it->is_number() || it->is_string())) return 0;
  return *it;
}
}  // namespace

// With 5 columns, 10 rows and 2 alerts the enabled table gives width 140 + 290 = 430 and height 36
// + 210 + 56 + 8 = 310. With the table off, one alert gives 500 by 52. The final minimums matter
// for one column (198 becomes 200) and for no content at all (height 0 becomes 40).
Size overlay_size(bool enabled, int columns, size_t rows, size_t alerts) {
  // Counts beyond any real table are capped so the sums stay in range.
  const long long c = std::clamp(columns, kMinColumns, kMaxColumns);
  const long long r = static_cast<long long>(std::min<size_t>(rows, 100000));
  const long long n = static_cast<long long>(std::min<size_t>(alerts, 100000));
  long long width = 500, height = 0;
  if (enabled) {
    width = 140 + 58 * c;
    height = 36 + 21 * r;
  }
  if (n > 0) height = enabled ? height + 28 * n + 8 : 28 * n + 24;
  return Size{static_cast<int>(std::max(width, 200LL)), static_cast<int>(std::max(height, 40LL))};
}

Settings settings_from_ini(const std::string& ini_text) { return from_ini(settings::Ini::parse(ini_text)); }

Settings _load_mining_settings() {
  try {
    return from_ini(settings::read_settings());
  } catch (const std::exception& e) {
    log::line(std::string("[OVERLAY] _load_mining_settings error: ") + e.what());
    return Settings{};
  }
}

// Works without logging: a field that is missing or unusable silently takes its default, and a
// record that is not an object gives the defaults throughout.
Settings settings_from_record(const json& record) {
  Settings s;
  if (!record.is_object()) return s;
  // Only real JSON booleans count; the text "true" or the number 1 gives the fallback.
  auto flag = [&](const char* key, bool fallback) {
    auto it = record.find(key);
    return it != record.end() && it->is_boolean() ? it->get<bool>() : fallback;
  };
  s.enabled = flag("enabled", false);
  s.locked = flag("locked", true);
  if (auto it = record.find("mode"); it != record.end() && it->is_string() && storable_name(it->get_ref<const std::string&>()))
    s.mode = it->get<std::string>();
  if (auto it = record.find("columns"); it != record.end()) {
    if (it->is_number() && std::isfinite(it->get<double>())) {
      // The value is limited while still a double, because casting one outside the range of long
      // long is undefined. So 7.9 becomes 7, and 1e300 becomes 1e9 and then 20.
      s.columns = clamp_columns(static_cast<long long>(std::clamp(std::trunc(it->get<double>()), -1e9, 1e9)));
    } else if (it->is_string()) {
      const std::string& v = it->get_ref<const std::string&>();
      long long n = 0;
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
      // Text must be a whole number with nothing around it: "30" is clamped to 20, while " 7" or a
      // number too large for long long keeps the default of 5.
      if (ec == std::errc() && end == v.data() + v.size() && !v.empty()) s.columns = clamp_columns(n);
    }
  }
  if (auto it = record.find("custom_minerals"); it != record.end() && it->is_array()) {
    for (const auto& e : *it) {
      if (!e.is_string()) continue;
      std::string name(util::trim(e.get_ref<const std::string&>()));
      // Tested after trimming, so the name is compared and stored in the form split_names will
      // read back. The first of several equal names keeps its place.
      if (storable_name(name) && std::find(s.custom_minerals.begin(), s.custom_minerals.end(), name) == s.custom_minerals.end())
        s.custom_minerals.push_back(std::move(name));
    }
  }
  return s;
}

// Joins the names without escaping, so they must hold no comma or line break; settings_from_record
// guarantees this for saves from the page. An empty list is written as an empty value, which reads
// back as an empty list.
void _save_mining_settings(const Settings& s) {
  std::string names;
  for (const auto& n : s.custom_minerals) {
    if (!names.empty()) names += ',';
    names += n;
  }
  settings::write_settings(kSection, {{"enabled", s.enabled ? "true" : "false"},
                                      {"locked", s.locked ? "true" : "false"},
                                      {"mode", s.mode},
                                      {"columns", std::to_string(s.columns)},
                                      {"custom_minerals", names}});
}

// Skips entries that are not objects or lack a text name. A bad base_signature or signatures field
// costs only that field: the mineral stays, with 0 or an empty object.
std::vector<Mineral> parse_signature_data(const std::string& text) {
  json doc = json::parse(text);  // throws on text that is not JSON
  if (!doc.is_array()) throw std::runtime_error("signature file is not a list of minerals");
  std::vector<Mineral> out;
  for (const auto& r : doc) {
    if (!r.is_object()) continue;
    auto name = r.find("mineral");
    if (name == r.end() || !name->is_string()) continue;
    Mineral m;
    m.name = name->get<std::string>();
    if (auto b = r.find("base_signature"); b != r.end() && b->is_number()) m.base_signature = b->get<double>();
    if (auto sig = r.find("signatures"); sig != r.end() && sig->is_object()) m.signatures = *sig;
    out.push_back(std::move(m));
  }
  return out;
}

std::vector<Mineral> load_signature_file(const std::filesystem::path& path) {
  try {
    platform::FileRead r = platform::read_regular_file(path);
    // Failed reads are thrown so that they share the handler below with parse errors.
    if (r.status == platform::FileRead::Status::Missing) throw std::runtime_error("no file " + util::path_text(path));
    if (r.status != platform::FileRead::Status::Ok) throw std::runtime_error(r.error);
    return parse_signature_data(r.bytes);
  } catch (const std::exception& e) {
    log::line(std::string("[OVERLAY] _load_signature_data error: ") + e.what());
    return {};
  }
}

// Initialisation of a function-local static runs once even when several threads arrive together,
// and the list is const afterwards, so callers may keep the reference without a lock.
const std::vector<Mineral>& _load_signature_data() {
  static const std::vector<Mineral> data = load_signature_file(settings::paths().database_dir / kSignatureFile);
  return data;
}

// The mode is searched for two independent words: "custom" keeps only the chosen minerals, "sig"
// sorts by signature, highest first, instead of by name. A mode holding both does both;
// "full_alpha" holds neither and lists every mineral by name. Chosen names must match exactly,
// case included, and one without a record yields no row.
json build_rows(const std::vector<Mineral>& minerals, const Settings& s) {
  std::vector<const Mineral*> picked;
  const bool custom = s.mode.find("custom") != std::string::npos;
  for (const auto& m : minerals)
    if (!custom || std::find(s.custom_minerals.begin(), s.custom_minerals.end(), m.name) != s.custom_minerals.end())
      picked.push_back(&m);
  if (s.mode.find("sig") != std::string::npos)
    std::stable_sort(picked.begin(), picked.end(), [](auto a, auto b) { return a->base_signature > b->base_signature; });
  else
    std::stable_sort(picked.begin(), picked.end(), [](auto a, auto b) { return less_no_case(a->name, b->name); });
  // Clamped again because the caller may pass Settings that did not come through the readers.
  const int columns = std::clamp(s.columns, kMinColumns, kMaxColumns);
  json rows = json::array();
  for (const Mineral* m : picked) {
    json sigs = json::array();
    for (int count = 1; count <= columns; ++count) sigs.push_back(cell(m->signatures, count));
    rows.push_back({{"mineral", m->name}, {"sigs", std::move(sigs)}});
  }
  return rows;
}

// The file is read before the lock is taken, so other threads do not wait on the disk.
void load() {
  Settings s = _load_mining_settings();
  util::MutexLock lock(g_mu);
  g_settings = std::move(s);
}

Settings current() {
  util::MutexLock lock(g_mu);
  return g_settings;
}

bool table_enabled() { return current().enabled; }

// Uses one snapshot for the push, the click-through and the size, so a save in between cannot mix
// two states. It must be called without the alert lock, because alert_count() takes it.
void apply_mining_table() {
  if (!overlay_ui::is_ready()) return;
  const Settings s = current();
  const json rows = build_rows(_load_signature_data(), s);
  overlay_ui::push("updateMiningOverlay", json::array({rows, s.columns, s.enabled, s.locked}));
  // The window takes mouse input only while the table is both enabled and unlocked; otherwise
  // clicks go through.
  overlay_ui::_apply_click_through(!s.enabled || s.locked);
  // The rows are pushed even for a disabled table, but they then count as 0 for the size.
  const Size size = overlay_size(s.enabled, s.columns, s.enabled ? rows.size() : 0, overlay_ui::alert_count());
  try {
    platform::resize_window(overlay_ui::kTitle, size.width, size.height);
  } catch (const std::exception& e) {
    log::line(std::string("[OVERLAY] _resize_overlay error: ") + e.what());
  }
}

// Offers every known mineral beside the chosen ones, sorted without regard to case, so the page
// can build its picker from one answer.
json get_mining_settings() {
  const Settings s = current();
  std::vector<std::string> all;
  for (const auto& m : _load_signature_data()) all.push_back(m.name);
  std::stable_sort(all.begin(), all.end(), less_no_case);
  return {{"enabled", s.enabled},       {"locked", s.locked},
          {"mode", s.mode},             {"columns", s.columns},
          {"custom_minerals", s.custom_minerals}, {"all_minerals", all}};
}

bool save_mining_settings(const json& record) {
  Settings s;
  try {
    s = settings_from_record(record);
    _save_mining_settings(s);
  } catch (const std::exception& e) {
    // Not written: memory keeps what the file still says, and the page hears false.
    log::line(std::string("[OVERLAY] _save_mining_settings error: ") + e.what());
    log::line(std::string("[MAIN] save_mine_assist_settings error: ") + e.what());
    return false;
  }
  {
    util::MutexLock lock(g_mu);
    g_settings = s;
  }
  // Runs after the lock is released, since current() takes it again. The visibility step follows
  // because switching the table on or off can change whether the overlay has content; it runs even
  // when the page is not ready and the call before it did nothing.
  apply_mining_table();
  overlay_ui::sync_visibility();
  return true;
}

}  // namespace hoardex::overlay_mining
