#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "app/registry.h"
#include "core/bridge/refresh.h"
#include "core/log/log.h"
#include "unit/support/view_db.h"
#include "ui/inventory_stacks.h"
#include "ui/inventory_ui.h"
#include "ui/view_support.h"

using namespace hoardex;
using hoardex::testing::PageGuard;
using hoardex::testing::ViewDb;
using json = nlohmann::json;
namespace inv = hoardex::inventory_ui;

namespace {

// A small made-up world: three characters (two called Alice), a few
// catalogue items, two containers and rows of every kind.
void seed_world(db::Connection& c) {
  // A StorageID of NULL or '' both mean a plain place, '555' and '556' name containers in the
  // storage table, and '777' names one that is not there. Character 9876543 has no row at all,
  // while 1004 has a row with a NULL nickname; both need a fallback label.
  c.exec(R"(
    INSERT INTO character (geid, nickname) VALUES ('1001', 'Alice'), ('1002', 'Bob'), ('1003', 'Alice'), ('1004', NULL);
    INSERT INTO master_items (ClassName, DisplayName, Type, SubType, Description, UI_Category) VALUES
      ('rifle_a', 'Karna Rifle', 'WeaponPersonal', 'Medium', 'Class: Energy (Plasma)', 'FPS_Weapon'),
      ('rifle_a_gold', 'Karna Rifle', 'WeaponPersonal', 'Small', '', 'FPS_Weapon'),
      ('Carryable_1H_SQ_Flair_Coin_1_h', 'NONE', 'Misc', '', '', 'Misc'),
      ('blank_item', '   ', '', '', '', 'Misc'),
      ('helmet_x', 'Helmet X', 'Char_Armor_Helmet', 'Light', '', 'FPS_Armor'),
      ('lower_thing', 'aardvark plush', '', '', '', 'Misc');
    INSERT INTO storage (geid, ClassName, DisplayName, StorageID, LocationName) VALUES
      ('1001', 'box', 'Box 1SCU', '555', 'Area18'),
      ('1001', 'crate', 'Crate', '556', NULL);
    INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count, Hangar, StorageID) VALUES
      ('1001', 'rifle_a', '100', 'Area18', 2, '', NULL),
      ('1002', 'rifle_a_gold', '101', 'Lorville', 1, ' yes ', NULL),
      ('1003', 'rifle_a', '200', 'Area18', 3, NULL, ''),
      ('1001', 'rifle_a', '555', NULL, 4, '', '555'),
      ('1001', 'Carryable_1H_SQ_Flair_Coin_1_h', '777', NULL, 1, '', '777'),
      ('1001', 'blank_item', '556', NULL, 5, '', '556'),
      ('9876543', 'mystery_thing', 'stanton_nyx_kaboos_01', 'Somewhere', 1, '', NULL),
      ('1001', 'helmet_x', '100', 'Area18', 1, '', NULL),
      ('1004', 'lower_thing', '100', 'Area18', 1, '', NULL);
    INSERT INTO loadout (geid, port_path, ClassName) VALUES
      ('1001', 'head', 'helmet_x'),
      ('1002', 'body', 'undersuit_y'),
      ('1002', 'legs', 'undersuit_y');
  )");
}

// The pointer refers into the list passed in, so that list must outlive it. A name that is not
// found gives nullptr.
const json* find_stack(const json& list, const std::string& name) {
  for (const auto& s : list)
    if (s["name"] == name) return &s;
  return nullptr;
}

// An aggregate such as COUNT(*) yields a row even over an empty table, so -1 can come only from a
// plain SELECT that matched nothing.
int64_t count_at(db::Connection& c, const std::string& sql, const db::Params& p = {}) {
  auto r = c.query_one(sql, p);
  return r ? r->at(0).integer() : -1;
}

}  // namespace

TEST(InventoryView, MergedViewOfAFixture) {
  ViewDb db;
  {
    auto c = db.open();
    seed_world(c);
  }
  auto list = inv::get_merged_inventory();
  std::vector<std::string> names;
  for (const auto& s : list) names.push_back(s["name"]);
  // Code-point order: upper case before lower case; fallbacks title-cased.
  EXPECT_EQ(names, (std::vector<std::string>{"Blank Item", "Carryable 1H Sq Flair Coin 1 H", "Helmet X", "Karna Rifle",
                                             "Mystery Thing", "Undersuit Y", "aardvark plush"}));

  // Two classes with one display name stack; the first row read gives class and tags.
  const json& rifle = *find_stack(list, "Karna Rifle");
  EXPECT_EQ(rifle["class_name"], "rifle_a");
  // 2 and 3 at Area18, 4 in container 555 and Bob's 1 at Lorville make 10, over four rows, two
  // classes and three characters.
  EXPECT_EQ(rifle["qty"], 10);
  // The distinct line labels, sorted and joined. A container's label is its own name followed by
  // the place where it stands.
  EXPECT_EQ(rifle["location"], "Area18, Box 1SCU Area18, Lorville");
  // Two characters are called Alice, but the summary lists distinct names, not geids.
  EXPECT_EQ(rifle["citizens"], "Alice, Bob");
  // One row of the four has the flag, stored as ' yes ' with blanks, and that is enough for the
  // whole stack.
  EXPECT_EQ(rifle["hangar"], true);
  EXPECT_EQ(rifle["is_worn"], false);
  // Sorted first, so the test does not depend on the order in which tags are produced.
  auto tags = rifle["tags"].get<std::vector<std::string>>();
  std::sort(tags.begin(), tags.end());
  // The plasma tag can come only from rifle_a's description, as that of rifle_a_gold is empty.
  EXPECT_EQ(tags, (std::vector<std::string>{"WEAPON", "WEAPON ASSAULT RIFLE", "WEAPON PLASMA", "WEAPON PRIMARY"}));
  // Four rows make three lines, because two of them share one. This is an ASSERT since the checks
  // below index into the list.
  ASSERT_EQ(rifle["breakdown"].size(), 3u);
  // Both Alices at Area18 share one entry, keeping the first row's geid.
  EXPECT_EQ(rifle["breakdown"][0], (json{{"location", "Area18"}, {"raw_location", "Area18"}, {"citizen", "Alice"},
                                         {"qty", 5}, {"is_storage", false}, {"storage_id", nullptr}, {"geid", "1001"}}));
  EXPECT_EQ(rifle["breakdown"][1]["location"], "Lorville");
  // raw_location is "Unknown" because the row itself has a NULL place name; the Area18 in the
  // label comes from the container's storage row.
  EXPECT_EQ(rifle["breakdown"][2], (json{{"location", "Box 1SCU Area18"}, {"raw_location", "Unknown"},
                                         {"citizen", "Alice"}, {"qty", 4}, {"is_storage", true},
                                         {"storage_id", "555"}, {"geid", "1001"}}));

  // A container missing from a non-empty storage table.
  const json& coin = *find_stack(list, "Carryable 1H Sq Flair Coin 1 H");
  EXPECT_EQ(coin["location"], "STORAGE (UNKNOWN)");
  // The missing container is still treated as one: the line keeps its storage flag and the id, so
  // an edit can address it.
  EXPECT_EQ(coin["breakdown"][0]["is_storage"], true);
  EXPECT_EQ(coin["breakdown"][0]["storage_id"], "777");
  // A container without a place shows its name alone.
  EXPECT_EQ((*find_stack(list, "Blank Item"))["location"], "Crate");

  // Unknown character: citizen label fallback; nyx_kaboos ids are QV.
  const json& mystery = *find_stack(list, "Mystery Thing");
  // The fallback label takes the last four digits of the geid: 9876543 gives 6543.
  EXPECT_EQ(mystery["citizens"], "Citizen (6543)");
  EXPECT_EQ(mystery["location"], "QV Logistics Station");
  EXPECT_EQ(mystery["breakdown"][0]["raw_location"], "Somewhere");
  // A character row with a NULL nickname gets the same fallback label as a character with no row.
  EXPECT_EQ((*find_stack(list, "aardvark plush"))["citizens"], "Citizen (1004)");

  // Worn and stored: only the stored place in `location`, the worn unit as "Equipped".
  const json& helmet = *find_stack(list, "Helmet X");
  // One unit stored at Area18 plus one loadout row, the helmet on 'head'.
  EXPECT_EQ(helmet["qty"], 2);
  EXPECT_EQ(helmet["location"], "Area18");
  EXPECT_EQ(helmet["is_worn"], true);
  ASSERT_EQ(helmet["breakdown"].size(), 2u);
  EXPECT_EQ(helmet["breakdown"][1]["location"], "Equipped");
  EXPECT_EQ(helmet["breakdown"][1]["raw_location"], "Equipped");

  // Only worn: "Equipped", one entry counting each worn row once.
  const json& suit = *find_stack(list, "Undersuit Y");
  EXPECT_EQ(suit["location"], "Equipped");
  // The class is worn on two ports, 'body' and 'legs', and each loadout row counts as one unit.
  EXPECT_EQ(suit["qty"], 2);
  EXPECT_EQ(suit["hangar"], false);
  ASSERT_EQ(suit["breakdown"].size(), 1u);
  EXPECT_EQ(suit["breakdown"][0]["qty"], 2);
}

