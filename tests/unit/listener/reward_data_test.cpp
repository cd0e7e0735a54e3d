/*
 * Writes small JSON files into a sandbox's database folder, loads them and checks which entries
 * survive, what is logged and which entry a mission title finds. Scrip entries load into an
 * ordered list that find_scrip searches; contracts load into maps looked up by title. A log
 * capture has to exist before the load whose messages it should hold. Most tests keep the loaded
 * data in local variables, but the one on broken files goes through the shared reward data and
 * empties it at the end. The last test reads the release files instead of a sandbox.
 */
#include <gtest/gtest.h>

#include "core/listener/reward_data.h"
#include "core/log/log.h"
#include "core/settings/paths.h"
#include "unit/support/sandbox.h"

using namespace hoardex;
using hoardex::testing::Sandbox;
using hoardex::testing::write_text;

// Seven entries go in and three stay: an empty name, an empty type, a zero amount and a missing
// amount each drop theirs. Those kept are sorted by how much literal text they hold, so Scrip_B
// with 18 characters comes before the two "Courier Run" entries with 11 each.
TEST(RewardData, ScripEntriesAreFilteredAndOrderedBySpecificity) {
  Sandbox box;
  auto f = box.paths().database_dir / "Scrip_Seeker.json";
  // The file starts with a UTF-8 byte order mark, which the loader has to get past before parsing.
  write_text(f, "\xEF\xBB\xBF[" R"(
    {"mission_name": " Courier Run ", "scrip_type": "Scrip_A", "scrip_amount": 1},
    {"mission_name": "Courier ~mission(Place) Run Deluxe", "scrip_type": "Scrip_B", "scrip_amount": 2},
    {"mission_name": "", "scrip_type": "Scrip_C", "scrip_amount": 1},
    {"mission_name": "No Type", "scrip_type": "", "scrip_amount": 1},
    {"mission_name": "Zero", "scrip_type": "Scrip_D", "scrip_amount": 0},
    {"mission_name": "Missing Amount", "scrip_type": "Scrip_D"},
    {"mission_name": "Courier Run", "scrip_type": "Scrip_E", "scrip_amount": 3.0}
  ])");
  log::Capture cap;
  auto entries = listener::load_scrip_seeker(f);
  EXPECT_TRUE(cap.contains("[MISSION REWARD] Loaded 3 scrip entries from Scrip_Seeker.json."));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].scrip_type, "Scrip_B");  // 7 + 11 literal characters
  EXPECT_EQ(entries[1].scrip_type, "Scrip_A");  // equal weight: file order
  EXPECT_EQ(entries[2].scrip_type, "Scrip_E");
  // An amount written as 3.0 is accepted and read as 3.
  EXPECT_EQ(entries[2].scrip_amount, 3);

  listener::RewardData d;
  d.scrip = entries;
  struct Case {
    const char* title;
    const char* expect;
  } cases[] = {
      {"courier rocky moon run deluxe", "Scrip_B"},
      {"Express COURIER RUN today", "Scrip_A"},
      {"Courier  Run Deluxe", ""},  // the placeholder stands for at least one character
      {"Courier Run", "Scrip_A"},
      {"Something else", ""},
      {"Courier (a.b) Run Deluxe", "Scrip_B"},
  };
  // Titles match in any letter case and anywhere in the text, as "Express COURIER RUN today"
  // shows. "Courier  Run Deluxe" finds nothing at all: its two blanks also keep it from fitting
  // the plain "Courier Run".
  for (const auto& k : cases) {
    SCOPED_TRACE(k.title);
    const auto* e = listener::find_scrip(d, k.title);
    // No hit is a null pointer, turned into "" here to compare with the rows that expect nothing.
    EXPECT_EQ(e ? e->scrip_type : "", k.expect);
  }
}

