#pragma once
// Small pieces every inventory-style view shares: how a character and a
// container are labelled, and how loosely typed page arguments become text
// and whole numbers without throwing.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <functional>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/db/connection.h"
#include "core/util/text_map.h"

namespace hoardex::views {

// geid text -> nickname (nothing when the row's nickname is null).
using Nicknames = std::unordered_map<std::string, std::optional<std::string>>;
Nicknames load_nicknames(db::Connection& c);

// The nickname, or "Citizen (" + last four characters of the geid + ")"
// when the character is unknown or has no name.
std::string citizen_label(const std::string& geid, const Nicknames& names);

struct Container {
  std::string display_name;
  std::string location_name;
};
// StorageID text -> container; rows with an empty id are left out, and of two
// rows with the same id the one read last wins.
using Containers = std::unordered_map<std::string, Container>;
Containers load_containers(db::Connection& c);
// "{display name} {place}" trimmed, the display name alone without a place.
std::string container_label(const Container& box);

// Where a ledger row shows: in a container (only once any container is
// known), at the Quantum vault, or at the place it names. The item view and
// its edits both decide by this, so an edit finds exactly the rows of the
// breakdown line the page shows.
enum class PlaceKind { container, vault, named };
PlaceKind place_kind(std::string_view storage_id, std::string_view location_id, bool containers_known);
// The row's location label (a breakdown line's `location`).
std::string place_label(std::string_view location_name, std::string_view location_id, std::string_view storage_id,
                        const Containers& boxes);

// The name a class is stacked under: the catalogue's display name unless it
// is blank or "None", else the class name with blanks for "_", title-cased.
std::string stack_name(std::string_view class_name, const std::optional<std::string>& catalogue_name);

// Sums that saturate instead of wrapping: a stack total never turns negative.
int64_t saturating_add(int64_t a, int64_t b);

// A read that failed. Views throw it after logging with their own tag; the
// registry answers the call as failed (500) with its text, so the page can
// tell "could not read" from "nothing there".
struct ReadFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A page argument as text: strings as they are, numbers in decimal, null and
// anything else as empty text.
std::string arg_text(const nlohmann::json& v);
// A storage id argument: nothing when null or empty.
std::optional<std::string> arg_storage_id(const nlohmann::json& v);
// A whole number from a JSON integer, an integral real or a decimal integer
// text; nothing for fractions, other texts, flags, null and out-of-range values.
std::optional<int64_t> arg_whole_number(const nlohmann::json& v);

// An amount argument of a manual edit: a whole number within ±`max` (and
// above zero when `positive`), else nothing after a log line that begins
// with `tag` and names `what`.
std::optional<int64_t> edit_amount(const nlohmann::json& v, std::string_view tag, std::string_view what,
                                   bool positive, int64_t max);

// A text hash for maps looked up by string_view without a copy.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept;
};

// Texts of a table being built, each kept once and given a small id, and
// each written as a JSON string once however many records repeat it.
class TextIds {
 public:
  uint32_t id(std::string_view text);
  const std::string& text(uint32_t id) const { return ids_.text(id); }
  // The text as a JSON string literal (invalid UTF-8 replaced).
  const std::string& quoted(uint32_t id);
  size_t size() const { return ids_.size(); }

 private:
  util::TextInterner ids_;  // one flat table: a few lookups per ledger row
  std::vector<std::string> quoted_;
};

// `text` as a JSON string literal, as json::dump writes it.
std::string json_quote(std::string_view text);

// Python-style title case: a letter after a non-letter is upper-cased, every
// other letter lower-cased (ASCII letters only).
std::string title_case(std::string_view text);

// The user database for one call of a view, or none when it cannot be opened;
// the failure is logged as `said` followed by the reason.
std::optional<db::Connection> open_user_db_or_log(std::string_view said);

}  // namespace hoardex::views