TEST(InventoryView, ContainerRowsWithoutAnyContainerAreUnknownPlaces) {
  ViewDb db;
  {
    auto c = db.open();
    c.exec("INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count, StorageID) "
           "VALUES ('1', 'gizmo', '900', NULL, 2, '900')");
  }
  auto list = inv::get_merged_inventory();
  ASSERT_EQ(list.size(), 1u);
  // The same shape of row as the coin in the test above, but here the storage table is empty. The
  // row is then read as a plain place with no name, not as an unknown container.
  EXPECT_EQ(list[0]["location"], "Unknown");
  EXPECT_EQ(list[0]["breakdown"][0]["is_storage"], false);
  EXPECT_EQ(list[0]["breakdown"][0]["storage_id"], nullptr);
  // A geid shorter than four digits is shown whole.
  EXPECT_EQ(list[0]["breakdown"][0]["citizen"], "Citizen (1)");
}

TEST(InventoryView, AFailedReadIsAnErrorNotAnEmptyTable) {
  ViewDb db;
  PageGuard page;
  {
    auto c = db.open();
    c.exec("INSERT INTO inventory (geid, ClassName, LocationName, Count) VALUES ('1', 'gizmo', 'Area18', 1)");
    // The inventory rows can still be read after this, so a view built from them alone would look
    // complete while the worn items were missing.
    c.exec("DROP TABLE loadout");
  }
  log::Capture cap;
  // Half a table would show the rest as gone: the read fails whole.
  EXPECT_THROW(inv::get_merged_inventory(), views::ReadFailed);
  EXPECT_THROW(inv::get_merged_inventory_text(), views::ReadFailed);
  EXPECT_TRUE(cap.any_contains("[UI ERROR] Data aggregation failed: "));
  // At the registry the exception becomes a status 500, and the error text still names the missing
  // table.
  auto r = app::call_operation("get_merged_inventory", json::array());
  EXPECT_EQ(r.status, 500);
  EXPECT_NE(r.body["error"].get<std::string>().find("loadout"), std::string::npos) << r.body.dump();
  // The refresh keeps the page's table and tells it why.
  inv::notify_activity();
  EXPECT_EQ(page->calls("receiveInventoryData").size(), 0u);
  auto told = page->calls("receiveInventoryReadError");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("loadout"), std::string::npos) << told[0];

  // An empty path means there is no current database, a different failure from a missing table.
  // The searches and lists must report it too, because an empty result would look like "nothing
  // found".
  db::set_user_db_path({});
  EXPECT_THROW(inv::get_merged_inventory(), views::ReadFailed);
  EXPECT_THROW(inv::search_inventory_items("rifle"), views::ReadFailed);
  EXPECT_THROW(inv::search_locations_inventory("a"), views::ReadFailed);
  EXPECT_THROW(inv::get_characters_inventory(), views::ReadFailed);
  EXPECT_THROW(inv::get_all_nicknames(), views::ReadFailed);
  EXPECT_EQ(app::call_operation("get_characters_inventory", json::array()).status, 500);
  // An edit reports the same condition through its return value, not by throwing.
  EXPECT_FALSE(inv::edit_inventory_add("Karna Rifle", "1", "Area18", 1));
}

namespace {
// Members are destroyed in reverse order, so the window is taken away before the database path is
// reset and the temp folder goes.
struct EditFixture : ::testing::Test {
  ViewDb db;
  PageGuard page;
  void SetUp() override {
    auto c = db.open();
    // Area18 has a location key ('area18') and an inventory id ('100'), which lets the tests tell
    // a hand-made row from a ledger row; Lorville has only a key. The two component categories are
    // for refused adds, and the colon and underscore in the names are for the name lookup.
    c.exec(R"(
      INSERT INTO character (geid, nickname) VALUES ('1001', 'Alice');
      INSERT INTO location (location_key, location_name, inventory_id) VALUES
        ('area18', 'Area18', '100'), ('lorville', 'Lorville', NULL);
      INSERT INTO master_items (ClassName, DisplayName, UI_Category) VALUES
        ('rifle_a', 'Karna Rifle', 'FPS_Weapon'),
        ('cooler_a', 'Cooler A', 'Component_Cooler'),
        ('shield_a', 'Shield:Big', 'Component_Shield'),
        ('pad_x', 'Pad_X', 'Misc');
    )");
  }
  db::Connection open() { return db.open(); }
  // Counts from the start of the test, so three successful edits read as 3 however many refusals
  // lie between them.
  size_t pushes() { return page->calls("receiveInventoryData").size(); }
  // The condition is pasted into the SQL as it stands, so "1" selects the rifle_a rows at every
  // place. SUM over no rows is NULL, which COALESCE turns into 0.
  int64_t held(const std::string& where) {
    auto c = open();
    return count_at(c, "SELECT COALESCE(SUM(Count), 0) FROM inventory WHERE ClassName = 'rifle_a' AND " + where);
  }
};
}  // namespace