// Read as a regular expression, "(x+y)" would accept "xxy" and the final dot would accept "!".
// Both titles must miss, so the literal pieces are compared character by character.
TEST(RewardData, LiteralPiecesAreNotPatterns) {
  Sandbox box;
  auto f = box.paths().database_dir / "Scrip_Seeker.json";
  write_text(f, R"([{"mission_name": "Deliver (x+y) to ~mission(Dest).", "scrip_type": "S", "scrip_amount": 1}])");
  listener::RewardData d;
  d.scrip = listener::load_scrip_seeker(f);
  ASSERT_EQ(d.scrip.size(), 1u);
  EXPECT_TRUE(listener::find_scrip(d, "Deliver (x+y) to Area18."));
  EXPECT_FALSE(listener::find_scrip(d, "Deliver xxy to Area18."));
  EXPECT_FALSE(listener::find_scrip(d, "Deliver (x+y) to Area18!"));
}

// A contract is dropped if its title is empty or if no reward with a class name is left. The first
// and last titles differ only in case and outer blanks, so they share one key, and the logged
// count of 1 is taken after that merge.
TEST(RewardData, CollectorContractsByLowerCaseTitle) {
  Sandbox box;
  auto f = box.paths().database_dir / "collector_reward.json";
  write_text(f, R"({"contracts": [
    {"title": " Wikelo Favor: Test ", "rewards": [
        {"ClassName": " item_a ", "amount": 2},
        {"ClassName": "", "amount": 1},
        {"ClassName": "bp_x", "DisplayName": "Crafting Blueprint: X", "type": "blueprint"}],
     "requirements": [{"ClassName": "gem"}, {"ClassName": "  "}, {"ClassName": "ore", "minAmount": 4}]},
    {"title": "", "rewards": [{"ClassName": "item_b"}]},
    {"title": "No Rewards Left", "rewards": [{"ClassName": " "}]},
    {"title": "WIKELO FAVOR: TEST", "rewards": [{"ClassName": "item_c", "amount": null}]}
  ]})");
  log::Capture cap;
  auto w = listener::load_wikelo(f);
  EXPECT_TRUE(cap.contains("[WIKELO] Loaded 1 contracts from collector_reward.json."));
  ASSERT_EQ(w.size(), 1u);
  const auto& c = w.at("wikelo favor: test");  // the later contract replaced the earlier
  // Replaced as a whole, not merged: item_a and bp_x of the earlier contract are gone.
  ASSERT_EQ(c.rewards.size(), 1u);
  EXPECT_EQ(c.rewards[0].class_name, "item_c");
  // A null amount counts as 1.
  EXPECT_EQ(c.rewards[0].amount, 1);

  write_text(f, R"({"contracts": [{"title": "T", "rewards": [{"ClassName": " item_a ", "amount": 2},
      {"ClassName": "bp_x", "DisplayName": "X", "type": "blueprint"}],
      "requirements": [{"ClassName": "gem"}, {"ClassName": "  "}, {"ClassName": "ore", "minAmount": 4}]}]})");
  // This assignment destroys the contract that c refers to, so c must not be used from here on.
  w = listener::load_wikelo(f);
  const auto& t = w.at("t");
  ASSERT_EQ(t.rewards.size(), 2u);
  EXPECT_EQ(t.rewards[0].class_name, "item_a");
  // A reward without a type is an "item".
  EXPECT_EQ(t.rewards[0].type, "item");
  EXPECT_EQ(t.rewards[1].type, "blueprint");
  // The requirement with a blank class is dropped, and gem, which gives no minAmount, needs 1.
  ASSERT_EQ(t.requirements.size(), 2u);
  EXPECT_EQ(t.requirements[0].min_amount, 1);
  EXPECT_EQ(t.requirements[1].min_amount, 4);
}

