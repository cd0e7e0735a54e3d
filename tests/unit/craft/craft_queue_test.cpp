/*
 * Drives the crafting functions of crafting_ui against a seeded test database and checks the
 * results in three places: the tables, the returned queue and the scripts pushed to a loaded page.
 * A submission first deducts the selected stock and then appears as a queue entry; completing that
 * entry writes the crafted item, and cancelling removes the entry from the list. The table-driven
 * tests build a new database for each case, so stock and entries from one case cannot affect the
 * next. A page has to be created before the call whose pushes are counted.
 */
#include <gtest/gtest.h>

#include "craft_support.h"
#include "ui/craft_queue.h"

using namespace hoardex;
using hoardex::testing::CraftDb;
using hoardex::testing::LoadedPage;
using hoardex::testing::pushes_of;
using nlohmann::json;

namespace {

// Builds one stock selection in the JSON form that submission takes. Name, quality and location
// together identify the stock row, so they must match what a test has put in stock; qty is the
// amount for a single craft, before it is multiplied by the craft amount.
json pick(const std::string& name, int64_t quality, const std::string& location, double qty,
          std::optional<bool> harvest = std::nullopt) {
  json s = {{"name", name}, {"quality", quality}, {"location", location}, {"qty_to_deduct", qty}};
  // This tests whether a value was given, not whether it is true: passing false still writes the
  // key, and only nullopt leaves it out.
  if (harvest) s["is_harvest"] = *harvest;
  return s;
}

// Submits a shield craft for owner G1 lasting 90 seconds. The default type and place are the
// combination for which completion writes an item; changing either one makes completion skip the
// output.
bool queue(const json& sels, int64_t amount = 1, const std::string& type = "Local Inventory",
           const std::optional<std::string>& where = "Area18") {
  return crafting_ui::submit_to_queue("G1", "BP_SHIELD", "Shield", amount, type, where, 90, sels);
}

// Catalogue fixture: blueprint rows on one side, craftable items on the other, linked only by
// display name once a prefix is removed. BP_NONE has no item on purpose, and BP_GUN has the bare
// name of its item.
struct Queue : CraftDb {
  Queue() {
    // A shield blueprint whose name carries the prefix, and its item.
    exec("INSERT INTO master_items (ClassName, DisplayName, UI_Category) VALUES "
         "('BP_SHIELD', 'Blueprint: 5CA Shield', 'BP_Veh_Shield'), ('BP_ROCK', 'BP: Rock', 'BP_Other'), "
         "('BP_NONE', 'Blueprint: Nothing Real', 'BP_Weapons'), ('BP_GUN', 'Karna', 'BP_Weapons_Rifle')");
    // The item's category goes with the table the tests expect: the shield ends up in component,
    // the rock in commodity and the weapon in inventory.
    exec("INSERT INTO master_items (ClassName, DisplayName, UI_Category, Size, Class, Grade, Type, SubType, "
         "Description) VALUES ('shld_5ca', '5CA Shield', 'Component_Shield', 3, 'Military', 'A', 'Shield', "
         "'Medium', NULL), ('rock_1', 'Rock', 'Commodity', 1, NULL, NULL, NULL, NULL, NULL), "
         "('karna_1', 'Karna', 'FPS_Weapon', 2, NULL, NULL, NULL, NULL, NULL)");
    // Lets the place name be turned into a key: crafts are submitted with "Area18", and the
    // written rows are expected to carry area18_key as well.
    location("area18_key", "Area18", "7");
  }
  // Relies on ids growing with each insert, so call it straight after a successful submission and
  // before another one.
  int64_t id_of_last() { return count("SELECT MAX(id) FROM craft_queue"); }
};

}  // namespace

