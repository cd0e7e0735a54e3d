// Blueprint and reward notifications (parser steps 13 and 14).
#include "core/listener/families.h"
#include "core/listener/reward_events.h"

namespace hoardex::listener {

void register_rewards(Registry& r) {
  r.add({"blueprint", kStepBlueprint, Gate::Gated, {{"Received Blueprint:"}}, {},
         [](const Line& line, const Patterns&) REQUIRES(process_lock()) { blueprint_step(line.text, line.time()); }});
  r.add({"rewards",
         kStepRewards,
         Gate::Gated,
         // "Added notification" stands for "RSI Disc." (which needs it too):
         // the literal scan skips by the shortest literal, and 9 bytes slowed it.
         {{"You've earned: ASD Secure Drive", "Contract Complete:", "Orison Relief Rewards - Tier",
           "Added notification"}},
         {},
         [](const Line& line, const Patterns&) REQUIRES(process_lock()) { reward_step(line.text, line.time()); }});
}

}  // namespace hoardex::listener
