// Replays a game log through the listener's line path (splitter, killswitch
// test, parser under the line lock, high-water mark) from memory, and times
// `grep -F` looking for the same markers in the same file.
//
//   listener_replay LOG [runs] [stage]   (listener log lines go to stdout)
// stage: full (default), split (line splitting only), scan (splitting and
// the literal scan, no parsing) -- to see where the time goes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_setup.h"
#include "core/listener/recogniser.h"
#include "core/listener/state.h"
#include "core/listener/tail.h"
#include "core/listener/tail_sink.h"
#include "core/util/files.h"
#include "tests/unit/support/test_knobs.h"

using namespace hoardex;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s LOG [runs]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::string stage = argc > 3 ? argv[3] : "full";
  size_t sink_hits = 0;
  auto dir = bench::make_install();
  auto text = util::read_file(argv[1]);
  if (!text) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const double mb = static_cast<double>(text->size()) / (1 << 20);

  double best = 1e9;
  size_t lines = 0;
  for (int r = 0; r < runs; ++r) {
    listener::reset_state_for_tests();
    listener::LineSplitter splitter;
    listener::TailSink sink;
    lines = 0;
    listener::LineFn on_line = [&](std::string_view l) {
      ++lines;
      if (stage == "full") sink.line(l);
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
  for (int r = 0; r < runs; ++r) {
    auto t0 = Clock::now();
    if (std::system(cmd.c_str()) == -1) break;
    grep_best = std::min(grep_best, std::chrono::duration<double>(Clock::now() - t0).count());
  }

  std::fprintf(stderr,
               "file     %.1f MB, %zu lines, %zu markers\n"
               "parser   %.3f s  %.0f MB/s  (best of %d)\n"
               "grep -F  %.3f s  %.0f MB/s\n"
               "ratio    %.2fx grep\n",
               mb, lines + sink_hits * 0, listener::table().literals().size(), best, mb / best, runs, grep_best, mb / grep_best,
               best / grep_best);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
