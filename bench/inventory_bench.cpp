// Times get_merged_inventory on a generated ledger: 100,000 inventory rows
// over 10 characters and 1,000 places (some in containers), 2,000 catalogue
// classes, 100 worn items.
//   build/dev/bench/inventory_bench [rows] [runs] [text|call|tree|edit]
// (one of them alone, to profile it; default all four). BENCH_DB=FILE reads
// that user database instead (a copy: `edit` writes to it), e.g. the ledger
// bench/inventory_http.mjs builds, to compare the same rows in-process.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "app/registry.h"
#include "bench/bench_rows.h"
#include "core/db/connection.h"
#include "core/db/user_db.h"
#include "ui/inventory_ui.h"

using namespace hoardex;
using bench::bench_geid;

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 15;
  const std::string only = argc > 3 ? argv[3] : "";
  auto wanted = [&](const char* mode) { return only.empty() || only == mode; };
  const bench::LedgerShape shape;
  const int characters = shape.characters, places = shape.places, classes = shape.classes;

  const char* given = std::getenv("BENCH_DB");
  auto [dir, path] = given ? bench::BenchDb{{}, given} : bench::new_bench_db();
  if (!given) {
    auto c = db::Connection::open(path);
    db::Transaction tx(c);
    bench::add_characters_and_containers(c, shape);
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
    std::mt19937 rng(7);
    auto st = c.prepare("INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count, Hangar, StorageID) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?)");
    bench::for_each_unique_row(rng, rows, shape, [&](const bench::RowPlace& r) {
      st.reset();
      st.bind({bench_geid(r.geid), "item_class_" + std::to_string(r.cls), r.loc_id,
               r.boxed ? db::Value() : db::Value("Place " + std::to_string(r.place)), static_cast<int>(1 + rng() % 5),
               rng() % 10 == 0 ? "YES" : "", r.boxed ? db::Value(r.box) : db::Value()});
      st.step();
    });
    for (int w = 0; w < 100; ++w)
      c.run("INSERT INTO loadout (geid, port_path, ClassName) VALUES (?, ?, ?)",
            {bench_geid(w % characters), "port_" + std::to_string(w), "item_class_" + std::to_string(w * 7)});
    tx.commit();
  }
  db::set_user_db_path(path);

  auto time = [&](const char* what, auto fn) { bench::time_runs(what, runs, 28, fn); };
  std::printf("get_merged_inventory: %d rows, %d characters, %d places (target < 100 ms)\n", rows, characters, places);
  // What the refresh ping pushes: the list as JSON text.
  if (wanted("text")) time("as JSON text (bytes)", [] { return inventory_ui::get_merged_inventory_text().size(); });
  // What the page's fetch gets: the registry's answer, the body the server sends.
  // The call reads the table, then writes it in pieces as the host sends them.
  if (wanted("call")) time("page call (body bytes)", [] {
    auto r = hoardex::app::call_operation("get_merged_inventory", nlohmann::json::array());
    size_t bytes = r.result_text.size();
    if (r.result_writer) r.result_writer([&](std::string_view piece) {
        bytes += piece.size();
        return true;
      });
    return bytes;
  });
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
  if (given) {
  } else if (!std::getenv("KEEP_BENCH_DB")) std::filesystem::remove_all(dir); else std::printf("%s\n", path.string().c_str());
  return 0;
}
