// Times get_merged_component and get_merged_commodity on generated ledgers:
// by default 100,000 rows each over 10 characters and 1,000 places, 2,000
// component classes (5% of the rows in containers, 5% mounted on 200 ships)
// and 1,000 commodity classes in four box sizes and loose units.
//   build/dev/bench/comp_commodity_bench [rows] [runs] [component|commodity]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/registry.h"
#include "core/db/connection.h"
#include "core/db/schema.h"
#include "core/db/user_db.h"
#include "ui/commodity_ui.h"
#include "ui/component_ui.h"

using namespace hoardex;

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 15;
  const std::string only = argc > 3 ? argv[3] : "";
  auto wanted = [&](const char* mode) { return only.empty() || only == mode; };
  const int characters = 10, places = 1000, classes = 2000, goods = 1000, ships = 200, containers = 50;

  auto dir = std::filesystem::temp_directory_path() / ("hoardex-bench-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  auto path = dir / "sc_data_bench.db";
  {
    auto c = db::Connection::open(path);
    for (const auto& t : db::schema_tables()) c.exec(db::create_table_sql(t));
    db::Transaction tx(c);
    auto geid = [](int g) { return std::to_string(200000000 + g); };
    for (int g = 0; g < characters; ++g)
      c.run("INSERT INTO character (geid, nickname) VALUES (?, ?)", {geid(g), "Pilot" + std::to_string(g)});
    const char* types[] = {"Cooler", "PowerPlant", "Shield", "QuantumDrive", "WeaponGun", "MissileLauncher"};
    const char* makers[] = {"ACOM", "Behring Applied Technology", "Aegis Dynamics", "Wen/Cassel Propulsion"};
    for (int k = 0; k < classes; ++k)
      c.run("INSERT INTO master_items (ClassName, DisplayName, Type, Size, Grade, Class, Manufacturer, UI_Category) "
            "VALUES (?, ?, ?, ?, 'B', 'Military', ?, 'Component_Test')",
            {"COMP_Laser_Repeater_" + std::to_string(k), "Part " + std::to_string(k / 2) + ": a ship part",
             types[k % 6], 1 + k % 6, makers[k % 4]});
    const int sizes[] = {0, 1, 8, 16, 32};
    for (int k = 0; k < goods; ++k) {
      int n = sizes[k % 5];
      std::string cls = n ? "Carryable_TBO_FL_" + std::to_string(n) + "SCU_Commodity_Metal_Good" + std::to_string(k / 5)
                          : "Commodity_Metal_Good" + std::to_string(k / 5);
      c.run("INSERT INTO master_items (ClassName, DisplayName, UI_Category, GUID) VALUES (?, ?, 'Commodity', ?)",
            {cls, "Good " + std::to_string(k / 5), "guid-" + std::to_string(k / 5)});
    }
    for (int s = 0; s < ships; ++s)
      c.run("INSERT INTO ship (geid, ClassName, ShipName) VALUES (?, 'ship', ?)",
            {geid(s % characters), "Ship " + std::to_string(s)});
    for (int s = 0; s < containers; ++s)
      c.run("INSERT INTO storage (geid, ClassName, DisplayName, StorageID, LocationName) VALUES (?, 'box', 'Box', ?, ?)",
            {geid(s % characters), std::to_string(900000 + s), "Place " + std::to_string(s)});

    std::mt19937 rng(11);
    auto comp = c.prepare("INSERT INTO component (geid, ClassName, Size, Class, Grade, LocationID, LocationName, Type, "
                          "Count, Mounted, Hangar, StorageID) VALUES (?, ?, ?, 'Military', 'B', ?, ?, ?, ?, 0, ?, ?)");
    std::set<std::tuple<int, int, std::string>> used;
    while (static_cast<int>(used.size()) < rows) {
      int g = static_cast<int>(rng() % characters), k = static_cast<int>(rng() % classes);
      int roll = static_cast<int>(rng() % 20);
      bool boxed = roll == 0, mounted = roll == 1;
      std::string box = std::to_string(900000 + rng() % containers);
      int p = static_cast<int>(rng() % places);
      std::string loc_id = boxed ? box : mounted ? "ship_" + std::to_string(rng() % ships) : std::to_string(1000 + p);
      if (!used.emplace(g, k, loc_id).second) continue;
      db::Value name = boxed ? db::Value() : mounted ? db::Value("[_M_O_U_N_T_]Ship " + loc_id.substr(5))
                                                       : db::Value("Place " + std::to_string(p));
      comp.reset();
      comp.bind({geid(g), "COMP_Laser_Repeater_" + std::to_string(k), 1 + k % 6, loc_id, name, types[k % 6],
                 static_cast<int>(1 + rng() % 3), rng() % 10 == 0 ? "YES" : "", boxed ? db::Value(box) : db::Value()});
      comp.step();
    }
    auto good = c.prepare("INSERT INTO commodity (geid, guid, ClassName, Size, QTY, LocationName) VALUES (?, ?, ?, ?, ?, ?)");
    std::set<std::tuple<int, int, int>> held;
    while (static_cast<int>(held.size()) < rows) {
      int g = static_cast<int>(rng() % characters), k = static_cast<int>(rng() % goods), p = static_cast<int>(rng() % places);
      if (!held.emplace(g, k, p).second) continue;
      int n = sizes[k % 5];
      std::string cls = n ? "Carryable_TBO_FL_" + std::to_string(n) + "SCU_Commodity_Metal_Good" + std::to_string(k / 5)
                          : "Commodity_Metal_Good" + std::to_string(k / 5);
      good.reset();
      good.bind({geid(g), "guid-" + std::to_string(k / 5), cls, n, static_cast<int>(1 + rng() % 40),
                 "Place " + std::to_string(p)});
      good.step();
    }
    tx.commit();
  }
  db::set_user_db_path(path);

  auto time = [&](const char* what, auto fn) {
    std::vector<double> ms;
    size_t size = 0;
    for (int i = 0; i < runs; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      size = fn();
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("  %-34s runs %d  min %.1f ms  median %.1f ms  max %.1f ms  (%zu)\n", what, runs, ms.front(),
                ms[ms.size() / 2], ms.back(), size);
  };
  std::printf("%d rows each, %d characters, %d places (target < 100 ms)\n", rows, characters, places);
  if (wanted("component")) {
    time("get_merged_component text (bytes)", [] { return component_ui::get_merged_component_text().size(); });
    time("component page call (body bytes)", [] {
      return app::call_operation("get_merged_component", nlohmann::json::array()).result_text.size();
    });
  }
  if (wanted("commodity")) {
    time("get_merged_commodity text (bytes)", [] { return commodity_ui::get_merged_commodity_text().size(); });
    time("commodity page call (body bytes)", [] {
      return app::call_operation("get_merged_commodity", nlohmann::json::array()).result_text.size();
    });
  }
  if (!std::getenv("KEEP_BENCH_DB")) std::filesystem::remove_all(dir);
  else std::printf("%s\n", path.string().c_str());
  return 0;
}
