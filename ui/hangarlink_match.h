#pragma once
// Matching a HangarLink pledge export's marketing titles against the
// catalogue: ships by name within their maker's classes, paints by a paint
// half and a ship half scored apart. Pure text work, no database: the
// callers hand in the catalogue rows.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace hoardex::hangarlink {

// Gestalt (Ratcliff/Obershelp) ratio 2*M / (|a| + |b|) over code points: the
// longest common block (earliest in a, then in b, on ties), then the same on
// the pieces left and right of it. Two empty texts give 0.
double gestalt_ratio(std::string_view a, std::string_view b);

// Lower-case, trim, drop a trailing " edition", hyphens to blanks, runs of
// blanks to one.
std::string normalise_ship(std::string_view text);
// Lower-case, trim, runs of blanks to one.
std::string normalise_paint(std::string_view text);
// The paint aliases ("uee unity" -> "foundation fest", ...).
std::string paint_aliases(std::string text);
// The ship name map ("f8c" -> "f8 lightning", ...); unchanged when absent.
std::string map_paint_ship(const std::string& ship_text);

// 0 for an empty side, 100 equal (or `equivalent`), 80 when one begins with
// the other, else 60 * ratio when the ratio is at least 0.55.
double similarity(std::string_view a, std::string_view b, bool equivalent = false);

// A best match is uncertain when it is below 95 and the runner-up reaches
// 88 % of it.
bool is_ambiguous(double best, double second);

// The code in the trailing "(XXXX)" of a liner (2 to 6 capitals), or empty.
std::string manufacturer_code(std::string_view liner);
// ClassName prefixes a code stands for; empty for an unknown code.
const std::vector<std::string>& code_prefixes(std::string_view code);
// ClassName up to its first underscore.
std::string class_prefix(std::string_view class_name);
// DisplayName without its maker's display prefix (the first that matches).
std::string strip_display_prefix(std::string_view class_prefix, std::string_view display_name);

struct CatalogueShip {
  std::string class_name;
  std::string display_name;  // empty when the catalogue has none
};
struct CataloguePaint {
  std::string class_name;
  std::string display_name;
  std::string normalised;  // without "Livery"/"Paint", paint-normalised
};
// The normalised name a catalogue paint is compared by.
std::string paint_catalogue_name(std::string_view display_name);

struct Match {
  std::string title;
  std::string ship_query;                 // paints only
  std::optional<std::string> class_name;  // nothing when no candidate scored
  std::string display_name;
  double score = 0;  // unrounded
  bool ambiguous = false;
  std::optional<std::string> alt_class;
  std::string alt_display_name;  // the runner-up's DisplayName, for the review
};

// Best and second-best of one Ship item over the catalogue (in catalogue order).
Match match_ship(std::string_view title, std::string_view liner, const std::vector<CatalogueShip>& catalogue);

// A Skin title's ship texts (one empty text when it names no ship) and its paint name.
struct PaintTitle {
  std::vector<std::string> ship_texts;
  std::string paint;
};
PaintTitle parse_paint_title(std::string_view title, std::string_view liner);
// One (ship text, paint name) of a Skin item against the catalogue paints.
Match match_paint(std::string_view title, const std::string& ship_text, const std::string& paint_name,
                  const std::vector<CataloguePaint>& catalogue);

// A free ship name from `base`: upper-cased and cut to 64 characters, else
// "BASE (n)" for n = 2..9999, else "BASE (unix time)"; the result is added to `used`.
std::string unique_ship_name(std::string_view base, std::unordered_set<std::string>& used);

}  // namespace hoardex::hangarlink
