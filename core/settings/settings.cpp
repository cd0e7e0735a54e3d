#include "core/settings/settings.h"

#include "core/settings/game_folder.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <mutex>
#include <tuple>
#include <stdexcept>

#include "core/db/connection.h"
#include "core/log/log.h"
#include "core/platform/platform.h"
#include "core/settings/paths.h"
#include "core/settings/version_key.h"
#include "core/util/files.h"

namespace fs = std::filesystem;

namespace hoardex::settings {
namespace {
std::mutex g_settings_mu;  // one writer of settings.ini at a time

std::string trimmed(const std::string& s) { return std::string(util::trim(s)); }
}  // namespace

namespace {
// Sections this program reads; a rewrite keeps only these (and the one it
// writes), so junk in a damaged file does not live on.
constexpr std::string_view kKnownSections[] = {"settings", "mining_overlay", "csv_export"};

// The file's text; nothing when it is missing. A file that cannot be read or
// is not a regular file (a folder, a FIFO) also gives nothing, with a log
// line and `unreadable` set.
std::optional<std::string> settings_text(bool& unreadable) {
  platform::FileRead r = platform::read_regular_file(paths().settings_path);
  unreadable = false;
  switch (r.status) {
    case platform::FileRead::Status::Ok:
      return std::move(r.bytes);
    case platform::FileRead::Status::Missing:
      return std::nullopt;
    default:
      unreadable = true;
      log::line("[OPTIONS ERROR] Cannot read " + util::path_text(paths().settings_path) + " (" + r.error +
                "); defaults used.");
      return std::nullopt;
  }
}
}  // namespace

Ini read_settings() {
  bool unreadable = false;
  auto text = settings_text(unreadable);
  return text ? Ini::parse(*text) : Ini{};
}

void write_settings(std::string_view section, const std::map<std::string, std::string>& values) {
  for (const auto& [k, v] : values)
    if (k.find_first_of("\r\n=:[]") != std::string::npos || v.find_first_of("\r\n") != std::string::npos)
      throw std::runtime_error("settings value for '" + k + "' must be a single line");
  std::lock_guard lock(g_settings_mu);
  bool unreadable = false;
  auto text = settings_text(unreadable);
  // A file that is there but cannot be read (another program holding it on
  // Windows, a folder or FIFO in its place) must not be replaced by one
  // holding only these keys.
  if (unreadable)
    throw std::runtime_error("cannot read " + util::path_text(paths().settings_path) + "; not overwritten");
  Ini ini = text ? Ini::parse(*text) : Ini{};
  ini.keep_sections([&](std::string_view name) {
    if (name == section) return true;
    for (auto known : kKnownSections)
      if (name == known) return true;
    return false;
  });
  for (const auto& [k, v] : values) ini.set(section, k, v);
  util::write_file_atomic(paths().settings_path, ini.serialize());
}

std::string get_source() { return trimmed(read_settings().get("settings", "source")); }

std::string get_log_path() {
  std::string src = get_source();
  // A network folder stored by hand is refused as the page's save would.
  if (src.empty() || is_network_path(src)) return {};
  return util::path_text(util::path_from_text(src) / "Game.log");
}

std::string get_applied_version() { return trimmed(read_settings().get("settings", "payload_applied_version")); }
std::string get_last_backup_date() { return trimmed(read_settings().get("settings", "last_backup")); }
void _save_last_backup_date(const std::string& date) { write_settings("settings", {{"last_backup", date}}); }

std::string get_log_hwm() {
  auto text = util::read_file(paths().user_data_dir / "log_hwm.txt");
  return text ? trimmed(*text) : std::string{};
}

void save_log_hwm(const std::string& stamp) {
  try {
    util::write_file_atomic(paths().user_data_dir / "log_hwm.txt", stamp);
  } catch (const std::exception& e) {
    log::line(std::string("[OPTIONS] save_log_hwm failed: ") + e.what());
  }
}

std::string get_local_version() {
  fs::path p = paths().base_dir / "version.txt";
  std::error_code ec;
  if (!fs::exists(p, ec)) return "0";
  auto text = util::read_file(p);
  if (!text) {
    log::line("[PATCH] get_local_version error: cannot read " + util::path_text(p));
    return "0";
  }
  std::string_view t = *text;
  if (t.substr(0, 3) == "\xEF\xBB\xBF") t.remove_prefix(3);
  return std::string(util::trim(t));
}

void _log_frozen_error(const std::string& message) {
  if (!paths().installed) return;
  try {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
    std::tm tm = platform::local_time(t);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    std::string stamp = buf;
    if (micros != 0) {
      char frac[16];
      std::snprintf(frac, sizeof frac, ".%06lld", static_cast<long long>(micros));
      stamp += frac;
    }
    fs::create_directories(paths().user_data_dir);
    util::append_file(paths().user_data_dir / "hoardex_debug.log", "[" + stamp + "] " + message + "\n");
  } catch (...) {
  }
}

namespace {
// quick_check's budget per candidate: the 6.6 MB seed takes about 30 ms, so
// this covers a ledger many times its size; a larger file is taken as sound.
constexpr std::chrono::milliseconds kCheckBudget{1500};

// A candidate's verdict, kept while its file is the same (path, size, time):
// find_db runs on every settings and maintenance call, and a file that did
// not change need not be checked again.
struct CheckedFile {
  uintmax_t size = 0;
  fs::file_time_type written{};
  db::Connection::Health health;
};
std::mutex g_checked_mu;
std::map<fs::path, CheckedFile> g_checked;

// False for a damaged database (logged once per damage found).
bool is_sound(const fs::path& db) {
  std::error_code ec1, ec2;
  uintmax_t size = fs::file_size(db, ec1);
  fs::file_time_type written = fs::last_write_time(db, ec2);
  {
    std::lock_guard lock(g_checked_mu);
    auto it = g_checked.find(db);
    if (!ec1 && !ec2 && it != g_checked.end() && it->second.size == size && it->second.written == written)
      return it->second.health.verdict != db::Connection::Health::Verdict::Damaged;
  }
  db::Connection::Health health;
  try {
    auto c = db::Connection::open_readonly(db);
    health = c.quick_check(kCheckBudget);
  } catch (const std::exception& e) {
    health = {db::Connection::Health::Verdict::Damaged, e.what()};
  }
  const std::string name = util::path_text(db.filename());
  if (health.verdict == db::Connection::Health::Verdict::Damaged)
    log::line("[OPTIONS ERROR] Database " + name + " failed its integrity check (" + health.detail +
              "); passed over.");
  else if (health.verdict == db::Connection::Health::Verdict::Unfinished)
    log::line("[OPTIONS] Database " + name + ": integrity check not finished (" + health.detail +
              "); taken as sound.");
  if (!ec1 && !ec2) {
    std::lock_guard lock(g_checked_mu);
    g_checked[db] = {size, written, health};
  }
  return health.verdict != db::Connection::Health::Verdict::Damaged;
}

bool has_character_rows(const fs::path& db) {
  try {
    auto c = db::Connection::open_readonly(db);
    if (!c.table_exists("character")) return false;
    return c.query_one("SELECT 1 FROM character LIMIT 1").has_value();
  } catch (const std::exception& e) {
    log::line("[OPTIONS] Cannot read database " + util::path_text(db.filename()) + " (ranked as empty): " + e.what());
    return false;
  }
}
}  // namespace

std::vector<fs::path> db_candidates(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = util::path_text(it->path().filename());
    std::string low = util::lower(name);
    if (low.size() >= 11 && low.rfind("sc_data_", 0) == 0 && low.substr(low.size() - 3) == ".db" &&
        it->is_regular_file(ec))
      out.push_back(it->path());
  }
  // Listing order is the folder's; sort by name so ties are the same everywhere.
  std::sort(out.begin(), out.end());
  return out;
}

