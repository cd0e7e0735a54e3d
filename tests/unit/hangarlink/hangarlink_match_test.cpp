#include <gtest/gtest.h>

#include <cmath>

#include "ui/hangarlink_match.h"

using namespace hoardex::hangarlink;

namespace {
double round1(double v) { return std::round(v * 10) / 10; }
}  // namespace

TEST(HangarLinkMatch, SimilarityVectors) {
  struct Case {
    std::string a, b;
    double score;
  } cases[] = {
      {"aba", "acb", 40.0},  // blocks "a" then "b" on the right: M = 2
      {"aba", "bca", 0},     // the earliest "a" of a pairs with b's last: M = 1, ratio 1/3
      {"avenger stalker", "avenger titan", 42.9},
      {"avenger titan", "avenger titan", 100},
      {"avenger", "avenger titan", 80},  // either begins with the other
      {"avenger titan", "avenger", 80},
      {"", "avenger", 0},
      {"avenger", "", 0},
      {"gladius", "prospector", 0},
      {"cutlass blak", "cutlass black", 57.6},  // ratio 0.96
  };
  for (const auto& c : cases) EXPECT_EQ(round1(similarity(c.a, c.b)), c.score) << c.a << " / " << c.b;
  EXPECT_EQ(similarity("mdc", "mtc", true), 100);
  EXPECT_EQ(gestalt_ratio("", ""), 0);
  // Code points, not bytes: one accented letter differs in one place.
  EXPECT_NEAR(gestalt_ratio("caf\xC3\xA9", "cafe"), 0.75, 1e-9);
}

TEST(HangarLinkMatch, ShipNormalisation) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Cutlass-Black Edition", "cutlass black"},
      {"  Avenger   Titan  ", "avenger titan"},
      {"Mustang Alpha EDITION", "mustang alpha"},
      {"Edition", "edition"},                 // no blank before it: kept
      {"Special Editions", "special editions"},
      {"Nox - Kue", "nox kue"},               // hyphen to blank, then the run collapses
      {"Aurora\tMR", "aurora\tmr"},           // a single blank of another kind stays
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalise_ship(c.in), c.out) << c.in;
  EXPECT_EQ(normalise_paint("  Ghoulish   Green "), "ghoulish green");
  EXPECT_EQ(paint_aliases("uee unity wave"), "foundation fest wave");
  EXPECT_EQ(paint_aliases("foundation festival"), "foundation fest");
  EXPECT_EQ(paint_catalogue_name("Gladius Foundation Festival Livery"), "gladius foundation festival");
  EXPECT_EQ(paint_catalogue_name("Cutlass Ghoulish Green Paint  "), "cutlass ghoulish green");
  EXPECT_EQ(paint_catalogue_name("Paint"), "paint");
}

