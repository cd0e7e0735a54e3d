/*
 * Tests the collection view, which sets what each contract requires against what the characters
 * hold. One fixture loads contracts, their items and the holdings before each test, with nulls,
 * mixed case and a worn item put in on purpose. The tests then vary the two filters, character and
 * category, and compare order, quantities and the complete flag. The last test removes tables to
 * see that failures end in empty lists and a log line.
 */
#include <gtest/gtest.h>

#include "core/log/log.h"
#include "unit/support/ledger_fixture.h"
#include "ui/collection_ui.h"

using namespace hoardex;
using json = nlohmann::json;

namespace {

// Three contracts of "Wikelo" and one of "Executive Hangar"; holdings of two
// characters spread over items, components, commodities and ships.
struct Contracts : ::testing::Test {
  hoardex::testing::LedgerDb db;
  void SetUp() override {
    // Only these three classes have a catalogue name; cash_x and nothing_x have none and fall back
    // to the class name.
    db.item("Ore_A", "Commodity", "Ore A");
    db.item("hat_prize", "Clothing", "Prize Hat");
    db.item("ship_x", "Ship", "Ship X");
    // c_gift has a reward but no requirement, c_blank has no items at all, and c_null requires a
    // null amount, so the three edge cases of completeness stay apart.
    db.open().exec(
        "INSERT INTO character (geid, nickname) VALUES ('G1', 'Zed'), ('G2', 'Amy');"
        "INSERT INTO collection_contract (contract_key, display_name, category, reputation) VALUES "
        "('c_ore', 'Ore run', 'Wikelo', 5), ('c_gift', 'A gift', 'Wikelo', 0), "
        "('c_null', 'Nothing owed', 'Wikelo', NULL), ('c_exec', 'Hangar key', 'Executive Hangar', NULL), "
        "('c_blank', 'Uncategorised', '', NULL);"
        "INSERT INTO collection_item (contract_key, item_type, class_name, amount, display_name) VALUES "
        "('c_ore', 'requirement', 'Ore_A', 10, NULL), ('c_ore', 'requirement', 'ship_x', 1, NULL), "
        "('c_ore', 'reward', 'hat_prize', 1, 'Golden Hat'), ('c_ore', 'reward', 'cash_x', 2, NULL), "
        "('c_gift', 'reward', 'hat_prize', 1, NULL), "
        "('c_null', 'requirement', 'nothing_x', NULL, NULL), "
        "('c_exec', 'requirement', 'ORE_a', 12, NULL);");
    // G1: 6 ore as items (two rows, one count null), 4 as components, one
    // ship; G2: 3 ore as a commodity and a ship of another class.
    db.open().exec(
        "INSERT INTO inventory (geid, ClassName, LocationID, Count) VALUES ('G1', 'ore_a', 'p1', 6), "
        "('G1', 'ORE_A', 'p2', NULL);"
        "INSERT INTO component (geid, ClassName, LocationID, Count) VALUES ('G1', 'Ore_A', 'p1', 4);"
        "INSERT INTO commodity (geid, ClassName, QTY, LocationName) VALUES ('G2', 'Ore_A', 3, 'p1');"
        "INSERT INTO ship (geid, ClassName, ShipName) VALUES ('G1', 'SHIP_X', 'One'), ('G2', 'other', 'Two');"
        "INSERT INTO loadout (geid, port_path, ClassName) VALUES ('G1', 'Body_ItemPort:Armor_Undersuit', 'Ore_A');");
  }
  // "key:complete" per contract, in the view's order.
  static std::vector<std::string> summary(const json& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c["contract_key"].get<std::string>() + (c["complete"] ? ":done" : ":open"));
    return out;
  }
  // Returns a copy of the items, or JSON null when the contract is not in the list.
  static json items_of(const json& list, const std::string& key) {
    for (const auto& c : list)
      if (c["contract_key"] == key) return c["items"];
    return nullptr;
  }
};

}  // namespace

