// The loadout window's answer for the biggest ship of the shipped seed (the
// class with the most hardpoint rows), in-process on one connection per call
// as the page call makes it: the layout with every option list, written as
// the page receives it. The character owns a realistic spread of components:
// a few hundred rows in hangars and on five other ships, drawn from the
// classes the big ship's slots take, so every list carries owned units.
//
//   build/dev/bench/ship_layout_bench [runs=20]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench_setup.h"
#include "ui/ship_layout.h"
#include "ui/ship_loadout.h"

using namespace hoardex;
using Clock = std::chrono::steady_clock;

namespace {
size_t count_slots(const nlohmann::ordered_json& nodes, size_t& options) {
  size_t n = 0;
  for (const auto& node : nodes) {
    ++n;
    if (node.contains("options")) options += node["options"].size();
    if (node.contains("children")) n += count_slots(node["children"], options);
  }
  return n;
}
}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  auto dir = bench::make_install();
  std::string ship_class;
  {
    auto c = db::open_user_db();
    auto top = c.query_one("SELECT owner_class_name, COUNT(*) AS n FROM ship_hardpoint GROUP BY owner_class_name "
                           "ORDER BY n DESC LIMIT 1");
    if (!top) {
      std::printf("no hardpoint data in the seed: build it first (scripts/build.sh dev)\n");
      return 1;
    }
    ship_class = top->text("owner_class_name");
    std::printf("class %s: %lld hardpoint rows\n", ship_class.c_str(), static_cast<long long>(top->integer("n")));
    db::Transaction tx(c);
    c.run("INSERT INTO character (geid, nickname) VALUES ('2001', 'Bencher')");
    c.run("INSERT INTO ship (geid, ClassName, ShipName, LoadoutSeeded) VALUES ('2001', ?, 'Flagship', 0)", {ship_class});
    // Owned units: every fifth class the big ship's slots list, spread over
    // four hangars and five other ships.
    std::vector<std::string> classes;
    for (const auto& r : c.query("SELECT DISTINCT j.value AS cls FROM ship_hardpoint AS h, "
                                 "json_each(CASE WHEN json_valid(h.eligible_class_names) THEN h.eligible_class_names "
                                 "ELSE '[]' END) AS j WHERE h.owner_class_name = ? ORDER BY cls",
                                 {ship_class}))
      classes.push_back(r.text("cls"));
    const char* places[] = {"Area18",           "Lorville",         "New Babbage",      "Orison",
                            "[_M_O_U_N_T_]Ship1", "[_M_O_U_N_T_]Ship2", "[_M_O_U_N_T_]Ship3", "[_M_O_U_N_T_]Ship4",
                            "[_M_O_U_N_T_]Ship5"};
    size_t rows = 0;
    for (size_t i = 0; i < classes.size(); i += 5)
      for (size_t p = 0; p < 9; p += 1 + (i % 3)) {
        ship_loadout::add_component_unit(c, "2001", classes[i], places[p]);
        ++rows;
      }
    tx.commit();
    std::printf("owned: %zu component rows over %zu classes\n", rows, (classes.size() + 4) / 5);
  }

  std::vector<double> ms;
  size_t bytes = 0, slots = 0, options = 0;
  for (int i = 0; i <= runs; ++i) {
    auto t0 = Clock::now();
    auto layout = ship_layout::get_ship_hardpoint_layout(ship_class, "2001", "Flagship");
    std::string text = layout.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    double took = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (layout.contains("error")) {
      std::printf("layout failed: %s\n", layout["error"].get<std::string>().c_str());
      return 1;
    }
    if (i == 0) {
      // The first call seeds the ship and fills the catalogue caches.
      std::printf("first call (seeding, caches filled): %.1f ms\n", took);
      continue;
    }
    ms.push_back(took);
    bytes = text.size();
    slots = options = 0;
    for (const auto& s : layout["sections"]) slots += count_slots(s["rows"], options);
  }
  std::sort(ms.begin(), ms.end());
  std::printf("layout + option lists, %d runs: min %.1f ms  median %.1f ms  max %.1f ms\n", runs, ms.front(),
              ms[ms.size() / 2], ms.back());
  std::printf("answer: %zu bytes, %zu slots in sections, %zu options\n", bytes, slots, options);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
