// Values read back as numbers: SQLite's conversions for numbers and numeric
// text, the caller's fallback for null and for text that is not a number.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "core/db/connection.h"

using hoardex::db::Value;

// Text converts when all of it, apart from blanks around it, is a decimal number: " 12\t" gives
// 12, but "12abc" and "1 2" give the fallback. Fractions are cut toward zero, so -2.9 becomes -2,
// and numbers out of range stop at the int64 limits.
TEST(DbValue, IntegerTakesTheFallbackForTextThatIsNoNumber) {
  struct Case {
    Value v;
    int64_t want;
  } cases[] = {
      {Value(int64_t{42}), 42},
      {Value(2.9), 2},
      {Value(-2.9), -2},
      {Value("12"), 12},
      {Value(" 12\t"), 12},
      {Value("-4"), -4},
      {Value("+5"), 5},
      {Value("3.9"), 3},
      {Value("1e3"), 1000},
      {Value("99999999999999999999"), std::numeric_limits<int64_t>::max()},
      {Value("-99999999999999999999"), std::numeric_limits<int64_t>::min()},
      {Value(), -1},
      {Value(""), -1},
      {Value("   "), -1},
      {Value("abc"), -1},
      {Value("12abc"), -1},
      {Value("0x10"), -1},
      {Value("inf"), -1},
      {Value("nan"), -1},
      {Value("-"), -1},
      {Value("1 2"), -1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.v.text("null"));
    EXPECT_EQ(k.v.integer(-1), k.want);
  }
  EXPECT_EQ(Value("abc").integer(), 0);  // the default fallback stays 0
}

// No convertible case here equals -7.0, so a fallback cannot pass for a conversion. "2.5kg" falls
// back as a whole rather than reading as 2.5.
TEST(DbValue, RealTakesTheFallbackForTextThatIsNoNumber) {
  struct Case {
    Value v;
    double want;
  } cases[] = {
      {Value(1.5), 1.5}, {Value(int64_t{3}), 3.0}, {Value("2.25"), 2.25}, {Value(" -1e2 "), -100.0},
      {Value(), -7.0},   {Value("abc"), -7.0},     {Value("2.5kg"), -7.0}, {Value("inf"), -7.0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.v.text("null"));
    EXPECT_EQ(k.v.real(-7.0), k.want);
  }
}
