// The user database file after a payload: its new name and the removal of
// stale copies that hold nothing of the player's.
#include <algorithm>
#include <chrono>
#include <thread>

#include "core/db/schema.h"
#include "core/db/user_db.h"
#include "core/log/log.h"
#include "core/patch/steps.h"
#include "core/platform/platform.h"
#include "core/settings/settings.h"
#include "core/util/files.h"

namespace fs = std::filesystem;

namespace hoardex::patch {
namespace {

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::absolute(a, ec).lexically_normal() == fs::absolute(b, ec).lexically_normal()) return true;
  return fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec);
}

bool has_sidecar(const fs::path& db) {
  std::error_code ec;
  for (const char* s : {"-journal", "-wal"}) {
    fs::path p = db;
    p += s;
    if (fs::exists(p, ec)) return true;
  }
  return false;
}

// Why an existing target must not be replaced, or nothing when it may be.
std::optional<std::string> target_blocker(const fs::path& target) {
  std::error_code ec;
  if (!fs::exists(target, ec)) return std::nullopt;
  if (fs::file_size(target, ec) == 0 && !ec) return std::nullopt;
  try {
    auto c = db::Connection::open_readonly(target);
    if (db::holds_user_data(c)) return "the target file holds player data";
    return std::nullopt;
  } catch (const std::exception& e) {
    return std::string("the target file cannot be checked: ") + e.what();
  }
}

std::vector<fs::path> user_dbs(const fs::path& folder) { return settings::db_candidates(folder); }
}  // namespace

fs::path _rename_user_db(const std::string& version, const fs::path& user_data_dir) {
  const fs::path old = db::user_db_path();
  const std::string new_name = "sc_data_" + version + ".db";
  const fs::path target = user_data_dir / util::path_from_text(new_name);
  if (same_file(old, target)) return old;
  const std::string old_name = util::path_text(old.filename());

  auto fail = [&](const std::string& why) {
    std::string msg = "[PATCH] Database rename error (non-critical — app still works, filename just stays stale): " +
                      old_name + " -> " + new_name + ": " + why;
    log::line(msg);
    settings::_log_frozen_error(msg);
    return old;
  };
  // Never move over a file the player still has data in.
  if (auto why = target_blocker(target)) return fail(*why);

  std::string last;
  for (int attempt = 0; attempt < 5; ++attempt) {
    try {
      // switch_user_db waits for open connections and keeps new ones out while the file moves.
      db::switch_user_db(target, [&] { platform::replace_file(old, target); });
      log::line("[PATCH] Renamed database: " + old_name + " → " + new_name);
      return target;
    } catch (const std::exception& e) {
      last = e.what();
    }
    if (attempt < 4) std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  return fail(last);
}

void _cleanup_stale_dbs(const fs::path& effective, const fs::path& user_data_dir) {
  for (const auto& f : user_dbs(user_data_dir)) {
    if (same_file(f, effective)) continue;
    const std::string name = util::path_text(f.filename());
    try {
      std::error_code ec;
      auto size = fs::file_size(f, ec);
      if (ec) throw fs::filesystem_error("file_size", f, ec);
      if (size == 0) {
        if (!fs::remove(f, ec) && ec) throw fs::filesystem_error("remove", f, ec);
        log::line("[PATCH] Removed empty DB: " + name);
        continue;
      }
      if (has_sidecar(f)) throw std::runtime_error("it has a journal beside it");
      bool keep;
      {
        auto c = db::Connection::open_readonly(f);
        bool any_table = c.query_one("SELECT 1 FROM sqlite_master WHERE type = 'table' LIMIT 1").has_value();
        // Any row in any user table is the player's: characters alone are not enough to tell.
        keep = any_table && db::holds_user_data(c);
      }
      if (keep) {
        log::line("[PATCH] WARNING: stale DB with player data not auto-removed: " + name);
        continue;
      }
      if (!fs::remove(f, ec) && ec) throw fs::filesystem_error("remove", f, ec);
      log::line("[PATCH] Removed stale/seed DB: " + name);
    } catch (const std::exception& e) {
      log::line("[PATCH] Stale DB cleanup skipped (" + name + "): " + e.what());
    }
  }
}

}  // namespace hoardex::patch
