#pragma once
// One registration function per recogniser family (core/listener/recognisers/).
// To add a family: declare it here and call it from register_all() in
// families.cpp. Order there is the order of entries that share a step.
#include "core/listener/recogniser.h"

namespace hoardex::listener {

void register_all(Registry& r);

void register_session(Registry& r);   // gatekeeper, session start, built-in idle steps
void register_identity(Registry& r);  // login handshake, inventory query, ship-list fetch
void register_location(Registry& r);  // location key and resolution, prison lock
void register_trades(Registry& r);    // shop and commodity requests, their commits
void register_rewards(Registry& r);   // blueprints received, mission and contract rewards
void register_storage_events(Registry& r);  // storage containers (step 9)
void register_loadout_events(Registry& r);  // startup scan, equips, stores, completions, scavenging (steps 8, 10)
void register_move_events(Registry& r);     // move staging (step 15)

}  // namespace hoardex::listener
