// Times apply_global_ini on a generated localization file: by default
// 80,000 lines of about 90 bytes (a game file is of that order), 2,000 of
// them with a rule, patched in place again and again, and once built fresh.
//   build/dev/bench/localization_bench [lines] [runs]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "bench/bench_rows.h"
#include "core/platform/platform.h"
#include "core/settings/paths.h"
#include "core/settings/settings.h"
#include "core/util/files.h"
#include "ui/localization_ui.h"

using namespace hoardex;
namespace fs = std::filesystem;

// Sets up a throwaway release and user data tree, writes the rules and the source ini there, then
// times one call twice over: first with no game file deployed, then on its own output.
int main(int argc, char** argv) {
  const int lines = argc > 1 ? std::atoi(argv[1]) : 80000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 10;
  const int ruled = std::min(lines, 2000);

  auto dir = fs::temp_directory_path() / ("hoardex-bench-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir / "release" / "database");
  platform::set_env("APPDATA", util::path_text(dir / "appdata"));
  settings::init_paths(dir / "release");
  fs::create_directories(settings::paths().user_data_dir);
  const fs::path game = dir / "StarCitizen" / "LIVE";
  settings::write_settings("settings", {{"source", util::path_text(game)}});

  // The literal is split after the byte order mark because the F of Frontend is a hex digit and
  // would be read into the \xBF escape.
  std::string ini = "\xEF\xBB\xBF" "Frontend_PU_Version=Alpha 4.0.1\r\n";
  std::string rules = "{\"component_enhanced\": {";
  for (int i = 0; i < lines; ++i) {
    std::string key = "item_Name_bench_" + std::to_string(i);
    ini += key + "=Some item name and a description of about this length, " + std::to_string(i) + "\r\n";
    if (i % (lines / ruled) == 0 && i / (lines / ruled) < ruled)
      rules += (i ? ",\"" : "\"") + key + "\": \"Bench S1 A Mil " + std::to_string(i) + "\"";
  }
  rules += "}}";
  util::write_file_atomic(settings::paths().database_dir / localization_ui::kRulesFile, rules);
  util::write_file_atomic(settings::paths().user_data_dir / "global_4.0.1.ini", ini);

  std::printf("apply_global_ini: %d lines (%zu bytes), %d rules\n", lines, ini.size(), ruled);
  // Has to come before the patched runs, which start from the file this one deploys.
  bench::time_runs("fresh build (deployed)", 1, 28, [&] {
    return static_cast<size_t>(localization_ui::apply_global_ini({"component_enhanced"}, "")["ok"] == true);
  });
  bench::time_runs("in place (patched)", runs, 28, [&] {
    return static_cast<size_t>(localization_ui::apply_global_ini({"component_enhanced"}, "")["ok"] == true);
  });
  fs::remove_all(dir);
  return 0;
}
