/*
 * Checks the result type that carries either a value or an error made of a code and a message.
 * Three small helpers return a plain value, a value needing a conversion and no value at all, each
 * with a failing branch built by util::fail. The tests then read both sides of them, and finally
 * pin the text of the error codes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/util/result.h"

using namespace hoardex;
using util::Code;

namespace {
util::Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return util::fail(Code::bad_argument, std::string("not a digit: ") + c);
  return c - '0';
}
util::Result<std::string> named(bool known) {
  if (!known) return util::fail(Code::not_found, "no such thing");
  return "thing";  // converts through std::string
}
// With no value to carry, success is the empty braces.
util::Result<void> edit(bool fine) {
  if (!fine) return util::fail(Code::conflict, "not enough held");
  return {};
}
}  // namespace

TEST(Result, CarriesAValueOrItsError) {
  auto seven = parse_digit('7');
  ASSERT_TRUE(seven.ok());
  EXPECT_EQ(*seven, 7);
  auto bad = parse_digit('x');
  ASSERT_FALSE(bad.ok());
  EXPECT_FALSE(static_cast<bool>(bad));
  EXPECT_EQ(bad.error(), (util::Error{Code::bad_argument, "not a digit: x"}));

  auto thing = named(true);
  ASSERT_TRUE(thing);
  EXPECT_EQ(thing->size(), 5u);
  // Moves the text out, so thing is not read again after this.
  EXPECT_EQ(std::move(thing).value(), "thing");
  EXPECT_EQ(named(false).error().code, Code::not_found);

  EXPECT_TRUE(edit(true).ok());
  auto refused = edit(false);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "not enough held");
}

// A value of the result's own error type never becomes a value.
TEST(Result, AnErrorIsNeverTakenForAValue) {
  util::Result<std::vector<int>> empty = std::vector<int>{};
  EXPECT_TRUE(empty.ok());
  util::Result<std::vector<int>> failed = util::fail(Code::internal, "disk I/O error");
  EXPECT_FALSE(failed.ok());
  // Empty braces mean success with a default value, not a failure.
  util::Result<std::vector<int>> defaulted{};
  EXPECT_TRUE(defaulted.ok());
}

// These names are a contract with whoever reads them, so renaming an enumerator must not change
// its text.
TEST(Result, CodeNamesOnTheWire) {
  struct Case {
    Code code;
    const char* name;
  } cases[] = {
      {Code::bad_argument, "bad_argument"}, {Code::not_found, "not_found"}, {Code::conflict, "conflict"},
      {Code::busy, "busy"},                 {Code::internal, "internal"},
  };
  for (const auto& c : cases) EXPECT_EQ(util::code_name(c.code), c.name);
}
