#pragma once
// The loadout view's push when the listener reports a change: the character
// list always, the worn loadout only for the character the page shows. The
// page's loadout request is not built yet, so no character is shown and only
// the list is pushed.
#include <string>

#include <nlohmann/json.hpp>

namespace hoardex::loadout_ui {

// {geid, name, gender} for every character with at least one loadout row;
// an empty list when the database cannot be read.
nlohmann::json get_available_citizens();

void notify_loadout_update(const std::string& geid);

// Hangs notify_loadout_update on the loadout writer's refresh.
void register_pings();

}  // namespace hoardex::loadout_ui
