#pragma once
// The HangarLink import: a player's pledge export (JSON) brought in as hangar
// ships of one character (registry rows flagged Hangar "YES") and hangar
// paints (one component row each). Two steps: a preview that matches every
// title and writes nothing, and a commit of the list the player confirmed,
// in one transaction.
//
// Modes: "clean" replaces all of the character's hangar ships (paints) with
// the confirmed list; any other mode is "refresh": the confirmed list is the
// whole incoming hangar, and per class the oldest ships are kept, the surplus
// removed and the shortfall added. Removing a hangar ship also removes what
// is mounted on it and its hardpoint rows, so a re-import leaves the ledger
// as one import does.
#include <string>

#include <nlohmann/json.hpp>

namespace hoardex::hangarlink {

using json = nlohmann::json;

// Largest export accepted (real ones are well under a megabyte).
inline constexpr size_t kMaxExportBytes = 16u << 20;

// The native file dialog for the export; the empty text when cancelled.
std::string browse_for_json();

// Previews: {to_add: [match record...], to_remove_count: n}, in refresh mode
// also `incoming` (every record of the file, `in_hangar` true for those the
// hangar already holds); or {error}. The _text forms take the export itself
// (a file dropped on the page or picked by its file input).
json preview_hangarlink_ships(const std::string& geid, const std::string& json_path, const std::string& mode);
json preview_hangarlink_ships_text(const std::string& geid, const std::string& export_text, const std::string& mode);
json preview_hangarlink_paints(const std::string& geid, const std::string& json_path, const std::string& mode);
json preview_hangarlink_paints_text(const std::string& geid, const std::string& export_text, const std::string& mode);

// Commits: {success: true, added, removed} or {success: false, error}.
// `confirmed` is a list of {class_name, display_name} (paints: {class_name}).
// The path is not read: the confirmed list is all a commit needs.
json hangarlink_commit(const std::string& geid, const std::string& json_path, const std::string& mode,
                       const json& confirmed_ships);
json hangarlink_commit_paints(const std::string& geid, const std::string& json_path, const std::string& mode,
                              const json& confirmed_paints);

// Catalogue paints whose DisplayName contains `query`, for the review's picker.
json search_master_paints(const std::string& query);

}  // namespace hoardex::hangarlink
