/*
 * Turns notification lines of the game log into ledger records for the current character:
 * blueprints in one step, mission, contract and tier rewards in the other. Both steps do nothing
 * while no character id is set. A detection goes from a plain text test, through a pattern where a
 * name or tier must be read, to a time window kept in the session state, and then to the ledger;
 * RSI tiers skip the window. reward_step() hands its ledger calls to background jobs, which carry
 * copies because they do not hold process_lock().
 */
#include "core/listener/reward_events.h"

#include <charconv>
#include <mutex>

#include "core/ledger/rewards.h"
#include "core/listener/reward_data.h"
#include "core/log/log.h"
#include "core/listener/background.h"
#include "core/listener/state.h"
#include "core/util/files.h"
#include "core/listener/pattern.h"

namespace hoardex::listener {
namespace {

bool has(std::string_view line, std::string_view what) { return line.find(what) != std::string_view::npos; }

// The cooldown rule: true (and the time stored) when K was not recorded
// within the last `cooldown` seconds; a suppressed repeat keeps the old time.
bool take_cooldown(const std::string& key, double t, double cooldown) REQUIRES(process_lock()) {
  // A key not seen before counts as recorded at 0, which lies far beyond any cooldown since now()
  // is in epoch seconds. The limit itself passes: with a cooldown of 5 and a record at 100, a
  // repeat at 104 is refused and one at 105 is taken.
  auto& cooldowns = state().mission_reward_cooldowns;
  auto it = cooldowns.find(key);
  double last = it == cooldowns.end() ? 0 : it->second;
  if (t - last < cooldown) return false;
  cooldowns[key] = t;
  return true;
}

template <class F>
void in_background(const char* what, F job) {
  // `what` only shapes the error prefix: "record_home_reward" gives "[ERROR] record_home_reward
  // failed: ".
  spawn_background(std::string("[ERROR] ") + what + " failed: ", std::move(job));
}

struct AsdMission {
  const char* name;
  int64_t drives;
};
// These names are searched for in the whole line. contract_title() stops at the first colon, so it
// would return just "Jorrit Dossier" for both.
constexpr AsdMission _ASD_CONTRACT_MISSIONS[] = {{"Jorrit Dossier: Access Research Files", 5},
                                                 {"Jorrit Dossier: Power Usage Data", 10}};

// Nothing is returned for empty text, trailing non-digits or a value too large for int64_t, so a
// long run of digits in a log line cannot throw.
std::optional<int64_t> small_number(const std::string& digits) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return v;
}

}  // namespace

// The reference points to a static, so it stays valid after the call. A tier outside 1 to 6 gives
// the shared empty list, which callers read as "no such tier".
const std::vector<std::string>& orison_relief_tier(int64_t tier) {
  static const std::map<int64_t, std::vector<std::string>> table = {
      {1, {"behr_pistol_ballistic_01_mr01"}},
      {2,
       {"cds_combat_light_arms_02_02_01", "cds_combat_light_core_02_02_01", "cds_combat_light_legs_02_02_01",
        "cds_combat_light_helmet_02_02_01"}},
      {3, {"behr_rifle_ballistic_01_mr01"}},
      {4,
       {"cds_combat_medium_arms_01_02_01", "cds_combat_medium_core_01_02_01", "cds_combat_medium_legs_01_02_01",
        "cds_combat_medium_helmet_01_02_01"}},
      {5, {"klwe_smg_energy_01_mr01"}},
      {6,
       {"cds_combat_heavy_arms_01_02_02", "cds_combat_heavy_core_01_02_02", "cds_combat_heavy_legs_01_02_02",
        "cds_combat_heavy_helmet_01_02_02", "cds_undersuit_01_02_02"}},
  };
  static const std::vector<std::string> none;
  auto it = table.find(tier);
  return it == table.end() ? none : it->second;
}

std::string contract_title(std::string_view line) {
  // The lazy group ends at the first colon after the title. Once the blanks after "Complete:" have
  // matched, (*COMMIT) makes a missing colon fail the whole search instead of trying later start
  // positions.
  static const Pattern p(R"(Added notification "Contract Complete:\s++(*COMMIT)(.+?):\s*+")");
  Match m = p.search(line);
  return m ? std::string(util::trim(m.name(1))) : std::string();
}