// Expected stock reads as "scu/units", or "none" when nothing is left. Units are truncated after
// multiplying by the amount: 0.5 times 3 is 1.5, which takes 1 of 5 and leaves 4, whereas
// truncating first would take 0. For SCU, 1.0 less 0.1234 ends as 0.877. For a listed resource the
// list decides between units and SCU, and the selection's flag counts only for unlisted names such
// as Glowmoss.
TEST(CraftQueue, ConsumptionTakesTruncatedUnitsAndRoundedScu) {
  struct Case {
    const char* what;
    double scu;
    int64_t qty;
    json sel;
    int64_t amount;
    const char* left;
  } cases[] = {
      {"amount 3 of 0.5 from 2.0", 2.0, 0, pick("Iron", 500, "Area18", 0.5), 3, "0.5/0"},
      {"amount 3 of 0.5 from 1.5", 1.5, 0, pick("Iron", 500, "Area18", 0.5), 3, "none"},
      {"amount 0 is 1", 2.0, 0, pick("Iron", 500, "Area18", 0.5), 0, "1.5/0"},
      {"rounded to 3 decimals", 1.0, 0, pick("Iron", 500, "Area18", 0.1234), 1, "0.877/0"},
      // 1.5 units take 1, never 2; the flag comes from the resource list
      {"fraction of a unit", 0, 5, pick("Wood", 500, "Area18", 1.5), 1, "0.0/4"},
      {"fraction times amount", 0, 5, pick("Wood", 500, "Area18", 0.5), 3, "0.0/4"},
      {"harvested without the flag", 0, 5, pick("Wood", 500, "Area18", 1, false), 1, "0.0/4"},
      {"mined with a wrong flag", 2.0, 0, pick("Iron", 500, "Area18", 0.5, true), 1, "1.5/0"},
      {"unlisted name follows the flag", 0, 5, pick("Glowmoss", 500, "Area18", 2, true), 1, "0.0/3"},
      {"all units used", 0, 2, pick("Wood", 500, "Area18", 2), 1, "none"},
  };
  for (const auto& c : cases) {
    Queue db;
    LoadedPage page;
    std::string name = c.sel["name"];
    // Quality 500 and Area18 repeat the values in the selections, since a different quality or
    // place would be a different stock row.
    db.stock("G1", name, c.scu, c.qty, 500, "Area18");
    EXPECT_TRUE(queue(json::array({c.sel}), c.amount)) << c.what;
    EXPECT_EQ(db.held("G1", name, 500, "Area18"), c.left) << c.what;
    auto q = crafting_ui::get_craft_queue();
    ASSERT_EQ(q.size(), 1u) << c.what;
    // The entry stores the amount after it is raised to at least 1, the same value used for the
    // deduction, so an amount of 0 is queued as 1.
    EXPECT_EQ(q[0]["amount"], std::max<int64_t>(c.amount, 1)) << c.what;
    EXPECT_EQ(pushes_of(*page.w, "receiveCraftingData"), 1u);
    EXPECT_EQ(pushes_of(*page.w, "receiveCraftQueueData"), 1u);
  }
}

// Several cases put a valid Iron selection before the bad one, so a deduction applied early would
// show up as 1.5 instead of 2.0. A failure must leave stock, queue and page untouched. The general
// error cases match only the start of the log line, because the rest depends on the error raised.
TEST(CraftQueue, AllOrNothing) {
  struct Case {
    const char* what;
    json sels;
    const char* log;
  } cases[] = {
      {"second stock missing", json::array({pick("Iron", 500, "Area18", 0.5), pick("Tin", 500, "Area18", 1)}),
       "[CRAFTING UI] submit_to_queue: missing row Tin/500/Area18"},
      {"missing key", json::array({pick("Iron", 500, "Area18", 0.5), {{"name", "Iron"}, {"quality", 500}}}),
       "[CRAFTING UI] submit_to_queue error: "},
      {"amount not a number", json::array({pick("Iron", 500, "Area18", 0.5), {{"name", "Iron"}, {"quality", 500},
                                            {"location", "Area18"}, {"qty_to_deduct", "0.5.1"}}}),
       "[CRAFTING UI] submit_to_queue error: "},
      {"negative amount", json::array({pick("Iron", 500, "Area18", -3)}), "[CRAFTING UI] submit_to_queue error: "},
      {"quality not whole", json::array({pick("Iron", 500, "Area18", 0.5), {{"name", "Iron"}, {"quality", 1.5},
                                            {"location", "Area18"}, {"qty_to_deduct", 1}}}),
       "[CRAFTING UI] submit_to_queue error: "},
      {"not a list", json{{"name", "Iron"}}, "[CRAFTING UI] submit_to_queue error: "},
  };
  for (const auto& c : cases) {
    Queue db;
    LoadedPage page;
    db.stock("G1", "Iron", 2.0, 0, 500, "Area18");
    log::Capture cap;
    EXPECT_FALSE(queue(c.sels)) << c.what;
    EXPECT_EQ(db.held("G1", "Iron", 500, "Area18"), "2.0/0") << c.what;
    EXPECT_EQ(crafting_ui::get_craft_queue(), json::array()) << c.what;
    EXPECT_TRUE(cap.any_contains(c.log)) << c.what;
    EXPECT_TRUE(page.w->scripts().empty()) << c.what;
  }
}