TEST_F(EditFixture, AddAtANewPlaceInsertsAPlainRowAndPushesOnce) {
  log::Capture cap;
  EXPECT_TRUE(inv::edit_inventory_add("Karna Rifle", "1001", "Area18", 3));
  // The new row gets the location key although Area18 also has the inventory id '100'. Matching
  // the two is left to later edits, as the next test shows.
  EXPECT_TRUE(cap.contains("[INVENTORY MANUAL] Resolved LocationID='area18' for 'Area18'"));
  EXPECT_TRUE(cap.contains("[INVENTORY MANUAL] Updated 'rifle_a' for geid 1001 @ Area18. delta=3"));
  EXPECT_TRUE(cap.contains("[UI] Received Activity Ping. Refreshing Inventory..."));
  auto c = open();
  auto row = c.query_one("SELECT * FROM inventory");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->text("geid"), "1001");
  EXPECT_EQ(row->text("LocationID"), "area18");
  // The fallback text "null" tells a stored empty string apart from a NULL column.
  EXPECT_EQ(row->text("Hangar", "null"), "");
  EXPECT_TRUE(row->is_null("LastUpdated"));
  EXPECT_TRUE(row->is_null("StorageID"));
  // The pushed table is the one the page would fetch.
  auto calls = page->calls("receiveInventoryData");
  ASSERT_EQ(calls.size(), 1u);
  // Cuts the script down to its JSON argument: the function name with its bracket goes from the
  // front, the closing ");" from the back.
  std::string arg = calls[0].substr(std::string("receiveInventoryData(").size());
  arg.resize(arg.size() - 2);
  EXPECT_EQ(json::parse(arg), inv::get_merged_inventory());

  // A place the location table does not know gets no key.
  cap.clear();
  EXPECT_TRUE(inv::update_inventory_manual("Karna Rifle", 1, "1001", "Cargo Deck 4"));
  // "None" is how the log prints a missing key. The column itself must hold NULL, which the next
  // line checks.
  EXPECT_TRUE(cap.contains("[INVENTORY MANUAL] Resolved LocationID='None' for 'Cargo Deck 4'"));
  EXPECT_EQ(count_at(c, "SELECT COUNT(*) FROM inventory WHERE LocationName = 'Cargo Deck 4' AND LocationID IS NULL"), 1);
}

TEST_F(EditFixture, LedgerRowAndHandMadeRowOfOnePlaceAreOneStack) {
  {
    auto c = open();
    // The ledger keys by inventory id, a hand edit by location key.
    c.exec("INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count, Hangar) VALUES "
           "('1001', 'rifle_a', '100', 'Area18', 3, ''), ('1001', 'rifle_a', 'area18', 'Area18', 2, '')");
  }
  EXPECT_TRUE(inv::edit_inventory_add("Karna Rifle", "1001", "Area18", 2));
  // Both rows match the place, yet the whole amount goes to one of them: 3 + 2 = 5.
  EXPECT_EQ(held("LocationID = '100'"), 5);  // added where the log will look
  EXPECT_EQ(held("LocationID = 'area18'"), 2);
  EXPECT_TRUE(inv::edit_inventory_delete("Karna Rifle", "1001", "Area18", 6));
  EXPECT_EQ(held("1"), 1);  // 7 - 6, not both rows set to one count
  // A row that carries the place's id under an older name shows as a line of
  // its own, and an edit of the "Area18" line leaves it alone.
  {
    auto c = open();
    c.exec("UPDATE inventory SET LocationName = 'Area 18 (old)' WHERE LocationID = 'area18'");
  }
  EXPECT_FALSE(inv::edit_inventory_delete("Karna Rifle", "1001", "Area18", 1));
  EXPECT_EQ(held("1"), 1);
  // Naming the line by the place text it shows is what reaches this row; the id it shares with
  // Area18 was not enough just above.
  EXPECT_TRUE(inv::edit_inventory_delete("Karna Rifle", "1001", "Area 18 (old)", 1));
  EXPECT_EQ(held("1"), 0);
  auto c = open();
  EXPECT_EQ(count_at(c, "SELECT COUNT(*) FROM inventory"), 0);  // emptied rows are deleted
  // Four edits were tried and the refused one pushed nothing.
  EXPECT_EQ(pushes(), 3u);
}

TEST_F(EditFixture, RemovalsThatFindNothingWriteAndPushNothing) {
  log::Capture cap;
  EXPECT_FALSE(inv::edit_inventory_delete("Karna Rifle", "1001", "Area18", 1));
  // A delta of 0 would change nothing, so it is reported as a failed edit and causes no refresh.
  EXPECT_FALSE(inv::update_inventory_manual("Karna Rifle", 0, "1001", "Area18"));
  EXPECT_FALSE(inv::edit_inventory_add("Cooler A", "1001", "Area18", 1));  // a component is not an item
  EXPECT_TRUE(cap.contains("[INVENTORY MANUAL] No valid master_items row for 'Cooler A'"));
  EXPECT_FALSE(inv::edit_inventory_add("No Such Thing", "1001", "Area18", 1));
  EXPECT_EQ(pushes(), 0u);
  auto c = open();
  EXPECT_EQ(count_at(c, "SELECT COUNT(*) FROM inventory"), 0);
}

// Amounts come through the registry: a value that is no whole number is
// refused there (400); one out of the per-edit bounds by the edit, which
// keeps its false and says why.
TEST_F(EditFixture, AmountsThatAreNotPositiveWholeNumbersAreRefused) {
  // The kind of value decides who refuses it. 2.5 and true do not reach the edit; 1e300 is whole
  // but far beyond 64 bits, so it stops at the registry too; the string "0" is read as the number
  // 0 and gets the edit's own reason.
  struct Case {
    json amount;
    int status;
    const char* reason;  // beside a kept false; empty for a 400
  } cases[] = {
      {"abc", 400, ""},   {2.5, 400, ""},          {nullptr, 400, ""}, {true, 400, ""},
      {json::object(), 400, ""}, {json::array({1}), 400, ""}, {"3.0x", 400, ""}, {1e300, 400, ""},
      {0, 200, ": the amount must be at least 1."}, {-2, 200, ": the amount must be at least 1."},
      {"0", 200, ": the amount must be at least 1."},
  };
  struct Op {
    const char* name;
    json args;  // the amount goes last
    const char* verb;
    const char* log;
  } ops[] = {
      {"edit_inventory_add", {"Karna Rifle", "1001", "Area18"}, "Not added", "[INVENTORY MANUAL ERROR] amount must be positive"},
      {"edit_inventory_delete", {"Karna Rifle", "1001", "Area18"}, "Not removed", "[INVENTORY MANUAL ERROR] amount must be positive"},
      {"edit_inventory_move_location", {"Karna Rifle", "1001", "Area18", "Lorville"}, "Not moved",
       "[edit_inventory_move_location] amount must be positive"},
  };
  // Three operations meet eleven amounts, 33 calls in all: 24 end with status 400 and 9 with the
  // edit's refusal.
  for (const auto& op : ops) {
    for (const auto& c : cases) {
      // A new capture for each call, so a message logged for an earlier amount cannot satisfy this
      // check.
      log::Capture cap;
      json args = op.args;
      args.push_back(c.amount);
      auto r = app::call_operation(op.name, args);
      EXPECT_EQ(r.status, c.status) << op.name << " " << c.amount.dump();
      if (c.status == 400) {
        EXPECT_EQ(r.body["code"], "bad_argument") << r.body.dump();
        continue;
      }
      EXPECT_EQ(r.body, json({{"result", false}}));
      // The reason travels beside the body, which stays a bare false. It must be present before it
      // is dereferenced below.
      ASSERT_TRUE(r.reason) << op.name << " " << c.amount.dump();
      EXPECT_EQ(*r.reason, (util::Error{util::Code::bad_argument, std::string(op.verb) + c.reason}));
      EXPECT_TRUE(cap.any_contains(op.log)) << op.name << " " << c.amount.dump();
    }
  }
  EXPECT_EQ(app::call_operation("update_inventory_manual", json{"Karna Rifle", "lots", "1001", "Area18"}).status, 400);
  EXPECT_EQ(pushes(), 0u);
  // Whole numbers in any JSON spelling are fine.
  EXPECT_EQ(app::call_operation("edit_inventory_add", json{"Karna Rifle", "1001", "Area18", "4"}).body["result"], true);
  // The character id may come as a number, and 1.0 counts as a whole amount.
  EXPECT_EQ(app::call_operation("edit_inventory_add", json{"Karna Rifle", 1001, "Area18", 1.0}).body["result"], true);
  // This call takes a signed change, so a negative amount removes where the other operations would
  // refuse it.
  EXPECT_TRUE(inv::update_inventory_manual("Karna Rifle", -2, "1001", "Area18"));
  // 4 from the string, 1 from 1.0, then 2 taken away leaves 3.
  EXPECT_EQ(held("1"), 3);
}

