/*
 * Checks how the collection tables get their first rows from collector_reward.json, and how item
 * display names are filled in afterwards. Each database scenario builds a throwaway folder and an
 * empty schema database, writes the JSON if it needs one, calls the seeding or the backfill, and
 * compares table rows or captured log lines. The seeding leaves most display names null, so the
 * backfill is a second pass over the same file, and it also takes names from contracts that the
 * seeding skips.
 */
#include <gtest/gtest.h>

#include "core/log/log.h"
#include "core/patch/collection_seed.h"
#include "fixture.h"

using namespace hoardex;
using namespace hoardex::patch;
using hoardex::testing::PatchFixture;
using hoardex::testing::TempDir;
using hoardex::testing::write_text;

namespace {
// Each entry exercises a rule. The first has padded text, an amount of 0 that is stored as 1, and
// two items without a usable class name, which are dropped. The second and third are flagged as
// unfinished or unreleased and the fourth has no debugName, so two of the five contracts are
// seeded.
const char* kContracts = R"({"contracts": [
  {"debugName": "Wikelo Favor #2", "title": "  A Favor  ", "reputation": 25,
   "rewards": [{"ClassName": " KLWE_Rifle ", "amount": 0, "DisplayName": "Rifle From File"},
               {"ClassName": "pool_x", "type": "external_pool", "amount": 3, "DisplayName": "Pool Thing"},
               {"ClassName": "  "}],
   "requirements": [{"ClassName": "Ore_Quant", "minAmount": 50, "DisplayName": "Quantanium"}, {"minAmount": 2}]},
  {"debugName": "wip_one", "workInProgress": true,
   "rewards": [{"ClassName": "Secret_Gun", "DisplayName": "Secret Gun"}]},
  {"debugName": "hidden", "notForRelease": true, "rewards": []},
  {"title": "no debug name", "rewards": [{"ClassName": "x"}]},
  {"debugName": "Ärger-Box", "rewards": [{"ClassName": "ore_quant", "DisplayName": "Second Name"}]}
]})";

// dir has to come first: the other members are initialised from its path, and reverse destruction
// ends the connection before the folder. No file is written at the contracts path, so a test that
// wants one must create it.
struct Db {
  TempDir dir;
  std::filesystem::path contracts = dir.path() / "collector_reward.json";
  db::Connection c = PatchFixture::schema_db(dir.path() / "sc_data_4.9.6.db");
};

// Flattens each row to one string so a whole table can be compared at once. NULL becomes "null",
// which keeps it distinct from 0 or an empty text, and the sort makes the result independent of
// insertion order.
std::vector<std::string> items(db::Connection& c) {
  std::vector<std::string> out;
  for (const auto& r : c.query("SELECT * FROM collection_item ORDER BY contract_key, item_type, class_name"))
    out.push_back(r.text("contract_key") + "|" + r.text("item_type") + "|" + r.text("class_name") + "|" +
                  r.text("amount", "null") + "|" + r.text("display_name", "null"));
  return out;
}
}  // namespace

// Trimming has to precede replacement, or the outer spaces would become underscores too.
// Replacements are not merged, so the space and # give two underscores, while Ä gives one although
// it takes two bytes in UTF-8.
TEST(CollectionSeed, ContractKeys) {
  EXPECT_EQ(contract_key("Wikelo Favor #2"), "wikelo_favor__2");
  EXPECT_EQ(contract_key("  Ärger-Box "), "_rger_box");
  EXPECT_EQ(contract_key("ok_123"), "ok_123");
}

TEST(CollectionSeed, SeedsOnceWithTheFixedContract) {
  Db d;
  // The prefix is a UTF-8 byte order mark, which must be skipped for the JSON to parse.
  write_text(d.contracts, std::string("\xEF\xBB\xBF") + kContracts);
  log::Capture cap;
  _seed_collection_tables(d.c, d.contracts);
  EXPECT_TRUE(cap.contains("[COLLECTION SEED] Seeded 2 Wikelo contracts + Executive Hangar."));
  auto contracts = d.c.query("SELECT * FROM collection_contract ORDER BY contract_key");
  ASSERT_EQ(contracts.size(), 3u);
  EXPECT_EQ(contracts[0].text("contract_key"), "_rger_box");
  EXPECT_EQ(contracts[0].text("display_name"), "Ärger-Box");
  EXPECT_TRUE(contracts[0].is_null("reputation"));
  EXPECT_EQ(contracts[1].text("contract_key"), "executive_hangar");
  EXPECT_EQ(contracts[1].text("category"), "ExecutiveHangar");
  EXPECT_EQ(contracts[2].text("contract_key"), "wikelo_favor__2");
  EXPECT_EQ(contracts[2].text("display_name"), "A Favor");
  EXPECT_EQ(contracts[2].text("category"), "Wikelo");
  EXPECT_EQ(contracts[2].integer("reputation"), 25);

  auto all = items(d.c);
  // The file gives no amount here, so 1 is stored. Its "Second Name" is not stored either; filling
  // that in is left to the backfill.
  std::vector<std::string> expected = {"_rger_box|reward|ore_quant|1|null"};
  for (int i = 1; i <= 7; ++i)
    expected.push_back("executive_hangar|requirement|Carryable_1H_SQ_Pyro_Serverblade_" + std::to_string(i) + "|1|null");
  expected.push_back("executive_hangar|reward|executive_hangar_access|null|Executive Hangar Access");
  expected.push_back("wikelo_favor__2|requirement|Ore_Quant|50|null");
  expected.push_back("wikelo_favor__2|reward|KLWE_Rifle|1|null");
  // An external pool gets a fixed label at seeding time, not the "Pool Thing" from the file.
  expected.push_back("wikelo_favor__2|reward|pool_x|3|Random Items");
  EXPECT_EQ(all, expected);

  // Contracts present: never seeded again, even with no items left.
  d.c.exec("DELETE FROM collection_item");
  cap.clear();
  _seed_collection_tables(d.c, d.contracts);
  EXPECT_TRUE(cap.lines().empty());
  EXPECT_TRUE(items(d.c).empty());
}

