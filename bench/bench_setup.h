#pragma once
// A throw-away install for the benchmarks: APPDATA in a temp folder, a user
// database copied from the build's seed (the real catalogue and locations,
// so lookups cost what they cost for a player; an empty schema when the seed
// is not built), the listener at its start values.
#include <filesystem>
#include <random>
#include <string>

#include "core/db/connection.h"
#include "core/db/schema.h"
#include "core/db/user_db.h"
#include "core/platform/platform.h"
#include "core/settings/paths.h"
#include "core/util/files.h"

namespace hoardex::bench {

inline std::filesystem::path make_install() {
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() / ("hoardex-bench-" + std::to_string(rd()));
  std::filesystem::create_directories(dir / "release" / "database");
  platform::set_env("APPDATA", util::path_text(dir / "appdata"));
  settings::init_paths(dir / "release");
  auto db_path = settings::paths().user_data_dir / "sc_data_bench.db";
  std::filesystem::create_directories(db_path.parent_path());
  std::error_code ec;
  auto seeds = platform::executable_path().parent_path().parent_path() / "database";
  for (std::filesystem::directory_iterator it(seeds, ec), end; !ec && it != end; it.increment(ec)) {
    auto name = it->path().filename().string();
    if (name.rfind("sc_data_", 0) == 0 && it->path().extension() == ".db") {
      std::filesystem::copy_file(it->path(), db_path, std::filesystem::copy_options::overwrite_existing, ec);
      break;
    }
  }
  {
    auto c = db::Connection::open(db_path);
    db::_ensure_schema(c);
  }
  db::set_user_db_path(db_path);
  return dir;
}

}  // namespace hoardex::bench
