#pragma once
// Books what notifications hand a character: blueprints, mission payouts sent
// home, collector contract rewards and hand-ins, relief and discovery tiers.
#include <cstdint>
#include <string>
#include <vector>

namespace hoardex::ledger {

struct RewardItem {
  std::string class_name;    // ClassName, never empty
  std::string display_name;  // for a blueprint reward: the blueprint's name
  int64_t amount = 1;
  std::string type = "item";  // "blueprint" marks a blueprint reward (collector contracts)
};

struct Requirement {
  std::string class_name;
  int64_t min_amount = 1;
};

// True when a new blueprint row was written.
bool write_blueprint_to_db(const std::string& geid, const std::string& name);
void seed_default_blueprints(const std::string& geid);
const std::vector<std::string>& default_blueprint_names();

void record_home_reward(const std::string& geid, const std::string& class_or_name, int64_t amount,
                        const std::string& stamp);
void record_wikelo_rewards(const std::string& geid, const std::vector<RewardItem>& rewards, const std::string& stamp);
void deduct_wikelo_requirements(const std::string& geid, const std::vector<Requirement>& requirements,
                                const std::string& stamp);
void record_battaglia_rewards(const std::string& geid, const std::vector<RewardItem>& rewards,
                              const std::string& stamp);
void record_tier_reward_items(const std::string& geid, const std::vector<std::string>& classes,
                              const std::string& stamp, int64_t amount = 1);
// True when this call newly granted the tier (and booked its items).
bool record_rsi_discovery_tier(const std::string& geid, const std::string& category, int64_t tier,
                               const std::string& stamp);

// The classes a discovery tier grants; empty for an unknown category or tier.
const std::vector<std::string>& rsi_discovery_tier_classes(const std::string& category, int64_t tier);

}  // namespace hoardex::ledger
