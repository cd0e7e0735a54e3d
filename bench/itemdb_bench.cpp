// The item database's answer in-process, on a copy of the built seed (the
// real catalogue): the query alone (stepping every row and reading its seven
// columns), the whole answer as the page call writes it, and the same as a
// JSON tree dumped (what building it with nlohmann would cost).
//
//   build/dev/bench/itemdb_bench [runs=10]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_setup.h"
#include "ui/itemdb_ui.h"

using namespace hoardex;
using Clock = std::chrono::steady_clock;

namespace {
template <class F>
void time_it(const char* what, int runs, F f) {
  std::vector<double> ms;
  size_t size = 0;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    size = f();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%-34s median %7.1f ms  best %7.1f ms  (%zu)\n", what, ms[ms.size() / 2], ms.front(), size);
}
}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  auto dir = bench::make_install();
  itemdb_ui::get_itemdb_data_text();  // warm the file cache
  time_it("query, every row read (rows)", runs, [] {
    auto c = db::open_user_db();
    auto st = c.prepare(
        "SELECT ClassName, UUID, DisplayName, Type, SubType, UI_Category, Description FROM master_items "
        "WHERE DisplayName IS NOT NULL AND DisplayName <> '' AND SUBSTR(DisplayName, 1, 1) <> '@' "
        "ORDER BY UI_Category ASC, DisplayName ASC");
    size_t n = 0, bytes = 0;
    while (st.step()) {
      for (int i = 0; i < 7; ++i) bytes += st.text_at(i).size();
      ++n;
    }
    return bytes ? n : 0;  // rows, once every column was read
  });
  time_it("get_itemdb_data_text (bytes)", runs, [] { return itemdb_ui::get_itemdb_data_text().size(); });
  time_it("as a JSON tree, dumped (bytes)", runs, [] { return itemdb_ui::get_itemdb_data().dump().size(); });
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
