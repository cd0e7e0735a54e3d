// Times a backup and a restore of a generated ledger: `rows` item rows and a
// fifth as many component rows over 10 characters (names with non-ASCII
// letters among them), 500 containers, 2,000 commodity and 200 ship rows.
//   build/dev/bench/backup_bench [rows] [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_setup.h"
#include "core/db/user_db.h"
#include "ui/backup_ui.h"

using namespace hoardex;
using Clock = std::chrono::steady_clock;

// Fills a scratch install with generated rows, then backs up and restores it `runs` times, timing
// the two halves of a round separately. The rows go in through a connection that lives in its own
// scope, so it is closed before the first backup starts. A restore reads the file its own round
// has just written, so a round needs its backup to succeed first; a failure of either prints the
// result and ends with status 1. Afterwards the user tables are counted, which puts a size beside
// the times.
int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  auto dir = bench::make_install();
  {
    auto c = db::open_user_db();
    db::Transaction tx(c);
    auto gid = [](int g) { return std::to_string(200000000 + g); };
    // g % 3 is 0 for 0, 3, 6 and 9, so four of the ten names carry the non-ASCII letter.
    for (int g = 0; g < 10; ++g)
      c.run("INSERT INTO character (geid, nickname, home) VALUES (?, ?, 'stanton2_orison')",
            {gid(g), (g % 3 ? "Pilot" : "Zoë_") + std::to_string(g)});
    // StorageIDs run from 900000 to 900499; s % 100 makes five containers share a place name.
    for (int s = 0; s < 500; ++s)
      c.run("INSERT INTO storage (geid, ClassName, DisplayName, StorageID, LocationName) VALUES (?, 'box', 'Box', ?, ?)",
            {gid(s % 10), std::to_string(900000 + s), "Place " + std::to_string(s % 100)});
    // The fixed seed makes the same `rows` value generate the same ledger again.
    std::mt19937 rng(7);
    for (const char* table : {"inventory", "component"}) {
      const int n = std::string(table) == "inventory" ? rows : rows / 5;
      auto st = c.prepare(std::string("INSERT OR IGNORE INTO ") + table +
                          " (geid, ClassName, LocationID, LocationName, Count, LastUpdated, StorageID) VALUES (?, ?, ?, ?, ?, ?, ?)");
      for (int i = 0; i < n; ++i) {
        // About one row in 20 is boxed. The number drawn next stays within the 500 containers
        // inserted above, so a boxed row refers to one that exists.
        bool boxed = rng() % 20 == 0;
        std::string box = std::to_string(900000 + rng() % 500);
        // A boxed row has the container's number as both LocationID and StorageID and a null
        // LocationName; a loose one has a place and a null StorageID.
        st.bind({gid(i % 10), "item_class_" + std::to_string(i), boxed ? box : std::to_string(1000 + rng() % 1000),
                 boxed ? db::Value() : db::Value("Area18 Träger " + std::to_string(rng() % 50)),
                 static_cast<long long>(1 + rng() % 40), "2026-05-26T13:53:34.123Z", boxed ? db::Value(box) : db::Value()});
        while (st.step()) {
        }
        // The statement is prepared once per table, so it has to be reset before the next bind.
        st.reset();
      }
    }
    for (int i = 0; i < 2000; ++i)
      c.run("INSERT OR IGNORE INTO commodity (geid, ClassName, QTY, LocationName) VALUES (?, ?, ?, 'Port Olisar')",
            {gid(i % 10), "commodity_" + std::to_string(i), 0.5 + i});
    for (int i = 0; i < 200; ++i)
      c.run("INSERT INTO ship (geid, ClassName, ShipName) VALUES (?, 'ship_class', ?)", {gid(i % 10), "Ship " + std::to_string(i)});
    tx.commit();
  }
  auto out = dir / "backups";
  std::filesystem::create_directories(out);
  std::vector<double> backup_ms, restore_ms;
  std::string file;
  for (int r = 0; r < runs; ++r) {
    auto t0 = Clock::now();
    auto b = backup_ui::create_backup(util::path_text(out));
    auto t1 = Clock::now();
    if (!b["ok"].get<bool>()) {
      std::fprintf(stderr, "backup failed: %s\n", b.dump().c_str());
      return 1;
    }
    file = b["path"].get<std::string>();
    auto rr = backup_ui::restore_backup(file);
    auto t2 = Clock::now();
    if (!rr["ok"].get<bool>()) {
      std::fprintf(stderr, "restore failed: %s\n", rr.dump().c_str());
      return 1;
    }
    backup_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    restore_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  // Sorts its own copy, so the caller's samples stay in run order. Five runs give index 2; an even
  // count gives the upper of the two middle values.
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  long long total = 0;
  {
    auto c = db::open_user_db();
    for (auto t : backup_ui::kUserDataTables)
      if (auto row = c.query_one("SELECT COUNT(*) AS n FROM " + db::quote_ident(t))) total += row->integer("n");
  }
  std::printf("user rows %lld, backup file %.1f MB\n", total, std::filesystem::file_size(util::path_from_text(file)) / 1048576.0);
  std::printf("create_backup  median %.0f ms (min %.0f) over %d runs\n", median(backup_ms),
              *std::min_element(backup_ms.begin(), backup_ms.end()), runs);
  std::printf("restore_backup median %.0f ms (min %.0f) over %d runs (snapshot included)\n", median(restore_ms),
              *std::min_element(restore_ms.begin(), restore_ms.end()), runs);
  // With the error code, a failed clean-up neither throws nor changes the exit status.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
