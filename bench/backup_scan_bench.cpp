// The log backup scanners on one big backup: the blueprint scan's and the
// RSI scan's pass over the file (block search for the literals, state and
// event steps on the lines that hold one), with the writer and the grant
// counting instead of writing, so the figure is the read path alone.
//
//   build/dev/bench/backup_scan_bench LOG [runs=3] [every=2000]
//
// A copy of LOG is made in a temp folder with a "Received Blueprint" line
// after every `every` lines (and one join at the top), so the scan has work
// at a steady rate; the counts printed show every injected line was seen.
// With every=0 LOG itself is scanned as it is (a file without line ends, say).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/util/files.h"
#include "ui/backup_scan.h"

using namespace hoardex;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: backup_scan_bench LOG [runs=3] [every=2000]\n");
    return 2;
  }
  fs::path src = argv[1];
  int runs = argc > 2 ? std::stoi(argv[2]) : 3;
  long every = argc > 3 ? std::stol(argv[3]) : 2000;
  fs::path dir = fs::temp_directory_path() / ("hoardex-backup-bench-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  fs::path file = dir / "Game Build(1) 01 May 26 (10 00 00).log";
  long injected = 0;
  if (every == 0) {
    file = src;
  } else {
    std::ifstream in(src, std::ios::binary);
    std::ofstream out(file, std::ios::binary);
    out << "<2026-05-01T10:00:00.000Z> [Notice] <AccountLoginCharacterStatus_Character> Character: nickname=\"Bench\" "
           "playerGEID=1001 state STATE_CURRENT\r\n<2026-05-01T10:00:00.000Z> [Notice] <Join PU> address[1] port[1]\r\n";
    std::string line;
    long n = 0;
    while (std::getline(in, line)) {
      out << line << '\n';
      if (++n % every == 0) {
        out << "<2026-05-01T10:00:01.000Z> [Notice] <SHUDEvent_OnNotification> Added notification \"Received Blueprint: "
               "Bench Blueprint "
            << injected++ << ": \" [3] to queue.\r\n";
      }
    }
  }
  double mb = static_cast<double>(fs::file_size(file)) / (1 << 20);
  std::fprintf(stderr, "file: %.0f MB, %ld blueprint lines injected\n", mb, injected);
  for (int r = 0; r < runs; ++r) {
    long seen = 0;
    auto t0 = std::chrono::steady_clock::now();
    auto n = backup_scan::scan_blueprint_file(file, {}, {}, [&](const std::string&, const std::string&) {
      ++seen;
      return true;
    });
    double bp = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    t0 = std::chrono::steady_clock::now();
    backup_scan::scan_rsi_file(file, {}, [](const std::string&, const std::string&, int64_t, const std::string&) { return false; });
    double rsi = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::fprintf(stderr, "run %d: blueprint scan %.2f s (%.0f MB/s), written %lld of %ld; rsi scan %.2f s (%.0f MB/s)\n", r + 1,
                 bp, mb / bp, static_cast<long long>(n.written), injected, rsi, mb / rsi);
  }
  fs::remove_all(dir);
  return 0;
}
