#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "ui/inventory_stacks.h"

using nlohmann::json;

namespace {

std::string written(const std::string& s) {
  std::string out;
  hoardex::inventory_ui::append_json_string(out, s);
  return out;
}

// The writer's text must be the tree's text, so the page shows one name
// however the list reached it.
TEST(JsonString, MatchesTheTreeWriterByteForByte) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"say \"hi\" \\ now", R"("say \"hi\" \\ now")"},
      {"\b\f\n\r\t\x01\x1f\x7f", "\"\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x9A\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x9A\x80\""},
      // One U+FFFD for each ill-formed sequence: a cut-off sequence counts
      // once, however many of its bytes came.
      {"\xE2\x82" "A", "\"" + fffd + "A\""},
      {"end\xE2\x82", "\"end" + fffd + "\""},
      {"end\xF0\x9F\x9A", "\"end" + fffd + "\""},
      {"\xF0\x9F" "\xE2\x82\xAC", "\"" + fffd + "\xE2\x82\xAC\""},
      // A byte that can never start or continue one counts alone.
      {"\xFF\xC3 x", "\"" + fffd + fffd + " x\""},
      {"\x80\xBF", "\"" + fffd + fffd + "\""},
      // Overlong forms, surrogates and code points past U+10FFFF.
      {"\xC0\xAF", "\"" + fffd + fffd + "\""},
      {"\xE0\x80\x80", "\"" + fffd + fffd + fffd + "\""},
      {"\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\""},
      {"\xF4\x90\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\""},
      {"\xF5\x80", "\"" + fffd + fffd + "\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(written(c.in), c.out) << c.in;
    EXPECT_EQ(written(c.in), json(c.in).dump(-1, ' ', false, json::error_handler_t::replace)) << c.in;
  }
}

TEST(JsonString, AppendsToWhatIsThere) {
  std::string out = "[";
  hoardex::inventory_ui::append_json_string(out, "a");
  hoardex::inventory_ui::append_json_string(out, "");
  EXPECT_EQ(out, "[\"a\"\"\"");
}

}  // namespace
