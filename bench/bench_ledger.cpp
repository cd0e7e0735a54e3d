// The ledger behind the parser: moves per second from log lines to rows (a
// queued request and its completion per move, each one transaction), and,
// given a Game.log, how fast the whole log goes through the parser with the
// ledger families and how many lines the tail loop would have had to skip.
//   build/dev/bench/bench_ledger [moves] [Game.log]
// Log lines go to /dev/null; the figures to standard error.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/bridge/refresh.h"
#include "core/db/connection.h"
#include "core/db/schema.h"
#include "core/db/user_db.h"
#include "core/ledger/location_context.h"
#include "core/listener/listener.h"
#include "core/listener/loadout_scan.h"
#include "core/listener/state.h"
#include "tests/unit/support/test_knobs.h"

namespace fs = std::filesystem;
using namespace hoardex;
using clock_type = std::chrono::steady_clock;

namespace {
// Drives the listener's line parser with made-up move requests and reads back what was booked,
// then optionally replays a real log through the same parser. A move is two lines, built by
// queued() and done() and tied together by their request number. Both phases feed parse(), which
// takes the process lock per line and counts the lines that throw. They also share one scratch
// database, which has to be set as the user database before the first line is parsed.
const std::string GEID = "201900000001";

// Item classes repeat every 50 requests, so requests 3 and 53 both move bench_item_3. The target
// is location 1001, the one main() gives a name, and the amount is 1.
std::string queued(int req) {
  return "<2026-01-01T10:00:00.000Z> [Notice] <InventoryManagementRequest> Queued Request[" + std::to_string(req) +
         "] Type[Move] for 'Bench' [" + GEID + "] Source Inventory[INVALID] Target Inventory[" + GEID +
         ":Location:1001]. Source[bench_item_" + std::to_string(req % 50) +
         "] amount[1] rank[]. Target[NULL] amount[0] rank[]. Item[NONE] action[None]. [Team][Inventory]";
}
// Completes the request queued under the same number, so its line has to be parsed after that one.
std::string done(int req) {
  return "<2026-01-01T10:00:01.000Z> [Notice] <InventoryManagement> Request[" + std::to_string(req) +
         "] for 'Bench' [" + GEID + "] Result[Succeed] Item[0] CanLockQueue[No]. [Team][Inventory]";
}

// Catches whatever the parser throws, so one bad line adds to `failed` and the run goes on. The
// lock is released between lines.
void parse(const std::string& line, int& failed) {
  std::lock_guard lock(listener::process_lock());
  try {
    listener::process_log_line(line);
  } catch (...) {
    ++failed;
  }
}
}  // namespace

int main(int argc, char** argv) {
  int moves = argc > 1 ? std::atoi(argv[1]) : 500;
  fs::path dir = fs::temp_directory_path() / ("hoardex-bench-ledger-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  fs::path db_path = dir / "sc_data_bench.db";
  {
    // The schema is built on a connection that closes with this scope, before the path is handed
    // to the ledger.
    auto c = db::Connection::open(db_path);
    db::_ensure_schema(c);
  }
  db::set_user_db_path(db_path);
  listener::install_ledger_hooks();

  {
    std::lock_guard lock(listener::process_lock());
    // The generated lines hold no login or join, so the identity and the gate are set by hand; the
    // GEID is the one written into those lines.
    listener::set_identity("Bench", GEID);
    listener::state().pu_gatekeeper = true;
  }
  ledger::set_location_context("1001", "Bench Place");
  int failed = 0;
  auto t0 = clock_type::now();
  for (int i = 0; i < moves; ++i) {
    parse(queued(i), failed);
    parse(done(i), failed);
  }
  double s = std::chrono::duration<double>(clock_type::now() - t0).count();
  // With an amount of 1 per move, the sum equals `moves` when every move was booked: 500 for the
  // default run.
  auto total = db::Connection::open(db_path).query_one("SELECT SUM(Count) AS n FROM inventory")->integer("n");
  std::fprintf(stderr, "moves:  %d in %.3f s = %.0f/s (%.2f ms each), %lld units booked, %d lines failed\n", moves, s,
               moves / s, 1000 * s / moves, static_cast<long long>(total), failed);

  if (argc > 2) {
    // The replayed log brings its own session, so the listener's state is reset first. The
    // database file stays the same one.
    listener::reset_state_for_tests();
    std::ifstream in(argv[2], std::ios::binary);
    std::string line;
    long lines = 0;
    // parse() adds to the count it is given, so it is zeroed to keep the first phase's failures
    // out of the replay's figure.
    failed = 0;
    t0 = clock_type::now();
    while (std::getline(in, line)) {
      // getline() removes the line feed but leaves the carriage return of a CRLF log, as the file
      // is read in binary. back() needs a non-empty line, hence the order of the tests.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      ++lines;
      parse(line, failed);
    }
    s = std::chrono::duration<double>(clock_type::now() - t0).count();
    auto c = db::Connection::open(db_path);
    std::fprintf(stderr, "replay: %ld lines in %.3f s = %.0f lines/s, %d failed; loadout rows %lld, storage rows %lld\n",
                 lines, s, lines / s, failed,
                 static_cast<long long>(c.query_one("SELECT COUNT(*) AS n FROM loadout")->integer("n")),
                 static_cast<long long>(c.query_one("SELECT COUNT(*) AS n FROM storage")->integer("n")));
  }
  // Timers go first, so that none comes due after the database path is cleared and the folder
  // deleted.
  bridge::cancel_refresh_timers();
  db::set_user_db_path({});
  fs::remove_all(dir);
  return 0;
}
