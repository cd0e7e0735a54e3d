#pragma once
// The dropdown behind every editable hardpoint slot: an empty choice, fresh
// catalogue picks, and the character's own units elsewhere (a plain place or
// another of their ships). Each option's value is a small JSON text naming
// where the component would come from; the page sends it back parsed to the
// loadout save, and the baseline is found by comparing these texts, so they
// are always written the same way (selection_value).
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/db/connection.h"

namespace hoardex::ship_options {

using ojson = nlohmann::ordered_json;

inline constexpr const char* NONE_LABEL = "\u2014 NONE \u2014";

// {"source": S, "className": C, "location": L|null}, ", " and ": " as
// separators, non-ASCII written as \u escapes.
std::string selection_value(std::string_view source, std::string_view class_name,
                            const std::optional<std::string>& location = std::nullopt);

// What one layout (or one options call) reads once and shares between its
// slots: the character's owned units and the catalogue's display names.
class Context {
 public:
  Context(db::Connection& c, std::string geid, std::string ship_name);
  db::Connection& db() { return c_; }
  const std::string& geid() const { return geid_; }
  const std::string& ship_name() const { return ship_name_; }
  // Catalogue DisplayName, else the class itself.
  std::string display_name(const std::string& class_name);

  struct Owned {
    std::string source;    // "inv" or "ship"
    std::string location;  // place name, or the other ship's name
  };
  // The character's units of `class_name` elsewhere than on this ship.
  const std::vector<Owned>& owned(const std::string& class_name);

 private:
  void load_owned();
  db::Connection& c_;
  std::string geid_, ship_name_;
  bool owned_loaded_ = false;
  std::map<std::string, std::vector<Owned>> owned_;
  std::map<std::string, std::string> names_;
};

struct TypeFilter {
  std::string type;
  std::vector<std::string> sub_types;
};
// A child port's `types` list; throws std::invalid_argument when it is not a
// list of {type, sub_types} records.
std::vector<TypeFilter> parse_type_filters(const nlohmann::json& types);

// Options for a slot with a listed set of eligible classes.
ojson build_options_from_classnames(Context& ctx, const std::vector<std::string>& eligible,
                                    const std::optional<std::string>& current);
// Options for a housing's child port, which carries only a type/size/tag filter.
ojson build_options(Context& ctx, const std::vector<TypeFilter>& filters, std::optional<int64_t> size_min,
                    std::optional<int64_t> size_max, const std::optional<std::string>& tag,
                    const std::optional<std::string>& current);
// Puts the slot's current unit into `options` when no option stands for it;
// returns the baseline value ("none" for an empty slot).
std::string ensure_baseline_option(Context& ctx, ojson& options, const std::optional<std::string>& current);

// Catalogue classes tagged PDC (guns and PDC turrets), read once per process.
const std::vector<std::string>& pdc_eligible_class_names(db::Connection& c);

// The page's request for a freshly swapped housing's child port: the option
// list after the baseline insertion, empty on any failure.
ojson get_component_options(const std::string& types_json, std::optional<int64_t> size_min,
                            std::optional<int64_t> size_max, const std::string& tag, const std::string& geid,
                            const std::string& ship_name, const std::optional<std::string>& current_class_name);

// Tests: forget both catalogue caches.
void reset_caches_for_tests();

}  // namespace hoardex::ship_options
