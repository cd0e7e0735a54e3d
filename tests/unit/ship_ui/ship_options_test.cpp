#include <gtest/gtest.h>

#include "core/log/log.h"
#include "ui/ship_options.h"
#include "unit/ship_ui/ship_fixture.h"

using namespace hoardex;
using hoardex::testing::ShipFixture;
using ojson = nlohmann::ordered_json;

namespace {
// "label|value|badge|location" per option, so a whole list compares at once.
std::vector<std::string> lines(const ojson& options) {
  std::vector<std::string> out;
  for (const auto& o : options)
    out.push_back(o["label"].get<std::string>() + "|" + o["value"].get<std::string>() + "|" +
                  o.value("badge", std::string()) + "|" + o.value("location", std::string()));
  return out;
}
std::string sel(const char* source, const char* cls, std::optional<std::string> loc = std::nullopt) {
  return ship_options::selection_value(source, cls, loc);
}
}  // namespace

TEST(ShipOptions, SelectionValuesAreWrittenTheSameWayEveryTime) {
  struct Case {
    std::string source, cls;
    std::optional<std::string> location;
    std::string text;
  } cases[] = {
      {"catalog", "COOL_A", std::nullopt, R"({"source": "catalog", "className": "COOL_A", "location": null})"},
      {"inv", "COOL_A", "Area18", R"({"source": "inv", "className": "COOL_A", "location": "Area18"})"},
      {"ship", "X", "Zürich \"Q\" \\", R"({"source": "ship", "className": "X", "location": "Z\u00fcrich \"Q\" \\"})"},
      {"inv", "X", "tab\there\x7f", R"({"source": "inv", "className": "X", "location": "tab\there\u007f"})"},
      {"inv", "X", "rocket \xF0\x9F\x9A\x80", R"({"source": "inv", "className": "X", "location": "rocket \ud83d\ude80"})"},
      {"inv", "X", "bad \xC3", R"({"source": "inv", "className": "X", "location": "bad \ufffd"})"},
      {"current", "COOL_B", std::nullopt, R"({"source": "current", "className": "COOL_B", "location": null})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ship_options::selection_value(c.source, c.cls, c.location), c.text);
    // The page parses it back to the same record.
    auto back = nlohmann::json::parse(c.text);
    EXPECT_EQ(back["source"], c.source);
  }
}

TEST(ShipOptions, ClassListOffersNoneFreshPicksAndOwnedUnitsInNameOrder) {
  ShipFixture f;
  f.add_ship("1001", "TEST_Fighter", "Blade");
  f.add_ship("1001", "TEST_Fighter", "Arrow");
  f.add_component("1001", "COOL_A", "Hangar 1");               // X in a hangar
  f.add_component("1001", "COOL_B", "[_M_O_U_N_T_]Arrow", 2);  // Y on another ship: one entry, whatever the count
  f.add_component("1001", "COOL_A", "[_M_O_U_N_T_]Blade");     // on this ship: never offered
  f.add_component("1001", "COOL_A", nullptr, 1, "box-1");      // in a container: no place to move it from
  f.add_component("1001", "COOL_B", "Empty", 0);               // nothing left there
  f.add_component("1002", "COOL_B", "Elsewhere");              // another character's
  auto c = f.open();
  ship_options::Context ctx(c, "1001", "Blade");

  // Empty list, empty slot: only the empty choice.
  auto empty = ship_options::build_options_from_classnames(ctx, {}, std::nullopt);
  EXPECT_EQ(ship_options::ensure_baseline_option(ctx, empty, std::nullopt), "none");
  EXPECT_EQ(lines(empty), std::vector<std::string>{"\u2014 NONE \u2014|none||"});

  // Empty list, slot holding X: the current unit follows the empty choice.
  auto holding = ship_options::build_options_from_classnames(ctx, {}, "COOL_A");
  EXPECT_EQ(ship_options::ensure_baseline_option(ctx, holding, "COOL_A"), sel("current", "COOL_A"));
  EXPECT_EQ(lines(holding), (std::vector<std::string>{"\u2014 NONE \u2014|none||", "Arctic|" + sel("current", "COOL_A") + "||"}));

  // X current, X and Y eligible (listed out of name order, one unknown).
  auto opts = ship_options::build_options_from_classnames(ctx, {"COOL_B", "NOPE", "COOL_A"}, "COOL_A");
  EXPECT_EQ(ship_options::ensure_baseline_option(ctx, opts, "COOL_A"), sel("current", "COOL_A"));
  EXPECT_EQ(lines(opts), (std::vector<std::string>{
                             "\u2014 NONE \u2014|none||",
                             "Arctic|" + sel("current", "COOL_A") + "||",
                             "Arctic|" + sel("inv", "COOL_A", "Hangar 1") + "|inv|Hangar 1",
                             "Bravo Chill|" + sel("catalog", "COOL_B") + "||",
                             "Bravo Chill|" + sel("ship", "COOL_B", "Arrow") + "|ship|Arrow",
                         }));
}

