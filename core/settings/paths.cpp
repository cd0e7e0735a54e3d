#include "core/settings/paths.h"

#include <mutex>

#include "core/platform/platform.h"
#include "core/util/files.h"

namespace fs = std::filesystem;

namespace hoardex::settings {
namespace {
Paths g_paths;
}

void init_paths(const fs::path& base_dir) {
  Paths p;
  p.base_dir = base_dir;
  std::error_code ec;
  p.installed = fs::is_directory(base_dir / "_internal", ec);
  p.assets_dir = p.installed ? base_dir / "_internal" : base_dir;
  p.database_dir = p.assets_dir / "database";
  auto appdata = platform::env("APPDATA");
  // Without APPDATA the per-user files go to the platform's data folder: the
  // release's database folder is read-only and may be shared by several users.
  // The value is UTF-8 text; a plain fs::path(string) would decode it by the C
  // locale on Windows and name another folder for a user name outside ASCII.
  fs::path root = (appdata && !appdata->empty()) ? util::path_from_text(*appdata) : platform::default_user_data_root();
  p.user_data_dir = root / "Hoardex";
  p.settings_path = p.user_data_dir / "settings.ini";
  g_paths = p;
}

const Paths& paths() { return g_paths; }

}  // namespace hoardex::settings