std::string received_blueprint_name(std::string_view line) {
  static const Pattern p(R"(Received Blueprint:\s++(*COMMIT)([^:]++):)");  // trailing blanks go with the trim below
  // (*SKIP) moves the search past text already scanned when a "<" has no closing ">", so that text
  // is not scanned again from each "<" in it.
  static const util::Pattern markup(R"(<[^>]++(*SKIP)>)");
  static const util::Pattern bp_marker(R"((?<!\s)\s*\[BP\]\s*$)");
  Match m = p.search(line);
  if (!m) return {};
  std::string name(util::trim(m.name(1)));
  // Markup has to go before the marker, which is matched only at the end of the name: "<b>Foo
  // [BP]</b>" becomes "Foo [BP]" and then "Foo".
  name = std::string(util::trim(markup.replace_all(name, "")));
  name = std::string(util::trim(bp_marker.replace_all(name, "")));
  return name;
}

void blueprint_step(std::string_view line, std::string_view) {
  SessionState& s = state();
  if (s.current_player_id.empty() || !has(line, "Received Blueprint:")) return;
  std::string name = received_blueprint_name(line);
  if (name.empty()) return;
  double t = now();
  // A suppressed repeat leaves the stored time alone, so the window runs from the last accepted
  // sighting and a steady stream of repeats cannot extend it.
  auto it = s.recent_blueprints.find(name);
  if (it != s.recent_blueprints.end() && t - it->second < BLUEPRINT_DEDUP_WINDOW) {
    log::line("[BLUEPRINT] Dedup suppressed '" + name + "' (within 10s window).");
    return;
  }
  s.recent_blueprints[name] = t;
  log::line("[BLUEPRINT] Detected: '" + name + "' — writing to DB.");
  ledger::write_blueprint_to_db(s.current_player_id, name);
}

