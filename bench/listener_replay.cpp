// Replays a game log through the listener's line path (splitter, killswitch
// test, parser under the line lock, the committed mark and log_hwm.txt) and
// times `grep -F -c` looking for the same markers in the same file.
//
//   listener_replay LOG [runs] [stage]   (listener log lines go to stdout)
// stage:
//   file (default) what the tail loop does, from the file: reads of at most
//                  1 MiB through its reader, booked in groups (bounded in lines
//                  and time), the mark files as the loop writes them. Run it with
//                  runs=1 in a fresh process per figure (bench/replay_runs.sh):
//                  a second pass in one process finds the page cache and the
//                  statement cache warm and moves no mark.
//   memory         the file read into memory first, then the same line path
//   scan / split   stop after the literal scan or the line splitting
//   markers        prints the markers (the table's literals) for grep -F -f
// A fifth argument `nogrep` leaves grep out (bench/replay_runs.sh times it
// as a process of its own).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_setup.h"
#include "core/listener/mark.h"
#include "core/listener/recogniser.h"
#include "core/listener/state.h"
#include "core/listener/tail.h"
#include "core/listener/tail_sink.h"
#include "core/util/files.h"
#include "tests/unit/support/test_knobs.h"

using namespace hoardex;
using Clock = std::chrono::steady_clock;

namespace {

// One pass as the tail loop makes it (loop.cpp): reads, the group committed
// when a read reaches the end of the file.
double replay_file(const std::filesystem::path& log, size_t& lines) {
  listener::reset_state_for_tests();
  auto t0 = Clock::now();
  listener::TailReader reader(log);
  if (!reader.open_at_start()) return -1;
  listener::TailSink sink;
  sink.set_file(listener::log_file_identity(log));
  listener::LineFn on_line = [&](std::string_view l) {
    ++lines;
    sink.line(l, reader.line_end());
  };
  constexpr size_t kReadMax = size_t{1} << 20;
  for (;;) {
    size_t got = reader.read_available(on_line, kReadMax);
    if (got < kReadMax) sink.idle();
    if (got == 0) break;
  }
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s LOG [runs] [file|memory|scan|split]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 2 ? std::atoi(argv[2]) : 1;
  const std::string stage = argc > 3 ? argv[3] : "file";
  const bool with_grep = !(argc > 4 && std::string(argv[4]) == "nogrep");
  if (stage == "markers") {
    const auto& lits = listener::table().literals();
    for (size_t i = 0; i < lits.size(); ++i) std::printf("%s\n", lits.literal(i).c_str());
    return 0;
  }
  size_t sink_hits = 0;
  auto dir = bench::make_install();
  const double mb = static_cast<double>(std::filesystem::file_size(argv[1])) / (1 << 20);
  const std::clock_t cpu0 = std::clock();

  double best = 1e9;
  size_t lines = 0;
  if (stage == "file") {
    for (int r = 0; r < runs; ++r) {
      lines = 0;
      best = std::min(best, replay_file(argv[1], lines));
    }
  } else {
    auto text = util::read_file(argv[1]);
    if (!text) {
      std::fprintf(stderr, "cannot read %s\n", argv[1]);
      return 1;
    }
    for (int r = 0; r < runs; ++r) {
      listener::reset_state_for_tests();
      listener::LineSplitter splitter;
      listener::TailSink sink;
      lines = 0;
      listener::LineFn on_line = [&](std::string_view l) {
        ++lines;
        if (stage == "memory") sink.line(l);
        else if (stage == "scan") sink_hits += !listener::table().prepare(l).present.none();
      };
      auto t0 = Clock::now();
      constexpr size_t kChunk = 1 << 20;  // what one read of the tail loop takes at most
      for (size_t i = 0; i < text->size(); i += kChunk) {
        splitter.feed(std::string_view(*text).substr(i, kChunk), on_line);
        sink.flush();
      }
      best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
  }

  // The same markers for grep: every literal of the recogniser table.
  auto lit_file = dir / "markers.txt";
  {
    std::ofstream out(lit_file);
    const auto& lits = listener::table().literals();
    for (size_t i = 0; i < lits.size(); ++i) out << lits.literal(i) << "\n";
  }
  // Not to /dev/null: GNU grep stops at the first match when it sees that.
  std::string cmd =
      "grep -F -c -f '" + lit_file.string() + "' '" + argv[1] + "' > '" + (dir / "grep.out").string() + "'";
  double grep_best = 1e9;
  for (int r = 0; with_grep && r < runs; ++r) {
    auto t0 = Clock::now();
    if (std::system(cmd.c_str()) == -1) break;
    grep_best = std::min(grep_best, std::chrono::duration<double>(Clock::now() - t0).count());
  }

  const double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
  std::fprintf(stderr,
               "file     %.1f MB, %zu lines, %zu markers\n"
               "cpu      %.3f s  (this process, all runs)\n"
               "parser   %.3f s  %.0f MB/s  (%s, best of %d)\n"
               "grep -F  %.3f s  %.0f MB/s\n"
               "ratio    %.2fx grep\n",
               mb, lines + sink_hits * 0, listener::table().literals().size(), cpu, best, mb / best, stage.c_str(), runs,
               grep_best, mb / grep_best, best / grep_best);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
