// CPU the tail loop uses while the game writes nothing: monitoring runs on an
// existing Game.log for `seconds` (default 10) and the process's CPU time is
// read before and after.
//
//   listener_idle [seconds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "bench/bench_setup.h"
#include "core/listener/listener.h"
#include "core/platform/platform.h"
#include "core/settings/settings.h"
#include "core/util/files.h"

using namespace hoardex;

int main(int argc, char** argv) {
  const double secs = argc > 1 ? std::atof(argv[1]) : 10;
  auto dir = bench::make_install();
  auto game = dir / "game";
  util::write_file_atomic(game / "Game.log", "<2026-03-01T10:00:00.000Z> Log started\r\n");
  settings::write_settings("settings", {{"source", game.string()}});
  listener::set_monitoring_state(true);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  double cpu0 = platform::process_cpu_seconds();
  auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(secs));
  double cpu = platform::process_cpu_seconds() - cpu0;
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  listener::shutdown_listener();
  std::fprintf(stderr, "idle %.1f s: CPU %.4f s = %.3f %% of one core\n", wall, cpu, 100 * cpu / wall);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
