/*
 * Checks that a folder of hand-written sources is merged into one payload text that parse_payload
 * accepts, and that faulty sources throw instead of producing a payload.
 */
#include <gtest/gtest.h>

#include "core/patch/payload.h"
#include "core/patch/payload_build.h"
#include "core/patch/steps.h"
#include "../support/sandbox.h"

using namespace hoardex;
using namespace hoardex::patch;
using hoardex::testing::TempDir;
using hoardex::testing::write_text;

TEST(PayloadBuild, MergesTheSourcesAndReadsBack) {
  TempDir d;
  write_text(d.path() / "payload.json", R"({"patch_name": "4.10 - Test", "refresh_master_items": true})");
  write_text(d.path() / "location_ids.csv", "location_key,inventory_id\narea18,123\n\"a,b\",456\n");
  // CRLF line ends and a non-ASCII letter show that the INI travels byte for byte as Base64. Its
  // name is built from the version argument, here global_4.10.ini.
  std::string ini = "Frontend_PU_Version=4.10\r\nkey=\xC3\xA4 value\r\n";
  write_text(d.path() / "global.ini", ini);
  Payload p = parse_payload(build_payload(d.path(), "4.10"));
  EXPECT_EQ(p.version, "4.10");
  EXPECT_EQ(p.patch_name, "4.10 - Test");
  EXPECT_TRUE(p.refresh_master_items);
  ASSERT_EQ(p.location_ids.size(), 2u);
  EXPECT_EQ(p.location_ids[1], (std::pair<std::string, std::string>{"a,b", "456"}));
  EXPECT_EQ(p.ini_name, "global_4.10.ini");
  EXPECT_EQ(base64_decode(p.ini_data), ini);
}

// Lengths 0 to 4 cover each padding case. The last sample needs an explicit length because it
// starts with a NUL byte. "hello" has 5 bytes, 3 + 2, so its encoding ends in one equals sign.
TEST(PayloadBuild, Base64RoundTrip) {
  for (const std::string& s : std::vector<std::string>{"", "a", "ab", "abc", "abcd", std::string("\x00\xff\x10", 3)})
    EXPECT_EQ(base64_decode(base64_encode(s)), s) << s;
  EXPECT_EQ(base64_encode("hello"), "aGVsbG8=");
}

// The version belongs to the argument, so a payload.json that carries its own is refused, as are a
// CSV with other header names and a version that is not numeric.
TEST(PayloadBuild, RefusesBrokenSources) {
  struct Case {
    const char* payload;
    const char* csv;  // location_ids.csv, or null
    const char* version;
  } cases[] = {
      {"{", nullptr, "4.0.1"},
      {R"({"version": "9"})", nullptr, "4.0.1"},
      {R"({"refresh_master_items": "yes"})", nullptr, "4.0.1"},
      {"{}", "key,id\na,1\n", "4.0.1"},
      {"{}", nullptr, "4.x"},
  };
  for (const auto& c : cases) {
    // A fresh folder per case keeps an earlier CSV from affecting the next one.
    TempDir d;
    write_text(d.path() / "payload.json", c.payload);
    if (c.csv) write_text(d.path() / "location_ids.csv", c.csv);
    EXPECT_THROW(build_payload(d.path(), c.version), std::runtime_error) << c.payload;
  }
}