// A load that fails part-way keeps what it had read: contract A stays when the amount "two" in
// contract B stops the load, hence kept is 1 in that row.
TEST(RewardData, BrokenFilesDisableOnlyTheirOwnLookup) {
  struct Case {
    const char* name;
    const char* body;  // nullptr: no file
    const char* message;
    size_t kept;
  } cases[] = {
      {"missing", nullptr, "[WIKELO] Failed to load collector_reward.json: ", 0},
      {"not json", "{contracts: [", "[WIKELO] Failed to load collector_reward.json: ", 0},
      {"wrong top level", "[1, 2]", "[WIKELO] Failed to load collector_reward.json: ", 0},
      {"amount is text, after a good contract",
       R"({"contracts": [{"title": "A", "rewards": [{"ClassName": "x"}]},
                         {"title": "B", "rewards": [{"ClassName": "y", "amount": "two"}]}]})",
       "[WIKELO] Failed to load collector_reward.json: ", 1},
      {"title is a number", R"({"contracts": [{"title": 7, "rewards": [{"ClassName": "x"}]}]})",
       "[WIKELO] Failed to load collector_reward.json: ", 0},
      {"rewards not a list", R"({"contracts": [{"title": "A", "rewards": "x"}]})",
       "[WIKELO] Failed to load collector_reward.json: ", 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // A fresh folder for each row, so no file is left over from the row before.
    Sandbox box;
    auto dir = box.paths().database_dir;
    write_text(dir / "Scrip_Seeker.json", R"([{"mission_name": "M", "scrip_type": "S", "scrip_amount": 1}])");
    write_text(dir / "battaglia.json", R"({"contracts": [{"title": "Bat", "rewards": [{"ClassName": "z"}]}]})");
    if (k.body) write_text(dir / "collector_reward.json", k.body);
    log::Capture cap;
    listener::load_reward_data();
    auto d = listener::reward_data();
    // Only the start of the message is compared, as the reason for the failure follows it.
    EXPECT_TRUE(cap.any_contains(k.message));
    EXPECT_EQ(d->wikelo.size(), k.kept);
    EXPECT_EQ(d->scrip.size(), 1u);
    EXPECT_EQ(d->battaglia.size(), 1u);
  }
  Sandbox box;
  write_text(box.paths().database_dir / "Scrip_Seeker.json",
             R"([{"mission_name": "M", "scrip_type": "S", "scrip_amount": 1}, {"mission_name": 5}])");
  log::Capture cap;
  auto kept = listener::load_scrip_seeker(box.paths().database_dir / "Scrip_Seeker.json");
  EXPECT_EQ(kept.size(), 1u);
  EXPECT_TRUE(cap.any_contains("[MISSION REWARD] Failed to load Scrip_Seeker.json: "));
  // The shared data outlives this test, so it is emptied to keep the last row's entries away from
  // tests that run later in the same process.
  listener::set_reward_data({});
}

TEST(RewardData, ReleaseFilesLoadAndNameCatalogueClasses) {
  // The files shipped in database/ must parse, and each contract names at
  // least one reward the release catalogue knows.
  std::filesystem::path src = std::filesystem::path(__FILE__).parent_path() / ".." / ".." / ".." / "database";
  log::Capture cap;
  auto scrip = listener::load_scrip_seeker(src / "Scrip_Seeker.json");
  auto wikelo = listener::load_wikelo(src / "collector_reward.json");
  auto bat = listener::load_battaglia(src / "battaglia.json");
  EXPECT_FALSE(cap.any_contains("Failed"));
  EXPECT_GE(scrip.size(), 1u);
  EXPECT_GE(wikelo.size(), 1u);
  EXPECT_GE(bat.size(), 1u);
  auto catalogue = hoardex::testing::read_text(src / "catalogue" / "master_items.csv");
  for (const auto& [title, c] : wikelo)
    for (const auto& r : c.rewards)
      if (r.type != "blueprint") {
        // The leading newline and the trailing comma make this a match on the whole first column;
        // without them "item_a" would also be found inside "item_ab". Blueprint rewards are left
        // out of the check.
        EXPECT_NE(catalogue.find("\n" + r.class_name + ","), std::string::npos) << r.class_name;
      }
  // Here the map holds the reward lists directly, and there is no exception for blueprints.
  for (const auto& [title, rs] : bat)
    for (const auto& r : rs) EXPECT_NE(catalogue.find("\n" + r.class_name + ","), std::string::npos) << r.class_name;
}