TEST_F(EditFixture, ContainerEdits) {
  {
    auto c = open();
    c.exec("INSERT INTO storage (geid, ClassName, DisplayName, StorageID, LocationName) "
           "VALUES ('1001', 'box', 'Box', '555', 'Area18')");
  }
  log::Capture cap;
  // The container exists but holds no rifle yet, so there is nothing to remove.
  EXPECT_FALSE(inv::edit_inventory_delete("Karna Rifle", "1001", "Unknown", 1, "555"));
  // The place is passed as "Unknown", the raw place a container line shows. The storage id is what
  // selects the container.
  EXPECT_TRUE(inv::edit_inventory_add("Karna Rifle", "1001", "Unknown", 4, "555"));
  EXPECT_TRUE(cap.contains("[INVENTORY MANUAL] Updated 'rifle_a' for geid 1001 @ storage 555. delta=4"));
  auto c = open();
  auto row = c.query_one("SELECT * FROM inventory");
  ASSERT_TRUE(row);
  // A container row has no place name, and its LocationID repeats the StorageID. The view needs
  // this shape to show the row inside the container.
  EXPECT_TRUE(row->is_null("LocationName"));
  EXPECT_EQ(row->text("LocationID"), "555");
  EXPECT_EQ(row->text("StorageID"), "555");
  EXPECT_TRUE(inv::edit_inventory_delete("Karna Rifle", "1001", "Unknown", 3, "555"));
  EXPECT_EQ(held("StorageID = '555'"), 1);
  // A row without a StorageID shows under its place name ("Unknown"), not in
  // the container: the container's line no longer holds it.
  c.exec("UPDATE inventory SET StorageID = NULL");
  EXPECT_FALSE(inv::edit_inventory_delete("Karna Rifle", "1001", "Unknown", 1, "555"));
  // Without a storage id the row answers to "Unknown". Asking for 9 where 1 is held takes the one
  // and deletes the row.
  EXPECT_TRUE(inv::edit_inventory_delete("Karna Rifle", "1001", "Unknown", 9));
  EXPECT_EQ(count_at(c, "SELECT COUNT(*) FROM inventory"), 0);
  EXPECT_EQ(pushes(), 3u);
}

TEST_F(EditFixture, MoveBetweenPlaces) {
  {
    auto c = open();
    c.exec("INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count, Hangar) VALUES "
           "('1001', 'rifle_a', '100', 'Area18', 3, 'YES')");
  }
  // A move of more than is held is refused outright, whereas a removal takes what there is. Moving
  // 5 out of 3 would otherwise create units at the destination.
  EXPECT_FALSE(inv::edit_inventory_move_location("Karna Rifle", "1001", "Area18", "Lorville", 5));
  EXPECT_FALSE(inv::edit_inventory_move_location("Karna Rifle", "1001", "Lorville", "Area18", 1));
  EXPECT_FALSE(inv::edit_inventory_move_location("Cooler A", "1001", "Area18", "Lorville", 1));
  EXPECT_EQ(pushes(), 0u);
  EXPECT_EQ(held("LocationName = 'Area18'"), 3);

  EXPECT_TRUE(inv::edit_inventory_move_location("Karna Rifle", "1001", "Area18", "Lorville", 2));
  auto c = open();
  auto dest = c.query_one("SELECT * FROM inventory WHERE LocationName = 'Lorville'");
  ASSERT_TRUE(dest);
  // The destination had no row, so the move makes one with the place's location key.
  EXPECT_EQ(dest->integer("Count"), 2);
  EXPECT_EQ(dest->text("LocationID"), "lorville");
  EXPECT_EQ(dest->text("Hangar", "null"), "");  // the hangar flag does not travel
  EXPECT_TRUE(inv::edit_inventory_move_location("Karna Rifle", "1001", "Area18", "Lorville", 1));
  EXPECT_EQ(count_at(c, "SELECT COUNT(*) FROM inventory WHERE LocationName = 'Area18'"), 0);  // moved all: gone
  // The second move adds to the row made by the first: 2 + 1 = 3.
  EXPECT_EQ(held("LocationName = 'Lorville'"), 3);
  // Out of a container into a place.
  c.exec("INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count, StorageID) VALUES "
         "('1001', 'rifle_a', '555', NULL, 2, '555')");
  EXPECT_TRUE(inv::edit_inventory_move_location("Karna Rifle", "1001", "Unknown", "Area18", 2, "555"));
  EXPECT_EQ(held("StorageID = '555'"), 0);
  // Area18's earlier row was emptied and deleted, so the 2 here are exactly those taken out of the
  // container.
  EXPECT_EQ(held("LocationName = 'Area18'"), 2);
  EXPECT_EQ(pushes(), 3u);
}

