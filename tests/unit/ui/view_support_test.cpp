/*
 * Checks the helpers that turn loosely typed page arguments into numbers and texts, and that build
 * the labels the views show. They are plain functions without shared state, so each case stands
 * alone.
 */
#include <gtest/gtest.h>

#include "ui/view_support.h"

using namespace hoardex;
using json = nlohmann::json;

TEST(ViewSupport, PageArgumentsBecomeWholeNumbersOrNothing) {
  // An empty {} on the right means no value. 4.0 counts as whole and 2.5 does not; text may have
  // blanks and a sign around its digits. Numbers beyond int64_t give nothing instead of wrapping
  // round.
  const std::pair<json, std::optional<int64_t>> cases[] = {
      {3, 3},           {-2, -2},         {json(4.0), 4},        {"12", 12},          {" +7 ", 7},
      {"-3", -3},       {json(2.5), {}},  {json(-0.5), {}},      {"2.5", {}},         {"3x", {}},
      {"", {}},         {" ", {}},        {nullptr, {}},         {true, {}},          {json::object(), {}},
      {json::array({1}), {}}, {json(1e300), {}}, {"99999999999999999999", {}},
      {json(static_cast<uint64_t>(UINT64_MAX)), {}},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(views::arg_whole_number(in), want) << in.dump();
}

TEST(ViewSupport, TextsLabelsAndTitleCase) {
  EXPECT_EQ(views::arg_text("a"), "a");
  EXPECT_EQ(views::arg_text(201900000001LL), "201900000001");
  EXPECT_EQ(views::arg_text(json(201900000001.0)), "201900000001");  // a geid sent as a JS number
  EXPECT_EQ(views::arg_text(nullptr), "");
  EXPECT_EQ(views::arg_storage_id("  "), std::nullopt);
  EXPECT_EQ(views::arg_storage_id(555), std::optional<std::string>("555"));

  views::Nicknames names{{"1001", "Alice"}, {"1002", std::nullopt}, {"1003", ""}};
  EXPECT_EQ(views::citizen_label("1001", names), "Alice");
  EXPECT_EQ(views::citizen_label("1002", names), "Citizen (1002)");
  EXPECT_EQ(views::citizen_label("1003", names), "Citizen (1003)");
  // Without a nickname the label shows the last four characters of the id, or all of a shorter
  // one.
  EXPECT_EQ(views::citizen_label("987654321", names), "Citizen (4321)");
  EXPECT_EQ(views::citizen_label("12", names), "Citizen (12)");

  EXPECT_EQ(views::container_label({"Box", ""}), "Box");
  EXPECT_EQ(views::container_label({"Box", "Area18"}), "Box Area18");
  EXPECT_EQ(views::container_label({"", "Area18"}), "Area18");

  EXPECT_EQ(views::title_case("carryable 1h sq flair coin 1 h"), "Carryable 1H Sq Flair Coin 1 H");
  // A letter after anything that is not a letter becomes a capital, the rest small: x2y gives X2Y.
  EXPECT_EQ(views::title_case("ABC dEF o'neil x2y"), "Abc Def O'Neil X2Y");
}
