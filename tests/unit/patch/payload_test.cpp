/*
 * Checks the reading side of a patch: finding the payload file in a folder, turning its JSON into
 * a Payload, and the helpers for INI names and Base64. Accepted input is compared field by field,
 * including the defaults for keys left out. Refused input must raise PayloadError with a message
 * that names the path to the bad value, so that whoever wrote the payload can find it.
 */
#include <gtest/gtest.h>

#include "core/patch/payload.h"
#include "core/patch/steps.h"
#include "../support/sandbox.h"

using namespace hoardex;
using namespace hoardex::patch;
using hoardex::testing::TempDir;
using hoardex::testing::write_text;

TEST(PatchPayload, VersionKeepsItsWrittenText) {
  struct Case {
    const char* json;
    const char* version;
  } cases[] = {
      {R"({"version": 4.10})", "4.10"},
      {R"({"version": 4.9})", "4.9"},
      {R"({"version": 4.100, "x": {"version": 1.5}})", "4.100"},
      {R"({"x": {"version": 1.50}, "version": 4.20})", "4.20"},
      {R"({"version": 4})", "4"},
      {R"({"version": " 4.9.6 "})", "4.9.6"},
      {"\xEF\xBB\xBF{\"version\": \"4.8.3\"}", "4.8.3"},
      {R"({"version": null})", "0"},
      {R"({})", "0"},
      {R"({"version": ""})", "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_payload(c.json).version, c.version) << c.json;
}

// Covers the optional parts as well: a column without a type becomes TEXT, both in add_columns and
// in create_tables. Location ids end up as text whether written as number or string, and
// 123456789012 is too large for 32 bits, so a narrower conversion would show.
TEST(PatchPayload, ReadsEveryKey) {
  auto p = parse_payload(R"({
    "version": "4.9.6", "patch_name": "4.9 - Test", "refresh_master_items": false,
    "schema": {
      "drop_columns": [{"table": "inventory", "column": "Old"}],
      "delete_rows": [{"table": "ship", "where": "ClassName = ?", "params": ["X", 3]}],
      "add_columns": [{"table": "ship", "column": "note"}, {"table": "ship", "column": "n", "type": "INTEGER DEFAULT 0"}],
      "create_tables": [{"table": "t", "columns": [{"name": "a", "type": "TEXT"}, {"name": "b"}], "primary_key": ["a"]}],
      "recreate_tables": [{"table": "u", "columns": [{"name": "a"}], "primary_key": []}]
    },
    "items": [{"ClassName": "A", "Size": 2}, {"ClassName": "B"}],
    "location_ids": {"area18": 123456789012, "orison": "77"},
    "display_name_fixes": {"A": "Alpha"},
    "ini_name": "global_4.9.6.ini", "ini_data": "aGk=", "wipe_ship_data": true
  })");
  EXPECT_EQ(p.patch_name, "4.9 - Test");
  ASSERT_EQ(p.schema.add_columns.size(), 2u);
  EXPECT_EQ(p.schema.add_columns[0].type, "TEXT");
  EXPECT_EQ(p.schema.add_columns[1].type, "INTEGER DEFAULT 0");
  ASSERT_EQ(p.schema.create_tables.size(), 1u);
  EXPECT_EQ(p.schema.create_tables[0].columns[1].type, "TEXT");
  EXPECT_EQ(p.schema.delete_rows[0].params.size(), 2u);
  ASSERT_EQ(p.items.size(), 2u);
  EXPECT_EQ(p.items[0].begin().key(), "ClassName");  // record order is the column order
  ASSERT_EQ(p.location_ids.size(), 2u);
  EXPECT_EQ(p.location_ids[0], (std::pair<std::string, std::string>{"area18", "123456789012"}));
  EXPECT_EQ(p.location_ids[1].second, "77");
  EXPECT_EQ(p.display_name_fixes[0].second, "Alpha");
  EXPECT_EQ(p.ini_name, "global_4.9.6.ini");
}

// Messages give the full path with zero-based list positions, such as
// schema.delete_rows[0].params[0]. The column type case holds a closing bracket and a second
// statement and must be refused, while INTEGER DEFAULT 0 is accepted in the test above.
TEST(PatchPayload, RefusesWrongTypesNamingTheKey) {
  struct Case {
    const char* json;
    const char* message;
  } cases[] = {
      {"not json at all", "not valid JSON"},
      {"[1, 2]", "the payload must be a JSON object"},
      {R"({"version": true})", "'version' must be a text or a number"},
      {R"({"patch_name": 4})", "'patch_name' must be a text"},
      {R"({"refresh_master_items": "yes"})", "'refresh_master_items' must be true or false"},
      {R"({"schema": []})", "'schema' must be a record"},
      {R"({"schema": {"add_columns": {"table": "x"}}})", "'schema.add_columns' must be a list"},
      {R"({"schema": {"add_columns": [{"column": "c"}]}})", "'schema.add_columns[0].table' must be a non-empty text"},
      {R"({"schema": {"add_columns": [{"table": "t", "column": "c", "type": "TEXT); DROP TABLE character; --"}]}})",
       "'schema.add_columns[0].type' must be a column type"},
      {R"({"schema": {"delete_rows": [{"table": "t", "where": "a = ?", "params": [[1]]}]}})",
       "'schema.delete_rows[0].params[0]' must be a plain value"},
      {R"({"schema": {"create_tables": [{"table": "t", "columns": [{"type": "TEXT"}]}]}})",
       "'schema.create_tables[0].columns[0].name' must be a non-empty text"},
      {R"({"items": {"ClassName": "A"}})", "'items' must be a list"},
      {R"({"items": [{"ClassName": {"x": 1}}]})", "'items[0].ClassName' must be a plain value"},
      {R"({"items": [{}]})", "'items[0]' must be a record with columns"},
      {R"({"location_ids": [["a", 1]]})", "'location_ids' must be a map of location keys to ids"},
      {R"({"location_ids": {"a": 1.5}})", "'location_ids.a' must be a whole number or a text"},
      {R"({"display_name_fixes": {"A": 3}})", "'display_name_fixes.A' must be a text"},
      {R"({"ini_name": ["global_1.ini"]})", "'ini_name' must be a text"},
  };
  for (const auto& c : cases) {
    try {
      parse_payload(c.json);
      // Reached only if nothing was thrown. It records the failure and lets the loop go on, so one
      // run lists each case that was wrongly accepted.
      ADD_FAILURE() << "accepted: " << c.json;
    } catch (const PayloadError& e) {
      // A substring match, so the message may carry more text around the expected part.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// Names are compared as text, not as versions: at the first difference '9' is greater than '1', so
// 4.9.9 wins over 4.9.10. other_patch_9.json would sort last of all, but lacks the hoardex_patch_
// prefix and is ignored. An empty folder gives an empty result.
TEST(PatchPayload, LaterFileByPlainNameOrder) {
  TempDir d;
  EXPECT_FALSE(find_payload_file(d.path()));
  write_text(d.path() / "hoardex_patch_4.9.10.json", "{}");
  write_text(d.path() / "hoardex_patch_4.9.9.json", "{}");
  write_text(d.path() / "other_patch_9.json", "{}");
  EXPECT_EQ(find_payload_file(d.path())->filename(), "hoardex_patch_4.9.9.json");
}

// An INI name must be a bare file name: the prefix and extension match in either case, but
// slashes, backslashes, a drive colon and an empty or dots-only version part are refused.
TEST(PatchPayload, IniNamesAndBase64) {
  for (const char* ok : {"global_4.9.6.ini", "Global_4.10.INI"}) EXPECT_TRUE(is_clean_ini_name(ok)) << ok;
  for (const char* bad : {"../global_4.ini", "sub/global_4.ini", "sub\\global_4.ini", "C:global_4.ini",
                          "global_..ini", "global_.ini", "global_4.txt", "user.cfg", ""})
    EXPECT_FALSE(is_clean_ini_name(bad)) << bad;
  EXPECT_EQ(base64_decode("aGVsbG8="), "hello");
  // Padding may be left out.
  EXPECT_EQ(base64_decode("aGVsbG8"), "hello");
  // The explicit length keeps the leading NUL byte in the expected string.
  EXPECT_EQ(base64_decode("AP8="), std::string("\x00\xff", 2));
  EXPECT_FALSE(base64_decode("aGV sbG8="));
  // One character carries 6 bits, too few for a byte, so the result is empty, not an empty string.
  EXPECT_FALSE(base64_decode("a"));
}