// An immediate craft deducts stock like a queued one (2.0 less 0.5 leaves 1.5) but adds no entry.
// The second call asks for quality 900 and fails although Iron is still there at 500, because
// quality is part of the row's identity.
TEST(CraftQueue, ImmediateCraft) {
  Queue db;
  LoadedPage page;
  db.stock("G1", "Iron", 2.0, 0, 500, "Area18");
  EXPECT_TRUE(crafting_ui::submit_craft("G1", "BP_SHIELD", json::array({pick("Iron", 500, "Area18", 0.5)})));
  EXPECT_EQ(db.held("G1", "Iron", 500, "Area18"), "1.5/0");
  EXPECT_EQ(crafting_ui::get_craft_queue(), json::array());
  EXPECT_EQ(pushes_of(*page.w, "receiveCraftingData"), 1u);
  log::Capture cap;
  EXPECT_FALSE(crafting_ui::submit_craft("G1", "BP_SHIELD", json::array({pick("Iron", 900, "Area18", 0.5)})));
  EXPECT_TRUE(cap.contains("[CRAFTING UI] submit_craft: missing row Iron/900/Area18"));
}

TEST(CraftQueue, EntryShape) {
  Queue db;
  // An empty selection list is valid and consumes nothing. The absent location comes back as an
  // empty string, not as null.
  EXPECT_TRUE(crafting_ui::submit_to_queue("G1", "BP_SHIELD", "Shield", 2, "Ship", std::nullopt, 90, json::array()));
  auto q = crafting_ui::get_craft_queue();
  ASSERT_EQ(q.size(), 1u);
  std::string start = q[0]["start_time"];
  // The length must be asserted before the fixed positions below are read.
  ASSERT_EQ(start.size(), 20u) << start;  // 2026-01-31T18:05:09Z
  EXPECT_EQ(start[4], '-');
  EXPECT_EQ(start[10], 'T');
  EXPECT_EQ(start[19], 'Z');
  // Start time and id vary between runs, so they are removed to allow an exact comparison of the
  // remaining fields.
  q[0].erase("start_time");
  q[0].erase("id");
  EXPECT_EQ(q[0], json::parse(R"({"geid":"G1","class_name":"BP_SHIELD","display_name":"Shield","amount":2,
      "output_type":"Ship","output_location":"","duration_seconds":90,"completed":0})"));
}

TEST(CraftQueue, CompletionWritesTheOutputOnce) {
  struct Case {
    const char* what;
    const char* blueprint;
    const char* table;
    const char* expect;  // the written row, or "" for none
  } cases[] = {
      {"component, new row", "BP_SHIELD", "component", "shld_5ca@area18_key|Area18|2|null|"},
      {"commodity", "BP_ROCK", "commodity", ""},
      {"item", "BP_GUN", "inventory", "karna_1@area18_key|Area18|2|null|"},
      {"resolves to nothing", "BP_NONE", "inventory", ""},
  };
  for (const auto& c : cases) {
    Queue db;
    LoadedPage page;
    EXPECT_TRUE(crafting_ui::submit_to_queue("G1", c.blueprint, "X", 2, "Local Inventory", "Area18", 5, json::array()));
    int64_t id = db.id_of_last();
    EXPECT_TRUE(crafting_ui::complete_queue_item(id)) << c.what;
    // An empty expect skips the row comparison. The quantity written for a commodity is checked
    // after the loop, and a blueprint that resolves to nothing must still complete successfully.
    if (*c.expect) {
      EXPECT_EQ(db.rows(c.table), std::vector<std::string>{c.expect}) << c.what;
    }
    EXPECT_EQ(crafting_ui::get_craft_queue()[0]["completed"], 1) << c.what;
    // A second completion is refused and writes nothing more.
    log::Capture cap;
    EXPECT_FALSE(crafting_ui::complete_queue_item(id)) << c.what;
    EXPECT_TRUE(cap.contains("[CRAFTING UI] complete_queue_item: entry " + std::to_string(id) + " is already completed"));
    if (*c.expect) {
      EXPECT_EQ(db.rows(c.table), std::vector<std::string>{c.expect}) << c.what;
    }
    // One push comes from the submission and one from the first completion; the refused second
    // completion adds none.
    EXPECT_EQ(pushes_of(*page.w, "receiveCraftQueueData"), 2u) << c.what;
  }
  Queue db;
  EXPECT_TRUE(crafting_ui::submit_to_queue("G1", "BP_ROCK", "Rock", 3, "Local Inventory", "Area18", 5, json::array()));
  EXPECT_TRUE(crafting_ui::complete_queue_item(db.id_of_last()));
  EXPECT_EQ(db.count("SELECT QTY FROM commodity WHERE geid = 'G1' AND ClassName = 'rock_1' AND LocationName = 'Area18'"),
            3);
}

