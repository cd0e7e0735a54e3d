/*
 * Scores marketing titles against catalogue rows and keeps the best candidate and the runner-up.
 * Texts are normalised first, then compared on one scale from 0 to 100 whose fuzzy step is a
 * gestalt ratio over code points. Ships are narrowed to their maker's class prefixes before
 * scoring, while a paint that comes with a ship text gets a weighted sum of two halves. Paint
 * titles pass through parse_paint_title, and its ship texts and paint name are the input of
 * match_paint. Calls share constant tables only; unique_ship_name also updates the set its caller
 * passes in.
 */
#include "ui/hangarlink_match.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <map>
#include <utility>

namespace hoardex::hangarlink {
namespace {

// Compares bytes directly, so the result does not depend on the locale and no byte of a multi-byte
// character counts as blank.
bool is_space(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v'; }

std::string_view trim_view(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Only A to Z change, so the byte length stays the same and multi-byte characters come through
// intact; ends_with_ci_word relies on the equal length.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (auto& ch : out)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return out;
}

// Runs of two or more blanks become one blank; a single one stays as it is.
std::string collapse_runs(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (is_space(s[i])) {
      size_t j = i;
      while (j < s.size() && is_space(s[j])) ++j;
      if (j - i >= 2)
        out += ' ';
      else
        out += s[i];
      i = j;
    } else {
      out += s[i++];
    }
  }
  return out;
}

// Code points of UTF-8 text; a stray byte counts as one point of its own.
std::u32string points(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: 0x41 gives 1, 0xC3 gives 2, 0xE2 gives 3, 0xF0 gives 4. A
    // continuation byte such as 0xA9 gives 0 and is handled as a stray.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
      out.push_back(0x110000u + c);  // outside Unicode: never equal to a real point
      ++i;
      continue;
    }
    // The mask keeps the payload bits of the lead byte. For C3 A9 it is 0xff >> 3 = 0x1f, which
    // leaves 3; the next byte adds 0x29, so the result is 0xE9.
    char32_t cp = len == 1 ? c : c & (0xff >> (len + 1));
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
    out.push_back(cp);
    i += len;
  }
  return out;
}

// The first `n` code points of UTF-8 text.
std::string first_points(std::string_view s, size_t n) {
  // Continuation bytes are taken along with their lead byte, so a cut never splits a character. A
  // shorter text comes back whole.
  size_t i = 0;
  for (size_t count = 0; i < s.size() && count < n; ++count) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xc0) == 0x80) ++i;
  }
  return std::string(s.substr(0, i));
}

// The last `n` code points of UTF-8 text.
std::string last_points(std::string_view s, size_t n) {
  size_t i = s.size();
  for (size_t count = 0; i > 0 && count < n; ++count) {
    --i;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xc0) == 0x80) --i;
  }
  return std::string(s.substr(i));
}

size_t point_count(std::string_view s) {
  size_t n = 0;
  for (char ch : s)
    if ((static_cast<unsigned char>(ch) & 0xc0) != 0x80) ++n;
  return n;
}

// "Polar Paint " with "paint" sets `cut` to 5. "Warpaint" and a bare "paint" return false, since a
// blank must stand before the word, and `cut` then keeps its old value.
bool ends_with_ci_word(std::string_view s, std::string_view word, size_t& cut) {
  // `s` ends with whitespace + `word` (any case) + optional whitespace; `cut`
  // is where the whitespace before the word begins.
  std::string_view t = s;
  while (!t.empty() && is_space(t.back())) t.remove_suffix(1);
  if (t.size() < word.size() + 1) return false;
  if (lower_ascii(t.substr(t.size() - word.size())) != lower_ascii(word)) return false;
  size_t at = t.size() - word.size();
  if (!is_space(t[at - 1])) return false;
  while (at > 0 && is_space(t[at - 1])) --at;
  cut = at;
  return true;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, or the loop would not end.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// Two ship names from this group count as equivalent in match_paint and score 100 even when their
// texts differ.
bool mfc_group(const std::string& s) { return s == "mdc" || s == "mfc" || s == "mtc" || s == "mxc"; }

// Stable best-first order, then the ambiguity rule.
struct Scored {
  // Position in the full catalogue, not in the narrowed pool.
  size_t index;
  double score;
};
void rank(std::vector<Scored>& scored, Match& m) {
  // Candidates arrive in catalogue order and the sort is stable, so among equal scores the earlier
  // catalogue row wins and repeated runs agree.
  std::stable_sort(scored.begin(), scored.end(), [](const Scored& x, const Scored& y) { return x.score > y.score; });
  if (scored.empty()) return;
  m.score = scored[0].score;
  if (scored.size() >= 2) m.ambiguous = is_ambiguous(scored[0].score, scored[1].score);
}

}  // namespace

