#pragma once
// Blueprint and reward notifications seen in the log (parser steps 13 and 14,
// gated). The game logs one notification several times; a dedup window per
// blueprint name and a cooldown per reward key keep one record of each.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/listener/state.h"


namespace hoardex::listener {

inline constexpr double BLUEPRINT_DEDUP_WINDOW = 10;
inline constexpr double MISSION_REWARD_COOLDOWN = 5;
inline constexpr double _ORISON_RELIEF_TIER_COOLDOWN = 30;
inline constexpr const char* ASD_DRIVE_CLASS = "FPS_Consumable_HardDrive_Delving_Hardened_ASD_Red";

// The steps' work; the caller holds process_lock(). Recording runs on short
// background threads that get the character and the line time as arguments.
void blueprint_step(std::string_view line, std::string_view line_time) REQUIRES(process_lock());
void reward_step(std::string_view line, std::string_view line_time) REQUIRES(process_lock());

// The title of a "Contract Complete:" notification line, or empty.
std::string contract_title(std::string_view line);
// The blueprint name of a "Received Blueprint:" line (markup and [BP] gone), or empty.
std::string received_blueprint_name(std::string_view line);

const std::vector<std::string>& orison_relief_tier(int64_t tier);

}  // namespace hoardex::listener