void reward_step(std::string_view line, std::string_view line_time) {
  if (state().current_player_id.empty()) return;
  // Copies, because a job may run after the line buffer is gone or a session reset has cleared the
  // id.
  const std::string geid = state().current_player_id, stamp(line_time);
  const double when = now();

  // 1. ASD secure drive earned.
  if (has(line, "You've earned: ASD Secure Drive")) {
    if (take_cooldown("asd_secure_drive", when, MISSION_REWARD_COOLDOWN)) {
      log::line("[MISSION REWARD] ASD Secure Drive detected — recording to home.");
      in_background("record_home_reward",
                              [geid, stamp] { ledger::record_home_reward(geid, ASD_DRIVE_CLASS, 1, stamp); });
    } else {
      log::line("[MISSION REWARD] ASD Secure Drive suppressed (cooldown).");
    }
  }

  bool completion = has(line, "Contract Complete:") && has(line, "Added notification");
  std::string title = completion ? contract_title(line) : std::string();
  // Kept in a local for the whole function, as the iterators below point into it. The sections are
  // not exclusive: one title may match several tables, and the key prefixes ("scrip_", "wikelo_",
  // "battaglia_") keep their cooldowns apart.
  auto data = reward_data();

  // 2. Scrip payout for the contract title.
  if (!title.empty()) {
    if (const ScripEntry* e = find_scrip(*data, title)) {
      if (take_cooldown("scrip_" + title, when, MISSION_REWARD_COOLDOWN)) {
        log::line("[MISSION REWARD] Contract Complete: '" + title + "' — " + std::to_string(e->scrip_amount) + "x " +
                  e->scrip_type);
        in_background("record_home_reward", [geid, stamp, cls = e->scrip_type, n = e->scrip_amount] {
          ledger::record_home_reward(geid, cls, n, stamp);
        });
      } else {
        log::line("[MISSION REWARD] '" + title + "' suppressed (cooldown).");
      }
    }
  }

  // 3. ASD drives for the Jorrit dossier contracts.
  if (has(line, "[Notice] <UpdateNotificationItem>") && has(line, "Contract Complete:") && has(line, "Action: Remove")) {
    for (const auto& m : _ASD_CONTRACT_MISSIONS) {
      if (!has(line, m.name)) continue;
      if (take_cooldown(std::string("asd_contract_") + m.name, when, MISSION_REWARD_COOLDOWN)) {
        log::line(std::string("[MISSION REWARD] Contract ASD: '") + m.name + "' — " + std::to_string(m.drives) +
                  "x ASD Secure Drive");
        in_background("record_home_reward", [geid, stamp, n = m.drives] {
          ledger::record_home_reward(geid, ASD_DRIVE_CLASS, n, stamp);
        });
      } else {
        log::line(std::string("[MISSION REWARD] Contract ASD '") + m.name + "' suppressed (cooldown).");
      }
      // Leaves after the first name found, suppressed or not, so a line books at most one of these
      // contracts.
      break;
    }
  }

  // 4. Wikelo contract: rewards, then the hand-ins, on one thread.
  if (!title.empty() && !data->wikelo.empty()) {
    // The lookup uses the lower-cased title, so the table's keys must be lower case; the cooldown
    // key and the log keep the title as written.
    auto it = data->wikelo.find(util::lower(title));
    if (it != data->wikelo.end()) {
      if (take_cooldown("wikelo_" + title, when, MISSION_REWARD_COOLDOWN)) {
        log::line("[WIKELO] Contract Complete: '" + title + "' — " + std::to_string(it->second.rewards.size()) +
                  " reward(s), " + std::to_string(it->second.requirements.size()) + " requirement(s) to deduct");
        // One job keeps the order fixed: the deduction starts only after the rewards call has
        // returned, and is not reached if that call throws.
        in_background("record_wikelo_rewards", [geid, stamp, contract = it->second] {
          ledger::record_wikelo_rewards(geid, contract.rewards, stamp);
          ledger::deduct_wikelo_requirements(geid, contract.requirements, stamp);
        });
      } else {
        log::line("[WIKELO] '" + title + "' suppressed (cooldown).");
      }
    }
  }

  // 5. Battaglia contract.
  if (!title.empty() && !data->battaglia.empty()) {
    auto it = data->battaglia.find(util::lower(title));
    if (it != data->battaglia.end()) {
      if (take_cooldown("battaglia_" + title, when, MISSION_REWARD_COOLDOWN)) {
        log::line("[BATTAGLIA] Contract Complete: '" + title + "' — " + std::to_string(it->second.size()) +
                  " unique reward(s)");
        in_background("record_battaglia_rewards", [geid, stamp, rewards = it->second] {
          ledger::record_battaglia_rewards(geid, rewards, stamp);
        });
      } else {
        log::line("[BATTAGLIA] '" + title + "' suppressed (cooldown).");
      }
    }
  }

  // 6. Orison relief tiers.
  if (has(line, "Orison Relief Rewards - Tier")) {
    static const Pattern p(R"(Orison Relief Rewards - Tier (\d+))");
    if (Match m = p.search(line)) {
      auto tier = small_number(m.str(1));
      // An unreadable number is looked up as tier 0, which the table lacks. The list is then
      // empty, and that is what makes `*tier` valid inside the next block.
      const auto& items = tier ? orison_relief_tier(*tier) : orison_relief_tier(0);
      if (!items.empty()) {
        std::string n = std::to_string(*tier);
        if (take_cooldown("orison_relief_tier_" + n, when, _ORISON_RELIEF_TIER_COOLDOWN)) {
          log::line("[AWARD] Orison Relief Tier " + n + " — recording " + std::to_string(items.size()) +
                    " item(s) to inventory.");
          in_background("record_tier_reward_items",
                                  [geid, stamp, items] { ledger::record_tier_reward_items(geid, items, stamp); });
        } else {
          log::line("[AWARD] Orison Relief Tier " + n + " suppressed (cooldown).");
        }
      }
    }
  }

  // 7. RSI discovery tiers: the ledger grants each tier once per character.
  if (has(line, "RSI Disc.") && has(line, "Added notification")) {
    static const Pattern p(R"(RSI Disc\.\s+(\w+)\s+Tier\s+(\d+)\s+Reward)");
    if (Match m = p.search(line)) {
      if (auto tier = small_number(m.str(2))) {
        // With no cooldown here, each repeat of the line starts another job, and a single grant
        // rests on the ledger alone.
        in_background("record_rsi_discovery_tier", [geid, stamp, cat = m.str(1), t = *tier] {
          ledger::record_rsi_discovery_tier(geid, cat, t, stamp);
        });
      }
    }
  }
}

}  // namespace hoardex::listener