double gestalt_ratio(std::string_view a_text, std::string_view b_text) {
  const std::u32string a = points(a_text), b = points(b_text);
  if (a.empty() && b.empty()) return 0;
  size_t matched = 0;
  // A work list of range pairs takes the place of recursion, so long texts do not deepen the call
  // stack. The order of the pairs does not matter, because only the matched lengths are summed.
  std::vector<std::array<size_t, 4>> todo{{0, a.size(), 0, b.size()}};
  std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
  while (!todo.empty()) {
    auto [alo, ahi, blo, bhi] = todo.back();
    todo.pop_back();
    size_t best_i = alo, best_j = blo, best_k = 0;
    // The first row of a window has no row above it, so its part of `prev` must be zero; values
    // left from an earlier window would lengthen blocks falsely.
    std::fill(prev.begin() + static_cast<long>(blo), prev.begin() + static_cast<long>(bhi) + 1, 0);
    for (size_t i = alo; i < ahi; ++i) {
      cur[blo] = 0;
      for (size_t j = blo; j < bhi; ++j) {
        size_t k = a[i] == b[j] ? prev[j] + 1 : 0;  // prev/cur are shifted by one: index j+1 is column j
        cur[j + 1] = k;
        if (k > best_k) {  // strictly longer: the earliest block in a, then in b, wins ties
          best_k = k;
          best_i = i + 1 - k;
          best_j = j + 1 - k;
        }
      }
      std::swap(prev, cur);
    }
    if (best_k == 0) continue;
    matched += best_k;
    // A piece with an empty side cannot match anything and is not queued.
    if (alo < best_i && blo < best_j) todo.push_back({alo, best_i, blo, best_j});
    if (best_i + best_k < ahi && best_j + best_k < bhi) todo.push_back({best_i + best_k, ahi, best_j + best_k, bhi});
  }
  // "abcd" against "bcde" shares the block "bcd", so the ratio is 2 * 3 / 8 = 0.75.
  return 2.0 * static_cast<double>(matched) / static_cast<double>(a.size() + b.size());
}

std::string normalise_ship(std::string_view text) {
  std::string s(trim_view(lower_ascii(text)));
  // "edition" has 7 letters, so index size - 8 is the character before it. It must be a blank: a
  // longer word with this ending stays, and so does "edition" on its own.
  if (ends_with(s, "edition") && s.size() > 7 && is_space(s[s.size() - 8])) {
    size_t at = s.size() - 7;
    while (at > 0 && is_space(s[at - 1])) --at;
    s.resize(at);
  }
  // Hyphens turn into blanks before runs are collapsed, so "a - b" and "a-b" both end as "a b".
  std::replace(s.begin(), s.end(), '-', ' ');
  return std::string(trim_view(collapse_runs(s)));
}

std::string normalise_paint(std::string_view text) {
  return std::string(trim_view(collapse_runs(trim_view(lower_ascii(text)))));
}

// Expects lower-case text, so normalise_paint has to run first. It is applied to the wanted paint
// name, not to the catalogue names.
std::string paint_aliases(std::string text) {
  replace_all(text, "foundation festival", "foundation fest");
  replace_all(text, "uee unity", "foundation fest");
  return text;
}

