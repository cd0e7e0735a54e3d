/*
 * Checks that operations called by name refuse arguments of the wrong kind before they run. One
 * test compares the declared kinds with the argument counts in app::operations(), one feeds single
 * values to app::check_args, and two go through app::call_operation, where a refusal comes back as
 * status 400 with an error text. A refusal names the operation and the argument's position,
 * counted from 1. The tests that call operations work on a ViewDb and a PageGuard page, so they
 * can also show that refused calls left no row or page call behind.
 */
#include <gtest/gtest.h>

#include "app/registry.h"
#include "unit/support/view_db.h"

using namespace hoardex;
using hoardex::testing::PageGuard;
using hoardex::testing::ViewDb;
using json = nlohmann::json;

// Every operation that takes arguments declares the kind of each, so none
// can be reached with a value it would quietly turn into empty text.
TEST(Registry, EveryArgumentHasADeclaredKind) {
  for (const auto& op : app::operations()) {
    // A variadic operation has no fixed argument count, so there is no number to hold its list of
    // kinds against.
    if (op.variadic) continue;
    // Arguments with a default need a kind too: two required and one defaulted argument call for
    // three entries in args.
    EXPECT_EQ(op.fn.args.size(), op.required + op.defaults.size()) << op.name;
  }
}

// Objects and arrays of plain values are never an argument of any operation
// here: in any position, every operation refuses them before it runs (a list
// of records, or a map, is refused these too).
TEST(Registry, ObjectsAndArraysAreRefusedEverywhere) {
  ViewDb db;
  PageGuard page;
  for (const auto& op : app::operations()) {
    // Counts the defaulted arguments as well, so a bad value is also tried where the caller could
    // have left the argument out.
    size_t n = op.required + op.defaults.size();
    for (size_t i = 0; i < n; ++i) {
      for (const json& bad : {json::object(), json::array({1})}) {
        // A record is an object by its kind; an array is still refused there.
        if (bad.is_object() && i < op.fn.args.size() && op.fn.args[i] == app::Arg::record) continue;
        json args = json::array();
        // Fills the other positions with "x": for n = 3 and i = 1 the call is ["x", bad, "x"].
        // Only the status is compared below, because "x" is itself refused for a kind such as
        // whole, and the message may then name another position.
        for (size_t k = 0; k < n; ++k) args.push_back(k == i ? bad : json("x"));
        auto r = app::call_operation(op.name, args);
        EXPECT_EQ(r.status, 400) << op.name << " argument " << i + 1 << " " << bad.dump();
      }
    }
  }
  // An operation that got as far as refreshing the inventory view would have left this call on the
  // page.
  EXPECT_TRUE(page->calls("receiveInventoryData").empty());  // nothing ran
}

TEST(Registry, KindsOfArguments) {
  using A = app::Arg;
  // Edge cases worth knowing: whole takes 4.0 and the text "12" but not 2.5, while number takes no
  // text at all. An empty object is a valid record but not a valid map_or_null. The name with a
  // zero byte is built with its length, 7, or it would end at "Area"; its literal is split because
  // "\018" would be read as the byte 1 followed by "8".
  struct Case {
    A kind;
    json value;
    bool ok;
  } cases[] = {
      {A::text, "anything\nat all", true},  {A::text, nullptr, false},     {A::text, true, false},
      {A::text, 3, false},
      {A::name, "Area18", true},            {A::name, "Area\n18", false}, {A::name, "Area\r18", false},
      {A::name, std::string("Area\0" "18", 7), false},                    {A::name, nullptr, false},
      {A::name, false, false},
      {A::id, "201900000077", true},        {A::id, 201900000077LL, true}, {A::id, json(201900000077.0), true},
      {A::id, json(2.5), false},            {A::id, nullptr, false},       {A::id, true, false},
      {A::id, "55\n5", false},
      {A::id_or_null, nullptr, true},       {A::id_or_null, "555", true},  {A::id_or_null, false, false},
      {A::name_or_null, nullptr, true},     {A::name_or_null, "Box", true}, {A::name_or_null, "B\nx", false},
      {A::whole, 3, true},                  {A::whole, "12", true},        {A::whole, json(4.0), true},
      {A::whole, json(2.5), false},         {A::whole, "x", false},        {A::whole, true, false},
      {A::whole, nullptr, false},
      {A::flag, true, true},                {A::flag, 1, false},           {A::flag, "true", false},
      {A::names_or_null, nullptr, true},    {A::names_or_null, json::array(), true},
      {A::names_or_null, json({"Wikelo", "It's \"x\""}), true},       {A::names_or_null, "Wikelo", false},
      {A::names_or_null, json({"ok", 3}), false},                      {A::names_or_null, json({"a\nb"}), false},
      {A::names_or_null, json::array({json::array({"nested"})}), false},
      {A::flag_or_text, false, true},       {A::flag_or_text, "YES", true}, {A::flag_or_text, "", true},
      {A::flag_or_text, 1, false},          {A::flag_or_text, nullptr, false},
      {A::whole_or_null, nullptr, true},    {A::whole_or_null, 3, true},   {A::whole_or_null, 2.0, true},
      {A::whole_or_null, 2.5, false},       {A::whole_or_null, true, false}, {A::whole_or_null, "x", false},
      {A::number, 0.125, true},             {A::number, -3, true},         {A::number, "0.5", false},
      {A::number, nullptr, false},          {A::number, true, false},
      {A::records, json::array(), true},    {A::records, json::parse(R"([{"name":"Iron"},{}])"), true},
      {A::records, json::parse(R"([{"name":"Iron"},1])"), false},       {A::records, json::object(), false},
      {A::records, nullptr, false},
      {A::map_or_null, nullptr, true},      {A::map_or_null, json{{"Barrel", 700}}, true},
      {A::map_or_null, json::object(), false},                         {A::map_or_null, json::array({1}), false},
      {A::map_or_null, "Barrel", false},
      {A::records, json::array(), true},    {A::records, json::array({{{"class_name", "X"}}, json::object()}), true},
      {A::records, nullptr, false},         {A::records, json::object(), false},
      {A::records, json::array({"X"}), false},
      {A::number, 3, true},                 {A::number, json(-2.75), true}, {A::number, "3", false},
      {A::number, true, false},             {A::number, nullptr, false},
      {A::record, json::object(), true},    {A::record, json({{"columns", 5}}), true},
      {A::record, json::array(), false},    {A::record, "{}", false},      {A::record, nullptr, false},
  };
  for (const auto& c : cases) {
    // The first argument fits its kind, so a refusal can only come from the case's value, and the
    // message must say position 2. No value in the result means the arguments were accepted.
    auto bad = app::check_args("op", {A::text, c.kind}, json::array({"first", c.value}));
    EXPECT_EQ(!bad.has_value(), c.ok) << static_cast<int>(c.kind) << " " << c.value.dump();
    if (bad) {
      // rfind with start 0 matches at the very beginning or not at all, so this is a "starts with"
      // test.
      EXPECT_EQ(bad->rfind("op: argument 2 must be ", 0), 0u) << *bad;
    }
  }
}

