/*
 * Checks the storage page's back end against a real temporary database. The fixture fills the
 * ledger tables, a test calls storage_ui functions, and the outcome is read back from the returned
 * JSON, from SQL on the same tables, from scripts pushed to a recording page or from captured log
 * lines. The storage_ui calls take no connection: they reach the rows through the user database
 * path that LedgerDb sets, so that object has to exist before the first call. The last test stands
 * outside the fixture because it needs an older table layout in place before the view is
 * registered.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "core/bridge/refresh.h"
#include "core/log/log.h"
#include "unit/support/ledger_fixture.h"
#include "unit/support/view_db.h"
#include "ui/storage_ui.h"

using namespace hoardex;
using json = nlohmann::json;

namespace {

// Two owners, each with a box "B1" (same id, different owners); Ada's box
// holds items and components, her "B2" is registered but empty.
struct Boxes : ::testing::Test {
  hoardex::testing::LedgerDb db;
  void SetUp() override {
    db.item("rifle_a", "Weapons", "Arrow Rifle");
    db.item("medpen_x", "Medical", "MedPen");
    db.item("cooler_x", "Component_Cooler", "Bracer : Cooler S1");
    // This class is stored in Ada's B1 both as an item and as a component, which lets the edit
    // table check which of the two rows a removal takes.
    db.item("dual_cls", "Weapons", "Dual Thing");
    db.exec("INSERT INTO character (geid, nickname) VALUES ('G1', 'Ada')");
    // The gaps in these rows are deliberate. B2 has an empty DisplayName, so its class name must
    // show; G2's box has an empty LocationName, which must show as UNKNOWN; and G2 has no
    // character row, so its owner must show as "Citizen (G2)".
    db.exec("INSERT INTO storage (geid, ClassName, DisplayName, StorageID, LocationName, BoxName) VALUES "
            "('G1', 'box_small', 'Small Box', 'B1', 'Area18', 'Ammo'), "
            "('G1', 'box_large', '', 'B2', 'Area18', NULL), "
            "('G2', 'box_small', 'Small Box', 'B1', '', NULL)");
    // A table name cannot be bound as an SQL parameter, so it is joined into the text while the
    // values are bound. The count is a db::Value rather than an integer so that nullptr can store
    // a NULL.
    auto in_box = [&](const char* table, const char* geid, const char* cls, const db::Value& count) {
      db.exec(std::string("INSERT INTO ") + table +
                  " (geid, ClassName, LocationID, StorageID, Count) VALUES (?, ?, 'B1', 'B1', ?)",
              {geid, cls, count});
    };
    in_box("inventory", "G1", "rifle_a", 0);
    in_box("inventory", "G1", "medpen_x", 3);
    in_box("inventory", "G1", "dual_cls", 1);
    in_box("component", "G1", "cooler_x", nullptr);
    in_box("component", "G1", "dual_cls", 2);
    // No catalogue row exists for this class, so its shown name has to be built from the class
    // name: "Mystery Part X".
    in_box("component", "G1", "mystery_part_x", 1);
    in_box("inventory", "G2", "medpen_x", 5);
  }
  int64_t n(const std::string& sql) { return db.count(sql); }
};

// Both keys are compared because "B1" alone fits two boxes. The match is returned as a copy, so
// callers may pass the temporary list straight from get_storage_data().
json find_box(const json& list, const std::string& geid, const std::string& id) {
  for (const auto& b : list)
    if (b["geid"] == geid && b["storage_id"] == id) return b;
  // Becomes a JSON null, so callers check is_object() or is_null() before they index the result.
  return nullptr;
}

}  // namespace

TEST_F(Boxes, ViewListsOnlyContainersThatHoldSomething) {
  json list = storage_ui::get_storage_data();
  // Three storage rows go in and two come out. The check is fatal because the rest of the test
  // reads those boxes.
  ASSERT_EQ(list.size(), 2u);  // B2 of G1 is empty
  json ada = find_box(list, "G1", "B1");
  ASSERT_TRUE(ada.is_object());
  EXPECT_EQ(ada["display_name"], "Small Box");
  EXPECT_EQ(ada["location_name"], "Area18");
  EXPECT_EQ(ada["box_name"], "Ammo");
  EXPECT_EQ(ada["citizen"], "Ada");
  EXPECT_EQ(ada["class_name"], "box_small");
  // Items by catalogue name, then components by their cut name; a stack of
  // count 0 or null shows as 1; an unknown class shows title-cased.
  std::vector<std::string> got;
  // Flattens each item to "source:name x count:owner" without the spaces, so one comparison covers
  // order and content. For cooler_x, the catalogue name "Bracer : Cooler S1" is cut before the
  // colon and the NULL count reads 1, giving "component:Bracerx1:Ada".
  for (const auto& i : ada["items"])
    got.push_back(i["source"].get<std::string>() + ":" + i["display_name"].get<std::string>() + "x" +
                  std::to_string(i["count"].get<int64_t>()) + ":" + i["citizen"].get<std::string>());
  // Mystery Part X is expected ahead of Bracer, so components do not simply follow the alphabet of
  // the names shown. A change to the sorting has to keep this place for a class without a
  // catalogue row.
  EXPECT_EQ(got, (std::vector<std::string>{"inventory:Arrow Riflex1:Ada", "inventory:Dual Thingx1:Ada",
                                           "inventory:MedPenx3:Ada", "component:Mystery Part Xx1:Ada",
                                           "component:Bracerx1:Ada", "component:Dual Thingx2:Ada"}));
  // Ada's box with the same id must not leak in: G2 gets one item with its own count of 5, not
  // Ada's 3 and not the sum.
  json other = find_box(list, "G2", "B1");
  ASSERT_TRUE(other.is_object());
  EXPECT_EQ(other["location_name"], "UNKNOWN");
  EXPECT_EQ(other["box_name"], "");
  EXPECT_EQ(other["citizen"], "Citizen (G2)");
  ASSERT_EQ(other["items"].size(), 1u);
  EXPECT_EQ(other["items"][0]["count"], 5);
}

TEST_F(Boxes, ContainerNamedByClassWhenItHasNoDisplayName) {
  // One item is enough to bring B2 into the view, which leaves out empty boxes.
  db.exec("INSERT INTO inventory (geid, ClassName, LocationID, StorageID, Count) VALUES ('G1', 'rifle_a', 'B2', 'B2', 1)");
  json b2 = find_box(storage_ui::get_storage_data(), "G1", "B2");
  ASSERT_TRUE(b2.is_object());
  EXPECT_EQ(b2["display_name"], "box_large");
}

// Each edit, what it answers and what it leaves in the tables.
TEST_F(Boxes, EditsAnswerWhetherTheyChangedSomething) {
  using util::Code;
  // One row of the edit table. The edit is stored as a function and not run while the table is
  // built, since each one must act on rows that the loop has just reset.
  struct Case {
    const char* what;
    std::function<util::Result<void>()> edit;
    std::optional<Code> failure;  // none: the edit succeeds
    // The result is compared as text, so counts and truth values are written "0" and "1".
    std::string check;            // a query giving one value
    std::string want;
  } cases[] = {
      {"relocate trims the place", [] { return storage_ui::relocate_storage_container("G1", "B1", "  Lorville  "); },
       std::nullopt, "SELECT LocationName FROM storage WHERE geid='G1' AND StorageID='B1'", "Lorville"},
      {"relocate to blanks", [] { return storage_ui::relocate_storage_container("G1", "B1", "   "); }, Code::bad_argument,
       "SELECT LocationName FROM storage WHERE geid='G1' AND StorageID='B1'", "Area18"},
      {"relocate an unknown box", [] { return storage_ui::relocate_storage_container("G1", "NOPE", "Lorville"); },
       Code::not_found, "SELECT COUNT(*) FROM storage WHERE LocationName='Lorville'", "0"},
      {"relocate another owner's id", [] { return storage_ui::relocate_storage_container("G9", "B1", "Lorville"); },
       Code::not_found, "SELECT COUNT(*) FROM storage WHERE LocationName='Lorville'", "0"},
      {"label", [] { return storage_ui::rename_storage_container("G1", "B1", " Rifles "); }, std::nullopt,
       "SELECT BoxName FROM storage WHERE geid='G1' AND StorageID='B1'", "Rifles"},
      {"empty label clears it", [] { return storage_ui::rename_storage_container("G1", "B1", ""); }, std::nullopt,
       "SELECT BoxName IS NULL FROM storage WHERE geid='G1' AND StorageID='B1'", "1"},
      {"blank label is kept empty", [] { return storage_ui::rename_storage_container("G1", "B1", "   "); }, std::nullopt,
       "SELECT BoxName = '' FROM storage WHERE geid='G1' AND StorageID='B1'", "1"},
      {"label an unknown box", [] { return storage_ui::rename_storage_container("G1", "NOPE", "X"); }, Code::not_found,
       "SELECT COUNT(*) FROM storage WHERE BoxName='X'", "0"},
      {"label with a blank id", [] { return storage_ui::rename_storage_container("G1", " ", "X"); }, Code::bad_argument,
       "SELECT COUNT(*) FROM storage WHERE BoxName='X'", "0"},
      {"remove takes the item row, not the component", [] { return storage_ui::remove_storage_item("G1", "dual_cls", "B1"); },
       std::nullopt, "SELECT (SELECT COUNT(*) FROM inventory WHERE ClassName='dual_cls') || '/' || "
             "(SELECT COUNT(*) FROM component WHERE ClassName='dual_cls')", "0/1"},
      {"remove a component", [] { return storage_ui::remove_storage_item("G1", "cooler_x", "B1"); }, std::nullopt,
       "SELECT COUNT(*) FROM component WHERE ClassName='cooler_x'", "0"},
      {"remove a class not in the box", [] { return storage_ui::remove_storage_item("G1", "rifle_a", "B2"); }, Code::not_found,
       "SELECT COUNT(*) FROM inventory WHERE ClassName='rifle_a'", "1"},
      {"remove from another owner", [] { return storage_ui::remove_storage_item("G2", "rifle_a", "B1"); }, Code::not_found,
       "SELECT COUNT(*) FROM inventory WHERE ClassName='rifle_a'", "1"},
      {"delete takes only that owner's box", [] { return storage_ui::delete_storage_container("G1", "B1"); }, std::nullopt,
       "SELECT (SELECT COUNT(*) FROM inventory WHERE StorageID='B1') || '/' || "
       "(SELECT COUNT(*) FROM component WHERE StorageID='B1') || '/' || (SELECT COUNT(*) FROM storage)", "1/0/2"},
      {"delete an unknown box", [] { return storage_ui::delete_storage_container("G1", "NOPE"); }, Code::not_found,
       "SELECT COUNT(*) FROM storage", "3"},
      {"delete with a blank owner", [] { return storage_ui::delete_storage_container("", "B1"); }, Code::bad_argument,
       "SELECT COUNT(*) FROM storage", "3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp only inserts, so the old rows must go first. Otherwise "Lorville" from the first case
    // would still be there when a later case expects no box at that place.
    for (const char* t : {"storage", "inventory", "component", "master_items", "character"})
      db.exec(std::string("DELETE FROM ") + t);
    SetUp();  // a fresh set of rows for each case
    // Created inside the loop, after the reset, so that the pushes counted below belong to this
    // case alone.
    hoardex::testing::PageGuard page;
    auto r = c.edit();
    EXPECT_EQ(r.ok(), !c.failure);
    // Both sides are tested so that a wrong outcome is reported by the check above, without
    // reading an error from a success or a code from an empty optional.
    if (!r.ok() && c.failure) {
      EXPECT_EQ(r.error().code, *c.failure);
      EXPECT_FALSE(r.error().message.empty());
    }
    // The query must give a row, as the result is dereferenced unchecked. For the delete of Ada's
    // B1, "1/0/2" means that G2's medpen_x is the one item left under that id, no component is
    // left, and two of the three boxes remain.
    EXPECT_EQ(db.open().query_one(c.check)->at(0).text(), c.want);
    // Only an edit that changed something refreshes the page.
    EXPECT_EQ(page->calls("receiveStorageData").size(), c.failure ? 0u : 1u);
  }
}

TEST_F(Boxes, EditsLogWhatTheyDid) {
  // Must exist before the edits, because it is what the messages are looked up in at the end.
  log::Capture cap;
  EXPECT_TRUE(storage_ui::relocate_storage_container("G1", "B1", " Lorville "));
  EXPECT_TRUE(storage_ui::rename_storage_container("G1", "B1", "Guns"));
  EXPECT_TRUE(storage_ui::remove_storage_item("G1", "rifle_a", "B1"));
  // The same removal a second time: rifle_a had a single row in the box and no component of that
  // class, so this one fails and gives the "not found" message.
  EXPECT_FALSE(storage_ui::remove_storage_item("G1", "rifle_a", "B1"));
  // Comes last because the earlier edits need the box to be there.
  EXPECT_TRUE(storage_ui::delete_storage_container("G1", "B1"));
  // The place is expected as 'Lorville' although it was passed with blanks around it, so the
  // message shows the trimmed value.
  for (const char* l : {"[STORAGE UI] Container B1 relocated to 'Lorville'.", "[STORAGE UI] Container B1 renamed to 'Guns'.",
                        "[STORAGE UI] Removed item 'rifle_a' from container B1.",
                        "[STORAGE UI] Item 'rifle_a' not found in container B1.",
                        "[STORAGE UI] Deleted container B1 and all its items for geid G1.",
                        "[STORAGE UI] Received Activity Ping. Refreshing Storage UI..."})
    EXPECT_TRUE(cap.contains(l)) << l;
}

// A box emptied by hand leaves the page but keeps its label and place for
// when something is stored in it again.
TEST_F(Boxes, EmptiedBoxComesBackWithItsLabelAndPlace) {
  ASSERT_TRUE(storage_ui::relocate_storage_container("G2", "B1", "Lorville"));
  ASSERT_TRUE(storage_ui::rename_storage_container("G2", "B1", "Spare"));
  // medpen_x is the only thing in G2's box, so this one removal empties it.
  ASSERT_TRUE(storage_ui::remove_storage_item("G2", "medpen_x", "B1"));
  EXPECT_TRUE(find_box(storage_ui::get_storage_data(), "G2", "B1").is_null());
  // The storage row has to outlive its last item, since it is what holds the label and the place.
  EXPECT_EQ(n("SELECT COUNT(*) FROM storage WHERE geid='G2'"), 1);
  // Refilled with a component where an item was taken out: a row in either table makes the box
  // count as filled.
  db.exec("INSERT INTO component (geid, ClassName, LocationID, StorageID, Count) VALUES ('G2', 'cooler_x', 'B1', 'B1', 1)");
  json back = find_box(storage_ui::get_storage_data(), "G2", "B1");
  ASSERT_TRUE(back.is_object());
  EXPECT_EQ(back["box_name"], "Spare");
  EXPECT_EQ(back["location_name"], "Lorville");
}

TEST_F(Boxes, PlaceSuggestionsAndShipNames) {
  // Gives Port 100 to Port 111. The query "Port 10" fits the first ten, while 110 and 111 fall
  // outside it.
  for (int i = 0; i < 12; ++i) db.location("k" + std::to_string(i), "Port " + std::to_string(100 + i), "");
  db.location("k_empty", "", "");
  db.location("k_pct", "100% Yard", "");
  // A second key with a name already used: "Port 100" must still be suggested once.
  db.location("k_dup", "Port 100", "");
  // "P" fits every port yet must give nothing, so a single character is too short to search on.
  // "yard" finds "100% Yard", so case is ignored and the match may start inside the name. If the
  // percent sign in "0%" worked as an SQL wildcard, names such as Port 100 would match too.
  struct Case {
    std::string query;
    std::vector<std::string> want;
  } cases[] = {
      {"P", {}},
      {"", {}},
      {"yard", {"100% Yard"}},
      {"0%", {"100% Yard"}},  // the page's text is matched literally
      {"Port 10", {"Port 100", "Port 101", "Port 102", "Port 103", "Port 104", "Port 105", "Port 106", "Port 107",
                   "Port 108", "Port 109"}},
      {"nowhere", {}},
  };
  // An empty want becomes an empty JSON array, so a query without matches must answer [] and not
  // null.
  for (const auto& c : cases) EXPECT_EQ(storage_ui::get_location_suggestions(c.query), json(c.want)) << c.query;

  // Ships of both owners are wanted, without the empty and the NULL name. Capitals sort before
  // small letters, which puts "alpha" after "Zeta".
  db.exec("INSERT INTO ship (geid, ClassName, ShipName) VALUES ('G1', 'a', 'Zeta'), ('G2', 'b', 'alpha'), "
          "('G1', 'c', ''), ('G1', 'd', NULL), ('G2', 'e', 'Beta')");
  EXPECT_EQ(storage_ui::get_ship_names_for_relocation(), json({"Beta", "Zeta", "alpha"}));
}

TEST_F(Boxes, FailuresAreLoggedAndAnsweredPlainly) {
  // Both the view and the delete need this table, so removing it makes each of them fail with a
  // real SQL error.
  db.exec("DROP TABLE component");
  log::Capture cap;
  // The page gets an empty list instead of an exception; the cause goes to the log.
  EXPECT_EQ(storage_ui::get_storage_data(), json::array());
  EXPECT_TRUE(cap.any_contains("[STORAGE UI ERROR] get_storage_data: "));
  // The item rows of a delete are not kept half-done.
  auto failed = storage_ui::delete_storage_container("G1", "B1");
  // Fatal, because the error may be read only from a failed result.
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, util::Code::internal);
  EXPECT_TRUE(cap.any_contains("[STORAGE UI ERROR] delete_storage_container: "));
  // Ada's three item rows are rifle_a, medpen_x and dual_cls. A lower number would mean the failed
  // delete had kept part of its work.
  EXPECT_EQ(n("SELECT COUNT(*) FROM inventory WHERE geid='G1'"), 3);
  // The two lookups below read these tables, so each must fall back to an empty array and log
  // under its own name.
  db.exec("DROP TABLE location");
  db.exec("DROP TABLE ship");
  EXPECT_EQ(storage_ui::get_location_suggestions("Area"), json::array());
  EXPECT_EQ(storage_ui::get_ship_names_for_relocation(), json::array());
  EXPECT_TRUE(cap.any_contains("[STORAGE UI ERROR] get_location_suggestions: "));
  EXPECT_TRUE(cap.any_contains("[STORAGE UI ERROR] get_ship_names_for_relocation: "));
}

TEST(StorageUi, LoadAddsTheLabelColumnOnceAndJoinsTheLedgerRefresh) {
  hoardex::testing::LedgerDb db;
  db.exec("DROP TABLE storage");
  // The same table without BoxName, as registration must find it in order to add the column.
  db.exec("CREATE TABLE storage (geid TEXT, ClassName TEXT, DisplayName TEXT, StorageID TEXT, LocationName TEXT)");
  log::Capture cap;
  storage_ui::register_storage_view();
  storage_ui::register_storage_view();  // the column is there now: nothing to report
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM pragma_table_info('storage') WHERE name = 'BoxName'"), 1);
  // SQLite refuses to add a column that exists, so a second registration that skipped the check
  // would leave an error here.
  EXPECT_FALSE(cap.any_contains("_migrate_schema error"));
  // Each call logs that it loaded, even when there is no column to add.
  EXPECT_EQ(cap.count("[SYSTEM] Storage UI Module Loaded."), 2u);

  db.exec("INSERT INTO storage (geid, ClassName, DisplayName, StorageID, LocationName) VALUES ('G1', 'b', 'Box', 'S', 'P')");
  db.exec("INSERT INTO inventory (geid, ClassName, LocationID, StorageID, Count) VALUES ('G1', 'x', 'S', 'S', 2)");
  hoardex::testing::PageGuard page;
  // The push is read on the next line without waiting, so the ping has to run within this call.
  bridge::execute_inventory_pings();
  auto pushed = page->calls("receiveStorageData");
  // One push after two registrations: registering again must not make the view refresh twice.
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_NE(pushed[0].find("\"storage_id\":\"S\""), std::string::npos);
  // The registration is not tied to this test's database, so the Storage ping is set to null
  // before the database goes.
  bridge::register_ping(bridge::View::Storage, nullptr);
}