// An empty geid means the holdings of all characters together, and an empty category list means no
// filter. The ore total is 6 + 0 for the null count + 4 + 3 = 13; the worn Ore_A in loadout would
// make it 14. That covers the 10 of c_ore and the 12 of c_exec. c_null is done because 0 of 0 is
// enough, while contracts without a requirement stay open.
TEST_F(Contracts, TalliesAddTheFourTablesAndSkipWornItems) {
  json all = collection_ui::get_collection_data("", {});
  // By category, then title.
  EXPECT_EQ(summary(all), (std::vector<std::string>{"c_blank:open", "c_exec:done", "c_gift:open", "c_null:done",
                                                    "c_ore:done"}));
  // Rewards first (by class), the reputation last among them, then requirements.
  json ore = items_of(all, "c_ore");
  // The contract's own name wins over the catalogue's: "Golden Hat" here, but "Prize Hat" for
  // c_gift, whose name is null. Reward quantities of 0 do not stop c_ore from being complete.
  EXPECT_EQ(ore, json::parse(R"([
    {"item_type":"reward","class_name":"cash_x","display_name":"cash_x","amount":2,"qty":0},
    {"item_type":"reward","class_name":"hat_prize","display_name":"Golden Hat","amount":1,"qty":0},
    {"item_type":"reputation","class_name":null,"display_name":"Reputation","amount":5,"qty":0},
    {"item_type":"requirement","class_name":"Ore_A","display_name":"Ore A","amount":10,"qty":13},
    {"item_type":"requirement","class_name":"ship_x","display_name":"Ship X","amount":1,"qty":1}])"));
  EXPECT_EQ(items_of(all, "c_exec")[0]["qty"], 13);  // a requirement's class compared without case
  EXPECT_EQ(items_of(all, "c_gift")[0]["display_name"], "Prize Hat");
  EXPECT_EQ(items_of(all, "c_null")[0]["amount"], 0);
}

// G1 holds 6 + 4 = 10 ore, just enough for c_ore but short of the 12 in c_exec. G2 has 3 ore, and
// its ship is of another class, so it counts 0 ships. The third geid contains a quote and must
// match nobody rather than everybody.
TEST_F(Contracts, OneCharactersHoldings) {
  struct Case {
    std::string geid;
    int64_t ore, ships;
    std::vector<std::string> summary;
  } cases[] = {
      {"G1", 10, 1, {"c_blank:open", "c_exec:open", "c_gift:open", "c_null:done", "c_ore:done"}},
      {"G2", 3, 0, {"c_blank:open", "c_exec:open", "c_gift:open", "c_null:done", "c_ore:open"}},
      {"G9' OR '1'='1", 0, 0, {"c_blank:open", "c_exec:open", "c_gift:open", "c_null:done", "c_ore:open"}},
  };
  for (const auto& c : cases) {
    json list = collection_ui::get_collection_data(c.geid, {});
    EXPECT_EQ(summary(list), c.summary) << c.geid;
    json ore = items_of(list, "c_ore");
    // Indexes 3 and 4 are the two requirements, after two rewards and the reputation row.
    EXPECT_EQ(ore[3]["qty"], c.ore) << c.geid;
    EXPECT_EQ(ore[4]["qty"], c.ships) << c.geid;
  }
}

// Categories match exactly, case included, so "wikelo" finds nothing. Quotes and SQL inside a name
// are compared as text.
TEST_F(Contracts, CategoryFilterIsMatchedAsData) {
  struct Case {
    std::vector<std::string> categories;
    std::vector<std::string> keys;
  } cases[] = {
      {{"Wikelo"}, {"c_gift:open", "c_null:done", "c_ore:done"}},
      {{"Executive Hangar", "Wikelo"}, {"c_exec:done", "c_gift:open", "c_null:done", "c_ore:done"}},
      {{"wikelo"}, {}},
      {{"Nobody's"}, {}},
      {{"Wikelo') OR 1=1 --"}, {}},
      {{"\"Wikelo\"", "x'); DELETE FROM collection_item; --"}, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(summary(collection_ui::get_collection_data("", c.categories)), c.keys) << c.categories[0];
  // The fixture inserts 4 item rows for c_ore and one each for c_gift, c_null and c_exec; still
  // finding 7 shows that no filter text was executed.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM collection_item"), 7);
}

TEST_F(Contracts, CategoriesAndCharacters) {
  // The blank category of c_blank is left out, and "Wikelo" appears once despite its three
  // contracts.
  EXPECT_EQ(collection_ui::get_collection_categories(), json({"Executive Hangar", "Wikelo"}));
  // Sorted by nickname, so Amy comes first although her geid and insertion order come second.
  EXPECT_EQ(collection_ui::get_characters_collection(),
            json::parse(R"([{"geid":"G2","nickname":"Amy"},{"geid":"G1","nickname":"Zed"}])"));
}

TEST_F(Contracts, FailuresGiveEmptyLists) {
  db.exec("DROP TABLE ship");
  db.exec("DROP TABLE character");
  log::Capture cap;
  // A missing holdings table must empty the whole list, not yield contracts with tallies that are
  // too low.
  EXPECT_EQ(collection_ui::get_collection_data("", {}), json::array());
  EXPECT_EQ(collection_ui::get_characters_collection(), json::array());
  db.exec("DROP TABLE collection_contract");
  EXPECT_EQ(collection_ui::get_collection_categories(), json::array());
  // Each function logs under its own name, so one failure cannot pass for another.
  for (const char* op : {"get_collection_data", "get_characters_collection", "get_collection_categories"})
    EXPECT_TRUE(cap.any_contains(std::string("[COLLECTION UI] ") + op + " error: ")) << op;
}
