#pragma once
// The Options page's localization patch: a customised copy of the game's
// "global.ini", written into the game folder (or an export folder). The
// customisations are data the release ships, "customglobal.json" in its
// database folder, read afresh on every call: per option, the keys whose
// line is replaced and the new text of each. Only those lines change, so a
// file that carries other customisations keeps them.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

namespace hoardex::localization_ui {

inline constexpr const char* kOptions[] = {"small_fixes", "scrip_viewer", "blueprint_hunter", "component_enhanced",
                                           "enhanced_item_data"};
inline constexpr const char* kRulesFile = "customglobal.json";

// Builds the file and deploys it; {ok: true} or {ok: false, error}. An empty
// export folder means the game folder. The previous global.ini is replaced
// in one step (a temporary file beside it, renamed over it), so a failure
// leaves it as it was.
nlohmann::json apply_global_ini(const std::vector<std::string>& options, const std::string& export_dir);

// The export folder picker (the platform's folder dialog); empty when cancelled.
std::string browse_export_folder();

// --- the steps, for tests ---

// Lines of a text, each with the line end it had (LF, CR LF or a lone CR; the
// last one may have none).
std::vector<std::string> split_lines(std::string_view text);

// Per option, key -> new value, in the file's order. Throws
// std::runtime_error naming what is wrong with the file.
using Rules = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;
Rules parse_rules(std::string_view json_text);

// The customisation rules as called: every line whose key (the text before
// its first "=", a leading byte-order mark aside) has a rule of a chosen
// option gets that rule's value, keeping its mark and line end; every other
// line is returned as it was. A later option's rule for the same key wins.
std::vector<std::string> apply_all(std::vector<std::string> lines, const std::vector<std::string>& options,
                                   const Rules& rules);

// Where a test makes a file step fail as the system would: called with
// "create folder", "write" or "user.cfg" before the step; a non-zero code
// fails it. Null removes it; the program never sets one.
void set_file_fault(std::function<std::error_code(std::string_view step)> fault);

}  // namespace hoardex::localization_ui