TEST_F(EditFixture, DeleteOneBreakdownLine) {
  {
    auto c = open();
    c.exec("INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count) VALUES "
           "('1001', 'rifle_a', '100', 'Area18', 3), ('1001', 'shield_a', '100', 'Area18', 1), "
           "('1001', 'pad_x', '100', 'Area18', 1)");
    c.exec("INSERT INTO master_items (ClassName, DisplayName, UI_Category) VALUES ('padzx', 'PadZX:Mk2', 'Misc')");
  }
  log::Capture cap;
  // The citizen is given by the label the page shows. Geid 1001 has a nickname, so its fallback
  // label names nobody.
  EXPECT_FALSE(inv::delete_inventory_row("Karna Rifle", "Citizen (1001)", "Area18"));
  EXPECT_TRUE(cap.contains("[DELETE INVENTORY] Citizen 'Citizen (1001)' not found."));
  EXPECT_FALSE(inv::delete_inventory_row("Nothing", "Alice", "Area18"));
  EXPECT_TRUE(cap.contains("[DELETE INVENTORY] ClassName not found for 'Nothing' — aborting."));
  // "Equipped" is a label the view gives to loadout rows; no inventory row here has it as its
  // place.
  EXPECT_FALSE(inv::delete_inventory_row("Karna Rifle", "Alice", "Equipped"));
  EXPECT_TRUE(cap.contains("[DELETE INVENTORY] No matching row found for 'Karna Rifle' / 'Alice' / 'Equipped'."));
  EXPECT_EQ(pushes(), 0u);
  // A ":"-suffixed catalogue name resolves from its base name.
  EXPECT_TRUE(inv::delete_inventory_row("Shield", "Alice", "Area18"));
  EXPECT_TRUE(cap.contains("[DELETE INVENTORY] Removed 'Shield' for 'Alice' @ 'Area18'."));
  // "_" in a name is a character, not a wildcard: "Pad_X" never reaches "PadZX:Mk2".
  EXPECT_TRUE(inv::delete_inventory_row("Pad_X", "Alice", "Area18"));
  auto c = open();
  EXPECT_EQ(count_at(c, "SELECT COUNT(*) FROM inventory WHERE ClassName = 'pad_x'"), 0);
  EXPECT_FALSE(inv::delete_inventory_row("PadZX", "Alice", "Area18"));  // resolves padzx, holds none
  EXPECT_TRUE(inv::delete_inventory_row("Karna Rifle", "Alice", "Area18", std::nullopt));
  EXPECT_EQ(count_at(c, "SELECT COUNT(*) FROM inventory"), 0);
  // The five refused deletes pushed nothing; the three that removed a row pushed once each.
  EXPECT_EQ(pushes(), 3u);
}

// Two lines of one stack: each edit changes only the line it names.
TEST_F(EditFixture, AnEditChangesOnlyTheLineItNames) {
  {
    auto c = open();
    // Six rows make five lines. The two Alices' rows at Area18 (3 and 2) merge, the shared key
    // 'area18' does not merge the older place name, and the Lorville row has the stack's other
    // class.
    c.exec(R"(
      INSERT INTO character (geid, nickname) VALUES ('1003', 'Alice'), ('1002', 'Bob');
      INSERT INTO master_items (ClassName, DisplayName, UI_Category) VALUES ('rifle_b', 'Karna Rifle', 'FPS_Weapon');
      INSERT INTO storage (geid, ClassName, DisplayName, StorageID, LocationName) VALUES ('1001', 'box', 'Box', '555', 'Area18');
      INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count, StorageID) VALUES
        ('1001', 'rifle_a', '100', 'Area18', 3, NULL),
        ('1001', 'rifle_a', 'area18', 'Area 18 (old)', 4, NULL),
        ('1001', 'rifle_a', '555', NULL, 5, '555'),
        ('1001', 'rifle_b', 'lorville', 'Lorville', 6, NULL),
        ('1003', 'rifle_a', '100', 'Area18', 2, NULL),
        ('1002', 'rifle_a', '100', 'Area18', 7, NULL);
    )");
  }
  // Reads the merged view afresh on each call, so it sees what the page would show after an edit.
  // A line that has vanished gives 0, the same as one with nothing left.
  auto line_qty = [](const std::string& location, const std::string& citizen) -> int64_t {
    for (const auto& s : inv::get_merged_inventory())
      if (s["name"] == "Karna Rifle")
        for (const auto& b : s["breakdown"])
          if (b["location"] == location && b["citizen"] == citizen) return b["qty"];
    return 0;
  };
  // The lines the page shows, and what each edit must leave of them.
  auto lines = [&] {
    return std::vector<int64_t>{line_qty("Area18", "Alice"), line_qty("Area 18 (old)", "Alice"),
                                line_qty("Box Area18", "Alice"), line_qty("Lorville", "Alice"),
                                line_qty("Area18", "Bob")};
  };
  ASSERT_EQ(lines(), (std::vector<int64_t>{5, 4, 5, 6, 7}));  // both Alices share the Area18 line

  // Removing from the Area18 line sums only its rows (both Alices'), the
  // caller's row first; the same key under another name is untouched.
  EXPECT_TRUE(inv::edit_inventory_delete("Karna Rifle", "1001", "Area18", 4, std::nullopt, "Area18"));
  EXPECT_EQ(lines(), (std::vector<int64_t>{1, 4, 5, 6, 7}));
  EXPECT_EQ(held("geid = '1003'"), 1);
  // Removing more than the line holds empties it, never the line beside it.
  EXPECT_TRUE(inv::edit_inventory_delete("Karna Rifle", "1001", "Area18", 50, std::nullopt, "Area18"));
  EXPECT_EQ(lines(), (std::vector<int64_t>{0, 4, 5, 6, 7}));
  // The container's line by its label; its place is not the Area18 line.
  EXPECT_TRUE(inv::edit_inventory_add("Karna Rifle", "1001", "Unknown", 2, "555", "Box Area18"));
  EXPECT_EQ(lines(), (std::vector<int64_t>{0, 4, 7, 6, 7}));
  // A line of the stack's other class keeps its class.
  EXPECT_TRUE(inv::edit_inventory_add("Karna Rifle", "1001", "Lorville", 1, std::nullopt, "Lorville"));
  EXPECT_EQ(held("ClassName = 'rifle_a' AND LocationName = 'Lorville'"), 0);
  EXPECT_EQ(lines(), (std::vector<int64_t>{0, 4, 7, 7, 7}));
  // A move takes from its line only; the units go with their class.
  EXPECT_FALSE(inv::edit_inventory_move_location("Karna Rifle", "1001", "Area 18 (old)", "Lorville", 5, std::nullopt,
                                                 "Area 18 (old)"));
  EXPECT_TRUE(inv::edit_inventory_move_location("Karna Rifle", "1001", "Area 18 (old)", "Lorville", 3, std::nullopt,
                                                "Area 18 (old)"));
  // The source falls from 4 to 1, and Lorville's line rises from 7 to 10.
  EXPECT_EQ(lines(), (std::vector<int64_t>{0, 1, 7, 10, 7}));
  {
    auto c = open();
    // The line's 10 is stored as two rows: 7 of rifle_b as before, and the 3 of rifle_a that moved
    // in.
    EXPECT_EQ(count_at(c, "SELECT SUM(Count) FROM inventory WHERE ClassName = 'rifle_b'"), 7);
    EXPECT_EQ(count_at(c, "SELECT Count FROM inventory WHERE ClassName = 'rifle_a' AND LocationName = 'Lorville'"), 3);
  }
  // Deleting a line deletes its rows and nothing else.
  EXPECT_TRUE(inv::delete_inventory_row("Karna Rifle", "Alice", "Unknown", "555", "Box Area18"));
  EXPECT_EQ(lines(), (std::vector<int64_t>{0, 1, 0, 10, 7}));
  EXPECT_TRUE(inv::delete_inventory_row("Karna Rifle", "Bob", "Area18", std::nullopt, "Area18"));
  EXPECT_EQ(lines(), (std::vector<int64_t>{0, 1, 0, 10, 0}));
}

