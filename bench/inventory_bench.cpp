// Times get_merged_inventory on a generated ledger: 100,000 inventory rows
// over 10 characters and 1,000 places (some in containers), 2,000 catalogue
// classes, 100 worn items.
//   build/dev/bench/inventory_bench [rows] [runs] [text|call|tree|edit]
// (one of them alone, to profile it; default all four)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "core/db/connection.h"
#include "core/db/schema.h"
#include "core/db/user_db.h"
#include "app/registry.h"
#include "ui/inventory_ui.h"

using namespace hoardex;

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 15;
  const std::string only = argc > 3 ? argv[3] : "";
  auto wanted = [&](const char* mode) { return only.empty() || only == mode; };
  const int characters = 10, places = 1000, classes = 2000, containers = 50;

  auto dir = std::filesystem::temp_directory_path() / ("hoardex-bench-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  auto path = dir / "sc_data_bench.db";
  {
    auto c = db::Connection::open(path);
    for (const auto& t : db::schema_tables()) c.exec(db::create_table_sql(t));
    db::Transaction tx(c);
    for (int g = 0; g < characters; ++g)
      c.run("INSERT INTO character (geid, nickname) VALUES (?, ?)",
            {std::to_string(200000000 + g), "Pilot" + std::to_string(g)});
    const char* types[] = {"WeaponPersonal", "Char_Armor_Torso", "Char_Clothing_Legs", "Misc", "Food", "WeaponAttachment"};
    std::string description(400, 'x');
    description = "Item Type: Medium\nClass: Ballistic\n" + description;
    for (int k = 0; k < classes; ++k)
      c.run("INSERT INTO master_items (ClassName, DisplayName, Type, SubType, Tags, Description, UI_Category) "
            "VALUES (?, ?, ?, 'Medium', 'tag_a tag_b', ?, 'FPS_Item')",
            {"item_class_" + std::to_string(k), "Item " + std::to_string(k / 2),  // two classes per name
             types[k % 6], description});
    for (int p = 0; p < places; ++p)
      c.run("INSERT INTO location (location_key, location_name, inventory_id) VALUES (?, ?, ?)",
            {"place_" + std::to_string(p), "Place " + std::to_string(p), std::to_string(1000 + p)});
    for (int s = 0; s < containers; ++s)
      c.run("INSERT INTO storage (geid, ClassName, DisplayName, StorageID, LocationName) VALUES (?, 'box', 'Box', ?, ?)",
            {std::to_string(200000000 + s % characters), std::to_string(900000 + s), "Place " + std::to_string(s)});
    std::mt19937 rng(7);
    auto st = c.prepare("INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count, Hangar, StorageID) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?)");
    std::set<std::tuple<int, int, std::string>> used;  // the table's key
    while (static_cast<int>(used.size()) < rows) {
      int g = static_cast<int>(rng() % characters), k = static_cast<int>(rng() % classes);
      int p = static_cast<int>(rng() % places);
      bool boxed = rng() % 20 == 0;
      std::string box = std::to_string(900000 + rng() % containers);
      std::string loc_id = boxed ? box : std::to_string(1000 + p);
      if (!used.emplace(g, k, loc_id).second) continue;
      st.reset();
      st.bind({std::to_string(200000000 + g), "item_class_" + std::to_string(k), loc_id,
               boxed ? db::Value() : db::Value("Place " + std::to_string(p)), static_cast<int>(1 + rng() % 5),
               rng() % 10 == 0 ? "YES" : "", boxed ? db::Value(box) : db::Value()});
      st.step();
    }
    for (int w = 0; w < 100; ++w)
      c.run("INSERT INTO loadout (geid, port_path, ClassName) VALUES (?, ?, ?)",
            {std::to_string(200000000 + w % characters), "port_" + std::to_string(w), "item_class_" + std::to_string(w * 7)});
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
    std::printf("  %-28s runs %d  min %.1f ms  median %.1f ms  max %.1f ms  (%zu)\n", what, runs, ms.front(),
                ms[ms.size() / 2], ms.back(), size);
  };
  std::printf("get_merged_inventory: %d rows, %d characters, %d places (target < 100 ms)\n", rows, characters, places);
  // What the refresh ping pushes: the list as JSON text.
  if (wanted("text")) time("as JSON text (bytes)", [] { return inventory_ui::get_merged_inventory_text().size(); });
  // What the page's fetch gets: the registry's answer, the body the server sends.
  if (wanted("call")) time("page call (body bytes)", [] { return hoardex::app::call_operation("get_merged_inventory", nlohmann::json::array()).result_text.size(); });
  // The same list as a JSON tree (built and freed), for C++ callers.
  if (wanted("tree")) time("as JSON tree (stacks)", [] { return inventory_ui::get_merged_inventory().size(); });
  // One manual edit of a breakdown line (its lookup of the line's rows and its
  // write), with the refresh it runs before it answers: compare with "text".
  if (wanted("edit")) {
    auto c = db::open_user_db();
    auto row = c.query_one("SELECT geid, LocationName FROM inventory WHERE ClassName = 'item_class_14' "
                           "AND LocationName IS NOT NULL LIMIT 1");
    std::string geid = row ? row->text("geid") : "200000000", place = row ? row->text("LocationName") : "Place 1";
    int sign = 1;
    time("edit + refresh (ok)", [&] {
      sign = -sign;
      auto done = sign > 0 ? inventory_ui::edit_inventory_delete("Item 7", geid, place, 1, std::nullopt, place)
                           : inventory_ui::edit_inventory_add("Item 7", geid, place, 1, std::nullopt, place);
      return static_cast<size_t>(done.ok());
    });
  }
  if (!std::getenv("KEEP_BENCH_DB")) std::filesystem::remove_all(dir); else std::printf("%s\n", path.string().c_str());
  return 0;
}
