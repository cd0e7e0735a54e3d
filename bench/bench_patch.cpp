// The release payload against a player's database the size of the real
// catalogue: a copy of the built seed with a few thousand ledger rows, the
// built payload, one full application (guardian, refresh of every reference
// table, version row, rename) timed per run.
//   build/dev/bench/bench_patch [runs] [ledger_rows]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/db/connection.h"
#include "core/db/schema.h"
#include "core/db/user_db.h"
#include "core/log/log.h"
#include "core/patch/patch.h"
#include "core/platform/platform.h"
#include "core/settings/paths.h"
#include "core/util/files.h"

namespace fs = std::filesystem;
using namespace hoardex;
using clock_type = std::chrono::steady_clock;

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  int rows = argc > 2 ? std::atoi(argv[2]) : 5000;
  fs::path build = platform::executable_path().parent_path().parent_path();  // build/<preset>
  fs::path seed = build / "database" / ("sc_data_" + std::string(HOARDEX_VERSION) + ".db");
  if (!fs::exists(seed)) {
    std::fprintf(stderr, "no seed database at %s: build first\n", util::path_text(seed).c_str());
    return 1;
  }
  fs::path tmp = fs::temp_directory_path() / "hoardex-bench-patch";
  double total = 0, worst = 0;
  for (int r = 0; r < runs; ++r) {
    fs::remove_all(tmp);
    fs::create_directories(tmp / "release");
    fs::create_directory_symlink(build / "database", tmp / "release" / "database");
    platform::set_env("APPDATA", util::path_text(tmp / "appdata"));
    settings::init_paths(tmp / "release");
    fs::path user = settings::paths().user_data_dir / "sc_data_0.1.db";
    fs::create_directories(user.parent_path());
    fs::copy_file(seed, user);
    {
      auto c = db::Connection::open(user);
      db::Transaction tx(c);
      // An older release's database: the seed itself is at this release's version.
      c.run("UPDATE version SET payload_version = '0.1'");
      c.run("INSERT INTO character (geid, nickname) VALUES ('1', 'Bench')");
      for (int i = 0; i < rows; ++i)
        c.run("INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count) VALUES ('1', ?, ?, 'Place', 1)",
              {"class_" + std::to_string(i), std::to_string(i % 50)});
      tx.commit();
    }
    db::set_user_db_path(user);
    log::Capture quiet;
    auto t0 = clock_type::now();
    patch::run_startup_check();
    patch::wait_for_startup_check();
    double ms = std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
    if (!quiet.any_contains("applied successfully.")) {
      std::fprintf(stderr, "run %d: payload not applied\n", r);
      for (const auto& l : quiet.lines()) std::fprintf(stderr, "  %s\n", l.c_str());
      return 1;
    }
    total += ms;
    worst = std::max(worst, ms);
  }
  fs::remove_all(tmp);
  std::printf("start-up check with payload: %d runs, %d ledger rows, mean %.1f ms, worst %.1f ms\n", runs, rows,
              total / runs, worst);
  return 0;
}