// The Quantum vault line gathers rows of several place names; a line of a
// character the ledger does not know can still be corrected and deleted.
TEST_F(EditFixture, LinesTheViewLabelsItself) {
  {
    auto c = open();
    // The first two ids share a label in the view although their place names and letter case
    // differ. The third row has the place name of the first but an ordinary id, so it must stay on
    // a line of its own.
    c.exec(R"(
      INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count) VALUES
        ('1001', 'rifle_a', 'stanton_nyx_kaboos_01', 'Kaboos A', 2),
        ('1001', 'rifle_a', 'stanton_NYX_kaboos_02', 'Kaboos B', 3),
        ('1001', 'rifle_a', '300', 'Kaboos A', 1),
        ('9876543', 'rifle_a', '100', 'Area18', 4),
        ('1001', 'mystery_thing', '100', 'Area18', 2);
    )");
  }
  // The label selects the rows, not the raw place "Kaboos A": 2 + 3 = 5 are on the line and 4 are
  // taken, from both place names.
  EXPECT_TRUE(inv::edit_inventory_delete("Karna Rifle", "1001", "Kaboos A", 4, std::nullopt, "QV Logistics Station"));
  // LIKE in SQLite ignores ASCII case, so this counts the id spelled with NYX as well.
  EXPECT_EQ(held("LocationID LIKE '%kaboos%'"), 1);
  EXPECT_EQ(held("LocationID = '300'"), 1);  // the plain "Kaboos A" line
  // The character has no row in the character table. Changing a line that exists is allowed for
  // it; a new row would be refused.
  EXPECT_TRUE(inv::edit_inventory_delete("Karna Rifle", "9876543", "Area18", 1, std::nullopt, "Area18"));
  EXPECT_EQ(held("geid = '9876543'"), 3);
  // The fallback label is accepted here because geid 9876543 has no nickname and is shown under
  // exactly this text.
  EXPECT_TRUE(inv::delete_inventory_row("Karna Rifle", "Citizen (6543)", "Area18", std::nullopt, "Area18"));
  EXPECT_EQ(held("geid = '9876543'"), 0);
  // A class the catalogue does not know stacks under its title-cased name.
  EXPECT_TRUE(inv::edit_inventory_delete("Mystery Thing", "1001", "Area18", 1, std::nullopt, "Area18"));
  auto c = open();
  EXPECT_EQ(count_at(c, "SELECT Count FROM inventory WHERE ClassName = 'mystery_thing'"), 1);
}

// An edit writes a new row only under a character and a container that exist.
TEST_F(EditFixture, NewRowsOnlyForKnownCharactersAndContainers) {
  {
    auto c = open();
    c.exec("INSERT INTO storage (geid, ClassName, DisplayName, StorageID, LocationName) "
           "VALUES ('1001', 'box', 'Box', '555', 'Area18')");
  }
  log::Capture cap;
  struct Case {
    const char* geid;
    inv::OptText storage;
    const char* log;
    const char* reason;
  } refused[] = {
      {"424242", std::nullopt, "[INVENTORY MANUAL] Unknown character '424242': nothing added.",
       "Not added: the character is not known."},
      {"", std::nullopt, "[INVENTORY MANUAL] Unknown character '': nothing added.", "Not added: the character is not known."},
      {"1001", "999", "[INVENTORY MANUAL] Unknown container '999': nothing added.", "Not added: the container is not known."},
  };
  for (const auto& r : refused) {
    // The item and the amount are valid in each case, so the refusal can come only from the
    // character or the container.
    auto done = inv::edit_inventory_add("Karna Rifle", r.geid, "Area18", 1, r.storage);
    ASSERT_FALSE(done) << r.log;
    EXPECT_EQ(done.error(), (util::Error{util::Code::not_found, r.reason}));
    EXPECT_TRUE(cap.contains(r.log)) << r.log;
  }
  EXPECT_FALSE(inv::edit_inventory_move_location("Karna Rifle", "424242", "Area18", "Lorville", 1));
  EXPECT_EQ(pushes(), 0u);
  {
    auto c = open();
    EXPECT_EQ(count_at(c, "SELECT COUNT(*) FROM inventory"), 0);
  }
  // The same kind of call with an existing container succeeds, as does the plain place after it.
  // That shows the refusals came from the unknown ids.
  EXPECT_TRUE(inv::edit_inventory_add("Karna Rifle", "1001", "Unknown", 1, "555"));
  EXPECT_TRUE(inv::edit_inventory_add("Karna Rifle", "1001", "Area18", 1));
  EXPECT_EQ(held("1"), 2);
}

TEST_F(EditFixture, AmountsAreBoundedAndCountsNeverWrap) {
  log::Capture cap;
  // The bound itself is allowed: 1,000,001 is refused here, and 1,000,000 is accepted further
  // down.
  EXPECT_FALSE(inv::edit_inventory_add("Karna Rifle", "1001", "Area18", inv::kMaxAmount + 1));
  EXPECT_TRUE(cap.contains("[INVENTORY MANUAL ERROR] amount is beyond 1000000: 1000001"));
  // A signed change is bounded on both sides, so the negative limit is tested one step beyond as
  // well.
  EXPECT_FALSE(inv::update_inventory_manual("Karna Rifle", -inv::kMaxAmount - 1, "1001", "Area18"));
  EXPECT_FALSE(inv::edit_inventory_move_location("Karna Rifle", "1001", "Area18", "Lorville", inv::kMaxAmount + 1));
  EXPECT_EQ(held("1"), 0);
  EXPECT_TRUE(inv::edit_inventory_add("Karna Rifle", "1001", "Area18", inv::kMaxAmount));
  EXPECT_EQ(held("1"), inv::kMaxAmount);

  // A count near the top (as an old ledger may hold) refuses what would wrap.
  {
    auto c = open();
    // There is a single row at this point, so the update needs no WHERE. The count leaves room for
    // exactly 5 more.
    c.run("UPDATE inventory SET Count = ?", {INT64_MAX - 5});
    c.run("INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count) VALUES ('1001', 'rifle_a', "
          "'lorville', 'Lorville', ?)",
          {INT64_MAX});
  }
  // INT64_MAX - 5 + 6 is one beyond the largest 64-bit value.
  EXPECT_FALSE(inv::edit_inventory_add("Karna Rifle", "1001", "Area18", 6));
  EXPECT_TRUE(cap.contains("[INVENTORY MANUAL ERROR] count overflow"));
  // The source has more than enough, but the destination would pass the limit. The move must then
  // fail as a whole, leaving both counts as they were, or 10 units would be lost from Lorville.
  EXPECT_FALSE(inv::edit_inventory_move_location("Karna Rifle", "1001", "Lorville", "Area18", 10));
  EXPECT_EQ(held("LocationName = 'Area18'"), INT64_MAX - 5);
  EXPECT_EQ(held("LocationName = 'Lorville'"), INT64_MAX);
  // The stack's total and a shared line saturate instead of turning negative.
  auto list = inv::get_merged_inventory();
  ASSERT_EQ(list.size(), 1u);
  // The two rows add up to nearly twice the 64-bit range, so the total stops at INT64_MAX. The
  // text form on the next line has to give the same number.
  EXPECT_EQ(list[0]["qty"], INT64_MAX);
  EXPECT_EQ(json::parse(inv::get_merged_inventory_text())[0]["qty"], INT64_MAX);
}