// The whole text must equal a key; a key inside a longer name changes nothing. Keys are in
// paint-normalised form.
std::string map_paint_ship(const std::string& ship_text) {
  static const std::map<std::string, std::string, std::less<>> map = {
      {"f7 hornet mk ii", "hornet mk ii"}, {"f8c", "f8 lightning"},       {"f8c lightning", "f8c lightning"},
      {"hercules", "hercules starlifter"}, {"star runner", "mercury star runner"}, {"drake dragonfly", "dragonfly"},
      {"600i touring", "600i"},            {"archimedes", "p-52 merlin"}, {"merlin", "p-52 merlin"},
      {"zeus mk ii", "zeus"}};
  auto it = map.find(ship_text);
  return it == map.end() ? ship_text : it->second;
}

// With a best of 90 the limit is 79.2, so a runner-up of 80 makes it uncertain and one of 79 does
// not. Two candidates at 100 are not uncertain, because the best is not below 95.
bool is_ambiguous(double best, double second) { return best < 95 && second >= 0.88 * best; }

// The tests run from strongest to weakest. A ratio of 0.55 gives 33 and the fuzzy step ends at 60,
// so it cannot outrank a shared beginning at 80.
double similarity(std::string_view a, std::string_view b, bool equivalent) {
  if (a.empty() || b.empty()) return 0;
  if (a == b || equivalent) return 100;
  if (starts_with(a, b) || starts_with(b, a)) return 80;
  double r = gestalt_ratio(a, b);
  return r >= 0.55 ? 60 * r : 0;
}

// Takes the last "(", so earlier brackets in the text do not disturb it. "Some Maker (RSI)" gives
// "RSI"; lower case, digits or text after the bracket give an empty result.
std::string manufacturer_code(std::string_view liner) {
  std::string_view t = trim_view(liner);
  if (t.size() < 4 || t.back() != ')') return {};
  size_t open = t.rfind('(');
  if (open == std::string_view::npos) return {};
  std::string_view code = t.substr(open + 1, t.size() - open - 2);
  if (code.size() < 2 || code.size() > 6) return {};
  for (char ch : code)
    if (ch < 'A' || ch > 'Z') return {};
  return std::string(code);
}

// The reference points into a static table and stays valid. Some codes list two prefixes: "MISC"
// also admits "MRAI" classes, and the other way round.
const std::vector<std::string>& code_prefixes(std::string_view code) {
  static const std::map<std::string, std::vector<std::string>, std::less<>> table = [] {
    std::map<std::string, std::vector<std::string>, std::less<>> t;
    for (const char* own : {"AEGS", "ANVL", "ARGO", "BANU", "CNOU", "CRUS", "DRAK", "GAMA", "KRIG", "ORIG", "RSI",
                            "TMBL", "VNCL"})
      t[own] = {own};
    t["ESPR"] = {"ESPR", "VNCL"};
    t["GRIN"] = {"GRIN", "GLSN"};
    t["MISC"] = {"MISC", "MRAI"};
    t["MRAI"] = {"MRAI", "MISC"};
    t["XIAN"] = {"XIAN", "XNAA"};
    t["XNAA"] = {"XNAA", "XIAN"};
    return t;
  }();
  static const std::vector<std::string> none;
  auto it = table.find(code);
  return it == table.end() ? none : it->second;
}

std::string class_prefix(std::string_view class_name) {
  return std::string(class_name.substr(0, class_name.find('_')));
}

// Only the first fitting entry is removed. For "MISC" the name "Mirai Fury" becomes "Fury",
// because the second entry fits; an unknown prefix leaves the name as it is.
std::string strip_display_prefix(std::string_view prefix, std::string_view display_name) {
  static const std::map<std::string, std::vector<std::string>, std::less<>> table = {
      {"AEGS", {"Aegis "}},      {"ANVL", {"Anvil "}},    {"ARGO", {"Argo "}},     {"BANU", {"Banu "}},
      {"CNOU", {"C.O. "}},       {"CRUS", {"Crusader "}}, {"DRAK", {"Drake "}},    {"ESPR", {"Esperia "}},
      {"GAMA", {"Gatac "}},      {"GLSN", {"Grey's "}},   {"GRIN", {"Greycat "}},  {"KRIG", {"Kruger "}},
      {"MISC", {"MISC ", "Mirai "}}, {"MRAI", {"Mirai ", "MISC "}}, {"ORIG", {"Origin "}}, {"RSI", {"RSI "}},
      {"TMBL", {"Tumbril "}},    {"VNCL", {"Vanduul ", "Esperia "}}, {"XIAN", {"Aopoa "}}, {"XNAA", {"Aopoa "}}};
  auto it = table.find(prefix);
  if (it != table.end())
    for (const auto& p : it->second)
      if (starts_with(display_name, p)) return std::string(display_name.substr(p.size()));
  return std::string(display_name);
}

