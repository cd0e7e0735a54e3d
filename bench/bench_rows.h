#pragma once
// Generated ledgers for the view benchmarks: a fresh database with the whole
// schema in a temporary folder, characters and containers, and rows spread
// over characters, classes and places with the table's key kept unique (one
// row in 20 in a container; with ships, another one in 20 mounted).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/db/connection.h"
#include "core/db/schema.h"

namespace hoardex::bench {

struct LedgerShape {
  int characters = 10, places = 1000, classes = 2000, containers = 50;
  int ships = 0;  // none: no row is mounted
};

inline std::string bench_geid(int g) { return std::to_string(200000000 + g); }

struct BenchDb {
  std::filesystem::path dir, path;
};

inline BenchDb new_bench_db() {
  auto dir = std::filesystem::temp_directory_path() / ("hoardex-bench-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  BenchDb out{dir, dir / "sc_data_bench.db"};
  auto c = db::Connection::open(out.path);
  for (const auto& t : db::schema_tables()) c.exec(db::create_table_sql(t));
  return out;
}

// The characters ("Pilot{n}") and the containers ("Box" at "Place {n}").
inline void add_characters_and_containers(db::Connection& c, const LedgerShape& s) {
  for (int g = 0; g < s.characters; ++g)
    c.run("INSERT INTO character (geid, nickname) VALUES (?, ?)", {bench_geid(g), "Pilot" + std::to_string(g)});
  for (int n = 0; n < s.containers; ++n)
    c.run("INSERT INTO storage (geid, ClassName, DisplayName, StorageID, LocationName) VALUES (?, 'box', 'Box', ?, ?)",
          {bench_geid(n % s.characters), std::to_string(900000 + n), "Place " + std::to_string(n)});
}

// Where one generated row is: its character, class and place numbers, and its
// LocationID (the container, "ship_{n}" when mounted, else 1000 + place).
struct RowPlace {
  int geid = 0, cls = 0, place = 0;
  bool boxed = false, mounted = false;
  std::string box, loc_id;
};

// Calls `emit` for `rows` rows whose (character, class, LocationID) differ.
template <class Emit>
void for_each_unique_row(std::mt19937& rng, int rows, const LedgerShape& s, Emit emit) {
  std::set<std::tuple<int, int, std::string>> used;
  while (static_cast<int>(used.size()) < rows) {
    RowPlace r;
    r.geid = static_cast<int>(rng() % s.characters);
    r.cls = static_cast<int>(rng() % s.classes);
    r.place = static_cast<int>(rng() % s.places);
    int roll = static_cast<int>(rng() % 20);
    r.boxed = roll == 0;
    r.mounted = s.ships > 0 && roll == 1;
    r.box = std::to_string(900000 + rng() % s.containers);
    r.loc_id = r.boxed ? r.box : r.mounted ? "ship_" + std::to_string(rng() % s.ships) : std::to_string(1000 + r.place);
    if (!used.emplace(r.geid, r.cls, r.loc_id).second) continue;
    emit(r);
  }
}

// The process's CPU time in ms (the reads run on one thread): on a shared
// machine it moves less with the load than the wall time does.
inline double cpu_ms() { return 1e3 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Runs `fn` (which answers a size to show) `runs` times; prints min, median,
// max of the wall time, and the median of the CPU time.
template <class Fn>
void time_runs(const char* what, int runs, int width, Fn fn) {
  std::vector<double> ms, cpu;
  size_t size = 0;
  for (int i = 0; i < runs; ++i) {
    double c0 = cpu_ms();
    auto t0 = std::chrono::steady_clock::now();
    size = fn();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    cpu.push_back(cpu_ms() - c0);
  }
  std::sort(ms.begin(), ms.end());
  std::sort(cpu.begin(), cpu.end());
  std::printf("  %-*s runs %d  min %.1f ms  median %.1f ms  max %.1f ms  (%zu)  CPU median %.1f ms\n", width, what,
              runs, ms.front(), ms[ms.size() / 2], ms.back(), size, cpu[cpu.size() / 2]);
}

}  // namespace hoardex::bench
