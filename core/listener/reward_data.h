#pragma once
// The three reward data files of the release's database folder, read once
// when the listener loads: scrip payouts by contract title, and the Wikelo
// and Battaglia collector contracts by lower-case title. A missing or broken
// file leaves only its own lookup empty (or partly filled).
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ledger/rewards.h"
#include "core/util/pattern.h"

namespace hoardex::listener {

struct ScripEntry {
  std::string mission_name;
  std::string scrip_type;
  int64_t scrip_amount = 0;
  size_t weight = 0;                        // length of the literal text
  std::shared_ptr<util::Pattern> pattern;  // set for names with "~mission(...)" placeholders
  bool matches(const std::string& title) const;
};

struct WikeloContract {
  std::vector<ledger::RewardItem> rewards;
  std::vector<ledger::Requirement> requirements;
};

struct RewardData {
  std::vector<ScripEntry> scrip;                                       // most specific first
  std::map<std::string, WikeloContract> wikelo;                        // WIKELO_REWARD_LOOKUP
  std::map<std::string, std::vector<ledger::RewardItem>> battaglia;  // BATTAGLIA_REWARD_LOOKUP
};

// Each loader logs its own outcome line and keeps what it read before a failure.
std::vector<ScripEntry> load_scrip_seeker(const std::filesystem::path& file);
std::map<std::string, WikeloContract> load_wikelo(const std::filesystem::path& file);
std::map<std::string, std::vector<ledger::RewardItem>> load_battaglia(const std::filesystem::path& file);

// Reads all three from settings::paths().database_dir and makes them current.
void load_reward_data();
// The current lookups (empty before load_reward_data). Never null.
std::shared_ptr<const RewardData> reward_data();
// Tests: replace the current lookups.
void set_reward_data(RewardData data);

// The first scrip entry (in weight order) that matches the title.
const ScripEntry* find_scrip(const RewardData& data, const std::string& title);

}  // namespace hoardex::listener
