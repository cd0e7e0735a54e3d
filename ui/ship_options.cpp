/*
 * Builds the choices for one hardpoint slot from the item catalogue and the units a character
 * owns. A type filter or a list of classes becomes one catalogue query, annotate turns each row
 * into a fresh pick plus one option per owned unit row, and ensure_baseline_option then adds the
 * slot's present unit. Options are told apart by comparing their value texts, so every value
 * except "none" is written by selection_value. A Context holds what one call reads about the
 * character; two catalogue caches shared by the whole process sit behind one mutex and are filled
 * on first use.
 */
#include "ui/ship_options.h"

#include <mutex>
#include <set>
#include <stdexcept>

#include "core/db/places.h"
#include "core/db/user_db.h"
#include "core/log/log.h"
#include "core/util/files.h"
#include "ui/view_support.h"

namespace hoardex::ship_options {
namespace {

// Appends `s` as an ASCII-only JSON string: every byte outside blank..tilde
// escaped, non-ASCII code points as \u escapes (surrogate pairs above the
// BMP), each invalid UTF-8 byte as U+FFFD.
void append_ascii_json(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  auto u16 = [&](uint32_t v) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(v >> shift) & 0xF];
  };
  out += '"';
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      switch (b) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
          if (b < 0x20 || b == 0x7F) u16(b);
          else out += static_cast<char>(b);
      }
      ++i;
      continue;
    }
    // The lead byte gives the sequence length: C2..DF two, E0..EF three, F0..F4 four. Stray
    // continuation bytes and C0/C1 give 0, which marks them invalid.
    size_t len = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b <= 0xDF ? 2 : 0;
    // The test for three bytes has no upper bound, so F5..FF would pass it; they start no UTF-8
    // sequence.
    if (b >= 0xF5) len = 0;
    // Keeps the payload bits of the lead byte; each continuation byte adds six more. E2 82 AC
    // gives 2, then 0x82, then 0x20AC.
    uint32_t cp = len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = len > 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      auto cb = static_cast<unsigned char>(s[i + k]);
      if ((cb & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (cb & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if (ok && ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
      ok = false;
    // Only one byte is skipped, so the bytes after it are judged afresh: a text ending in the cut
    // sequence E2 82 yields two U+FFFD.
    if (!ok) {
      u16(0xFFFD);
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      u16(0xD800 + (cp >> 10));
      u16(0xDC00 + (cp & 0x3FF));
    } else {
      u16(cp);
    }
    i += len;
  }
  out += '"';
}

// Guards both caches below. An unset optional means not read yet, which differs from a read that
// found nothing.
std::mutex g_cache_mu;
std::optional<std::vector<std::string>> g_pdc;
std::optional<std::map<std::string, std::set<std::string>>> g_subtypes;

// Type -> the subtypes the catalogue really uses for it. The map is built aside and stored only
// when complete, so a failed query leaves the cache unset and the next call reads again. The
// reference is used after the lock is gone, which holds because a filled map is not changed until
// reset_caches_for_tests.
const std::map<std::string, std::set<std::string>>& known_subtypes(db::Connection& c) {
  std::lock_guard lock(g_cache_mu);
  if (!g_subtypes) {
    std::map<std::string, std::set<std::string>> m;
    for (const auto& r : c.query("SELECT DISTINCT Type, SubType FROM master_items WHERE Type IS NOT NULL"))
      if (!r.is_null("SubType")) m[r.text("Type")].insert(r.text("SubType"));
    g_subtypes = std::move(m);
  }
  return *g_subtypes;
}

struct CatalogueRow {
  std::string class_name, label;
};

// Runs a query that must select ClassName and DisplayName, keeping its order. The label is taken
// before `cls` is moved from, since it may be a copy of it.
std::vector<CatalogueRow> catalogue_rows(db::Connection& c, const std::string& sql, const db::Params& params) {
  std::vector<CatalogueRow> out;
  for (const auto& r : c.query(sql, params)) {
    std::string cls = r.text("ClassName");
    std::string label = r.is_null("DisplayName") ? cls : r.text("DisplayName");
    out.push_back({std::move(cls), std::move(label)});
  }
  return out;
}

// Tags are "A, B,C": wrapped in commas with ", " made ",", they hold
// ",TAG," when TAG is one whole entry. LIKE ignores ASCII case.
constexpr const char* kTagTest = "(',' || REPLACE(COALESCE(Tags, ''), ', ', ',') || ',') LIKE ? ESCAPE '\\'";
// The commas stop partial hits: for "PDC" the pattern is "%,PDC,%", which finds ",Gun,PDC," but
// not ",PDCX,". The escaping pairs with the ESCAPE clause of kTagTest.
std::string tag_pattern(std::string_view tag) { return "%," + db::escape_like(tag) + ",%"; }

ojson option(std::string value, std::string label) {
  ojson o = ojson::object();
  o["value"] = std::move(value);
  o["label"] = std::move(label);
  return o;
}

// Keeps the order of `rows`, with each class's owned units right after its catalogue pick. A class
// with two owned rows gives three options, or two when it is the current class.
ojson annotate(Context& ctx, const std::vector<CatalogueRow>& rows, const std::optional<std::string>& current) {
  ojson out = ojson::array();
  out.push_back(option("none", NONE_LABEL));
  for (const auto& row : rows) {
    // The current class gets no fresh pick, as ensure_baseline_option adds an entry for it. Owned
    // units of that class are still offered.
    if (!current || *current != row.class_name)
      out.push_back(option(selection_value("catalog", row.class_name), row.label));
    for (const auto& unit : ctx.owned(row.class_name)) {
      ojson o = option(selection_value(unit.source, row.class_name, unit.location), row.label);
      o["badge"] = unit.source;
      o["location"] = unit.location;
      out.push_back(std::move(o));
    }
  }
  return out;
}

}  // namespace

std::string selection_value(std::string_view source, std::string_view class_name,
                            const std::optional<std::string>& location) {
  std::string out = "{\"source\": ";
  append_ascii_json(out, source);
  out += ", \"className\": ";
  append_ascii_json(out, class_name);
  out += ", \"location\": ";
  if (location) append_ascii_json(out, *location);
  else out += "null";
  out += '}';
  return out;
}

// Reads nothing yet. The connection is kept by reference and must outlive the Context.
Context::Context(db::Connection& c, std::string geid, std::string ship_name)
    : c_(c), geid_(std::move(geid)), ship_name_(std::move(ship_name)) {}

// The fallback is remembered too, so a class without a catalogue name costs one query per Context,
// not one per slot.
std::string Context::display_name(const std::string& class_name) {
  if (auto it = names_.find(class_name); it != names_.end()) return it->second;
  auto r = c_.query_one("SELECT DisplayName FROM master_items WHERE ClassName = ? LIMIT 1", {class_name});
  std::string name = r && !r->is_null("DisplayName") ? r->text("DisplayName") : class_name;
  names_.emplace(class_name, name);
  return name;
}

// Reads all of the character's units in one query and groups them by class, so further slots need
// no query. Each row gives one entry whatever its Count: a row with Count 3 is offered once.
void Context::load_owned() {
  owned_loaded_ = true;
  const std::string own_mount = std::string(db::MOUNT_PREFIX) + ship_name_;
  for (const auto& r : c_.query("SELECT ClassName, LocationName FROM component WHERE CAST(geid AS TEXT) = ? "
                                "AND Count > 0 ORDER BY rowid",
                                {geid_})) {
    std::string place = r.text("LocationName");
    // Units mounted on this very ship are not elsewhere, so they are not offered as a source.
    if (place == own_mount) continue;
    Owned unit;
    // A mount location on another ship is cut down to that ship's name, and "ship" records that
    // the prefix was removed.
    if (place.rfind(db::MOUNT_PREFIX, 0) == 0) {
      unit = {"ship", place.substr(db::MOUNT_PREFIX.size())};
    } else {
      // A unit in a container has no place name: a move from "" could never
      // find it, so it is not offered.
      if (util::trim(place).empty()) continue;
      unit = {"inv", place};
    }
    owned_[r.text("ClassName")].push_back(std::move(unit));
  }
}

// The reference points into owned_, or to a shared empty list for a class with no units. owned_ is
// filled once, so it stays good as long as the Context.
const std::vector<Context::Owned>& Context::owned(const std::string& class_name) {
  static const std::vector<Owned> none;
  if (!owned_loaded_) load_owned();
  auto it = owned_.find(class_name);
  return it == owned_.end() ? none : it->second;
}

// Null means no filters; one malformed entry rejects the whole list. A missing or null `sub_types`
// leaves the type unrestricted, and empty texts are kept here for build_options to drop.
std::vector<TypeFilter> parse_type_filters(const nlohmann::json& types) {
  std::vector<TypeFilter> out;
  if (types.is_null()) return out;
  if (!types.is_array()) throw std::invalid_argument("types must be a list of type filters");
  for (const auto& t : types) {
    if (!t.is_object() || !t.contains("type") || !t["type"].is_string())
      throw std::invalid_argument("each type filter needs a text 'type'");
    TypeFilter f{t["type"].get<std::string>(), {}};
    if (t.contains("sub_types") && !t["sub_types"].is_null()) {
      if (!t["sub_types"].is_array()) throw std::invalid_argument("'sub_types' must be a list of texts");
      for (const auto& s : t["sub_types"]) {
        if (!s.is_string()) throw std::invalid_argument("'sub_types' must be a list of texts");
        f.sub_types.push_back(s.get<std::string>());
      }
    }
    out.push_back(std::move(f));
  }
  return out;
}

ojson build_options_from_classnames(Context& ctx, const std::vector<std::string>& eligible,
                                    const std::optional<std::string>& current) {
  if (eligible.empty()) return ojson::array({option("none", NONE_LABEL)});
  // The whole list is bound as one JSON text and unpacked by json_each, so the statement stays the
  // same for any length. Classes the catalogue lacks drop out, and duplicates collapse. The
  // replace handler keeps dump from throwing on invalid UTF-8.
  auto rows = catalogue_rows(ctx.db(),
                             "SELECT ClassName, DisplayName FROM master_items WHERE ClassName IN "
                             "(SELECT value FROM json_each(?)) ORDER BY COALESCE(DisplayName, ClassName) ASC",
                             {nlohmann::json(eligible).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
  return annotate(ctx, rows, current);
}

// Without filters no query runs and the list holds only the empty choice. The pushes to `params`
// must follow the order of the question marks: types with their subtypes, then sizes, then the
// tag.
ojson build_options(Context& ctx, const std::vector<TypeFilter>& filters, std::optional<int64_t> size_min,
                    std::optional<int64_t> size_max, const std::optional<std::string>& tag,
                    const std::optional<std::string>& current) {
  std::vector<CatalogueRow> rows;
  if (!filters.empty()) {
    const auto& known = known_subtypes(ctx.db());
    std::string where;
    db::Params params;
    for (const auto& f : filters) {
      std::vector<std::string> subs;
      for (const auto& s : f.sub_types)
        if (!s.empty()) subs.push_back(s);
      // Ports name subtypes the catalogue does not always use: with none of
      // them known for the type, the bare type stands.
      auto k = known.find(f.type);
      bool any_known = false;
      for (const auto& s : subs) any_known = any_known || (k != known.end() && k->second.count(s));
      if (!where.empty()) where += " OR ";
      // One known subtype is enough to use the full list; the unknown ones in it simply match
      // nothing.
      if (any_known) {
        where += "(Type = ? AND SubType IN (SELECT value FROM json_each(?)))";
        std::string sub_list = nlohmann::json(subs).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        params.emplace_back(f.type);
        params.emplace_back(std::move(sub_list));
      } else {
        where += "(Type = ?)";
        params.push_back(f.type);
      }
    }
    // The parentheses matter: AND binds tighter than OR, so without them the size and tag tests
    // would apply to the last type alone.
    std::string sql = "SELECT ClassName, DisplayName FROM master_items WHERE (" + where + ")";
    // Size is tested only when both bounds are given; a single bound is ignored.
    if (size_min && size_max) {
      sql += " AND Size BETWEEN ? AND ?";
      params.push_back(*size_min);
      params.push_back(*size_max);
    }
    if (tag) {
      sql += std::string(" AND ") + kTagTest;
      params.push_back(tag_pattern(*tag));
    }
    sql += " ORDER BY COALESCE(DisplayName, ClassName) ASC";
    rows = catalogue_rows(ctx.db(), sql, params);
  }
  return annotate(ctx, rows, current);
}

// The source "current" is one annotate does not write, so a match means the baseline was inserted
// before; a second call then adds nothing.
std::string ensure_baseline_option(Context& ctx, ojson& options, const std::optional<std::string>& current) {
  if (!current) return "none";
  std::string baseline = selection_value("current", *current);
  for (const auto& o : options)
    if (o.value("value", std::string()) == baseline) return baseline;
  ojson o = option(baseline, ctx.display_name(*current));
  // Goes right after the empty choice, or first in an empty list.
  options.insert(options.begin() + (options.empty() ? 0 : 1), std::move(o));
  return baseline;
}

// Takes the same mutex as known_subtypes, so neither may call the other while holding it. The
// classes come in no set order; build_options_from_classnames sorts by label.
const std::vector<std::string>& pdc_eligible_class_names(db::Connection& c) {
  std::lock_guard lock(g_cache_mu);
  if (!g_pdc) {
    std::vector<std::string> out;
    for (const auto& r : c.query(std::string("SELECT ClassName FROM master_items WHERE (Type = 'WeaponGun' OR "
                                             "(Type = 'Turret' AND SubType = 'PDCTurret')) AND ") +
                                     kTagTest,
                                 {tag_pattern("PDC")}))
      out.push_back(r.text("ClassName"));
    g_pdc = std::move(out);
  }
  return *g_pdc;
}

// An empty array means failure, since a successful answer holds at least the empty choice. Empty
// `types_json` counts as no filters, while malformed JSON throws and ends in the catch below.
ojson get_component_options(const std::string& types_json, std::optional<int64_t> size_min,
                            std::optional<int64_t> size_max, const std::string& tag, const std::string& geid,
                            const std::string& ship_name, const std::optional<std::string>& current_class_name) {
  auto c = views::open_user_db_or_log("[DB ERROR] get_component_options: ");
  if (!c) return ojson::array();
  try {
    auto filters = parse_type_filters(types_json.empty() ? nlohmann::json() : nlohmann::json::parse(types_json));
    Context ctx(*c, geid, ship_name);
    std::optional<std::string> current = current_class_name;
    // A blank class name from the page means an empty slot, which gets no baseline entry.
    if (current && util::trim(*current).empty()) current.reset();
    auto options = build_options(ctx, filters, size_min, size_max, tag.empty() ? std::nullopt : std::optional(tag), current);
    ensure_baseline_option(ctx, options, current);
    return options;
  } catch (const std::exception& e) {
    log::line(std::string("[DB ERROR] get_component_options: ") + e.what());
    return ojson::array();
  }
}

// References handed out earlier by known_subtypes and pdc_eligible_class_names are dead after
// this.
void reset_caches_for_tests() {
  std::lock_guard lock(g_cache_mu);
  g_pdc.reset();
  g_subtypes.reset();
}

}  // namespace hoardex::ship_options