std::string paint_catalogue_name(std::string_view display_name) {
  std::string_view s = display_name;
  size_t cut = 0;
  // One trailing word goes at most: "X Livery Paint" keeps "Livery". The || stops at the first
  // hit, so `cut` belongs to the word that was found.
  if (ends_with_ci_word(s, "livery", cut) || ends_with_ci_word(s, "paint", cut)) s = s.substr(0, cut);
  return normalise_paint(trim_view(s));
}

Match match_ship(std::string_view title, std::string_view liner, const std::vector<CatalogueShip>& catalogue) {
  Match m;
  m.title = std::string(title);
  m.display_name = m.title;
  const auto& prefixes = code_prefixes(manufacturer_code(liner));
  std::vector<size_t> pool;
  for (size_t i = 0; i < catalogue.size(); ++i)
    if (std::find(prefixes.begin(), prefixes.end(), class_prefix(catalogue[i].class_name)) != prefixes.end())
      pool.push_back(i);
  // An unknown code, or a maker without catalogue rows, falls back to the whole catalogue instead
  // of giving no match.
  if (pool.empty())
    for (size_t i = 0; i < catalogue.size(); ++i) pool.push_back(i);
  const std::string wanted = normalise_ship(title);
  std::vector<Scored> scored;
  for (size_t i : pool) {
    const auto& ship = catalogue[i];
    double s = similarity(wanted, normalise_ship(strip_display_prefix(class_prefix(ship.class_name), ship.display_name)));
    // Zero scores are dropped, so an empty list means no candidate, and class_name then stays
    // unset.
    if (s > 0) scored.push_back({i, s});
  }
  rank(scored, m);
  if (!scored.empty()) {
    m.class_name = catalogue[scored[0].index].class_name;
    m.display_name = catalogue[scored[0].index].display_name;
  }
  if (scored.size() >= 2) {
    m.alt_class = catalogue[scored[1].index].class_name;
    m.alt_display_name = catalogue[scored[1].index].display_name;
  }
  return m;
}

PaintTitle parse_paint_title(std::string_view title_in, std::string_view liner) {
  PaintTitle out;
  std::string_view title = trim_view(title_in);
  auto drop_paint = [](std::string_view s) {
    size_t cut = 0;
    if (ends_with_ci_word(s, "paint", cut)) s = s.substr(0, cut);
    return trim_view(s);
  };
  // The first " - " separates ships from paint. "Gladius & Sabre - Ocean Paint" gives the ship
  // texts "Gladius" and "Sabre" and the paint "Ocean".
  size_t dash = title.find(" - ");
  if (dash != std::string_view::npos) {
    std::string_view ships = trim_view(title.substr(0, dash));
    out.paint = std::string(drop_paint(trim_view(title.substr(dash + 3))));
    for (size_t from = 0;;) {
      size_t amp = ships.find(" & ", from);
      out.ship_texts.emplace_back(trim_view(ships.substr(from, amp == std::string_view::npos ? amp : amp - from)));
      if (amp == std::string_view::npos) break;
      from = amp + 3;
    }
    return out;
  }
  std::string_view paint = drop_paint(title);
  static const std::map<std::string, std::string, std::less<>> makers = {
      {"AEGS", "Aegis "},   {"ANVL", "Anvil "},     {"ARGO", "Argo "},   {"BANU", "Banu "},    {"CNOU", "C.O. "},
      {"CRUS", "Crusader "}, {"DRAK", "Drake "},    {"ESPR", "Esperia "}, {"GAMA", "Gatac "}, {"GRIN", "Greycat "},
      {"KRIG", "Kruger "},  {"MISC", "MISC "},      {"MRAI", "Mirai "},  {"ORIG", "Origin "}, {"RSI", "RSI "},
      {"TMBL", "Tumbril "}, {"VNCL", "Vanduul "},   {"XIAN", "Aopoa "},  {"XNAA", "Aopoa "}};
  auto it = makers.find(manufacturer_code(liner));
  // Without a dash the title may open with the maker's name, which would lower the score against
  // catalogue names.
  if (it != makers.end() && starts_with(paint, it->second)) paint.remove_prefix(it->second.size());
  out.paint = paint_aliases(normalise_paint(paint));
  // One empty text keeps the caller's loop over ship texts running once, and match_paint then
  // compares by paint name alone.
  out.ship_texts.emplace_back();
  return out;
}

