#include <gtest/gtest.h>

#include <set>

#include "core/db/connection.h"
#include "unit/support/sandbox.h"
#include "ui/blacklist.h"

using namespace hoardex;

namespace {
// The classes of a small catalogue that survive the exclusion.
std::set<std::string> surviving(db::Connection& c, std::string_view alias) {
  auto ex = blacklist::build_exclusion_sql(alias);
  std::string sql = alias.empty() ? "SELECT ClassName FROM master_items WHERE " + ex.sql
                                  : "SELECT m.ClassName FROM master_items m WHERE " + ex.sql;
  std::set<std::string> out;
  for (const auto& r : c.query(sql, ex.values)) out.insert(r.at(0).text());
  return out;
}
}  // namespace

TEST(Blacklist, ListsHoldWhatTheyShould) {
  std::set<std::string_view> exact(blacklist::EXACT_CLASSNAMES.begin(), blacklist::EXACT_CLASSNAMES.end());
  EXPECT_EQ(exact.size(), 242u);  // no duplicates, none empty
  EXPECT_EQ(exact.count(""), 0u);
  EXPECT_EQ(exact.count("Default_Fixed_Mount_S3"), 1u);
  EXPECT_EQ(blacklist::CONTAINS_SUBSTRINGS.front(), "cbd_hat_03_citcon2954prez");
  EXPECT_EQ(blacklist::CONTAINS_SUBSTRINGS.back(), "unprocessed");
}

TEST(Blacklist, ExclusionAgainstAFixtureCatalogue) {
  hoardex::testing::TempDir dir;
  auto c = db::Connection::open(dir.path() / "cat.db");
  c.exec("CREATE TABLE master_items (ClassName TEXT PRIMARY KEY, DisplayName TEXT)");
  const char* classes[] = {
      "Default_Fixed_Mount_S3",   // exact; "_default" does not catch it (nothing before "default")
      "default_fixed_mount_s3",   // exact names are case-sensitive: kept
      "Contemporary_Jacket",      // "_temp" is a LIKE pattern: any character then "temp"
      "Temple_Hat",               // "temp" at the very start: kept
      "rifle_TEMPLATE",           // "template", case-insensitive
      "box_Destroyed_01",         // "destroyed"
      "MISC_Fury_Dual_S1",        // mixed-case fragment is lower-cased before matching
      "ore_unprocessed",
      "rsi_pilot_flightsuit_helmet_01_01_jimmy",
      "behr_rifle_ballistic_01",  // ordinary item: kept
      "it's_a_quote",             // quotes in data are harmless: values are bound
      "50%_off_poster",           // a "%" in a class name is just a character
  };
  for (auto cls : classes) c.run("INSERT INTO master_items VALUES (?, 'x')", {cls});
  std::set<std::string> kept = {"default_fixed_mount_s3", "Temple_Hat", "behr_rifle_ballistic_01", "it's_a_quote",
                                "50%_off_poster"};
  EXPECT_EQ(surviving(c, ""), kept);
  EXPECT_EQ(surviving(c, "m"), kept);

  auto ex = blacklist::build_exclusion_sql("m");
  EXPECT_EQ(ex.values.size(), 242u + 13u);
  EXPECT_EQ(ex.values.back(), db::Value("%unprocessed%"));
  EXPECT_EQ(ex.sql.rfind("(\"m\".ClassName NOT IN (?", 0), 0u) << ex.sql;
}
