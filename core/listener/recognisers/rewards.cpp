// Blueprint and reward notifications (parser steps 13 and 14).
#include "core/listener/families.h"
#include "core/listener/reward_events.h"

namespace hoardex::listener {

void register_rewards(Registry& r) {
  r.add({"blueprint", kStepBlueprint, Gate::Gated, {{"Received Blueprint:"}}, {},
         [](const Line& line, const Patterns&) { blueprint_step(line.text, line.time()); }});
  r.add({"rewards",
         kStepRewards,
         Gate::Gated,
         {{"You've earned: ASD Secure Drive", "Contract Complete:", "Orison Relief Rewards - Tier", "RSI Disc."}},
         {},
         [](const Line& line, const Patterns&) { reward_step(line.text, line.time()); }});
}

}  // namespace hoardex::listener