TEST(ShipOptions, FilterBuilderMatchesTypeSizeAndWholeTags) {
  ShipFixture f;
  auto c = f.open();
  ship_options::Context ctx(c, "1001", "Blade");
  using ship_options::TypeFilter;
  auto classes = [&](std::vector<TypeFilter> filters, std::optional<int64_t> lo, std::optional<int64_t> hi,
                     std::optional<std::string> tag) {
    std::vector<std::string> out;
    for (const auto& o : ship_options::build_options(ctx, filters, lo, hi, tag, std::nullopt))
      if (o["value"] != "none") out.push_back(nlohmann::json::parse(o["value"].get<std::string>())["className"]);
    return out;
  };
  using V = std::vector<std::string>;
  // No filters: nothing from the catalogue.
  EXPECT_EQ(classes({}, std::nullopt, std::nullopt, std::nullopt), V{});
  // Subtypes the catalogue never uses for the type fall back to the whole type.
  EXPECT_EQ(classes({{"Missile", {"Torpedo", ""}}}, std::nullopt, std::nullopt, std::nullopt), (V{"MSL_A", "MSL_B"}));
  EXPECT_EQ(classes({{"Missile", {"Torpedo", "Missile"}}}, 1, 1, std::nullopt), (V{"MSL_B"}));
  // Both sizes are needed for the range to apply.
  EXPECT_EQ(classes({{"WeaponGun", {"Gun"}}}, 2, std::nullopt, std::nullopt), (V{"PDC_3", "GUN_A", "GUN_B", "PDC_X", "PDC_1"}));
  EXPECT_EQ(classes({{"WeaponGun", {}}, {"Cooler", {}}}, 2, 3, std::nullopt), (V{"GUN_A", "GUN_B"}));
  // A tag is one whole entry of the tag list, in any ASCII case.
  EXPECT_EQ(classes({{"WeaponGun", {}}, {"Turret", {"PDCTurret"}}}, std::nullopt, std::nullopt, "PDC"),
            (V{"PDC_3", "PDC_1", "PDC_2"}));
  // Wildcards in a tag are plain characters.
  EXPECT_EQ(classes({{"WeaponGun", {}}}, std::nullopt, std::nullopt, "PDC%"), V{});
  EXPECT_EQ(classes({{"WeaponGun", {}}}, std::nullopt, std::nullopt, "P_C"), V{});
  // The PDC list: guns and PDC turrets tagged PDC, not PDCX.
  auto pdc = ship_options::pdc_eligible_class_names(c);
  std::sort(pdc.begin(), pdc.end());
  EXPECT_EQ(pdc, (V{"PDC_1", "PDC_2", "PDC_3"}));
}

TEST(ShipOptions, ComponentOptionsCallAddsTheBaselineAndAnswersEmptyOnBadInput) {
  ShipFixture f;
  f.add_component("1001", "MSL_B", "Hangar 1");
  auto opts = ship_options::get_component_options(R"([{"type":"Missile","sub_types":["Missile"]}])", 1, 1, "", "1001",
                                                  "Blade", "MSL_A");
  EXPECT_EQ(lines(opts), (std::vector<std::string>{
                             "\u2014 NONE \u2014|none||",
                             "Missile A|" + sel("current", "MSL_A") + "||",
                             "Missile B|" + sel("catalog", "MSL_B") + "||",
                             "Missile B|" + sel("inv", "MSL_B", "Hangar 1") + "|inv|Hangar 1",
                         }));
  // A blank current class is no current class.
  EXPECT_EQ(ship_options::get_component_options("", std::nullopt, std::nullopt, "", "1001", "Blade", " ").size(), 1u);

  log::Capture cap;
  for (const char* bad : {"not json", "{\"type\":\"Missile\"}", "[{\"sub_types\":[]}]", "[{\"type\":3}]",
                          "[{\"type\":\"Missile\",\"sub_types\":\"Missile\"}]"}) {
    cap.clear();
    EXPECT_EQ(ship_options::get_component_options(bad, 1, 2, "", "1001", "Blade", std::nullopt), ojson::array()) << bad;
    EXPECT_TRUE(cap.any_contains("[DB ERROR] get_component_options: ")) << bad;
  }
}
