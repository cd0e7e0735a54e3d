// The JSON text writer against nlohmann's own dump of the same value.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "core/util/json_text.h"

using namespace hoardex::util;
using json = nlohmann::json;

namespace {
// The replace handler puts U+FFFD where the bytes are not valid UTF-8; the default handler would
// throw on half of what is tested here. The false keeps valid non-ASCII text as it is instead of
// escaping it.
std::string reference(std::string_view s) {
  return json(std::string(s)).dump(-1, ' ', false, json::error_handler_t::replace);
}
// The leading x is cut off again before comparing. A writer that replaced the string would lose a
// character of its own output to substr and fail.
std::string written(std::string_view s) {
  std::string out = "x";  // appends, never replaces
  append_json_string(out, s);
  return out.substr(1);
}
}  // namespace

TEST(JsonText, StringsAreWrittenAsNlohmannWritesThem) {
  struct Case {
    const char* name;
    // A std::string, so that a text can hold a zero byte; that case passes its length of 4, as the
    // literal would otherwise end at the zero.
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"plain", "Karna Rifle"},
      {"quote and backslash", "a\"b\\c"},
      {"short escapes", "\b\f\n\r\t"},
      {"other control bytes", std::string("\x01\x1f\x00x", 4)},
      {"DEL stays", "\x7f"},
      {"slash stays", "a/b"},
      {"two-byte", "caf\xc3\xa9"},
      {"three-byte", "\xe2\x82\xac 5"},
      {"four-byte", "\xf0\x9f\x9a\x80"},
      {"highest code point", "\xf4\x8f\xbf\xbf"},
      {"lone continuation", "a\x80z"},
      {"overlong two-byte", "\xc0\x80"},
      {"overlong three-byte", "\xe0\x80\x80"},
      {"overlong four-byte", "\xf0\x80\x80\x80"},
      {"surrogate", "\xed\xa0\x80"},
      {"past U+10FFFF", "\xf4\x90\x80\x80"},
      {"F5 and up", "\xf5\xff"},
      {"truncated at the end", "ok\xe2\x82"},
      {"truncated before ASCII", "\xe2\x82z"},
      {"truncated four-byte before a good one", "\xf0\x9f\x9a\xc3\xa9"},
      {"truncated four-byte at the end", "\xf0\x9f\x9a"},
      {"two truncated in a row", "\xe2\x82\xe2\x82\xac"},
      {"bad second byte of F4", "\xf4\x8fx"},
  };
  for (const auto& k : cases) EXPECT_EQ(written(k.text), reference(k.text)) << k.name;
}

// Short strings over the bytes that matter (lead bytes of each kind, the
// edges of the continuation ranges, ASCII, quote, control), all of them.
TEST(JsonText, EveryShortMixOfBytesMatches) {
  const unsigned char alphabet[] = {'a', '"', 0x01, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf,
                                    0xc0, 0xc2, 0xdf, 0xe0, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff};
  // With 20 byte values, lengths 1 to 4 give 20 + 400 + 8000 + 160000 = 168420 strings.
  constexpr size_t n = sizeof alphabet;
  size_t checked = 0;
  for (size_t len = 1; len <= 4; ++len) {
    size_t total = 1;
    for (size_t k = 0; k < len; ++k) total *= n;
    // code is read as a number in base n whose lowest digit picks the first byte: for length 2,
    // code 20 gives the letter a and then a quote.
    for (size_t code = 0; code < total; ++code) {
      std::string s;
      for (size_t k = 0, c = code; k < len; ++k, c /= n) s += static_cast<char>(alphabet[c % n]);
      ASSERT_EQ(written(s), reference(s)) << ::testing::PrintToString(s);
      ++checked;
    }
  }
  EXPECT_EQ(checked, n + n * n + n * n * n + n * n * n * n);
}

TEST(JsonText, NumbersAndFlags) {
  // The smallest int64_t has no positive counterpart, so a writer that simply negates negative
  // numbers would overflow on it.
  for (int64_t n : {int64_t{0}, int64_t{-1}, int64_t{1000000}, std::numeric_limits<int64_t>::max(),
                    std::numeric_limits<int64_t>::min()}) {
    std::string out;
    append_json_number(out, n);
    EXPECT_EQ(out, json(n).dump());
  }
  // Both flags go into one string, which shows that the second call appends and adds no separator.
  std::string out;
  append_json_bool(out, true);
  append_json_bool(out, false);
  EXPECT_EQ(out, "truefalse");
}
