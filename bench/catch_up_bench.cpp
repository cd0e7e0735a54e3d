// Times the catch-up over a generated Game.log: the already-in-PU check
// (a pass over the whole file) and the full retroactive scan (the session's
// lines since its start), with the real parser and ledger on a scratch
// database. Peak memory: run it under /usr/bin/time -v.
//
//   build/dev/bench/gen_session_log /tmp/bench/Game.log 500
//   /usr/bin/time -v build/dev/bench/catch_up_bench /tmp/bench/Game.log
//
// The log must be named Game.log; its folder is used as the game folder.
// The first read after writing the file is warm when the file fits the page
// cache; run twice to be sure.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include "bench_setup.h"
#include "core/db/schema.h"
#include "core/db/user_db.h"
#include "core/listener/catch_up.h"
#include "core/listener/state.h"
#include "core/platform/platform.h"
#include "core/util/files.h"
#include "core/log/log.h"
#include "core/settings/paths.h"
#include "core/settings/settings.h"

using namespace hoardex;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc < 2 || fs::path(argv[1]).filename() != "Game.log") {
    std::fprintf(stderr, "usage: %s /path/to/Game.log\n", argv[0]);
    return 2;
  }
  fs::path log_file = fs::absolute(argv[1]);
  // A throw-away install on a copy of the built seed (the real catalogue, so
  // the real item classes a session names are found as a player's would be).
  fs::path scratch = bench::make_install();
  fs::path db_path = db::user_db_path();
  {
    auto c = db::Connection::open(db_path);
    c.run("INSERT OR IGNORE INTO master_items (ClassName, DisplayName, UI_Category) VALUES ('test_rifle_01', 'Test Rifle', 'FPS_Weapon')");
    c.run("INSERT OR IGNORE INTO master_items (ClassName, DisplayName, UI_Category, GUID) VALUES "
          "('Carryable_TBO_FL_8SCU_Commodity_Test_Gold', 'Gold', 'Commodity', 'guid-gold')");
  }
  settings::write_settings("settings", {{"source", log_file.parent_path().string()}});
  {
    util::MutexLock lock(listener::process_lock());
    listener::set_identity("Bench_Tester", "1001");
  }

  auto t0 = std::chrono::steady_clock::now();
  listener::_check_already_in_pu();
  auto t1 = std::chrono::steady_clock::now();
  bool done = listener::catch_up::wait_replay_idle(120);
  auto t2 = std::chrono::steady_clock::now();
  double check_s = std::chrono::duration<double>(t1 - t0).count();
  double scan_s = std::chrono::duration<double>(t2 - t1).count();
  auto c = db::Connection::open(db_path);
  std::printf("log: %.1f MB\n", static_cast<double>(fs::file_size(log_file)) / (1024.0 * 1024.0));
  std::printf("already-in-PU check: %.3f s\nretroactive scan: %.3f s%s\ntotal: %.3f s\n", check_s, scan_s,
              done ? "" : " (not finished)", check_s + scan_s);
  std::printf("booked: %lld rifles, %lld boxes, %lld blueprint rows\n",
              static_cast<long long>(c.query_one("SELECT COALESCE(SUM(Count),0) AS n FROM inventory")->integer("n")),
              static_cast<long long>(c.query_one("SELECT COALESCE(SUM(QTY),0) AS n FROM commodity")->integer("n")),
              static_cast<long long>(c.query_one("SELECT COUNT(*) AS n FROM blueprint")->integer("n")));
  std::error_code ec;
  fs::remove_all(scratch, ec);
  return done ? 0 : 1;
}
