// Applying the release's patch payload to the user database, once per version.
#include <algorithm>

#include "core/db/schema.h"
#include "core/db/user_db.h"
#include "core/log/log.h"
#include "core/patch/patch.h"
#include "core/patch/steps.h"
#include "core/settings/paths.h"
#include "core/settings/settings.h"
#include "core/settings/version_key.h"
#include "core/util/files.h"

namespace fs = std::filesystem;

namespace hoardex::patch {
namespace {

// The payload goes to the database every component uses: the one holder's
// path (set at start from the discovery rule).
fs::path current_user_db() {
  // The discovery rule runs only while the holder has no path; its answer is stored there, so
  // later calls and other components get the same file.
  fs::path p = db::user_db_path();
  if (p.empty()) {
    p = settings::find_db();
    db::set_user_db_path(p);
  }
  return p;
}

Payload read_payload(const fs::path& file) {
  auto text = util::read_file(file);
  if (!text) throw std::runtime_error("the file cannot be read");
  return parse_payload(*text);
}

// Runs the payload's parts in a fixed order, each only when the payload carries it. The patch name
// and version come last, so a step that throws does so before they are written. The seed matters
// only to a master item refresh.
void apply_steps(db::Connection& c, const Payload& p, const std::optional<fs::path>& seed) {
  _preflight(c, p);
  // Neither key triggers a wipe here: a missing marker is simply set, and one already present is
  // passed over without a log line.
  for (const char* key : {"wipe_ship_data", "wipe_ship_data_v2"}) {
    if (db::_migration_applied(c, key)) continue;
    db::_mark_migration_applied(c, key);
    log::line(std::string("[PATCH] ") + key +
              ": bootstrapped as already-applied (durable marker introduced 2026-09-03).");
  }
  if (!p.schema.empty()) _apply_schema(c, p.schema);
  // A refresh takes precedence, and the payload's own item list is then not applied.
  if (p.refresh_master_items)
    _refresh_master_items(c, seed);
  else if (!p.items.empty())
    _apply_items(c, p.items);
  if (!p.location_ids.empty()) _apply_location_ids(c, p.location_ids);
  if (!p.display_name_fixes.empty()) _apply_display_name_fixes(c, p.display_name_fixes);
  if (!p.patch_name.empty()) _apply_patch_name(c, p.patch_name, p.version);
}
}  // namespace

void bring_seed_to_payload(const fs::path& seed_db, const fs::path& payload_file) {
  Payload p = read_payload(payload_file);
  // apply_steps passes the version on only together with a patch name, so a payload without one is
  // refused before the seed is opened.
  if (p.patch_name.empty())
    throw std::runtime_error(util::path_text(payload_file.filename()) + " names no patch_name: the seed could not record its version");
  if (p.refresh_master_items) {
    p.refresh_master_items = false;
    // With the refresh flag now off, apply_steps would otherwise take the other branch and apply
    // these items.
    p.items.clear();  // ignored beside a refresh
  }
  auto c = db::Connection::open(seed_db, false);
  apply_steps(c, p, std::nullopt);
}

// The database's own record comes first. A missing file, table, column or row, a blank value or a
// read error all lead to the settings key instead.
std::string get_applied_version() {
  try {
    const fs::path db_path = current_user_db();
    std::error_code ec;
    if (fs::exists(db_path, ec)) {
      auto c = db::open_user_db();  // through the holder, so a rename waits for it
      if (c.table_exists("version")) {
        auto cols = c.column_names("version");
        // Checked first because selecting a column the table lacks would fail the query.
        if (std::find(cols.begin(), cols.end(), "payload_version") != cols.end()) {
          auto row = c.query_one("SELECT payload_version FROM version ORDER BY rowid LIMIT 1");
          std::string v = row ? std::string(util::trim(row->text("payload_version"))) : std::string();
          if (!v.empty()) return v;
        }
      }
    }
  } catch (const std::exception& e) {
    log::line(std::string("[PATCH] get_applied_version: database not readable, using the settings key: ") + e.what());
  }
  return settings::get_applied_version();
}

// True only when the database steps went through in this call; "nothing to do" and failure both
// answer false, and the log tells them apart.
bool apply_bundled_payload() {
  const auto& paths = settings::paths();
  auto file = find_payload_file(paths.database_dir);
  if (!file) {
    log::line("[PATCH] No hoardex_patch_*.json found in DATABASE_DIR — nothing to apply.");
    return false;
  }
  Payload p;
  try {
    p = read_payload(*file);
  } catch (const std::exception& e) {
    log::line("[PATCH] Could not read payload " + util::path_text(file->filename()) + ": " + e.what());
    return false;
  }

  const fs::path db_path = current_user_db();
  const std::string applied = _read_applied_version(db_path);
  // Versions are compared by key, not as text, and only a strictly newer payload goes on.
  if (!(settings::version_key(p.version) > settings::version_key(applied))) {
    log::line("[PATCH] Payload " + p.version + " already applied to this DB (payload_version: " + applied +
              ") — skipping.");
    // A new install is a copy of the seed, which is at this version already:
    // it still gets the release's clean localization file (never an older
    // release's beside a newer database).
    std::error_code ec;
    // Equal versions only: an older payload writes no localization file, and a file already there
    // is not overwritten.
    if (settings::version_key(p.version) == settings::version_key(applied) && is_clean_ini_name(p.ini_name) &&
        !p.ini_data.empty() && !fs::exists(paths.user_data_dir / util::path_from_text(p.ini_name), ec))
      _apply_ini(p, paths.user_data_dir);
    return false;
  }
  log::line("[PATCH] Applying payload " + p.version + " (previously applied: " + applied + ")…");
  std::error_code ec;
  if (!fs::exists(db_path, ec)) {
    log::line("[PATCH] User DB not found at " + util::path_text(db_path) + " — cannot apply payload.");
    return false;
  }
  try {
    // The connection lives only inside this try block, so it is closed before _rename_user_db runs
    // below.
    auto c = db::open_user_db();
    apply_steps(c, p, p.refresh_master_items ? find_seed_db(paths.database_dir) : std::nullopt);
  } catch (const std::exception& e) {
    log::line(std::string("[PATCH] DB apply error: ") + e.what());
    return false;
  }

  // Reached only after the database steps succeeded, so a failed apply leaves the localization
  // file and the database's name untouched.
  _apply_ini(p, paths.user_data_dir);
  fs::path effective = _rename_user_db(p.version, paths.user_data_dir);
  // One holder serves every component, so the switch above reached all of them.
  log::line("[PATCH] DB_PATH updated in: all components (shared user database path " +
            util::path_text(effective.filename()) + ")");
  // Needs the path the rename returned, so that the database now in use is the one it is told
  // about.
  _cleanup_stale_dbs(effective, paths.user_data_dir);
  try {
    settings::write_settings("settings", {{"payload_applied_version", p.version}});
  } catch (const std::exception& e) {
    // The database is patched by now, so a failed save is only logged and the result stays true.
    log::line(std::string("[PATCH] Could not save payload_applied_version: ") + e.what());
  }
  log::line("[PATCH] Payload " + p.version + " applied successfully.");
  return true;
}

}  // namespace hoardex::patch