// The existing count of 1 plus a crafted amount of 2 gives 3 in the same row, not a second row.
// The two later crafts complete as well but leave that row at 3, since output needs both the local
// inventory type and a place.
TEST(CraftQueue, CompletionAddsToAnExistingRowAndSkipsOtherOutputs) {
  Queue db;
  db.exec("INSERT INTO component (geid, ClassName, LocationID, LocationName, Count, Mounted) VALUES "
          "('G1', 'shld_5ca', 'area18_key', 'Area18', 1, 0)");
  EXPECT_TRUE(queue(json::array(), 2));
  EXPECT_TRUE(crafting_ui::complete_queue_item(db.id_of_last()));
  EXPECT_EQ(db.rows("component"), std::vector<std::string>{"shld_5ca@area18_key|Area18|3|null|"});

  EXPECT_TRUE(queue(json::array(), 1, "Ship Cargo"));  // not a local inventory
  EXPECT_TRUE(crafting_ui::complete_queue_item(db.id_of_last()));
  EXPECT_TRUE(queue(json::array(), 1, "Local Inventory", std::nullopt));  // no place
  EXPECT_TRUE(crafting_ui::complete_queue_item(db.id_of_last()));
  EXPECT_EQ(db.rows("component"), std::vector<std::string>{"shld_5ca@area18_key|Area18|3|null|"});
}

TEST(CraftQueue, FailedOutputStillCompletes) {
  Queue db;
  EXPECT_TRUE(queue(json::array(), 1));
  // Dropping the table makes the output write fail. Completion still returns true and marks the
  // entry, so the log line is what reveals the lost item.
  db.exec("DROP TABLE component");
  log::Capture cap;
  EXPECT_TRUE(crafting_ui::complete_queue_item(db.id_of_last()));
  EXPECT_TRUE(cap.any_contains("[CRAFTING UI] _write_crafted_item error: "));
  EXPECT_EQ(crafting_ui::get_craft_queue()[0]["completed"], 1);
}

TEST(CraftQueue, UnknownIdsAndCancel) {
  Queue db;
  LoadedPage page;
  db.stock("G1", "Iron", 2.0, 0, 500, "Area18");
  log::Capture cap;
  EXPECT_FALSE(crafting_ui::complete_queue_item(4242));
  EXPECT_TRUE(cap.contains("[CRAFTING UI] complete_queue_item: no queue entry 4242"));
  // Unlike completion, cancelling an unknown id counts as success.
  EXPECT_TRUE(crafting_ui::cancel_queue_item(4242));

  EXPECT_TRUE(queue(json::array({pick("Iron", 500, "Area18", 0.5)})));
  int64_t first = db.id_of_last();
  EXPECT_TRUE(queue(json::array()));
  EXPECT_TRUE(crafting_ui::complete_queue_item(first));
  EXPECT_TRUE(crafting_ui::cancel_queue_item(first));  // a completed entry goes too
  auto q = crafting_ui::get_craft_queue();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_NE(q[0]["id"], first);
  EXPECT_EQ(db.held("G1", "Iron", 500, "Area18"), "1.5/0");  // never given back
  // Sets the flag directly to show that a cancelled row is hidden from the list and can no longer
  // be completed. The id used below comes from q, which was read before this update.
  db.exec("UPDATE craft_queue SET cancelled = 1");
  EXPECT_EQ(crafting_ui::get_craft_queue(), json::array());
  EXPECT_FALSE(crafting_ui::complete_queue_item(q[0]["id"].get<int64_t>()));
}

// BP_ALSO is itself displayed as "Rock", so a search by name alone could return a blueprint
// instead of rock_1. BP_BARE has no space after its prefix, and BP_EMPTY has no name left once the
// prefix is gone, so it must resolve to nothing.
TEST(CraftQueue, ResolvesPrefixesAndSkipsBlueprintRows) {
  Queue db;
  db.exec("INSERT INTO master_items (ClassName, DisplayName, UI_Category) VALUES "
          "('BP_ALSO', 'Rock', 'BP_Other'), ('BP_BARE', 'BP:Rock', 'BP_Other'), ('BP_EMPTY', 'Blueprint: ', 'BP_X')");
  struct Case {
    const char* bp;
    const char* item;  // "" for nothing
  } cases[] = {{"BP_SHIELD", "shld_5ca"}, {"BP_ROCK", "rock_1"}, {"BP_BARE", "rock_1"},
               {"BP_ALSO", "rock_1"},     {"BP_NONE", ""},       {"BP_EMPTY", ""},
               {"BP_MISSING", ""}};
  for (const auto& c : cases) {
    auto r = crafting_ui::_resolve_crafted_item(c.bp);
    // A missing result is turned into an empty string so that both outcomes can be compared with
    // the table.
    EXPECT_EQ(r ? r->class_name : "", c.item) << c.bp;
  }
}
