/*
 * Serves the Options page: it checks a game folder by its text alone, stores it through
 * write_settings, and reports whether the game's log is there. The network test comes before any
 * file access, both when saving and when looking for the log. Failures in the log check and the
 * character list turn into plain answers, while a failed save is thrown to the caller.
 */
#include "core/settings/game_folder.h"

#include <filesystem>

#include "core/db/user_db.h"
#include "core/log/log.h"
#include "core/platform/platform.h"
#include "core/settings/settings.h"
#include "core/util/files.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace hoardex::settings {
namespace {
bool is_sep(char c) { return c == '\\' || c == '/'; }

// Takes a separator followed by `word` (any case) off the end of `s`.
bool pop_segment(std::string_view& s, std::string_view word) {
  // The extra 1 leaves room for the separator, so the index below stays in range. On failure `s`
  // is untouched, which lets the caller try another word.
  if (s.size() < word.size() + 1 || !util::iequals(s.substr(s.size() - word.size()), word)) return false;
  if (!is_sep(s[s.size() - word.size() - 1])) return false;
  s.remove_suffix(word.size() + 1);
  return true;
}
}  // namespace

bool is_network_path(std::string_view path) {
  std::string_view s = util::trim(path);
  return s.size() >= 2 && is_sep(s[0]) && is_sep(s[1]);
}

bool is_game_folder(std::string_view path) {
  if (is_network_path(path)) return false;
  std::string_view s = util::trim(path);
  // The cast keeps UTF-8 bytes of 0x80 and above from counting as negative, and so as control
  // characters, where char is signed.
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  // Works from the end: "C:\Games\StarCitizen\LIVE" loses "\LIVE", then "\StarCitizen", and
  // passes. "D:\MyStarCitizen\LIVE" fails because a "y" stands where a separator must, and a
  // trailing separator after LIVE fails too.
  if (!pop_segment(s, "LIVE") && !pop_segment(s, "HOTFIX")) return false;
  return pop_segment(s, "StarCitizen");
}

std::string eel_get_source() { return get_source(); }

json eel_check_log_exists() {
  try {
    // A network folder stored by hand is never touched, not even to look.
    if (is_network_path(get_source())) return {{"exists", false}};
    std::string log_path = get_log_path();
    std::error_code ec;
    // The error_code overload turns a missing or unreachable file into false instead of an
    // exception.
    bool exists = !log_path.empty() && fs::is_regular_file(util::path_from_text(log_path), ec);
    return {{"exists", exists}};
  } catch (...) {
    return {{"exists", false}};
  }
}

json eel_save_source(const std::string& path) {
  // Tested first for the fitting message; is_game_folder would refuse the path too, but with the
  // text about its ending.
  if (is_network_path(path)) return {{"ok", false}, {"error", kNetworkGameFolder}};
  if (!is_game_folder(path)) return {{"ok", false}, {"error", kBadGameFolder}};
  std::string trimmed(util::trim(path));
  // A failed write is the caller's failed call, not a quiet false.
  write_settings("settings", {{"source", trimmed}});
  log::line("[OPTIONS] Source saved: " + trimmed);
  return {{"ok", true}};
}

std::string eel_browse_for_folder() { return platform::choose_folder(kFolderDialogTitle); }

bool eel_has_folder_picker() { return platform::has_folder_picker(); }

json get_options_citizens() {
  try {
    auto c = db::open_user_db();
    json out = json::array();
    // Characters without a nickname are left out of the list.
    for (const auto& row : c.query("SELECT geid, nickname FROM character WHERE nickname IS NOT NULL ORDER BY nickname"))
      out.push_back({{"geid", row.text("geid")}, {"nickname", row.text("nickname")}});
    return out;
  } catch (const std::exception& e) {
    log::line(std::string("[OPTIONS] get_options_citizens error: ") + e.what());
    return json::array();
  }
}

}  // namespace hoardex::settings