TEST(CollectionSeed, MissingBrokenOrFailing) {
  {
    Db d;
    log::Capture cap;
    _seed_collection_tables(d.c, d.contracts);
    EXPECT_TRUE(cap.contains("[COLLECTION SEED] collector_reward.json not found — skipping."));
    _backfill_collection_display_names_from_json(d.c, d.contracts);
    // Still the one line from the seeding: the backfill says nothing when the file is absent.
    EXPECT_EQ(cap.lines().size(), 1u);
  }
  // Cut-off JSON, a contracts value that is not a list and a root that is not an object share one
  // message. The count of 0 shows that the Executive Hangar is not stored alone either.
  for (const char* broken : {"{\"contracts\": [", "{\"contracts\": 5}", "[]"}) {
    Db d;
    write_text(d.contracts, broken);
    log::Capture cap;
    _seed_collection_tables(d.c, d.contracts);
    EXPECT_TRUE(cap.any_contains("[COLLECTION SEED] Could not read collector_reward.json: ")) << broken;
    EXPECT_EQ(PatchFixture::count(d.c, "SELECT COUNT(*) FROM collection_contract"), 0);
  }
  {
    // A failure half-way stores nothing of the seeding.
    Db d;
    write_text(d.contracts, kContracts);
    // collection_contract stays in place, so the check for existing contracts still works and the
    // error comes later, when items are involved.
    d.c.exec("DROP TABLE collection_item");
    log::Capture cap;
    _seed_collection_tables(d.c, d.contracts);
    EXPECT_TRUE(cap.any_contains("[COLLECTION SEED] Seeding error: "));
    EXPECT_EQ(PatchFixture::count(d.c, "SELECT COUNT(*) FROM collection_contract"), 0);
  }
  {
    Db d;  // no table to count: silent
    d.c.exec("DROP TABLE collection_contract");
    write_text(d.contracts, kContracts);
    log::Capture cap;
    _seed_collection_tables(d.c, d.contracts);
    EXPECT_TRUE(cap.lines().empty());
  }
}

TEST(CollectionSeed, BackfillNamesOnlyWhatTheCatalogueLacks) {
  Db d;
  write_text(d.contracts, kContracts);
  // Class names are spelled in a different case from the file or the catalogue to prove that
  // matching ignores case. Secret_Gun is in the catalogue with a NULL name, which counts as
  // lacking one. The last insert has no column list, so it depends on the schema's column order.
  d.c.exec(
      "INSERT INTO master_items (ClassName, DisplayName) VALUES ('klwe_rifle', 'Catalogue Rifle'), ('Secret_Gun', NULL);"
      "INSERT INTO collection_item (contract_key, item_type, class_name, amount) VALUES"
      " ('k', 'reward', 'KLWE_Rifle', 1), ('k', 'reward', 'SECRET_GUN', 1), ('k', 'requirement', 'ore_QUANT', 5),"
      " ('k', 'reward', 'pool_x', 1), ('k', 'reward', 'unnamed', 1);"
      "INSERT INTO collection_item VALUES ('k2', 'reward', 'Ore_Quant', 1, 'Set By Hand', NULL)");
  _backfill_collection_display_names_from_json(d.c, d.contracts);
  auto first = items(d.c);
  EXPECT_EQ(first, (std::vector<std::string>{
                       "k|requirement|ore_QUANT|5|Quantanium",  // first occurrence in the file wins
                       "k|reward|KLWE_Rifle|1|null",            // the catalogue names it
                       "k|reward|SECRET_GUN|1|Secret Gun",      // from a work-in-progress contract
                       "k|reward|pool_x|1|Pool Thing",
                       "k|reward|unnamed|1|null",
                       "k2|reward|Ore_Quant|1|Set By Hand",
                   }));
  // A second run must change nothing, since names already filled in are left alone.
  _backfill_collection_display_names_from_json(d.c, d.contracts);
  EXPECT_EQ(items(d.c), first);
}