TEST(InventorySearch, NamesPlacesAndCharacters) {
  ViewDb db;
  {
    auto c = db.open();
    c.exec(R"(
      INSERT INTO master_items (ClassName, DisplayName, UI_Category) VALUES
        ('a_c_gun', 'a_c Blaster', 'FPS_Weapon'),
        ('abc_gun', 'abc Blaster', 'FPS_Weapon'),
        ('xyz_1', 'Cooler Blaster', 'Component_Cooler'),
        ('xyz_2', 'Blaster Ship', 'Ship'),
        ('xyz_3', 'Blaster Recipe', 'BP_Weapon'),
        ('xyz_4', 'Blaster@item', 'FPS_Weapon'),
        ('xyz_5', 'blaster placeholder', 'FPS_Weapon'),
        ('Default_Fixed_Mount_S3', 'Blaster Mount', 'Misc'),
        ('gun_temp_1', 'Blaster Temp', NULL),
        ('gun_plain', 'Plain Blaster', NULL),
        ('gun_none', NULL, 'Misc'),
        ('gun_b2', 'Plain Blaster', 'Misc');
      INSERT INTO location (location_key, location_name) VALUES
        ('a', 'Area18'), ('b', 'Area_5'), ('c', 'Area55'), ('d', ''), ('e', NULL);
      INSERT INTO character (geid, nickname) VALUES ('2', 'Zed'), ('1', 'Amy'), ('3', NULL), ('4', 'Amy');
    )");
    // Thirty matching names, more than a search returns. Starting at 100 gives the numbers equal
    // length.
    for (int i = 0; i < 30; ++i)
      c.run("INSERT INTO master_items (ClassName, DisplayName, UI_Category) VALUES (?, ?, 'Misc')",
            {"bulk_" + std::to_string(i), "Bulk Thing " + std::to_string(100 + i)});
  }
  // Two letters are too few for an item search, while the three-letter "a_c" below finds its item.
  EXPECT_EQ(inv::search_inventory_items("bl"), json::array());
  EXPECT_EQ(inv::search_inventory_items(nullptr), json::array());
  // Eleven names contain the word. Components, ships, recipes, names with "@" or "placeholder" and
  // blacklisted classes take out seven, and the two "Plain Blaster" rows are listed once. Upper
  // case sorts first, and "_" comes before "b".
  EXPECT_EQ(inv::search_inventory_items("blaster"), (json{"Plain Blaster", "a_c Blaster", "abc Blaster"}));
  EXPECT_EQ(inv::search_inventory_items("a_c"), (json{"a_c Blaster"}));  // "_" is literal
  // Three percent signs are searched for as characters. As wildcards they would match every name.
  EXPECT_EQ(inv::search_inventory_items("%%%"), json::array());
  // The search ignores case and stops at 20 of the 30 matches.
  EXPECT_EQ(inv::search_inventory_items("bulk thing").size(), 20u);
  EXPECT_EQ(inv::search_inventory_items("' OR 1=1 --"), json::array());

  EXPECT_EQ(inv::search_locations_inventory("area"), (json{"Area18", "Area55", "Area_5"}));
  // Place searches have no three-letter minimum, and "_" is literal here too: "Ar" does not match
  // "a_".
  EXPECT_EQ(inv::search_locations_inventory("a_"), (json{"Area_5"}));
  // An empty search lists the named places; the empty and the NULL name are left out.
  EXPECT_EQ(inv::search_locations_inventory("").size(), 3u);

  auto chars = inv::get_characters_inventory();
  // The character list keeps everyone, including the NULL nickname and both called Amy, because
  // each has a geid of its own.
  ASSERT_EQ(chars.size(), 4u);
  EXPECT_EQ(chars[0]["nickname"], nullptr);  // NULL sorts first
  EXPECT_EQ(chars[3], (json{{"geid", "2"}, {"nickname", "Zed"}}));
  auto nicks = inv::get_all_nicknames().get<std::vector<std::string>>();
  std::sort(nicks.begin(), nicks.end());
  // The nickname list, by contrast, drops the NULL and gives Amy once.
  EXPECT_EQ(nicks, (std::vector<std::string>{"Amy", "Zed"}));
}

TEST(InventoryRegistry, OperationsTakeTheirDefaults) {
  ViewDb db;
  PageGuard page;
  {
    auto c = db.open();
    c.exec("INSERT INTO character (geid, nickname) VALUES ('1', 'Amy');"
           "INSERT INTO master_items (ClassName, DisplayName, UI_Category) VALUES ('g', 'Gizmo', 'Misc')");
  }
  // The trailing storage id and line label are left out, as optional arguments of the operation.
  auto r = app::call_operation("edit_inventory_add", json{"Gizmo", "1", "Area18", 2});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body["result"], true);
  r = app::call_operation("edit_inventory_move_location", json{"Gizmo", "1", "Area18", "Lorville", 5});
  EXPECT_EQ(r.body["result"], false);  // holds only 2
  r = app::call_operation("delete_inventory_row", json{"Gizmo", "Amy", "Lorville"});
  EXPECT_EQ(r.body["result"], false);
  r = app::call_operation("update_inventory_manual", json{"Gizmo", 1, "1", "Area18", "555"});
  EXPECT_EQ(r.status, 400);  // the page's form has no storage id
  r = app::call_operation("get_merged_inventory", json::array());
  EXPECT_EQ(r.status, 200);
  auto list = r.parsed_body()["result"];  // written as text, not built as a tree
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["qty"], 2);
  EXPECT_EQ(list, inv::get_merged_inventory());
  EXPECT_EQ(app::call_operation("get_inventory_filter_options", json::array()).body["result"]["categories"].size(), 9u);
  EXPECT_EQ(app::call_operation("get_all_possible_tags", json::array()).body["result"].size(), 79u);
  // Of the four edits tried, only the add succeeded.
  EXPECT_EQ(page->calls("receiveInventoryData").size(), 1u);
}

TEST(InventoryRegistry, ActivityPingIsRegistered) {
  ViewDb db;
  PageGuard page;
  // The ping finds its view through this registration. Without it the call below would have
  // nothing to run.
  inv::register_inventory_view();
  EXPECT_TRUE(bridge::ping(bridge::View::Inventory));
  // An empty database still pushes a table, the empty list, so the page is refreshed and not left
  // as it was.
  EXPECT_EQ(page->calls("receiveInventoryData"), std::vector<std::string>{"receiveInventoryData([]);"});
  bridge::register_ping(bridge::View::Inventory, nullptr);  // later tests register their own views
}

TEST(InventoryView, TextFormIsTheSameDocument) {
  ViewDb db;
  {
    auto c = db.open();
    seed_world(c);
    // Names that need escaping, and bytes that are not UTF-8.
    c.exec("INSERT INTO master_items (ClassName, DisplayName) VALUES ('q1', 'Say \"hi\" \\ now'), "
           "('q2', 'Tab' || char(9) || 'Line' || char(10) || char(1)), ('q3', 'Caf' || char(233) || ' Mug')");
    c.exec("INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count) VALUES "
           "('1001', 'q1', '1', 'Area18', 1), ('1001', 'q2', '1', 'Area18', 1), ('1001', 'q3', '1', 'Area18', 1)");
    // 0xFF cannot occur in UTF-8, and 0xC3 opens a two-byte sequence that the space breaks off.
    // The text is bound as a parameter, which carries the raw bytes.
    c.run("INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count) VALUES ('1001', 'bad', '2', ?, 1)",
          {std::string("Bad\xff\xc3 Place")});
  }
  auto tree = inv::get_merged_inventory();
  auto text = inv::get_merged_inventory_text();
  auto parsed = json::parse(text);
  // A comparison of bytes, not of parsed values: the text form must match the library's dump in
  // key order, spacing, escapes and the replacement of invalid bytes.
  EXPECT_EQ(text, tree.dump(-1, ' ', false, json::error_handler_t::replace));
  EXPECT_NE(find_stack(parsed, "Say \"hi\" \\ now"), nullptr);
  // SQLite's char(233) yields the code point U+00E9, stored as valid UTF-8, so it must come
  // through unchanged.
  EXPECT_NE(find_stack(parsed, "Caf\u00e9 Mug"), nullptr);
  // Each of the two invalid bytes becomes one replacement character, and the space and the text
  // after them survive.
  EXPECT_EQ((*find_stack(parsed, "Bad"))["location"], "Bad\xEF\xBF\xBD\xEF\xBF\xBD Place");
}