TEST(Registry, WrongKindsAreRefusedWithTheirPosition) {
  ViewDb db;
  PageGuard page;
  {
    auto c = db.open();
    // With this character and item in place, the last call of the test can succeed. The refusals
    // before it are then due to the kinds of the arguments and not to absent data.
    c.exec("INSERT INTO character (geid, nickname) VALUES ('1', 'Amy');"
           "INSERT INTO master_items (ClassName, DisplayName, UI_Category) VALUES ('g', 'Gizmo', 'Misc')");
  }
  // error holds just the beginning of the expected message, so the tail of the wording may change
  // without touching the table.
  struct Case {
    const char* op;
    json args;
    const char* error;
  } cases[] = {
      {"edit_inventory_add", {"Gizmo", nullptr, "Area18", 1}, "edit_inventory_add: argument 2 must be an id"},
      {"edit_inventory_add", {"Gizmo", "1", true, 1}, "edit_inventory_add: argument 3 must be text without"},
      {"edit_inventory_add", {"Gizmo", "1", "Area18", 1.5}, "edit_inventory_add: argument 4 must be a whole number"},
      {"edit_inventory_add", {"Gizmo", "1", "Area\r\nX", 1}, "edit_inventory_add: argument 3"},
      {"edit_inventory_move_location", {"Gizmo", "1", "Area18", nullptr, 1}, "edit_inventory_move_location: argument 4"},
      {"delete_inventory_row", {"Gizmo", false, "Area18"}, "delete_inventory_row: argument 2"},
      {"update_inventory_manual", {"Gizmo", "lots", "1", "Area18"}, "update_inventory_manual: argument 2"},
      {"search_inventory_items", {nullptr}, "search_inventory_items: argument 1 must be text"},
      {"eel_set_home", {"1", std::string("a\0b", 3)}, "eel_set_home: argument 2"},
      {"set_monitoring_state", {"yes"}, "set_monitoring_state: argument 1 must be true or false"},
      {"open_url", {42}, "open_url: argument 1 must be text"},
  };
  for (const auto& c : cases) {
    auto r = app::call_operation(c.op, c.args);
    EXPECT_EQ(r.status, 400) << c.op << " " << c.args.dump();
    EXPECT_EQ(r.body["error"].get<std::string>().rfind(c.error, 0), 0u) << r.body.dump();
  }
  auto c = db.open();
  // The refused add, move and update calls name the seeded item, yet none may have left a row.
  EXPECT_EQ(c.query_one("SELECT COUNT(*) AS n FROM inventory")->integer("n"), 0);
  // The same call with the right kinds goes through.
  EXPECT_EQ(app::call_operation("edit_inventory_add", json{"Gizmo", 1, "Area18", "2", nullptr}).body["result"], true);
}
