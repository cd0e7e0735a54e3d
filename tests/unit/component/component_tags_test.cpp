/*
 * Checks the rules that turn a component's class, type, rating, grade, size and manufacturer into
 * tags, and the fixed tag list and filter options that have to agree with them. The rules are
 * tested without a database; the filter options need one, because their ship names are read from
 * it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "unit/support/view_db.h"
#include "ui/component_tags.h"

using namespace hoardex;
using hoardex::testing::ViewDb;
using Tags = std::set<std::string>;

namespace {

// Compares as a set, so order is free, and checks the size first so that a tag produced twice does
// not go unnoticed.
Tags tags_of(const component_tags::TagSource& src) {
  auto v = component_tags::generate_component_tags(src);
  Tags out(v.begin(), v.end());
  EXPECT_EQ(out.size(), v.size()) << "duplicate tags";
  return out;
}

struct TagCase {
  const char* what;
  component_tags::TagSource src;  // class, type, rating, grade, size, manufacturer
  Tags want;
};

// A class of "x" triggers no rule, which isolates the field under test. Sizes come from the size
// field and not from the name: TOOL_TractorBeam_S1 gets no SIZE 1. Sizes 0 and 13 lie outside the
// accepted range, whose upper end is 12.
const TagCase kCases[] = {
    {"tractor beam: its own tag, energy and beam", {"TOOL_TractorBeam_S1", "", "", "", "", ""},
     {"TRACTOR BEAM", "ENERGY", "BEAM"}},
    {"mining laser: mining, mining laser, energy and laser", {"MINING_Laser_S1_Arbor", "", "", "", "", ""},
     {"MINING", "MINING LASER", "ENERGY", "LASER"}},
    {"ballistic gatling", {"BEHR_BallisticGatling_S4", "WeaponGun", "", "", "4", ""},
     {"BALLISTIC", "GATLING", "WEAPON", "SIZE 4"}},
    {"mass driver is ballistic", {"APAR_MassDriver_S2", "", "", "", "", ""}, {"BALLISTIC", "MASS DRIVER"}},
    {"size 0 gives no size tag", {"x", "", "", "", "0", ""}, {}},
    {"size 13 gives no size tag", {"x", "", "", "", "13", ""}, {}},
    {"size 12 is the largest", {"x", "", "", "", "12", ""}, {"SIZE 12"}},
    {"a size that is not digits", {"x", "", "", "", "1a", ""}, {}},
    {"grade in any case", {"x", "", "", "b", "", ""}, {"GRADE B"}},
    {"grade outside a to d", {"x", "", "", "E", "", ""}, {}},
    {"rating stealth", {"x", "", "Stealth", "", "", ""}, {"STEALTH"}},
    {"rating outside the five", {"x", "", "Competition", "", "", ""}, {}},
    {"paints are paint and livery", {"x", "Paints", "", "", "", ""}, {"PAINT", "LIVERY"}},
    {"a type only by whole equality", {"x", "Cooler.Extra", "", "", "", ""}, {}},
    {"salvage head", {"x", "SalvageHead", "", "", "", ""}, {"SALVAGE HEAD"}},
    {"manufacturer in another case", {"x", "", "", "", "", "behring"}, {"BEHRING"}},
    {"manufacturer text holding two names", {"x", "", "", "", "", "Roberts Space Industries (RSI)"},
     {"ROBERTS SPACE INDUSTRIES", "RSI"}},
    {"nothing at all", {"", "", "", "", "", ""}, {}},
};

}  // namespace

TEST(ComponentTags, RulesTable) {
  for (const auto& c : kCases) EXPECT_EQ(tags_of(c.src), c.want) << c.what;
}

TEST(ComponentTags, StaticListHas112DistinctTagsWithoutStealth) {
  const auto& t = component_tags::get_component_tags();
  EXPECT_EQ(t.size(), 112u);
  EXPECT_EQ(Tags(t.begin(), t.end()).size(), t.size());
  EXPECT_EQ(t.front(), "GRADE A");
  // The manufacturers close the list: 112 tags less 53 names puts the first name at index 59.
  // Adding a tag ahead of them moves this index.
  EXPECT_EQ(t[59], component_tags::manufacturer_names().front());
  EXPECT_EQ(t.back(), "YORM");
  EXPECT_EQ(std::count(t.begin(), t.end(), "STEALTH"), 0);
  EXPECT_EQ(component_tags::manufacturer_names().size(), 53u);
}

TEST(ComponentTags, FilterOptionsListShipsAndOnlyKnownTags) {
  ViewDb db;
  // Taken before a ship exists, as the baseline for the comparisons below.
  auto empty = component_tags::get_component_filter_options();
  EXPECT_EQ(empty["ships"], nlohmann::json::array());
  {
    auto c = db.open();
    // The blank and the null ship name must be dropped, and the three names left are listed for
    // both geids together.
    c.exec("INSERT INTO ship (geid, ClassName, ShipName) VALUES ('1', 'a', 'zeta'), ('2', 'b', 'Alpha'), "
           "('1', 'c', 'beta'), ('1', 'd', ''), ('2', 'e', NULL)");
  }
  auto f = component_tags::get_component_filter_options();
  EXPECT_EQ(f["ships"], (nlohmann::json{"Alpha", "beta", "zeta"}));
  // The ships are the only part that the inserted rows may change.
  EXPECT_EQ(f["top"], empty["top"]);
  EXPECT_EQ(f["categories"], empty["categories"]);

  std::vector<std::string> ids;
  for (const auto& cat : f["categories"]) ids.push_back(cat["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"internal", "external", "weapon_other", "weapon_types"}));
  EXPECT_EQ(f["top"]["sizes"].size(), 12u);
  EXPECT_EQ(f["top"]["sizes"][11], (nlohmann::json{{"id", "size_12"}, {"label", "12"}, {"tag", "SIZE 12"}}));

  // Every option the page can pick matches a tag the rules can produce.
  const auto& all = component_tags::get_component_tags();
  Tags known(all.begin(), all.end());
  // Added by hand because the fixed list leaves STEALTH out although the rating rule produces it.
  known.insert("STEALTH");
  for (const auto& group : {f["top"]["grades"], f["top"]["classes"], f["top"]["sizes"]})
    for (const auto& o : group) EXPECT_TRUE(known.count(o["tag"])) << o.dump();
  for (const auto& cat : f["categories"])
    for (const auto& o : cat["options"]) EXPECT_TRUE(known.count(o["tag"])) << o.dump();
}
