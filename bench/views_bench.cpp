// Times the storage, collection and loadout reads on a generated ledger:
// 100,000 item and 20,000 component rows over 10 characters, 5% of them in
// 500 containers, 2,000 commodity and 200 ship rows, 2,000 catalogue classes,
// 300 contracts of 5 requirements and 2 rewards each, 60 worn items.
//   build/dev/bench/views_bench [rows] [runs]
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

#include "bench/bench_rows.h"
#include "core/db/connection.h"
#include "core/db/schema.h"
#include "core/db/user_db.h"
#include "ui/collection_ui.h"
#include "ui/loadout_ui.h"
#include "ui/storage_ui.h"

using namespace hoardex;

// Fills a fresh database in one transaction, closes that connection, then points the user database
// path at the file so that the views read the generated rows.
int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 15;
  const int characters = 10, classes = 2000, boxes = 500, contracts = 300;
  const std::string geid0 = "200000000";

  auto dir = std::filesystem::temp_directory_path() / ("hoardex-bench-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  auto path = dir / "sc_data_bench.db";
  {
    auto c = db::Connection::open(path);
    for (const auto& t : db::schema_tables()) c.exec(db::create_table_sql(t));
    c.exec("CREATE INDEX IF NOT EXISTS idx_mi_cn_lower ON master_items (LOWER(ClassName))");
    // One transaction around all the inserts; without it SQLite would commit each row on its own
    // and the setup would take far longer.
    db::Transaction tx(c);
    auto gid = [&](int g) { return std::to_string(200000000 + g); };
    for (int g = 0; g < characters; ++g)
      c.run("INSERT INTO character (geid, nickname) VALUES (?, ?)", {gid(g), "Pilot" + std::to_string(g)});
    for (int k = 0; k < classes; ++k)
      c.run("INSERT INTO master_items (ClassName, DisplayName, TagDatabase, UI_Category) VALUES (?, ?, 'Armor,Medium', 'FPS_Item')",
            {"item_class_" + std::to_string(k), "Item " + std::to_string(k) + (k % 3 ? "" : " : Variant")});
    // Container s belongs to character s % 10 and has the StorageID 900000 + s; the boxed rows
    // below rely on both formulas.
    for (int s = 0; s < boxes; ++s)
      c.run("INSERT INTO storage (geid, ClassName, DisplayName, StorageID, LocationName) VALUES (?, 'box', 'Box', ?, ?)",
            {gid(s % characters), std::to_string(900000 + s), "Place " + std::to_string(s % 100)});
    // The fixed seed gives the same ledger on each run with the same row count, so timings can be
    // compared. The later tables draw from the same generator, so an added or removed draw changes
    // their contents too.
    std::mt19937 rng(7);
    for (const char* table : {"inventory", "component"}) {
      const int n = std::string(table) == "inventory" ? rows : rows / 5;
      auto st = c.prepare(std::string("INSERT INTO ") + table +
                          " (geid, ClassName, LocationID, LocationName, Count, StorageID) VALUES (?, ?, ?, ?, ?, ?)");
      std::set<std::tuple<int, int, std::string>> used;
      // Counts distinct keys rather than attempts, since repeated draws are skipped. There are 20
      // million loose keys (10 characters, 2,000 classes, 1,000 places) and 1 million boxed ones,
      // so n must stay well below 21 million for the loop to end in reasonable time.
      while (static_cast<int>(used.size()) < n) {
        int k = static_cast<int>(rng() % classes);
        bool boxed = rng() % 20 == 0;
        int s = static_cast<int>(rng() % boxes);
        // A boxed row takes its container's owner, not a random one: s = 123 gives character 3 and
        // location 900123, matching the storage row. Loose rows use locations 1000 to 1999, so the
        // two kinds never share a key.
        int g = boxed ? s % characters : static_cast<int>(rng() % characters);
        std::string loc = boxed ? std::to_string(900000 + s) : std::to_string(1000 + rng() % 1000);
        if (!used.emplace(g, k, loc).second) continue;
        st.reset();
        // A boxed row carries the container id as both LocationID and StorageID and has no
        // LocationName; a loose row has a place name and no StorageID.
        st.bind({gid(g), "item_class_" + std::to_string(k), loc, boxed ? db::Value() : db::Value("Place " + loc),
                 static_cast<int>(1 + rng() % 5), boxed ? db::Value(loc) : db::Value()});
        st.step();
      }
    }
    // Classes are drawn at random, so a row may repeat an earlier key; OR IGNORE drops it instead
    // of failing the setup, and the table may end slightly under 2,000 rows.
    for (int i = 0; i < 2000; ++i)
      c.run("INSERT OR IGNORE INTO commodity (geid, ClassName, QTY, LocationName) VALUES (?, ?, ?, ?)",
            {gid(i % characters), "item_class_" + std::to_string(rng() % classes), static_cast<int>(rng() % 50),
             "Place " + std::to_string(i % 97)});
    for (int i = 0; i < 200; ++i)
      c.run("INSERT INTO ship (geid, ClassName, ShipName) VALUES (?, ?, ?)",
            {gid(i % characters), "item_class_" + std::to_string(rng() % classes), "Ship " + std::to_string(i)});
    for (int k = 0; k < contracts; ++k) {
      std::string key = "contract_" + std::to_string(k);
      c.run("INSERT INTO collection_contract (contract_key, display_name, category, reputation) VALUES (?, ?, ?, ?)",
            {key, "Contract " + std::to_string(k), k % 2 ? "Wikelo" : "Executive Hangar", k % 4});
      // The set makes the seven classes of a contract distinct and yields them in ascending order,
      // so the five lowest numbers become requirements and the two highest rewards.
      std::set<int> picked;
      while (picked.size() < 7) picked.insert(static_cast<int>(rng() % classes));
      int i = 0;
      // Class names are written in upper case here but in lower case in the other tables, so they
      // match only when case is ignored.
      for (int cls : picked)
        c.run("INSERT INTO collection_item (contract_key, item_type, class_name, amount) VALUES (?, ?, ?, ?)",
              {key, i++ < 5 ? "requirement" : "reward", "ITEM_CLASS_" + std::to_string(cls), static_cast<int>(1 + rng() % 20)});
    }
    // Steps of 7 give 60 different classes, 0 to 413, all present in the catalogue.
    for (int w = 0; w < 60; ++w)
      c.run("INSERT INTO loadout (geid, port_path, ClassName) VALUES (?, ?, ?)",
            {geid0, "Body_ItemPort:Armor_Undersuit:port_" + std::to_string(w), "item_class_" + std::to_string(w * 7)});
    c.run("INSERT INTO loadout (geid, port_path, ClassName) VALUES (?, 'Body_ItemPort:Armor_Undersuit:Armor_Torso', 'item_class_1')",
          {geid0});
    tx.commit();
  }
  db::set_user_db_path(path);

  auto time = [&](const char* what, auto fn) { bench::time_runs(what, runs, 34, fn); };
  std::printf("views: %d item rows, %d component rows, %d containers, %d contracts\n", rows, rows / 5, boxes, contracts);
  time("get_storage_data (containers)", [] { return storage_ui::get_storage_data().size(); });
  time("get_collection_data all (contracts)", [] { return collection_ui::get_collection_data("", {}).size(); });
  time("get_collection_data one geid", [&] { return collection_ui::get_collection_data(geid0, {}).size(); });
  // Odd-numbered contracts carry this category, so the filter selects 150 of the 300.
  time("get_collection_data one category", [] { return collection_ui::get_collection_data("", {"Wikelo"}).size(); });
  time("get_loadout_data (slots)", [&] { return loadout_ui::get_loadout_data(geid0)["slots"].size(); });
  // Setting KEEP_BENCH_DB to any value, even an empty one, keeps the database and prints its path.
  if (!std::getenv("KEEP_BENCH_DB")) std::filesystem::remove_all(dir); else std::printf("%s\n", path.string().c_str());
  return 0;
}