// The page call writes the same text in pieces; a sink that stops the
// writing gets no piece after it said no.
TEST(InventoryView, ThePageCallWritesTheSameTextInPieces) {
  ViewDb db;
  {
    auto c = db.open();
    seed_world(c);
  }
  auto c = db.open();
  inv::MergedInventory merged(c);
  const std::string whole = merged.to_json_text();
  // From one byte at a time to a size larger than the whole text, so cuts fall inside names,
  // numbers and escapes, and the case without a cut is covered too.
  for (size_t piece : {size_t(1), size_t(7), size_t(300), whole.size() * 2}) {
    SCOPED_TRACE(piece);
    std::string joined;
    size_t pieces = 0;
    EXPECT_TRUE(merged.write_json_text(
        [&](std::string_view p) {
          joined += p;
          ++pieces;
          return true;
        },
        piece));
    EXPECT_EQ(joined, whole);
    // More than one piece is expected exactly when the piece size is smaller than the text.
    EXPECT_EQ(pieces > 1, piece < whole.size());
  }
  size_t calls = 0;
  // The sink accepts the first piece and refuses the second. The writer must then return false and
  // make no third call.
  EXPECT_FALSE(merged.write_json_text([&](std::string_view) { return ++calls < 2; }, 1));
  EXPECT_EQ(calls, 2u);

  // Through the registry, as the host sends it.
  auto r = app::call_operation("get_merged_inventory", json::array());
  EXPECT_EQ(r.status, 200);
  // The registry hands over a writer in place of a finished result; parsed_body() below gives the
  // document as JSON for comparison.
  ASSERT_TRUE(r.result_writer);
  EXPECT_EQ(r.parsed_body(), (json{{"result", json::parse(whole)}}));
}

// Each way an edit can change nothing has its own code and message, and the
// message is what the page shows; a database fault is never reported as a
// missing item.
TEST_F(EditFixture, EachRefusalSaysItsOwnReason) {
  {
    auto c = open();
    c.exec("INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count, Hangar) "
           "VALUES ('1001', 'rifle_a', '100', 'Area18', 2, '')");
  }
  using util::Code;
  struct Case {
    // Kept as a function so that filling the table runs no edit; each one runs in the loop below.
    std::function<inv::Edit()> edit;
    // A line that holds too little is a conflict, as with 3 wanted of 2. A line that is not there
    // is not_found.
    Code code;
    const char* message;
  } cases[] = {
      {[] { return inv::edit_inventory_add("No Such Thing", "1001", "Area18", 1); }, Code::not_found,
       "Not added: the item is not in the catalogue."},
      {[] { return inv::edit_inventory_add("Karna Rifle", "999", "Lorville", 1); }, Code::not_found,
       "Not added: the character is not known."},
      {[] { return inv::edit_inventory_add("Karna Rifle", "1001", "Area18", inv::kMaxAmount + 1); }, Code::bad_argument,
       "Not added: at most 1,000,000 in one edit."},
      {[] { return inv::edit_inventory_delete("Karna Rifle", "1001", "Lorville", 1); }, Code::not_found,
       "Not removed: nothing of this item is held there."},
      {[] { return inv::edit_inventory_move_location("Karna Rifle", "1001", "Area18", "Lorville", 3); }, Code::conflict,
       "Not moved: only 2 of this item are held there."},
      {[] { return inv::edit_inventory_move_location("Karna Rifle", "1001", "Lorville", "Area18", 1); }, Code::not_found,
       "Not moved: nothing of this item is held there."},
      {[] { return inv::delete_inventory_row("Karna Rifle", "Alice", "Lorville"); }, Code::not_found,
       "Not deleted: no stored line matches (worn items change only from the game log)."},
      {[] { return inv::delete_inventory_row("Karna Rifle", "Nobody", "Area18"); }, Code::not_found,
       "Not deleted: the character is not known."},
  };
  for (const auto& c : cases) {
    auto r = c.edit();
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error(), (util::Error{c.code, c.message}));
  }
  // The 2 seeded units are still there after eight refusals.
  EXPECT_EQ(held("1"), 2);
  EXPECT_EQ(pushes(), 0u);
}

TEST_F(EditFixture, ADatabaseFaultIsReportedAsOneWithSQLitesText) {
  {
    auto c = open();
    // Lookups still work and the failure comes at the insert itself, after the item and the
    // character were found. That is where a fault could be mistaken for a missing item.
    c.exec("CREATE TRIGGER no_writes BEFORE INSERT ON inventory BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
  }
  auto r = inv::edit_inventory_add("Karna Rifle", "1001", "Area18", 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, util::Code::internal);
  // rfind from position 0 tests for a prefix. SQLite's own text follows in the brackets.
  EXPECT_EQ(r.error().message.rfind("Not added: the database could not be written (", 0), 0u) << r.error().message;
  EXPECT_NE(r.error().message.find("disk is full"), std::string::npos) << r.error().message;
  // Through the registry: still a bare false, the reason beside it.
  auto call = app::call_operation("edit_inventory_add", json{"Karna Rifle", "1001", "Area18", 1});
  EXPECT_EQ(call.status, 200);
  EXPECT_EQ(call.body, json({{"result", false}}));
  ASSERT_TRUE(call.reason);
  // The trigger is still in place, so the second attempt fails in the same way and must carry the
  // same code and message.
  EXPECT_EQ(*call.reason, r.error());
  EXPECT_EQ(held("1"), 0);
}

// Another program holding the write lock past the busy wait is "busy", not a fault.
TEST_F(EditFixture, AnotherWritersLockIsReportedAsBusy) {
  auto holder = open();
  // BEGIN IMMEDIATE takes the write lock at once, without a write, so the edit below has to wait
  // for it and give up.
  holder.exec("BEGIN IMMEDIATE");
  auto r = inv::edit_inventory_add("Karna Rifle", "1001", "Area18", 1);
  // Released before the checks, so that the second add can get the lock.
  holder.exec("ROLLBACK");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (util::Error{util::Code::busy,
                                    "Not added: the database is busy (another program is writing to it). Try again."}));
  // The same call succeeds once the lock is gone, so the busy attempt left nothing behind that
  // blocks a retry.
  EXPECT_TRUE(inv::edit_inventory_add("Karna Rifle", "1001", "Area18", 1));
}