TEST(HangarLinkMatch, ManufacturerCodesAndPrefixes) {
  struct Case {
    std::string liner, code;
  } cases[] = {
      {"Light fighter (AEGS)", "AEGS"}, {"  Starter (RSI)  ", "RSI"}, {"(AB)", "AB"},
      {"Too long (ABCDEFG)", ""},       {"One (A)", ""},               {"Lower (aegs)", ""},
      {"Inside (AEGS) text", ""},       {"", ""},                      {"Digits (AEG5)", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(manufacturer_code(c.liner), c.code) << c.liner;
  EXPECT_EQ(code_prefixes("GRIN"), (std::vector<std::string>{"GRIN", "GLSN"}));
  EXPECT_EQ(code_prefixes("XNAA"), (std::vector<std::string>{"XNAA", "XIAN"}));
  EXPECT_EQ(code_prefixes("AEGS"), (std::vector<std::string>{"AEGS"}));
  EXPECT_TRUE(code_prefixes("ZZZZ").empty());
  EXPECT_EQ(class_prefix("AEGS_Avenger_Titan"), "AEGS");
  EXPECT_EQ(class_prefix("NOUNDERSCORE"), "NOUNDERSCORE");
  struct Strip {
    std::string prefix, name, out;
  } strips[] = {
      {"AEGS", "Aegis Avenger Titan", "Avenger Titan"},
      {"MRAI", "MISC Fury", "Fury"},          // the second display prefix of its list
      {"MISC", "Mirai Pulse", "Pulse"},
      {"VNCL", "Esperia Blade", "Blade"},
      {"AEGS", "aegis Gladius", "aegis Gladius"},  // case-sensitive
      {"DRAK", "Aegis Cutter", "Aegis Cutter"},    // only its own maker's prefix
      {"ZZZZ", "Aegis Gladius", "Aegis Gladius"},
  };
  for (const auto& s : strips) EXPECT_EQ(strip_display_prefix(s.prefix, s.name), s.out) << s.name;
}

TEST(HangarLinkMatch, AmbiguityRule) {
  struct Case {
    double best, second;
    bool ambiguous;
  } cases[] = {{70, 62, true}, {70, 61.5, false}, {96, 95, false}, {95, 94, false}, {94.9, 83.6, true}, {80, 80, true}};
  for (const auto& c : cases) EXPECT_EQ(is_ambiguous(c.best, c.second), c.ambiguous) << c.best << " " << c.second;
}

TEST(HangarLinkMatch, ShipTitlesAgainstTheCatalogue) {
  const std::vector<CatalogueShip> cat = {
      {"AEGS_Avenger_Stalker", "Aegis Avenger Stalker"},
      {"AEGS_Avenger_Titan", "Aegis Avenger Titan"},
      {"ANVL_Avenger_Titan", "Anvil Avenger Titan"},  // a made-up twin outside the maker's classes
      {"DRAK_Cutlass_Black", "Drake Cutlass Black"},
      {"RSI_Aurora_MR", "RSI Aurora MR"},
      {"RSI_Blank", ""},
      {"MISC_Freelancer", "MISC Freelancer"},
  };
  struct Case {
    std::string title, liner;
    std::optional<std::string> cls;
    double score;
    bool ambiguous;
    std::optional<std::string> alt;
  } cases[] = {
      // Only AEGS ships are candidates: the ANVL twin never shows as the alternative.
      {"Avenger Titan", "Light fighter (AEGS)", "AEGS_Avenger_Titan", 100, false, "AEGS_Avenger_Stalker"},
      {"Cutlass-Black Edition", "Medium freight (DRAK)", "DRAK_Cutlass_Black", 100, false, std::nullopt},
      // Both Avengers begin with the title: a tie at 80, catalogue order decides, and it is uncertain.
      {"Avenger", "(AEGS)", "AEGS_Avenger_Stalker", 80, true, "AEGS_Avenger_Titan"},
      // An unknown code compares with every ship.
      {"Avenger Titan", "(ZZZZ)", "AEGS_Avenger_Titan", 100, false, "ANVL_Avenger_Titan"},
      {"Freelancer", "", "MISC_Freelancer", 100, false, std::nullopt},
      {"Completely Unknown Hull", "(RSI)", std::nullopt, 0, false, std::nullopt},
  };
  for (const auto& c : cases) {
    Match m = match_ship(c.title, c.liner, cat);
    EXPECT_EQ(m.class_name, c.cls) << c.title;
    EXPECT_EQ(round1(m.score), c.score) << c.title;
    EXPECT_EQ(m.ambiguous, c.ambiguous) << c.title;
    EXPECT_EQ(m.alt_class, c.alt) << c.title;
    EXPECT_EQ(m.display_name, c.cls ? std::find_if(cat.begin(), cat.end(), [&](auto& s) { return s.class_name == *c.cls; })->display_name
                                    : c.title);
  }
  // A ship whose catalogue name is empty never scores, not even against an empty title.
  EXPECT_FALSE(match_ship("", "(RSI)", {{"RSI_Blank", ""}}).class_name);
}

TEST(HangarLinkMatch, PaintTitleParsing) {
  struct Case {
    std::string title, liner;
    std::vector<std::string> ships;
    std::string paint;
  } cases[] = {
      {"Aurora & Mustang - Stormbringer Paint", "", {"Aurora", "Mustang"}, "Stormbringer"},
      {"Drake Dragonfly - Ghoulish Green", "(DRAK)", {"Drake Dragonfly"}, "Ghoulish Green"},
      {"Aegis Invictus Blue and Gold Paint", "Paint (AEGS)", {""}, "invictus blue and gold"},
      {"Anvil Invictus Paint", "Paint (AEGS)", {""}, "anvil invictus"},  // another maker's prefix stays
      {"  UEE Unity Paint ", "", {""}, "foundation fest"},
      {"Cutlass - Paint", "", {"Cutlass"}, "Paint"},  // nothing before "Paint" to strip
  };
  for (const auto& c : cases) {
    auto p = parse_paint_title(c.title, c.liner);
    EXPECT_EQ(p.ship_texts, c.ships) << c.title;
    EXPECT_EQ(p.paint, c.paint) << c.title;
  }
}

TEST(HangarLinkMatch, PaintsWeighPaintAndShipHalves) {
  std::vector<CataloguePaint> cat;
  for (std::string dn : {"Cutlass Ghoulish Green Paint", "Dragonfly Ghoulish Green Livery", "Aurora Stormbringer Paint",
                         "Mustang Stormbringer Paint", "Invictus Blue and Gold Livery", "MTC Desert Paint",
                         "P-52 Merlin Frostbite Paint", "Gladius Foundation Festival Livery"})
    cat.push_back({"Paint_" + std::to_string(cat.size()), dn, paint_catalogue_name(dn)});
  struct Case {
    std::string title, ship, paint;
    std::string cls;
    double score;
  } cases[] = {
      // Ship text mapped to "dragonfly": both halves whole.
      {"Drake Dragonfly - Ghoulish Green", "Drake Dragonfly", "Ghoulish Green", "Paint_1", 100},
      {"Aurora & Mustang - Stormbringer Paint", "Mustang", "Stormbringer", "Paint_3", 100},
      // MDC and MTC are one ship family.
      {"MDC - Desert", "MDC", "Desert", "Paint_5", 100},
      {"Archimedes - Frostbite", "Archimedes", "Frostbite", "Paint_6", 100},
      // No ship part: the paint alone against the whole catalogue name.
      {"Aegis Invictus Blue and Gold Paint", "", "invictus blue and gold", "Paint_4", 100},
      // The paint text only occurs inside the name: 75 for the paint half, the ship half scored on all of n.
      {"Gladius - Foundation Fest", "Gladius", "Foundation Fest", "Paint_7", 0.65 * 75 + 0.35 * 80},
  };
  for (const auto& c : cases) {
    Match m = match_paint(c.title, c.ship, c.paint, cat);
    ASSERT_TRUE(m.class_name) << c.title;
    EXPECT_EQ(*m.class_name, c.cls) << c.title;
    EXPECT_NEAR(m.score, c.score, 1e-9) << c.title;
    EXPECT_EQ(m.ship_query, c.ship);
  }
  // Same paint on another ship: the ship half decides, and the near twin is the alternative.
  Match cutlass = match_paint("Cutlass - Ghoulish Green", "Cutlass", "Ghoulish Green", cat);
  EXPECT_EQ(cutlass.class_name, "Paint_0");
  EXPECT_EQ(cutlass.alt_class, "Paint_1");
  EXPECT_FALSE(cutlass.ambiguous);  // 100 against 0.65*100 + 0 = 65, below 88 %
  // Nothing shares the paint: no match, the title stands in for the name.
  Match none = match_paint("Cutlass - Zebra Stripes", "Cutlass", "Zebra Stripes", cat);
  EXPECT_FALSE(none.class_name);
  EXPECT_EQ(none.display_name, "Cutlass - Zebra Stripes");
  EXPECT_EQ(none.score, 0);
}

TEST(HangarLinkMatch, UniqueShipNames) {
  std::unordered_set<std::string> used = {"AURORA MR", "AURORA MR (2)"};
  EXPECT_EQ(unique_ship_name("Aurora MR", used), "AURORA MR (3)");
  EXPECT_EQ(unique_ship_name("Aurora MR", used), "AURORA MR (4)");  // the chosen name is now taken too
  EXPECT_EQ(unique_ship_name("Gladius", used), "GLADIUS");
  const std::string long_name(70, 'x');
  EXPECT_EQ(unique_ship_name(long_name, used), std::string(64, 'X'));
  EXPECT_EQ(unique_ship_name(long_name, used), std::string(60, 'X') + " (2)");
  // Cut by characters, never inside one.
  std::string accents;
  for (int i = 0; i < 70; ++i) accents += "\xC3\xA9";
  std::string cut = unique_ship_name(accents, used);
  EXPECT_EQ(cut.size(), 128u);
  // Every numbered name taken: the time suffix.
  std::unordered_set<std::string> full = {"Z"};
  for (int i = 2; i <= 9999; ++i) full.insert("Z (" + std::to_string(i) + ")");
  std::string last = unique_ship_name("z", full);
  EXPECT_EQ(last.rfind("Z (", 0), 0u);
  EXPECT_GT(last.size(), std::string("Z (99999)").size());
}