Match match_paint(std::string_view title, const std::string& ship_query, const std::string& paint_name,
                  const std::vector<CataloguePaint>& catalogue) {
  Match m;
  m.title = std::string(title);
  m.ship_query = ship_query;
  m.display_name = m.title;
  const std::string paint = paint_aliases(normalise_paint(paint_name));
  const std::string ship = ship_query.empty() ? std::string() : map_paint_ship(normalise_paint(ship_query));
  std::vector<Scored> scored;
  for (size_t i = 0; i < catalogue.size(); ++i) {
    const std::string& n = catalogue[i].normalised;
    double total = 0;
    if (ship.empty()) {
      total = similarity(paint, n);
    } else {
      if (paint.empty()) continue;
      const bool whole = n == paint;
      // The blank in front keeps the match on a word boundary: "ocean" is the tail of "gladius
      // ocean" but not of "gladiusocean".
      const bool tail = ends_with(n, " " + paint);
      double paint_half = 0;
      if (whole || tail) {
        paint_half = 100;
      } else if (n.find(paint) != std::string::npos) {
        paint_half = 75;
      } else {
        // Only the end of a longer catalogue name is compared, so the ship name in front does not
        // pull the ratio down. A paint of 5 points is held against the last 10.
        size_t keep = point_count(paint) + 5;
        std::string end = point_count(n) > point_count(paint) ? last_points(n, keep) : n;
        double r = gestalt_ratio(paint, end);
        paint_half = r >= 0.6 ? 55 * r : 0;
      }
      if (paint_half == 0) continue;
      // For "gladius ocean" and "ocean" the ship half is the first 13 - 5 - 1 = 7 bytes,
      // "gladius". When the paint was found less exactly there is no sure split, so the full name
      // is used.
      std::string ship_half =
          whole ? std::string() : tail ? std::string(trim_view(std::string_view(n).substr(0, n.size() - paint.size() - 1))) : n;
      double ship_score = ship_half.empty() ? 50 : similarity(ship, ship_half, mfc_group(ship) && mfc_group(ship_half));
      // A tail match with the right ship gives 65 + 35 = 100 and with an unrelated ship 65. A
      // catalogue name that is the paint alone gets the neutral ship score 50, which gives 82.5.
      total = 0.65 * paint_half + 0.35 * ship_score;
    }
    if (total > 0) scored.push_back({i, total});
  }
  rank(scored, m);
  if (!scored.empty()) {
    m.class_name = catalogue[scored[0].index].class_name;
    if (!catalogue[scored[0].index].display_name.empty()) m.display_name = catalogue[scored[0].index].display_name;
  }
  if (scored.size() >= 2) {
    m.alt_class = catalogue[scored[1].index].class_name;
    m.alt_display_name = catalogue[scored[1].index].display_name;
  }
  return m;
}

std::string unique_ship_name(std::string_view base, std::unordered_set<std::string>& used) {
  const std::string upper = upper_ascii(base);
  std::string name = first_points(upper, 64);
  if (used.count(name)) {
    name.clear();
    const std::string stem = first_points(upper, 60);
    for (int i = 2; i <= 9999 && name.empty(); ++i) {
      std::string candidate = stem + " (" + std::to_string(i) + ")";
      if (!used.count(candidate)) name = std::move(candidate);
    }
    if (name.empty()) name = first_points(upper, 50) + " (" + std::to_string(std::time(nullptr)) + ")";
  }
  // Recorded at once, so the next ship of the same import sees this name as taken.
  used.insert(name);
  return name;
}

}  // namespace hoardex::hangarlink
