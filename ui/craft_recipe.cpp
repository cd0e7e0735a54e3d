/*
 * Reads a crafting recipe out of a blueprint's description text, lists a character's blueprints
 * and material stocks from the user database, and works out how material quality changes an item's
 * stats. parse_recipe cuts the text at the marker and hands the first piece to parse_craft_time
 * and the others to parse_slot, which leans on name_and_amount and amount_of. The database readers
 * open a connection per call, log exceptions and answer with empty JSON. The stat preview first
 * copies its rows out of the database, then picks one band per slot and stat, combines the bands
 * per stat, and finally derives damage per second from the results.
 */
#include "ui/craft_recipe.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

#include "core/db/user_db.h"
#include "core/log/log.h"
#include "core/util/files.h"
#include "ui/craft_ui.h"
#include "ui/view_support.h"

namespace hoardex::crafting_ui {
namespace {
using json = nlohmann::json;

std::optional<db::Connection> connect() { return views::open_user_db_or_log("[CRAFTING UI] DB connect error: "); }

constexpr std::string_view kMarker = "||BP||";

// Plain comparisons accept bytes above 127 and do not depend on the locale, which the standard
// character tests do.
bool space(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v'; }
bool digit(char ch) { return ch >= '0' && ch <= '9'; }

// The result is a view into the caller's text, so that text must outlive it.
std::string_view trim_space(std::string_view s) {
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

bool ends_with_nocase(std::string_view s, std::string_view tail) {
  // The size test must come first, or the subtraction would wrap for a text shorter than the tail.
  return s.size() >= tail.size() && util::iequals(s.substr(s.size() - tail.size()), tail);
}

// "[\d.]+" as a number: one dot at most and a digit somewhere, else 0.
double amount_of(std::string_view t) {
  size_t dots = std::count(t.begin(), t.end(), '.');
  // Empty text has zero dots and zero length, so this also returns before front() and back() are
  // used below.
  if (dots > 1 || dots == t.size()) return 0;
  std::string s(t);
  // ".5" is read as "0.5", and "12." as "12" after the next line.
  if (s.front() == '.') s.insert(s.begin(), '0');
  if (s.back() == '.') s.pop_back();
  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // An amount too large for a double gives 0, and parse_recipe then drops the slot.
  if (r.ec != std::errc() || !std::isfinite(v)) return 0;
  return v;
}

// "(.+?)\s+([\d.]+)\s*(?:scu|qty)?$" on `rest`, ignoring case: the name and amount text.
std::optional<std::pair<std::string_view, std::string_view>> name_and_amount(std::string_view rest) {
  // "Iron 0.25 SCU" loses its unit and trailing space, the backward scan takes "0.25", and "Iron"
  // is left as the name. Both returned views point into `rest`.
  std::string_view s = rest;
  if (ends_with_nocase(s, "scu") || ends_with_nocase(s, "qty")) s.remove_suffix(3);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  size_t end = s.size(), start = end;
  while (start > 0 && (digit(s[start - 1]) || s[start - 1] == '.')) --start;
  // Refuses a text that does not end in an amount, one that is nothing but an amount, and one like
  // "Iron5" where no space parts the two.
  if (start == end || start == 0 || !space(s[start - 1])) return std::nullopt;
  std::string_view name = s.substr(0, start);
  while (!name.empty() && space(name.back())) name.remove_suffix(1);
  // The name is at least one character of ".", which never spans a line end.
  if (name.empty() || name.find('\n') != std::string_view::npos) return std::nullopt;
  return std::make_pair(name, s.substr(start, end - start));
}

std::string without_suffixes(std::string_view name) {
  std::string out(name);
  for (std::string_view suffix : {std::string_view(" (Ore)"), std::string_view(" (Raw)")}) {
    // The search restarts after each removal and runs until nothing is found, so a suffix in the
    // middle of the name goes too. The match is case-sensitive.
    size_t at;
    while ((at = out.find(suffix)) != std::string::npos) out.erase(at, suffix.size());
  }
  return std::string(trim_space(out));
}

// "Frame : Iron (Ore) 0.5 SCU" gives slot "Frame", name "Iron" and amount 0.5. A piece without " :
// " is still read, with an empty slot name.
std::optional<RecipeSlot> parse_slot(std::string_view piece) {
  piece = trim_space(piece);
  if (piece.empty()) return std::nullopt;
  // The slot name is the shortest text before a " : " after which the rest still reads.
  for (size_t at = piece.find(" : ", 1); at != std::string_view::npos; at = piece.find(" : ", at + 1)) {
    std::string_view slot = piece.substr(0, at);
    // Later separators only make the slot text longer, so once it holds a line end no further
    // candidate can do.
    if (slot.find('\n') != std::string_view::npos) break;
    if (auto m = name_and_amount(piece.substr(at + 3)))
      return RecipeSlot{without_suffixes(m->first), amount_of(m->second), std::string(trim_space(slot))};
  }
  // Reached when no separator led to a readable rest; the whole piece is then tried as name and
  // amount.
  if (auto m = name_and_amount(piece)) return RecipeSlot{without_suffixes(m->first), amount_of(m->second), ""};
  return std::nullopt;
}

// The result has at least one piece, even for empty text, so parse_recipe can take front() without
// a check. Text ending in "||" yields an empty last piece, which parse_slot refuses.
std::vector<std::string_view> split_pieces(std::string_view s) {
  std::vector<std::string_view> out;
  for (;;) {
    size_t at = s.find("||");
    // Without a further separator, `at` is npos and substr takes all that remains.
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) break;
    s.remove_prefix(at + 2);
  }
  return out;
}

// A number from the caller's quality map; refuses anything else.
double quality_value(const json& v, const std::string& slot) {
  // The preview catches this, so one bad quality makes the whole answer empty.
  if (!v.is_number()) throw std::invalid_argument("quality of slot '" + slot + "' is not a number");
  return v.get<double>();
}

// Two tests, because rounding alone splits close neighbours: 1.0000004 and 1.0000006 round to
// different millionths but lie only 2e-7 apart, so the second test joins them.
bool same6(double a, double b) { return std::llround(a * 1e6) == std::llround(b * 1e6) || std::fabs(a - b) < 5e-7; }

// One modifier row: between qualities start_q and end_q, the slot moves the stat in a straight
// line from at_start to at_end.
struct Band {
  std::string slot, stat, range_type;
  double start_q, end_q, at_start, at_end;
};
// The unmodified value of a stat in one mode of the item.
struct Base {
  std::string mode, unit;
  double value;
};

// Integers and reals both pass; anything else throws, so the preview fails as a whole instead of
// counting a missing number as zero.
double need_number(const db::Row& r, std::string_view col) {
  const auto& v = r[col];
  if (!v.is_int() && !v.is_real()) throw std::invalid_argument(std::string(col) + " is not a number");
  return v.real();
}

}  // namespace

// Scans for runs of digits and looks only at the character right after each. "2d 5x 10s" gives
// 172800 + 0 + 10 = 172810; "1 h" adds nothing because a space follows the digit, and capital unit
// letters do not count.
int64_t parse_craft_time(std::string_view piece) {
  int64_t total = 0;
  // Half the range, so the sum of two values that are each at most the cap still fits in int64_t.
  constexpr int64_t kCap = std::numeric_limits<int64_t>::max() / 2;
  for (size_t i = 0; i < piece.size();) {
    if (!digit(piece[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < piece.size() && digit(piece[j])) ++j;
    // Digits that end the piece have no unit and are ignored.
    if (j < piece.size()) {
      int64_t unit = piece[j] == 'd' ? 86400 : piece[j] == 'h' ? 3600 : piece[j] == 'm' ? 60 : piece[j] == 's' ? 1 : 0;
      if (unit) {
        int64_t n = 0;
        auto r = std::from_chars(piece.data() + i, piece.data() + j, n);
        // Past any real time, the sum stays at a cap instead of wrapping.
        if (r.ec != std::errc() || n > kCap / unit)
          total = kCap;
        else
          total = std::min(kCap, total + n * unit);
      }
    }
    i = j;
  }
  return total;
}

// "Text||BP||1h 30m||Frame : Iron 0.5 SCU" yields 5400 seconds and one slot. Without the marker
// the result is a zero time and no slots.
Recipe parse_recipe(std::string_view description) {
  Recipe out;
  size_t at = description.find(kMarker);
  if (description.empty() || at == std::string_view::npos) return out;
  auto pieces = split_pieces(description.substr(at + kMarker.size()));
  out.time_seconds = parse_craft_time(pieces.front());
  for (size_t i = 1; i < pieces.size(); ++i) {
    auto slot = parse_slot(pieces[i]);
    // Drops pieces that do not read, that have no name left after the suffixes go, or whose amount
    // is zero.
    if (slot && !slot->name.empty() && slot->qty > 0) out.slots.push_back(std::move(*slot));
  }
  return out;
}

json get_blueprints_for_citizen(const std::string& geid) {
  auto c = connect();
  if (!c) return json::array();
  try {
    json out = json::array();
    // The left join keeps blueprints that have no catalogue row; those show their class name
    // instead of a display name.
    for (const auto& r : c->query("SELECT b.ClassName AS cls, m.DisplayName AS name, m.Description AS description "
                                  "FROM blueprint AS b LEFT JOIN master_items AS m ON m.ClassName = b.ClassName "
                                  "WHERE b.geid = ? ORDER BY m.DisplayName ASC",
                                  {geid})) {
      std::string cls = r.text("cls");
      out.push_back({{"class_name", cls},
                     {"display_name", r.is_null("name") ? cls : r.text("name")},
                     {"description", r.text("description")}});
    }
    return out;
  } catch (const std::exception& e) {
    log::line(std::string("[CRAFTING UI] get_blueprints_for_citizen error: ") + e.what());
    return json::array();
  }
}

json get_blueprint_resources(const std::string& description) {
  // Holding this shared pointer keeps the list alive even if the caches are reset meanwhile.
  auto list = craft_resources();
  Recipe r = parse_recipe(description);
  json resources = json::array();
  for (const auto& s : r.slots)
    resources.push_back({{"name", s.name},
                         {"qty", s.qty},
                         {"is_harvest", list->harvest.count(s.name) > 0},
                         {"slot_name", s.slot_name}});
  return {{"time_seconds", r.time_seconds}, {"resources", std::move(resources)}};
}

json get_crafting_stock_for_citizen(const std::string& geid) {
  auto c = connect();
  if (!c) return json::object();
  try {
    json out = json::object();
    for (const auto& r : c->query("SELECT DisplayName, SCU, QTY, Quality, Location FROM crafting WHERE geid = ? "
                                  "ORDER BY DisplayName, Quality, Location",
                                  {geid})) {
      // Indexing creates a null entry the first time a name appears, which the next line turns
      // into a list before anything is added.
      json& list = out[r.text("DisplayName")];
      if (list.is_null()) list = json::array();
      list.push_back({{"scu", r.real("SCU", 0.0)},
                      {"qty", r.integer("QTY", 0)},
                      {"quality", r["Quality"].json()},
                      {"location", r["Location"].json()}});
    }
    return out;
  } catch (const std::exception& e) {
    log::line(std::string("[CRAFTING UI] get_crafting_stock_for_citizen error: ") + e.what());
    return json::object();
  }
}

// The answer has one row per stat, or per stat and mode where the modes differ, plus "__dps__"
// rows when damage and fire rate share a mode.
json get_crafting_stat_preview(const std::string& blueprint_class, const json& slot_qualities) {
  const json empty = {{"item_type", ""}, {"stats", json::array()}};
  std::vector<Band> bands;
  std::map<std::string, std::vector<Base>> bases;  // per stat, in mode order
  std::string item_type;
  std::map<std::string, double> quality;
  {
    // The connection lives only inside this block; the arithmetic below works on copied rows.
    auto c = connect();
    if (!c) return empty;
    try {
      if (!slot_qualities.is_null() && !slot_qualities.is_object())
        throw std::invalid_argument("slot qualities are not a map");
      if (slot_qualities.is_object())
        for (const auto& [slot, q] : slot_qualities.items()) quality[slot] = quality_value(q, slot);
      // The order by seq matters: with bands 0 to 500 and 500 to 1000 in that order, quality 500
      // fits both and the later one wins.
      for (const auto& r : c->query("SELECT slot_name, gpp_key, range_type, start_quality, end_quality, value_at_start, "
                                    "value_at_end FROM crafting_property_modifier WHERE blueprint_class = ? "
                                    "ORDER BY slot_name, gpp_key, seq",
                                    {blueprint_class}))
        bands.push_back({r.text("slot_name"), r.text("gpp_key"), r.text("range_type"), need_number(r, "start_quality"),
                         need_number(r, "end_quality"), need_number(r, "value_at_start"),
                         need_number(r, "value_at_end")});
      for (const auto& r : c->query("SELECT gpp_key, mode_name, base_value, unit FROM crafting_base_stat "
                                    "WHERE blueprint_class = ? ORDER BY gpp_key, mode_name",
                                    {blueprint_class}))
        bases[r.text("gpp_key")].push_back({r.text("mode_name"), r.text("unit"), need_number(r, "base_value")});
      auto t = c->query_one("SELECT Type FROM master_items WHERE ClassName = ?", {blueprint_class});
      if (t) item_type = t->text("Type");
    } catch (const std::exception& e) {
      log::line(std::string("[CRAFTING UI] get_crafting_stat_preview error: ") + e.what());
      return empty;
    }
  }
  json stats = json::array();
  // With no modifiers there is nothing to preview, but the item type is still reported.
  if (bands.empty()) return {{"item_type", item_type}, {"stats", stats}};

  // Band choice: the last band of a (slot, stat) that holds the slot's quality.
  std::vector<std::pair<std::pair<std::string, std::string>, const Band*>> chosen;
  // `chosen` stores pointers into `bands`, so `bands` must not grow from here on.
  for (const auto& b : bands) {
    auto q = quality.find(b.slot);
    // A slot without a chosen quality counts as 500.
    double qv = q == quality.end() ? 500.0 : q->second;
    // Both ends belong to the band. A quality outside all bands of a slot leaves that slot without
    // effect on the stat.
    if (!(b.start_q <= qv && qv <= b.end_q)) continue;
    auto pair = std::make_pair(b.slot, b.stat);
    auto it = std::find_if(chosen.begin(), chosen.end(), [&](const auto& e) { return e.first == pair; });
    if (it == chosen.end())
      chosen.push_back({pair, &b});
    else
      it->second = &b;
  }
  // Additive bands add up in delta and the others multiply in mult; an unset field means no such
  // band was chosen.
  struct Stat {
    std::optional<double> delta;
    std::optional<double> mult;
    bool favor_high = true;
  };
  std::vector<std::pair<std::string, Stat>> order;
  // The search keeps stats in the order they are first met. Adding one may move the vector's
  // storage, so a returned reference must not be kept across calls.
  auto stat_of = [&](const std::string& k) -> Stat& {
    for (auto& e : order)
      if (e.first == k) return e.second;
    order.push_back({k, {}});
    return order.back().second;
  };
  for (const auto& [pair, b] : chosen) {
    double qv = quality.count(b->slot) ? quality[b->slot] : 500.0;
    double value = b->at_start;
    // A band of zero width would divide by zero, so it takes its start value. Otherwise, a band 0
    // to 1000 running from 0.9 to 1.1 gives 0.9 + 0.2 * 750 / 1000 = 1.05 at quality 750.
    if (b->start_q != b->end_q) {
      double cq = std::clamp(qv, b->start_q, b->end_q);
      value = b->at_start + (b->at_end - b->at_start) * (cq - b->start_q) / (b->end_q - b->start_q);
    }
    Stat& s = stat_of(b->stat);
    if (b->range_type == "additive") {
      s.delta = s.delta.value_or(0.0) + value;
    } else {
      // The first multiplying band decides the direction: values that fall as quality rises mark a
      // stat where lower is better.
      if (!s.mult) s.favor_high = b->at_end >= b->at_start;
      // Slots compound: 1.05 and 1.1 give 1.155, shown later as a change of 15.5 percent.
      s.mult = s.mult.value_or(1.0) * value;
    }
  }

  const std::string kDamage = "gpp_weapon_damage", kRate = "gpp_weapon_firerate";
  std::vector<std::pair<std::string, double>> alpha, rate;  // remembered per mode
  for (const auto& entry : order) {
    const std::string& key = entry.first;  // named, not bound: lambdas below take them
    const Stat& s = entry.second;
    auto bit = bases.find(key);
    const std::vector<Base>* bs = bit == bases.end() ? nullptr : &bit->second;
    // A stat with a delta gets a single additive row, measured against the first mode's base if
    // there is one: base 10 and delta 2.5 give 12.5.
    if (s.delta) {
      json row = {{"gpp_key", key}, {"mode_name", ""}, {"is_additive", true}, {"additive_delta", *s.delta}};
      if (bs && !bs->empty()) {
        const Base& b = bs->front();
        row["has_absolute"] = true;
        row["base_value"] = b.value;
        row["result_value"] = b.value + *s.delta;
        row["unit"] = b.unit;
      } else {
        row["has_absolute"] = false;
      }
      stats.push_back(std::move(row));
      continue;
    }
    double mult = s.mult.value_or(1.0);
    double pct = (mult - 1.0) * 100.0;
    // Without a base value only the relative change can be shown.
    if (!bs || bs->empty()) {
      stats.push_back({{"gpp_key", key},
                       {"mode_name", ""},
                       {"is_additive", false},
                       {"has_absolute", false},
                       {"pct_change", pct},
                       {"favor_high", s.favor_high}});
      continue;
    }
    bool alike = true;
    // Modes whose results agree collapse into one row without a mode name. With a factor of 1.05,
    // bases 40 and 40 give one row of 42, while 40 and 60 give rows of 42 and 63.
    for (const auto& b : *bs) alike = alike && same6(b.value * mult, bs->front().value * mult);
    auto absolute = [&](const Base& b, const std::string& mode) {
      return json{{"gpp_key", key},          {"mode_name", mode},         {"is_additive", false},
                  {"has_absolute", true},    {"base_value", b.value},     {"result_value", b.value * mult},
                  {"pct_change", pct},       {"unit", b.unit},            {"favor_high", s.favor_high}};
    };
    if (alike)
      stats.push_back(absolute(bs->front(), ""));
    else
      for (const auto& b : *bs) stats.push_back(absolute(b, b.mode));
    // Each mode is kept even when the rows above collapsed, since damage and rate are paired by
    // mode below.
    if (key == kDamage)
      for (const auto& b : *bs) alpha.push_back({b.mode, b.value * mult});
    if (key == kRate)
      for (const auto& b : *bs) rate.push_back({b.mode, b.value * mult});
  }

  // Damage per second, from what was remembered or else the bases.
  auto fallback = [&](std::vector<std::pair<std::string, double>>& into, const std::string& key) {
    // Fills in a stat that left no results above, so a recipe that changes only damage can still
    // be combined with the plain fire rate.
    if (!into.empty()) return;
    auto bit = bases.find(key);
    if (bit == bases.end()) return;
    double mult = 1.0;
    for (const auto& [k, s] : order)
      if (k == key && s.mult) mult = *s.mult;
    for (const auto& b : bit->second) into.push_back({b.mode, b.value * mult});
  };
  fallback(rate, kRate);
  fallback(alpha, kDamage);
  auto base_of = [&](const std::string& key, const std::string& mode) -> std::optional<double> {
    auto bit = bases.find(key);
    if (bit == bases.end()) return std::nullopt;
    for (const auto& b : bit->second)
      if (b.mode == mode) return b.value;
    return std::nullopt;
  };
  struct Dps {
    std::string mode;
    double value;
    std::optional<double> base;
  };
  std::vector<Dps> dps;
  for (const auto& per_mode : alpha) {
    const std::string& mode = per_mode.first;
    double a = per_mode.second;
    auto r = std::find_if(rate.begin(), rate.end(), [&](const auto& e) { return e.first == mode; });
    // A mode needs both a damage and a rate; one that lacks a rate gives no row.
    if (r == rate.end()) continue;
    auto ba = base_of(kDamage, mode), br = base_of(kRate, mode);
    std::optional<double> base;
    // A zero or missing base leaves this unset, which keeps dps_row from dividing by zero.
    if (ba && br && *ba != 0 && *br != 0) base = *ba * *br / 60.0;
    // The rate is per minute, hence the 60: damage 42 at rate 600 gives 420. From a base of 40 at
    // the same rate, which is 400, that is a gain of 5 percent.
    dps.push_back({mode, a * r->second / 60.0, base});
  }
  auto dps_row = [](const std::string& mode, double value, std::optional<double> base) {
    json row = {{"gpp_key", "__dps__"},  {"mode_name", mode}, {"is_additive", false}, {"has_absolute", true},
                {"result_value", value}, {"unit", ""},        {"favor_high", true}};
    // Without a base, both this and the percentage are written as JSON null, so the keys are
    // present either way.
    row["base_value"] = base ? json(*base) : json(nullptr);
    row["pct_change"] = base ? json((value / *base - 1.0) * 100.0) : json(nullptr);
    return row;
  };
  if (!dps.empty()) {
    bool alike = true;
    for (const auto& d : dps) alike = alike && same6(d.value, dps.front().value);
    if (alike) {
      std::optional<double> base;
      std::vector<double> known;
      for (const auto& d : dps)
        if (d.base) known.push_back(*d.base);
      // Modes without a base do not break the agreement, but at least one base must be known.
      bool bases_agree = !known.empty();
      for (double b : known) bases_agree = bases_agree && same6(b, known.front());
      if (bases_agree) {
        base = known.front();  // one base, or several that agree
      } else {
        // When the known bases differ, only the unnamed mode's base may stand for the joint row;
        // without it the base stays null.
        for (const auto& d : dps)
          if (d.mode.empty() && d.base) base = d.base;
      }
      stats.push_back(dps_row("", dps.front().value, base));
    } else {
      for (const auto& d : dps) stats.push_back(dps_row(d.mode, d.value, d.base));
    }
  }
  return {{"item_type", item_type}, {"stats", std::move(stats)}};
}

}  // namespace hoardex::crafting_ui
