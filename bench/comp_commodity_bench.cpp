// Times get_merged_component and get_merged_commodity on generated ledgers:
// by default 100,000 rows each over 10 characters and 1,000 places, 2,000
// component classes (5% of the rows in containers, 5% mounted on 200 ships)
// and 1,000 commodity classes in four box sizes and loose units.
//   build/dev/bench/comp_commodity_bench [rows] [runs] [component|commodity]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <tuple>

#include "app/registry.h"
#include "bench/bench_rows.h"
#include "core/db/connection.h"
#include "core/db/user_db.h"
#include "ui/commodity_ui.h"
#include "ui/component_ui.h"

using namespace hoardex;

// Generates a catalogue with component and commodity ledgers in a scratch database, then times the
// two merged views, first as plain text and then as a page's operation call. The whole fill is one
// transaction on a connection that closes before the timing starts. The views take no database
// argument, so the scratch file is made the user database in between. Ledger rows repeat the
// formulas of the catalogue rows, which is what lets the two be matched by class name.
int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 15;
  const std::string only = argc > 3 ? argv[3] : "";
  // Without a third argument both views are timed. Both ledgers are generated in either case, so
  // the choice leaves the database the same.
  auto wanted = [&](const char* mode) { return only.empty() || only == mode; };
  bench::LedgerShape shape;
  // The shape has no ships by default, and the row generator mounts nothing until there are some.
  shape.ships = 200;
  const int characters = shape.characters, places = shape.places, classes = shape.classes, goods = 1000,
            ships = shape.ships;

  auto [dir, path] = bench::new_bench_db();
  {
    auto c = db::Connection::open(path);
    db::Transaction tx(c);
    auto geid = bench::bench_geid;
    bench::add_characters_and_containers(c, shape);
    const char* types[] = {"Cooler", "PowerPlant", "Shield", "QuantumDrive", "WeaponGun", "MissileLauncher"};
    const char* makers[] = {"ACOM", "Behring Applied Technology", "Aegis Dynamics", "Wen/Cassel Propulsion"};
    // k / 2 gives neighbouring classes the same display name: 6 and 7 are both "Part 3: a ship
    // part". Type and size both follow k % 6, so a type has one size throughout.
    for (int k = 0; k < classes; ++k)
      c.run("INSERT INTO master_items (ClassName, DisplayName, Type, Size, Grade, Class, Manufacturer, UI_Category) "
            "VALUES (?, ?, ?, ?, 'B', 'Military', ?, 'Component_Test')",
            {"COMP_Laser_Repeater_" + std::to_string(k), "Part " + std::to_string(k / 2) + ": a ship part",
             types[k % 6], 1 + k % 6, makers[k % 4]});
    // Size 0 stands for loose units, whose class name has no box prefix.
    const int sizes[] = {0, 1, 8, 16, 32};
    for (int k = 0; k < goods; ++k) {
      // Five neighbouring k are the five sizes of one good, with one name and GUID. k = 7 gives
      // size 8 and good 1: Carryable_TBO_FL_8SCU_Commodity_Metal_Good1 with guid-1. The 1,000
      // classes are therefore 200 goods.
      int n = sizes[k % 5];
      std::string cls = n ? "Carryable_TBO_FL_" + std::to_string(n) + "SCU_Commodity_Metal_Good" + std::to_string(k / 5)
                          : "Commodity_Metal_Good" + std::to_string(k / 5);
      c.run("INSERT INTO master_items (ClassName, DisplayName, UI_Category, GUID) VALUES (?, ?, 'Commodity', ?)",
            {cls, "Good " + std::to_string(k / 5), "guid-" + std::to_string(k / 5)});
    }
    for (int s = 0; s < ships; ++s)
      c.run("INSERT INTO ship (geid, ClassName, ShipName) VALUES (?, 'ship', ?)",
            {geid(s % characters), "Ship " + std::to_string(s)});

    // One generator with a fixed seed serves the row places and the values drawn per row, so
    // adding or moving a draw changes all rows after it.
    std::mt19937 rng(11);
    // Mounted is written as 0 for mounted rows too; those are told by their LocationID and
    // LocationName.
    auto comp = c.prepare("INSERT INTO component (geid, ClassName, Size, Class, Grade, LocationID, LocationName, Type, "
                          "Count, Mounted, Hangar, StorageID) VALUES (?, ?, ?, 'Military', 'B', ?, ?, ?, ?, 0, ?, ?)");
    bench::for_each_unique_row(rng, rows, shape, [&](const bench::RowPlace& r) {
      // substr(5) drops "ship_", so LocationID "ship_17" becomes "[_M_O_U_N_T_]Ship 17", ending in
      // the ShipName inserted above. A boxed row gets no name here; its StorageID leads to the
      // container.
      db::Value name = r.boxed     ? db::Value()
                       : r.mounted ? db::Value("[_M_O_U_N_T_]Ship " + r.loc_id.substr(5))
                                   : db::Value("Place " + std::to_string(r.place));
      comp.reset();
      // Size and type use the catalogue's formulas for the same class number, so the row agrees
      // with its master item. About one row in ten is marked as in a hangar.
      comp.bind({geid(r.geid), "COMP_Laser_Repeater_" + std::to_string(r.cls), 1 + r.cls % 6, r.loc_id, name,
                 types[r.cls % 6], static_cast<int>(1 + rng() % 3), rng() % 10 == 0 ? "YES" : "",
                 r.boxed ? db::Value(r.box) : db::Value()});
      comp.step();
    });
    auto good = c.prepare("INSERT INTO commodity (geid, guid, ClassName, Size, QTY, LocationName) VALUES (?, ?, ?, ?, ?, ?)");
    std::set<std::tuple<int, int, int>> held;
    while (static_cast<int>(held.size()) < rows) {
      int g = static_cast<int>(rng() % characters), k = static_cast<int>(rng() % goods), p = static_cast<int>(rng() % places);
      // A repeated character, class and place is drawn again. There are 10,000,000 combinations
      // against 100,000 rows by default, so repeats are rare.
      if (!held.emplace(g, k, p).second) continue;
      int n = sizes[k % 5];
      // This must build the same name as the catalogue loop for the same k, or the row would have
      // no master item.
      std::string cls = n ? "Carryable_TBO_FL_" + std::to_string(n) + "SCU_Commodity_Metal_Good" + std::to_string(k / 5)
                          : "Commodity_Metal_Good" + std::to_string(k / 5);
      good.reset();
      good.bind({geid(g), "guid-" + std::to_string(k / 5), cls, n, static_cast<int>(1 + rng() % 40),
                 "Place " + std::to_string(p)});
      good.step();
    }
    tx.commit();
  }
  // Set after the commit, so the timed reads find the full ledger.
  db::set_user_db_path(path);

  auto time = [&](const char* what, auto fn) { bench::time_runs(what, runs, 34, fn); };
  std::printf("%d rows each, %d characters, %d places (target < 100 ms)\n", rows, characters, places);
  if (wanted("component")) {
    time("get_merged_component text (bytes)", [] { return component_ui::get_merged_component_text().size(); });
    // The same view through the operation dispatch; the gap to the figure above is what the call
    // adds.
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
  // Setting KEEP_BENCH_DB to any value, even an empty one, keeps the folder and prints the
  // database's path.
  if (!std::getenv("KEEP_BENCH_DB")) std::filesystem::remove_all(dir);
  else std::printf("%s\n", path.string().c_str());
  return 0;
}
