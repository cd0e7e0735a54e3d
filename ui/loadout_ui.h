#pragma once
// The character page: what a character wears, slot by slot on a figure, the
// body model the figure is drawn with, and each character's figure gender.
// The listener's loadout refresh pushes the character list always and the
// loadout only for the character the page shows.
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace hoardex::loadout_ui {

using json = nlohmann::json;

// {geid, name, gender} for every character with at least one loadout row;
// an empty list when the database cannot be read.
json get_available_citizens();

// Remembers the geid as the one shown and returns its loadout record
// {type, slots, model, gender}; the empty record on failure.
json get_loadout_data(const std::string& geid);
// Stores the figure gender of an existing character; a blank one is ignored.
void set_character_gender(const std::string& geid, const std::string& gender);

void notify_loadout_update(const std::string& geid);

// The geid the page asked for last, if any.
std::optional<std::string> selected_geid();

// The pieces of the loadout record, open for tests.
struct Worn {
  std::string class_name;
  std::optional<std::string> display_name, description, tags, sub_type;
};
using RawLoadout = std::map<std::string, Worn>;  // by port path
std::string detect_loadout_type(const RawLoadout& raw);
json map_slots(const RawLoadout& raw, bool clothing);
json resolve_model_key(const RawLoadout& raw);  // armour only; null or a key
// The record for a geid; throws on a database failure.
json map_db_data_to_slots(const std::string& geid);

// Hangs notify_loadout_update on the loadout writer's refresh.
void register_pings();

}  // namespace hoardex::loadout_ui
