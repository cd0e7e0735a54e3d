/*
 * Builds a customised global.ini and writes it under data/Localization/english of the game or
 * export folder, then sees that user.cfg there selects English. apply_global_ini takes a lock and
 * calls apply, which checks the options, loads the rules, picks a base text and passes it through
 * split_lines, apply_all and the banner rewrite. The whole text is complete in memory before the
 * first write, so a failure up to then leaves the target folder untouched. Lines carry their own
 * ends through these steps and get CR LF only when joined. A failed user.cfg step is only logged.
 */
#include "ui/localization_ui.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "core/db/connection.h"
#include "core/db/user_db.h"
#include "core/listener/tail.h"
#include "core/log/log.h"
#include "core/platform/platform.h"
#include "core/settings/paths.h"
#include "core/settings/settings.h"
#include "core/settings/version_key.h"
#include "core/util/files.h"
#include "core/util/text.h"

namespace hoardex::localization_ui {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kBanner = "Frontend_PU_Version=";
constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kEnglish = "g_language = english";
const char* const kAccessDenied =
    "Access denied. Star Citizen appears to be installed under Program Files. Run Hoardex as Administrator to "
    "write files there, or use the 'Save to custom location' option to export the files manually.";
#ifdef _WIN32
constexpr std::string_view kPlatformEol = "\r\n";
#else
constexpr std::string_view kPlatformEol = "\n";
#endif

std::mutex g_fault_mu;
std::function<std::error_code(std::string_view)> g_fault;

// Runs the hook with g_fault_mu held, so the hook must not call set_file_fault. Without a hook the
// code is zero, which callers take as go ahead.
std::error_code fault(std::string_view step) {
  std::lock_guard lock(g_fault_mu);
  return g_fault ? g_fault(step) : std::error_code{};
}

// A step that failed with the system's code, so access refusals can be told apart.
struct FileError : std::runtime_error {
  std::error_code code;
  FileError(std::error_code ec, const std::string& what) : std::runtime_error(what), code(ec) {}
};

json fail(std::string error) { return {{"ok", false}, {"error", std::move(error)}}; }

// Strips every trailing CR and LF and returns a view into the same line, so callers find the line
// end by size: "k=v\r\n" gives 3 of 5 bytes. The view is good only while the line is unchanged.
std::string_view body_of(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// The result points into the same memory, so the difference in length, 3 or 0 bytes, tells callers
// how much mark to keep.
std::string_view without_bom(std::string_view s) {
  if (s.substr(0, kBom.size()) == kBom) s.remove_prefix(kBom.size());
  return s;
}

bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// The file as UTF-8 text, undecodable bytes dropped.
std::optional<std::string> read_text(const fs::path& p) {
  auto bytes = util::read_file(p);
  if (!bytes) return std::nullopt;
  std::string scratch;
  std::string_view clean = listener::drop_invalid_utf8(*bytes, scratch);
  // Equal pointers mean the result still lies in the bytes read, which can then be moved out;
  // otherwise it is copied, since a view of scratch would not outlive this function.
  return clean.data() == bytes->data() ? std::move(*bytes) : std::string(clean);
}

std::string read_error(const fs::path& p) {
  std::error_code ec;
  if (!fs::exists(p, ec)) return "No such file: " + util::path_text(p);
  return "cannot read " + util::path_text(p);
}

// The clean localization file of the per-user folder: the highest version.
std::optional<fs::path> clean_localization_file() {
  std::optional<fs::path> best;
  settings::VersionKey best_key;
  std::error_code ec;
  std::vector<fs::path> found;
  // An error opening or advancing the listing ends the loop without a throw, and the files found
  // so far still count.
  for (fs::directory_iterator it(settings::paths().user_data_dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = util::lower(util::path_text(it->path().filename()));
    // "global_" and ".ini" make 11 characters, so a longer name has at least one between them;
    // "global_.ini" is refused. The name is lower-cased for the test only, the path kept as it is.
    if (name.size() > 11 && name.rfind("global_", 0) == 0 && name.substr(name.size() - 4) == ".ini" &&
        is_regular(it->path()))
      found.push_back(it->path());
  }
  // Directory order is unspecified. With the paths sorted and a strict comparison below, equal
  // versions resolve to the same file each time, the first in path order.
  std::sort(found.begin(), found.end());
  for (const auto& p : found) {
    auto key = settings::version_key_of_name(util::path_text(p.filename()), "global_", ".ini");
    if (!best || key > best_key) {
      best = p;
      best_key = key;
    }
  }
  return best;
}

// The trimmed `patch` of the version table's first row; empty on any failure.
std::string patch_label() {
  try {
    fs::path db = db::user_db_path();
    if (db.empty() || !is_regular(db)) return {};
    auto c = db::Connection::open_readonly(db);
    auto row = c.query_one("SELECT patch FROM version ORDER BY rowid LIMIT 1");
    if (!row || row->is_null("patch")) return {};
    // A line break in it would split the banner into two lines of the file.
    return util::without_controls(util::trim(row->text("patch")));
  } catch (const std::exception&) {
    return {};
  }
}

// Writes `bytes` to a temporary file beside `dest` and renames it over
// `dest`: the old file stays whole until the new one is complete.
void replace_with(const fs::path& dest, const std::string& bytes) {
  if (auto ec = fault("write")) throw FileError(ec, ec.message());
  fs::path tmp = dest;
  tmp += ".hoardex-tmp";
  {
    // Cleared so that a code left by an earlier call is not taken for this one. A stream need not
    // set errno, hence EIO when it is still zero.
    errno = 0;
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) {
      std::error_code ec(errno ? errno : EIO, std::generic_category());
      throw FileError(ec, util::path_text(tmp) + ": " + ec.message());
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Pushes buffered bytes out now, so that a full disk shows in the check below and not at
    // close, where it would go unseen.
    out.flush();
    if (!out) {
      std::error_code ec(errno ? errno : EIO, std::generic_category());
      // Windows does not normally delete a file that is still open, so the stream is closed first.
      out.close();
      std::error_code rm;
      fs::remove(tmp, rm);
      throw FileError(ec, util::path_text(tmp) + ": " + ec.message());
    }
  }
  try {
    platform::replace_file(tmp, dest);
  } catch (const fs::filesystem_error& e) {
    std::error_code rm;
    fs::remove(tmp, rm);
    throw FileError(e.code(), e.what());
  }
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// Makes sure the configuration file selects English; never a reason to fail.
void ensure_user_cfg(const fs::path& cfg) {
  try {
    if (auto ec = fault("user.cfg")) throw FileError(ec, ec.message());
    std::string cfg_text = util::path_text(cfg);
    if (!fs::exists(cfg)) {
      util::write_file_atomic(cfg, std::string(kEnglish) + std::string(kPlatformEol));
      log::line("[OPTIONS] Created user.cfg at " + cfg_text);
      return;
    }
    auto text = util::read_file(cfg);
    if (!text) throw std::runtime_error("cannot read " + cfg_text);
    if (text->find(kEnglish) != std::string::npos) {
      log::line("[OPTIONS] user.cfg already contains g_language = english");
      return;
    }
    // The leading line end keeps the setting off an unfinished last line; a file that already ends
    // in one gets an empty line between.
    util::write_file_atomic(cfg, *text + std::string(kPlatformEol) + std::string(kEnglish) + std::string(kPlatformEol));
    log::line("[OPTIONS] Appended g_language = english to " + cfg_text);
  } catch (const std::exception& e) {
    log::line(std::string("[OPTIONS] user.cfg update failed (non-critical): ") + e.what());
  }
}

json apply(const std::vector<std::string>& options, const std::string& export_dir) {
  if (options.empty()) return fail("No options selected.");
  std::vector<std::string> unknown;
  for (const auto& o : options)
    if (std::none_of(std::begin(kOptions), std::end(kOptions), [&](const char* k) { return o == k; }))
      unknown.push_back(o);
  if (!unknown.empty()) return fail("Unknown option(s): " + joined(unknown));

  std::string folder(util::trim(export_dir));
  const bool exporting = !folder.empty();
  if (!exporting) folder = std::string(util::trim(settings::get_source()));
  if (folder.empty()) return fail("Source folder not set. Configure it in Options first.");

  Rules rules;
  try {
    auto text = util::read_file(settings::paths().database_dir / kRulesFile);
    if (!text) throw std::runtime_error(read_error(settings::paths().database_dir / kRulesFile));
    rules = parse_rules(*text);
  } catch (const std::exception& e) {
    return fail(std::string("Could not load ") + kRulesFile + ": " + e.what());
  }

  const fs::path root = util::path_from_text(folder);
  const fs::path dest_dir = root / "data" / "Localization" / "english";
  const fs::path dest = dest_dir / "global.ini";
  const fs::path cfg = root / "user.cfg";
  // Only with both files there is the existing global.ini the base. If either is missing, the base
  // is the clean copy, and a global.ini that is there is replaced by text built from that.
  const bool in_place = is_regular(dest) && is_regular(cfg);

  std::optional<std::string> base;
  if (in_place) {
    base = read_text(dest);
    if (!base) return fail("Could not read existing global.ini: " + read_error(dest));
  } else {
    auto clean = clean_localization_file();
    if (!clean) return fail("global.ini not found in Hoardex data folder. Re-launch Hoardex to restore it.");
    base = read_text(*clean);
    if (!base) return fail("Could not read global.ini: " + read_error(*clean));
  }

  std::vector<std::string> lines;
  try {
    lines = apply_all(split_lines(*base), options, rules);
  } catch (const std::exception& e) {
    return fail(std::string("Customisation error: ") + e.what());
  }

  if (std::string label = patch_label(); !label.empty()) {
    for (auto& line : lines) {
      std::string_view body = body_of(line);
      std::string_view bare = without_bom(body);
      if (bare.substr(0, kBanner.size()) != kBanner) continue;
      std::string mark(body.substr(0, body.size() - bare.size()));
      // The plain LF only marks that the line has an end; the join below turns it into CR LF. With
      // label "X" the line reads "Frontend_PU_Version=X - HOARDEX Enhanced".
      line = mark + std::string(kBanner) + label + " - HOARDEX Enhanced\n";
    }
  }

  std::string out;
  out.reserve(base->size() + lines.size());
  for (const auto& line : lines) {
    std::string_view body = body_of(line);
    out.append(body);
    if (body.size() != line.size()) out += "\r\n";
  }

  std::error_code ec = fault("create folder");
  if (!ec) fs::create_directories(dest_dir, ec);
  if (ec) {
    if (platform::is_access_denied(ec)) return fail(kAccessDenied);
    return fail("Could not create Localization folder: " + ec.message());
  }
  try {
    replace_with(dest, out);
  } catch (const FileError& e) {
    if (platform::is_access_denied(e.code)) return fail(kAccessDenied);
    return fail(std::string("Could not write global.ini: ") + e.what());
  }

  // Reached only after global.ini is in place, so a failed patch never touches user.cfg.
  ensure_user_cfg(cfg);
  const char* action = in_place ? "patched in place" : exporting ? "exported" : "deployed";
  log::line(std::string("[OPTIONS] Global.ini ") + action + " (" + joined(options) + ") → " + util::path_text(dest));
  return {{"ok", true}};
}

}  // namespace

std::string browse_export_folder() {
  return platform::choose_folder("Select a folder to export the patched global.ini");
}

void set_file_fault(std::function<std::error_code(std::string_view)> f) {
  std::lock_guard lock(g_fault_mu);
  g_fault = std::move(f);
}

// Each piece runs from start through its line end, so the pieces joined give the text back:
// "a\r\nb\rc" becomes "a\r\n", "b\r" and "c". An empty text gives no lines, and a final line end
// adds no empty line.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    size_t end = i + 1;
    if (text[i] == '\r' && end < text.size() && text[end] == '\n') ++end;
    lines.emplace_back(text.substr(start, end - start));
    start = end;
    i = end - 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

Rules parse_rules(std::string_view json_text) {
  // ordered_json keeps the order of the file, where plain json would sort the keys. Malformed text
  // throws here, which apply reports like the errors thrown below.
  auto doc = nlohmann::ordered_json::parse(json_text);
  if (!doc.is_object()) throw std::runtime_error("the rules are not an object");
  Rules rules;
  for (const auto& [option, entries] : doc.items()) {
    if (!entries.is_object()) throw std::runtime_error(option + " is not an object of keys");
    // The reference into rules holds for the inner loop because rules grows only once per option,
    // here.
    auto& list = rules.emplace_back(option, std::vector<std::pair<std::string, std::string>>{}).second;
    for (const auto& [key, value] : entries.items()) {
      if (!value.is_string()) throw std::runtime_error(option + ": the text of " + key + " is not text");
      const auto& v = value.get_ref<const std::string&>();
      // A key with "=" could never match a line; a line break would make two lines of one.
      if (key.empty() || key.find_first_of("=\r\n") != std::string::npos)
        throw std::runtime_error(option + ": \"" + key + "\" is not a key");
      if (v.find_first_of("\r\n") != std::string::npos) throw std::runtime_error(option + ": the text of " + key + " holds a line break");
      list.emplace_back(key, v);
    }
  }
  return rules;
}

std::vector<std::string> apply_all(std::vector<std::string> lines, const std::vector<std::string>& options,
                                   const Rules& rules) {
  std::unordered_map<std::string_view, std::string_view> chosen;
  // Options form the outer loop, so the caller's order, not the file's, decides a shared key: for
  // {"small_fixes", "scrip_viewer"} the text of scrip_viewer is written last and stays.
  for (const auto& option : options)
    for (const auto& [name, entries] : rules)
      if (name == option)
        for (const auto& [key, value] : entries) chosen[key] = value;
  if (chosen.empty()) return lines;
  for (auto& line : lines) {
    std::string_view body = body_of(line);
    std::string_view bare = without_bom(body);
    size_t eq = bare.find('=');
    if (eq == std::string_view::npos) continue;
    // The key is compared byte for byte without trimming: "k =v" has the key "k " and does not
    // match a rule for "k".
    auto hit = chosen.find(bare.substr(0, eq));
    if (hit == chosen.end()) continue;
    // The mark and the end are copied out because both are views into the line about to be
    // overwritten.
    std::string mark(body.substr(0, body.size() - bare.size()));
    std::string end(std::string_view(line).substr(body.size()));
    line = mark + std::string(hit->first) + "=" + std::string(hit->second) + end;
  }
  return lines;
}

json apply_global_ini(const std::vector<std::string>& options, const std::string& export_dir) {
  // One patch at a time: two would share the temporary file.
  static std::mutex one_at_a_time;
  std::lock_guard lock(one_at_a_time);
  try {
    return apply(options, export_dir);
  } catch (const std::exception& e) {
    std::string message = std::string("apply_global_ini unhandled exception: ") + e.what();
    log::line("[OPTIONS] " + message);
    settings::_log_frozen_error(message);
    return fail(std::string("Unexpected error: ") + e.what());
  }
}

}  // namespace hoardex::localization_ui
