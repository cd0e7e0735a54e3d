#pragma once
// The blueprint library: which crafting blueprints each character owns (a
// catalogue item whose UI_Category begins "BP_"), listed once per class with
// all its owners, with manual add and remove, a catalogue search and the
// fixed category filter. Every change ends with the whole library pushed.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/util/result.h"

namespace hoardex::blueprints_ui {

// "BP_Veh_Weapons_Ballistic" -> "Vehicle Weapons Ballistic".
std::string category_label(std::string_view ui_category);

// With exactly one character, rows of any other geid become that
// character's (a duplicate is dropped). Runs before every library read.
void repair_orphans();

// Blueprint records {name, class_name, type, tags, description, category,
// citizens, citizen_geids}; an empty list on failure.
nlohmann::json get_blueprints();
nlohmann::json get_blueprint_categories();
nlohmann::json get_blueprint_filter_options();
// {geid, nickname} of every character, ordered by nickname.
nlohmann::json get_characters_blueprint();
// Up to 15 blueprint display names containing the query (2 characters or
// more), leaving out those the given character already owns.
nlohmann::json search_master_blueprints(const std::string& query, const std::optional<std::string>& geid);

// True when newly recorded (the ledger's blueprint writer).
bool add_blueprint(const std::string& geid, const std::string& display_name);
// Success when a row was deleted; the reason otherwise.
util::Result<void> remove_blueprint(const std::string& geid, const std::string& display_name);

// Pushes "receiveBlueprintData" with the library; while a PushHold is
// alive it only notes that a push is due.
void notify_activity();

// Holds the library's pushes for its lifetime (a log backup scan writes many
// blueprints); when the last hold ends, one push is sent if any was due.
class PushHold {
 public:
  PushHold();
  ~PushHold();
  PushHold(const PushHold&) = delete;
  PushHold& operator=(const PushHold&) = delete;
};
// Hangs notify_activity on the blueprint refresh ping.
void register_pings();

}  // namespace hoardex::blueprints_ui