fs::path find_db_in(const fs::path& folder) {
  auto candidates = db_candidates(folder);
  if (candidates.empty()) return folder / "sc_data.db";
  // A damaged file loses to every sound one; when all are damaged the best
  // of them is still the user's data, so it is kept rather than a new file.
  const fs::path* best = nullptr;
  std::tuple<bool, bool, VersionKey> best_rank;
  for (const auto& c : candidates) {
    std::tuple<bool, bool, VersionKey> rank{is_sound(c), has_character_rows(c),
                                            version_key_of_name(util::path_text(c.filename()), "sc_data_", ".db")};
    if (!best || rank > best_rank) {
      best = &c;
      best_rank = std::move(rank);
    }
  }
  return *best;
}

fs::path find_db() { return find_db_in(paths().user_data_dir); }

void _migrate_legacy_settings() {
  const Paths& p = paths();
  std::error_code ec;
  fs::create_directories(p.user_data_dir, ec);
  if (ec) log::line("[OPTIONS] Cannot create " + util::path_text(p.user_data_dir) + ": " + ec.message());

  try {
    fs::path legacy = p.database_dir / "settings.ini";
    if (!fs::exists(p.settings_path) && fs::exists(legacy) && legacy != p.settings_path) {
      auto text = util::read_file(legacy);
      if (!text) throw std::runtime_error("cannot read " + util::path_text(legacy));
      std::string src(util::trim(Ini::parse(*text).get("settings", "source")));
      if (!src.empty()) {
        write_settings("settings", {{"source", src}});
        log::line("[OPTIONS] Migrated source path from legacy settings: " + src);
      }
    }
  } catch (const std::exception& e) {
    log::line(std::string("[OPTIONS] Settings migration failed (non-critical): ") + e.what());
  }

  if (db_candidates(p.user_data_dir).empty()) {
    auto seeds = db_candidates(p.database_dir);
    if (seeds.empty()) {
      log::line("[OPTIONS] WARNING: No bundled sc_data_*.db found to seed.");
    } else {
      const fs::path* best = &seeds.front();
      for (const auto& s : seeds)
        if (version_key_of_name(util::path_text(s.filename()), "sc_data_", ".db") >
            version_key_of_name(util::path_text(best->filename()), "sc_data_", ".db"))
          best = &s;
      fs::path dest = p.user_data_dir / best->filename();
      // Copied beside under a name find_db ignores, then renamed: a copy cut
      // short never looks like a seeded database.
      fs::path part = dest;
      part += ".part";
      try {
        fs::copy_file(*best, part, fs::copy_options::overwrite_existing);
        fs::last_write_time(part, fs::last_write_time(*best));
        fs::rename(part, dest);
        log::line("[OPTIONS] Seeded database to APPDATA: " + util::path_text(dest));
      } catch (const std::exception& e) {
        std::error_code rm;
        fs::remove(part, rm);
        log::line(std::string("[OPTIONS] Database seed failed (non-critical): ") + e.what());
      }
    }
  }

  try {
    fs::path db = find_db();
    if (fs::exists(db)) {
      auto c = db::Connection::open(db, false);
      auto cols = c.column_names("character");
      if (cols.empty()) throw std::runtime_error("no such table: character");
      if (std::find(cols.begin(), cols.end(), "home") == cols.end()) {
        c.exec("ALTER TABLE character ADD COLUMN home TEXT");
        log::line("[OPTIONS] Added character.home column to existing database.");
      }
    }
  } catch (const std::exception& e) {
    log::line(std::string("[OPTIONS] character.home column check failed (non-critical): ") + e.what());
  }
}

}  // namespace hoardex::settings
