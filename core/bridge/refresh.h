#pragma once
// Refresh pings: each view registers how it re-reads and pushes its table;
// the ledger and the loadout writer ping them through two 0.8 s debouncers.
#include <functional>
#include <string>

namespace hoardex::bridge {

enum class View { Inventory, Component, Commodity, Ship, Storage, Blueprint, Crafting, CraftQueue };

// A view registers its notify_activity; registering again replaces it.
void register_ping(View view, std::function<void()> ping);
void register_loadout_ping(std::function<void(const std::string& geid)> ping);
// Runs the view's ping; false when the view is not registered.
bool ping(View view);
bool ping_loadout(const std::string& geid);

// Ledger: one inventory/component/commodity/ship/storage refresh 0.8 s after
// the last call of a burst.
void debounce_inventory_refresh();
void execute_inventory_pings();
// Loadout writer: one loadout + inventory refresh for the last geid of a burst.
void debounce_ui_refresh(const std::string& geid);
void execute_loadout_pings(const std::string& geid);

// Stops both timers (program end, tests).
void cancel_refresh_timers();

}  // namespace hoardex::bridge
