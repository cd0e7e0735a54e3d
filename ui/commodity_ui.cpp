/*
 * Turns the commodity table into one JSON text of stacks with breakdown lines, and applies manual
 * edits to the same table. Reads go through merged_text, which joins rows to catalogue names,
 * citizen labels and class-derived tags while scanning the table once. Edits convert their loose
 * JSON arguments, resolve a display name and box size to a class through classes_of, and change
 * rows inside one transaction. After the commit, a successful edit calls notify_activity, which
 * reads the table again on its own connection and hands it to the page. Functions open their own
 * connection, so the shared state is the database itself.
 */
#include "ui/commodity_ui.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <set>
#include <tuple>
#include <unordered_map>

#include "core/bridge/bridge.h"
#include "core/bridge/refresh.h"
#include "core/db/connection.h"
#include "core/db/user_db.h"
#include "core/log/log.h"
#include "core/util/files.h"
#include "core/util/key_index.h"
#include "core/util/result.h"
#include "ui/view_support.h"

namespace hoardex::commodity_ui {
namespace {

using db::Connection;

// Kept in lower case because it is searched for in class names that were lowered first.
constexpr std::string_view kBoxMark = "carryable_tbo_fl_";
// Stands for a null geid in Entry. Real text ids stay below 2^21, so they cannot collide with it.
constexpr uint32_t kNone = UINT32_MAX;

// The match is byte for byte and case-sensitive, so callers lower the class name first.
bool has(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

// The mark before the number and the "scu" after it pin the whole number: the pattern for 1 does
// not match a 16 SCU class, nor the one for 2 a 32 SCU class.
std::string box_pattern(int n) { return std::string(kBoxMark) + std::to_string(n) + "scu"; }

// Multiplies without wrapping. When the product does not fit, the signs of the factors choose the
// end to stop at, so a huge stored quantity shows as the limit and not as a value of the wrong
// sign.
int64_t times(int64_t a, int64_t b) {
  int64_t out = 0;
  if (!__builtin_mul_overflow(a, b, &out)) return out;
  return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
}

void append_number(std::string& out, int64_t n) {
  // An int64_t takes at most 20 characters with its sign, so 24 bytes are enough and the
  // conversion cannot run out of room.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, end);
}

// Logs and rethrows, so a failed open leaves this line in the log as well as the one its caller
// writes.
Connection connect() {
  try {
    return db::open_user_db();
  } catch (const std::exception& e) {
    log::line(std::string("[COMMODITY UI ERROR] Could not connect to DB: ") + e.what());
    throw;
  }
}

// A box size argument: 0 for none (null, empty text, 0), else the number;
// nothing when it is not a whole number.
std::optional<int64_t> box_size_arg(const json& v) {
  if (v.is_null() || (v.is_string() && util::trim(v.get_ref<const std::string&>()).empty())) return 0;
  // A JSON boolean is turned away before the number conversion can see it.
  if (v.is_boolean()) return std::nullopt;
  return views::arg_whole_number(v);
}

// The box size as the log lines show it; none is loose units, 0.
std::string size_text(const json& v) {
  // Text is taken bare because dump() would put JSON quotes around it in the log line.
  return v.is_null() ? "0" : v.is_string() ? v.get<std::string>() : v.dump();
}

// A catalogue class that fits an edit. The size is the one read from the class name, and apply
// stores it in the Size column of a new row.
struct ClassRow {
  std::string cls;
  std::string guid;
  int size;
};

// The rows of a name in the database's order, narrowed to one box size: a
// positive size takes only that size's box classes, 0 only loose-unit
// classes, so a loose edit never lands on a box row nor the other way round.
std::vector<ClassRow> classes_of(Connection& c, const std::string& name, int64_t size) {
  std::vector<ClassRow> out;
  // Rowid order makes the choice stable: callers that take the first fitting class get the same
  // one for the same catalogue.
  for (const auto& r : c.query("SELECT ClassName, GUID FROM master_items WHERE DisplayName = ? "
                               "AND UI_Category = 'Commodity' ORDER BY rowid",
                               {name})) {
    if (r.is_null("ClassName")) continue;
    std::string cls = r.text("ClassName");
    // A class without a readable box mark yields 0 and so counts as loose units.
    int own = box_size_of(cls);
    bool fits = size > 0 ? has(util::lower(cls), box_pattern(static_cast<int>(size))) : own == 0;
    // Discards sizes that the narrowing to int above may have changed: 4294967304 becomes 8 there
    // and would otherwise select the 8 SCU boxes.
    if (size > 64) fits = false;
    if (fits) out.push_back({cls, r.text("GUID"), own});
  }
  return out;
}

// The class an edit writes: the first that is neither unprocessed nor a key.
std::optional<ClassRow> resolve_for_edit(Connection& c, const std::string& name, int64_t size) {
  // Works on the list already narrowed by size, so when only unprocessed or '@' classes fit, the
  // edit is refused and does not move on to another size.
  for (auto& k : classes_of(c, name, size)) {
    std::string low = util::lower(k.cls);
    if (!has(low, "unprocessed") && !has(low, "@")) return k;
  }
  return std::nullopt;
}

// An empty result means there is no row, which apply and the move treat differently from a row
// holding some quantity.
std::optional<int64_t> row_qty(Connection& c, const std::string& geid, const std::string& cls,
                               const std::string& place) {
  auto r = c.query_one("SELECT QTY FROM commodity WHERE geid = ? AND ClassName = ? AND LocationName = ?",
                       {geid, cls, place});
  if (!r) return std::nullopt;
  return r->integer("QTY");
}

// Adds `delta` to the row (deleting it at zero or below) or inserts it.
// False when there is no row to take from.
// ---------------------------------------------------------------- edits

// The reasons an edit gives the page, beside its false.
std::string box_text(int64_t size) { return size > 0 ? std::to_string(size) + " SCU boxes" : "loose units"; }
util::Error not_in_catalogue(const std::string& name, int64_t size) {
  return util::fail(util::Code::not_found, "'" + name + "' is not a commodity of the catalogue in " + box_text(size) + ".");
}
// Logs the rejected value and builds the error in one step, so callers can return it directly.
util::Error bad_box_size(std::string_view tag, const json& v) {
  log::line(std::string(tag) + "box size is not a number: " + size_text(v));
  return util::fail(util::Code::bad_argument, "The box size must be a whole number of SCU (0 for loose units).");
}
// The minimum is mentioned only for "amount". A delta is signed, so a lower bound of 1 would be
// wrong for it.
util::Error bad_amount(std::string_view what) {
  return util::fail(util::Code::bad_argument, "The " + std::string(what) + " must be a whole number of at most " +
                                                  std::to_string(kMaxAmount) +
                                                  (what == "amount" ? ", at least 1." : "."));
}

// Runs inside the caller's transaction and does not commit, which lets a move combine two calls
// into one change.
bool apply(Connection& c, const ClassRow& k, const std::string& geid, const std::string& place, int64_t delta) {
  auto qty = row_qty(c, geid, k.cls, place);
  if (qty) {
    int64_t now = 0;
    // The throw carries control past the caller's commit, and the caller's catch turns it into an
    // internal error.
    if (__builtin_add_overflow(*qty, delta, &now)) throw db::Error("quantity overflow");
    // Taking more than is held empties the line: 5 held with a delta of -8 gives -3, and the row
    // is deleted. A caller that must not lose the difference has to check the quantity first.
    if (now <= 0)
      c.run("DELETE FROM commodity WHERE geid = ? AND ClassName = ? AND LocationName = ?", {geid, k.cls, place});
    else
      c.run("UPDATE commodity SET QTY = ? WHERE geid = ? AND ClassName = ? AND LocationName = ?",
            {now, geid, k.cls, place});
    return true;
  }
  // With no row, only a positive delta can create one, so no row with a zero or negative quantity
  // is inserted here.
  if (delta <= 0) return false;
  c.run("INSERT INTO commodity (geid, guid, ClassName, Size, QTY, LocationName) VALUES (?, ?, ?, ?, ?, ?)",
        {geid, k.guid, k.cls, k.size, delta, place});
  return true;
}

// Common path of the signed update, the add and the delete; they differ only in the sign and range
// of the delta. Each refusal returns before the commit.
util::Result<void> update_full(const std::string& name, const json& box_size, int64_t delta, const std::string& geid,
                               const std::string& place) {
  // Filled inside the try block, where the resolved class is in scope, but logged only after the
  // commit has gone through.
  std::string done;
  auto size = box_size_arg(box_size);
  if (!size) return bad_box_size("[COMMODITY MANUAL ERROR] ", box_size);
  try {
    auto c = connect();
    db::Transaction tx(c);
    auto k = resolve_for_edit(c, name, *size);
    if (!k) {
      log::line("[COMMODITY MANUAL] No valid master_items row for '" + name + "' scu=" + size_text(box_size));
      return not_in_catalogue(name, *size);
    }
    if (!apply(c, *k, geid, place, delta)) {
      log::line("[COMMODITY MANUAL] No '" + k->cls + "' held for geid " + geid + " at " + place + ": nothing removed.");
      return util::fail(util::Code::conflict, "No " + name + " (" + box_text(*size) + ") is held at " + place + ".");
    }
    tx.commit();
    done = "[COMMODITY MANUAL] Updated '" + k->cls + "' for geid " + geid + " at " + place +
           ". delta=" + std::to_string(delta);
  } catch (const std::exception& e) {
    log::line(std::string("[COMMODITY MANUAL ERROR] ") + e.what());
    return util::fail(util::Code::internal, e.what());
  }
  log::line(done);
  // Called after the try block has ended, when the transaction and connection are gone, so the
  // refresh reads the committed state through its own connection.
  notify_activity();
  return {};
}

// ---------------------------------------------------------------- read model

struct Entry {
  // The uint32_t fields are ids into the TextIds of merged_text, so repeated names are not copied
  // into each entry. They mean nothing without that object.
  uint32_t class_name;
  // Taken from the row that creates the entry. Later rows merged into it add to qty and total but
  // leave this value alone.
  int64_t size;
  int64_t qty = 0;
  int64_t total = 0;
  uint32_t location;
  uint32_t citizen;
  uint32_t geid;  // kNone: null
};

// One display name, possibly covering several classes such as the boxes and the loose units of the
// same commodity.
struct Stack {
  uint32_t name;
  int64_t qty = 0;
  int64_t total = 0;
  std::vector<std::string> tags;
  Icon icon;
  std::vector<Entry> breakdown;
};

std::string merged_text() {
  // Opening the database and loading nicknames happen before the try block, so their failures keep
  // their own type and do not become ReadFailed.
  auto c = connect();
  views::Nicknames names = views::load_nicknames(c);  // a failure here reaches the caller
  try {
    views::TextIds texts;
    using TextMap = std::unordered_map<std::string, uint32_t, views::TextHash, std::equal_to<>>;
    // The std::equal_to<> comparison and the matching hash allow lookups by string_view, so a row
    // whose texts are already known needs no temporary string.
    TextMap stack_of;  // display name -> stack
    std::unordered_map<std::string, std::pair<uint32_t, uint32_t>, views::TextHash, std::equal_to<>> class_of;
    std::unordered_map<std::string, std::pair<uint32_t, uint32_t>, views::TextHash, std::equal_to<>> citizen_of;
    // The highest rowid is a cheap estimate of the row count. Deleted rows can make it far too
    // large, so the reservation is capped at 4194304; an empty table gives 0.
    auto rows = c.query_one("SELECT COALESCE(MAX(rowid), 0) AS n FROM commodity")->integer("n");
    util::KeyIndex entry_of;
    entry_of.reserve(static_cast<size_t>(std::clamp<int64_t>(rows, 0, 1 << 22)));
    std::vector<Stack> stacks;
    // The catalogue is read once per class, not joined per row.
    auto catalogue = c.prepare("SELECT DisplayName FROM master_items WHERE ClassName = ? LIMIT 1");
    auto st = c.prepare("SELECT geid, ClassName, Size, QTY, LocationName FROM commodity");
    while (st.step()) {
      // The breakdown key leaves 21 bits per text id. A row adds at most five texts (citizen,
      // geid, name, class, location), so stopping 8 short of 2^21 keeps every id of the row within
      // range.
      if (texts.size() >= (size_t(1) << 21) - 8 || stacks.size() >= (size_t(1) << 22))
        throw db::Error("commodity table too large");
      // These are views into the current row, so the maps below make their own string copies for
      // keys that outlive the step.
      std::string_view geid = st.text_at(0), cls = st.text_at(1), loc = st.text_at(4);
      // A row of five 8 SCU boxes gives 40. A row stored with size 0 still counts in qty but adds
      // nothing to the SCU total.
      int64_t size = st.integer_at(2), qty = st.integer_at(3), total = times(size, qty);

      uint32_t who, geid_id;
      // The label is worked out once per distinct geid and reused for later rows.
      if (auto it = citizen_of.find(geid); it != citizen_of.end()) {
        std::tie(who, geid_id) = it->second;
      } else {
        std::string gkey(geid);
        // An empty geid and "universal" in any case share the label "Universal", but only the
        // empty one is sent as a null geid.
        bool nobody = geid.empty() || util::lower(geid) == "universal";
        who = texts.id(nobody ? std::string("Universal") : views::citizen_label(gkey, names));
        geid_id = geid.empty() ? kNone : texts.id(geid);
        citizen_of.emplace(std::move(gkey), std::pair{who, geid_id});
      }

      uint32_t si, cls_id;
      if (auto it = class_of.find(cls); it != class_of.end()) {
        std::tie(si, cls_id) = it->second;
      } else {
        // A statement that has been stepped must be reset before it takes a new binding.
        catalogue.reset();
        catalogue.bind({std::string(cls)});
        std::string shown = catalogue.step() ? std::string(catalogue.text_at(0)) : std::string();
        catalogue.reset();
        // A class missing from the catalogue, or listed without a name, is stacked under its class
        // name so that its holdings still appear.
        std::string name = shown.empty() ? std::string(cls) : shown;
        // The next free index is offered and is used only if the name is new; a second class with
        // the same name gets the index of the existing stack.
        auto [at, fresh] = stack_of.try_emplace(name, static_cast<uint32_t>(stacks.size()));
        if (fresh) {
          Stack s;
          s.name = texts.id(name);
          // Tags and icon come from the first class met under the name. Later classes add
          // quantities only.
          s.tags = commodity_tags(cls);
          s.icon = commodity_icon(s.tags);
          stacks.push_back(std::move(s));
        }
        si = at->second;
        cls_id = texts.id(cls);
        class_of.emplace(std::string(cls), std::pair{si, cls_id});
      }
      // Fetched only after a possible push_back, which may move the vector's elements and would
      // leave an earlier reference dangling.
      Stack& s = stacks[si];
      s.qty = views::saturating_add(s.qty, qty);
      s.total = views::saturating_add(s.total, total);

      uint32_t loc_id = texts.id(loc.empty() ? std::string_view("Unknown") : loc);
      // A class always stacks under the same name, so (class, location,
      // citizen) names one breakdown entry across the whole table.
      uint64_t key = (static_cast<uint64_t>(cls_id) << 42) | (static_cast<uint64_t>(loc_id) << 21) | who;
      // The key holds the class in bits 42 to 62, the location in 21 to 41 and the citizen label
      // in 0 to 20. As the label is used and not the geid, two geids with one label merge, and the
      // entry keeps the geid of the first row. The mapped value is an index into this stack's
      // breakdown.
      auto [e, added] = entry_of.try_emplace(key, static_cast<uint32_t>(s.breakdown.size()));
      if (!added) {
        Entry& old = s.breakdown[e];
        old.qty = views::saturating_add(old.qty, qty);
        old.total = views::saturating_add(old.total, total);
        continue;
      }
      s.breakdown.push_back({cls_id, size, qty, total, loc_id, who, geid_id});
    }

    // Written straight to text to avoid building a JSON tree. Keys are in alphabetical order, as
    // nlohmann's default object type would also print them, and commas are added by hand, so a new
    // field needs both kept in mind.
    std::string out = "[";
    size_t entries = 0;
    for (const auto& x : stacks) entries += x.breakdown.size();
    // A rough guess at the final length; a low guess costs only a reallocation.
    out.reserve(160 * stacks.size() + 200 * entries);
    for (size_t i = 0; i < stacks.size(); ++i) {
      Stack& s = stacks[i];
      if (i) out += ',';
      out += "{\"breakdown\":[";
      for (size_t k = 0; k < s.breakdown.size(); ++k) {
        const Entry& e = s.breakdown[k];
        if (k) out += ',';
        out += "{\"citizen\":";
        out += texts.quoted(e.citizen);
        out += ",\"class_name\":";
        out += texts.quoted(e.class_name);
        out += ",\"geid\":";
        // Must be tested first, because kNone is not an id that the text table knows.
        if (e.geid == kNone) out += "null";
        else out += texts.quoted(e.geid);
        out += ",\"location\":";
        out += texts.quoted(e.location);
        out += ",\"qty\":";
        append_number(out, e.qty);
        out += ",\"raw_location\":";
        out += texts.quoted(e.location);
        out += ",\"size\":";
        append_number(out, e.size);
        out += ",\"total_scu\":";
        append_number(out, e.total);
        out += '}';
      }
      out += "],\"icon\":";
      // No matching icon rule leaves the name empty, which the page receives as null.
      out += s.icon.name ? views::json_quote(*s.icon.name) : "null";
      out += ",\"icon_red\":";
      out += s.icon.red ? "true" : "false";
      out += ",\"name\":";
      out += texts.quoted(s.name);
      out += ",\"qty\":";
      append_number(out, s.qty);
      out += ",\"tags\":[";
      for (size_t t = 0; t < s.tags.size(); ++t) {
        if (t) out += ',';
        out += views::json_quote(s.tags[t]);
      }
      out += "],\"total_scu\":";
      append_number(out, s.total);
      out += '}';
    }
    out += ']';
    return out;
  } catch (const std::exception& e) {
    log::line(std::string("[COMMODITY DB ERROR] ") + e.what());
    // The separate type tells notify_activity that the failure is already logged and that the page
    // should keep what it shows.
    throw views::ReadFailed(e.what());
  }
}

// Reads the first column only and drops null and empty values.
json text_list(Connection& c, std::string_view sql, const db::Params& params) {
  json out = json::array();
  auto st = c.prepare(sql);
  st.bind(params);
  while (st.step()) {
    if (st.is_null_at(0)) continue;
    std::string v(st.text_at(0));
    if (!v.empty()) out.push_back(std::move(v));
  }
  return out;
}

// Counts the bytes that do not have the form 10xxxxxx, which in valid UTF-8 is one per character:
// a two-byte "é" counts as 1.
size_t utf8_length(std::string_view s) {
  size_t n = 0;
  for (unsigned char ch : s)
    if ((ch & 0xC0) != 0x80) ++n;
  return n;
}

json option(std::string id, std::string label, std::string tag) {
  // nlohmann reads a braced list of pairs that each start with a string as an object, so this
  // yields a record and not nested arrays.
  return {{"id", std::move(id)}, {"label", std::move(label)}, {"tag", std::move(tag)}};
}

}  // namespace

int box_size_of(std::string_view class_name) {
  std::string low = util::lower(class_name);
  // A mark that is not followed by digits and "scu" does not end the search; it goes on one byte
  // later for another occurrence.
  for (size_t at = low.find(kBoxMark); at != std::string::npos; at = low.find(kBoxMark, at + 1)) {
    size_t i = at + kBoxMark.size(), j = i;
    while (j < low.size() && j - i < 6 && low[j] >= '0' && low[j] <= '9') ++j;
    // At most six digits are taken, which keeps stoi within int. With seven digits the comparison
    // meets a digit in place of "scu" and fails. For "carryable_tbo_fl_16scu", i and j enclose
    // "16" and the result is 16.
    if (j > i && low.compare(j, 3, "scu") == 0) return std::stoi(low.substr(i, j - i));
  }
  return 0;
}

std::vector<std::string> commodity_tags(std::string_view class_name) {
  const std::string cls = util::lower(class_name);
  std::vector<std::string> tags;
  // Several rules can give the same tag, so each is added once, at the place of its first match.
  auto add = [&](std::string_view t) {
    if (std::find(tags.begin(), tags.end(), t) == tags.end()) tags.emplace_back(t);
  };
  // Only the listed box sizes get a size tag, although box_size_of reads other numbers as well.
  for (int n : kBoxSizes)
    if (has(cls, box_pattern(n))) add(std::to_string(n) + " SCU");
  // All rules are tried, not just the first match, so a specific key also brings its general tag:
  // "commodity_metal_ore" gives METAL ORE and METAL, and "asdreward_pwl" gives ASD, RCMBNT and
  // RCMBNT-PWL. A key listed twice gives two tags.
  static constexpr std::pair<std::string_view, std::string_view> kRules[] = {
      {"commodity_metal_ore", "METAL ORE"},
      {"commodity_metal", "METAL"},
      {"commodity_mineral_raw", "MINERAL RAW"},
      {"commodity_mineral", "MINERAL"},
      {"commodity_gas", "GAS"},
      {"commodity_nonmetal", "NON METAL"},
      {"commodity_organic", "ORGANIC"},
      {"commodity_processedgoods", "PROCESSED GOODS"},
      {"commodity_waste", "WASTE"},
      {"asdreward", "ASD"},
      {"creature_trophy", "CREATURE PARTS"},
      {"carryable_tbo_inventorycontainer", "INVENTORY CONTAINER"},
      {"carryable_tbo_inventorycontainer", "STOR*ALL"},
      {"pirate", "SKULL"},
      {"asdreward_pwl", "RCMBNT"},
      {"asdreward_pwl", "RCMBNT-PWL"},
      {"asdreward_rgl", "RCMBNT"},
      {"asdreward_rgl", "RCMBNT-RGL"},
      {"asdreward_xtl", "RCMBNT"},
      {"asdreward_xtl", "RCMBNT-XTL"},
      {"processedgoods_holiday", "SEASONAL"},
      {"processedgoods_ship", "SHIP AMMUNITION"},
  };
  for (const auto& [key, tag] : kRules)
    if (has(cls, key)) add(tag);
  for (std::string_view key :
       {"processedgoods_osoianhides", "gaspingweevileggs", "processedgoods_slamuncut", "processedgoods_slam",
        "processedgoods_widow", "processedgoods_neon", "processedgoods_maze", "processedgoods_etam",
        "processedgoods_altruciatoxin", "organic_altruciatoxin", "processedgoods_redfinenergymodulator"})
    if (has(cls, key)) {
      add("RESTRICTED");
      // The keys share a single tag, so one match is enough.
      break;
    }
  return tags;
}

Icon commodity_icon(const std::vector<std::string>& tags) {
  auto in = [&](std::string_view t) { return std::find(tags.begin(), tags.end(), t) != tags.end(); };
  struct Rule {
    std::string_view a, b, icon;
    bool red;
  };
  // Order is priority, since the first match wins: a class tagged both GAS and RESTRICTED gets the
  // red restricted icon. Either tag of a rule is sufficient, and an empty second one means there
  // is no alternative.
  static constexpr Rule kRules[] = {
      {"ASD", "RCMBNT", "commodity_asd", true},
      {"RESTRICTED", "", "commodity_restricted", true},
      {"SHIP AMMUNITION", "", "commodity_ammunition", false},
      {"CREATURE PARTS", "", "commodity_container", false},
      {"SEASONAL", "", "commodity_seasonal", false},
      {"GAS", "", "commodity_gas", false},
      {"METAL", "METAL ORE", "commodity_metals", false},
      {"MINERAL", "MINERAL RAW", "commodity_minerals", false},
      {"NON METAL", "", "commodity_nonmetals", false},
      {"ORGANIC", "", "commodity_organics", false},
      {"PROCESSED GOODS", "", "commodity_processed_goods", false},
      {"WASTE", "", "commodity_Waste", false},
  };
  // The check for an empty second tag stops a rule without an alternative from matching an empty
  // string in the list.
  for (const auto& r : kRules)
    if (in(r.a) || (!r.b.empty() && in(r.b))) return {std::string(r.icon), r.red};
  return {};
}

std::string get_merged_commodity_text() { return merged_text(); }
// Parses the finished text, so both forms come from the same code and cannot differ.
json get_merged_commodity() { return json::parse(merged_text()); }

// Built on first use and kept for the life of the program, so the reference stays valid. The list
// is written out by hand: a tag added to the rules of commodity_tags must be added here too.
const std::vector<std::string>& get_commodity_tags() {
  static const std::vector<std::string> tags = {
      "1 SCU",  "2 SCU",      "4 SCU",       "8 SCU",      "16 SCU",     "24 SCU",   "32 SCU",
      "GAS",    "METAL ORE",  "METAL",       "MINERAL RAW", "MINERAL",   "NON METAL", "ORGANIC",
      "PROCESSED GOODS", "WASTE", "ASD",     "CREATURE PARTS", "INVENTORY CONTAINER", "SKULL", "RCMBNT",
      "RCMBNT-PWL", "RCMBNT-RGL", "RCMBNT-XTL", "RESTRICTED", "SEASONAL", "STOR*ALL", "SHIP AMMUNITION"};
  return tags;
}

// The third text of each option has to equal a tag from commodity_tags exactly, or the filter
// would match no stack. The size group follows kBoxSizes by itself; the others are fixed lists.
json get_commodity_filter_options() {
  json sizes = json::array();
  for (int n : kBoxSizes)
    sizes.push_back(option("scu_" + std::to_string(n), std::to_string(n) + " SCU", std::to_string(n) + " SCU"));
  auto group = [](std::string label, std::initializer_list<std::array<const char*, 3>> rows) {
    json opts = json::array();
    for (const auto& r : rows) opts.push_back(option(r[0], r[1], r[2]));
    return json{{"label", std::move(label)}, {"options", std::move(opts)}};
  };
  json groups = json::array({
      json{{"label", "SCU Sizes"}, {"options", std::move(sizes)}},
      group("Commodity Types", {{"gas", "Gas", "GAS"},
                                {"metal_ore", "Metal Ore", "METAL ORE"},
                                {"metal", "Metal", "METAL"},
                                {"min_raw", "Mineral Raw", "MINERAL RAW"},
                                {"mineral", "Mineral", "MINERAL"},
                                {"nonmetal", "Non Metal", "NON METAL"},
                                {"organic", "Organic", "ORGANIC"},
                                {"procgoods", "Processed Goods", "PROCESSED GOODS"},
                                {"waste", "Waste", "WASTE"}}),
      group("ASD / Recovery", {{"asd", "ASD", "ASD"},
                               {"creature", "Creature Parts", "CREATURE PARTS"},
                               {"rcmbnt", "RCMBNT", "RCMBNT"},
                               {"rcmbnt_pwl", "RCMBNT-PWL", "RCMBNT-PWL"},
                               {"rcmbnt_rgl", "RCMBNT-RGL", "RCMBNT-RGL"},
                               {"rcmbnt_xtl", "RCMBNT-XTL", "RCMBNT-XTL"}}),
      group("Misc", {{"restricted", "Restricted", "RESTRICTED"},
                     {"seasonal", "Seasonal", "SEASONAL"},
                     {"ship_ammo", "Ship Ammunition", "SHIP AMMUNITION"}}),
  });
  return {{"groups", std::move(groups)}};
}

json search_master_commodities(const json& query) {
  std::string q = views::arg_text(query);
  // Counted in characters, not bytes, so three accented letters are enough to search.
  if (utf8_length(q) < 3) return json::array();
  try {
    auto c = connect();
    // Escaping makes '%' and '_' typed by the user match literally; it depends on the ESCAPE
    // clause in the query.
    std::string pattern = "%" + db::escape_like(q) + "%";
    json out = json::array();
    std::vector<std::string> seen;
    for (const auto& r : c.query("SELECT DISTINCT DisplayName, ClassName FROM master_items WHERE UI_Category = 'Commodity' "
                                 "AND (DisplayName LIKE ? ESCAPE '\\' OR ClassName LIKE ? ESCAPE '\\') "
                                 "AND DisplayName NOT LIKE '%@%' AND DisplayName NOT LIKE '%placeholder%' "
                                 "ORDER BY DisplayName",
                                 {pattern, pattern})) {
      std::string low = util::lower(r.text("ClassName"));
      // Leaves out the kinds of class that resolve_for_edit refuses, so a name with no other class
      // is not offered.
      if (has(low, "unprocessed") || has(low, "@") || r.is_null("DisplayName")) continue;
      std::string n = r.text("DisplayName");
      // DISTINCT applies to the pair of name and class, so a name sold in several box sizes comes
      // back several times and is reduced to one here.
      if (n.empty() || std::find(seen.begin(), seen.end(), n) != seen.end()) continue;
      seen.push_back(n);
      out.push_back(n);
      // The limit is applied after filtering. A LIMIT in the query would spend places on skipped
      // classes and repeated names.
      if (out.size() == 20) break;
    }
    return out;
  } catch (const std::exception& e) {
    log::line(std::string("[COMMODITY SEARCH ERROR] ") + e.what());
    return json::array();
  }
}

json get_commodity_scu_options_for_name(const json& name) {
  std::string n = views::arg_text(name);
  if (n.empty()) return json::array();
  try {
    auto c = connect();
    // The set gives ascending order and drops sizes that several classes share.
    std::set<int> sizes;
    for (const auto& r : c.query("SELECT ClassName FROM master_items WHERE DisplayName = ? AND UI_Category = 'Commodity'",
                                 {n})) {
      std::string low = util::lower(r.text("ClassName"));
      // Loose-unit classes match no pattern, so a name that exists only loose gives an empty list.
      for (int s : kBoxSizes)
        if (has(low, box_pattern(s))) sizes.insert(s);
    }
    json out = json::array();
    for (int s : sizes) out.push_back(s);
    return out;
  } catch (const std::exception& e) {
    log::line(std::string("[COMMODITY SCU OPTIONS ERROR] ") + e.what());
    return json::array();
  }
}

json search_locations_commodity(const json& query) {
  try {
    auto c = connect();
    // Empty search text leaves the pattern "%%", which matches any stored name, so the first ten
    // in alphabetical order come back.
    return text_list(c,
                     "SELECT DISTINCT location_name FROM location WHERE location_name LIKE ? ESCAPE '\\' "
                     "AND location_name IS NOT NULL AND location_name <> '' ORDER BY location_name ASC LIMIT 10",
                     {"%" + db::escape_like(views::arg_text(query)) + "%"});
  } catch (const std::exception& e) {
    log::line(std::string("[COMMODITY LOCATION SEARCH ERROR] ") + e.what());
    return json::array();
  }
}

json get_characters_commodity() {
  try {
    auto c = connect();
    json out = json::array();
    // A missing nickname is passed on as null and not as empty text.
    for (const auto& r : c.query("SELECT geid, nickname FROM character ORDER BY nickname ASC"))
      out.push_back({{"geid", r.text("geid")},
                     {"nickname", r.is_null("nickname") ? json(nullptr) : json(r.text("nickname"))}});
    return out;
  } catch (const std::exception& e) {
    log::line(std::string("[COMMODITY DB ERROR] ") + e.what());
    return json::array();
  }
}

util::Result<void> update_commodity_inventory_full(const json& display_name, const json& box_size, const json& delta,
                                     const json& geid, const json& place) {
  // The delta keeps its sign: a positive one adds and a negative one removes.
  auto d = views::edit_amount(delta, "[COMMODITY MANUAL ERROR]", "delta", false, kMaxAmount);
  if (!d) return bad_amount("delta");
  return update_full(views::arg_text(display_name), box_size, *d, views::arg_text(geid), views::arg_text(place));
}

util::Result<void> edit_commodity_add(const json& display_name, const json& box_size, const json& geid, const json& place,
                        const json& amount) {
  auto n = views::edit_amount(amount, "[COMMODITY MANUAL ERROR]", "amount", true, kMaxAmount);
  if (!n) return bad_amount("amount");
  return update_full(views::arg_text(display_name), box_size, *n, views::arg_text(geid), views::arg_text(place));
}

util::Result<void> edit_commodity_delete(const json& display_name, const json& box_size, const json& geid, const json& place,
                           const json& amount) {
  auto n = views::edit_amount(amount, "[COMMODITY MANUAL ERROR]", "amount", true, kMaxAmount);
  if (!n) return bad_amount("amount");
  // The accepted amount is bounded by kMaxAmount, so negating it cannot overflow. Deleting more
  // than is held removes the whole line.
  return update_full(views::arg_text(display_name), box_size, -*n, views::arg_text(geid), views::arg_text(place));
}

util::Result<void> edit_commodity_move_location(const json& display_name, const json& box_size, const json& geid,
                                  const json& from_place, const json& to_place, const json& amount) {
  constexpr std::string_view tag = "[edit_commodity_move_location] ";
  auto n = views::edit_amount(amount, "[edit_commodity_move_location]", "amount", true, kMaxAmount);
  if (!n) return bad_amount("amount");
  std::string name = views::arg_text(display_name), owner = views::arg_text(geid);
  std::string from = views::arg_text(from_place), to = views::arg_text(to_place);
  auto size = box_size_arg(box_size);
  if (!size) return bad_box_size(tag, box_size);
  try {
    auto c = connect();
    db::Transaction tx(c);
    auto k = resolve_for_edit(c, name, *size);
    if (!k) {
      log::line(std::string(tag) + "No valid master_items row for '" + name + "' scu=" + size_text(box_size));
      return not_in_catalogue(name, *size);
    }
    auto held = row_qty(c, owner, k->cls, from);
    // This check has to come before apply, which would accept too large a removal: with 3 held and
    // 5 to move, it would delete the source row and then put 5 at the destination, creating 2.
    if (!held || *held < *n) {
      log::line(std::string(tag) + "Not enough '" + name + "' at '" + from + "' to move " + std::to_string(*n) + ".");
      return util::fail(util::Code::conflict, "Not enough " + name + " at " + from + " to move " + std::to_string(*n) + ".");
    }
    // Without this, the removal and the addition would cancel out and the edit would report a move
    // that changed nothing.
    if (from == to) {
      log::line(std::string(tag) + "Source and destination are the same place: nothing moved.");
      return util::fail(util::Code::bad_argument, "It is already there.");
    }
    // Both results can be ignored: the source row was found above, and a positive delta always
    // writes. A failure in either call skips the commit that covers both.
    apply(c, *k, owner, from, -*n);
    apply(c, *k, owner, to, *n);
    tx.commit();
  } catch (const std::exception& e) {
    log::line(std::string(tag) + e.what());
    return util::fail(util::Code::internal, e.what());
  }
  notify_activity();
  return {};
}

util::Result<void> delete_commodity_row(const json& display_name, const json& citizen_name, const json& place,
                          const json& box_size) {
  std::string name = views::arg_text(display_name), citizen = views::arg_text(citizen_name);
  std::string where = views::arg_text(place);
  std::string scu = size_text(box_size);
  // Declared outside the try block because the outcome is judged after the commit.
  int64_t removed = 0;
  auto size = box_size_arg(box_size);
  if (!size) return bad_box_size("[DELETE COMMODITY ERROR] ", box_size);
  try {
    auto c = connect();
    db::Transaction tx(c);
    // The page names the citizen by nickname, not geid. If several characters share it, the lowest
    // rowid is taken.
    auto who = c.query_one("SELECT geid FROM character WHERE nickname = ? ORDER BY rowid LIMIT 1", {citizen});
    if (!who) {
      log::line("[DELETE COMMODITY] Citizen '" + citizen + "' not found.");
      return util::fail(util::Code::not_found, "No character is called '" + citizen + "'.");
    }
    // Exactly the class of that box size (or the loose class): never a
    // fallback to another size, which would delete another line's boxes.
    auto classes = classes_of(c, name, *size);
    // classes_of is used without the filter of resolve_for_edit, so a stored line of an
    // unprocessed class can still be deleted.
    if (classes.empty()) {
      log::line("[DELETE COMMODITY] ClassName not found for '" + name + "' " + scu + "SCU.");
      return not_in_catalogue(name, *size);
    }
    // Of the classes of that size, the one the line holds: a name can have
    // several (an unprocessed variant first), and the line is only one.
    for (const auto& k : classes) {
      removed = c.run("DELETE FROM commodity WHERE geid = ? AND ClassName = ? AND LocationName = ?",
                      {who->text("geid"), k.cls, where});
      // Stops at the first class that had a row, so lines held under the remaining classes stay.
      if (removed > 0) break;
    }
    tx.commit();
  } catch (const std::exception& e) {
    log::line(std::string("[DELETE COMMODITY ERROR] ") + e.what());
    return util::fail(util::Code::internal, e.what());
  }
  // Reached after an empty commit, which changed nothing. No refresh is pushed in this case.
  if (removed == 0) {
    log::line("[DELETE COMMODITY] No matching row for '" + name + "' / '" + citizen + "' / '" + where + "'.");
    return util::fail(util::Code::not_found, "No stored line of " + name + " matches.");
  }
  log::line("[DELETE COMMODITY] Removed '" + name + "' (" + scu + "SCU) for '" + citizen + "' @ '" + where + "'.");
  notify_activity();
  return {};
}

void push_to_frontend(std::string_view func, const json& args) {
  std::string prefix = "[COMMODITY UI ERROR] Failed to push ";
  try {
    // The bridge gets a list of arguments, so a single value is wrapped: "x" becomes ["x"]. An
    // array is passed as it stands and supplies the arguments itself.
    bridge::push(func, args.is_array() ? args : json::array({args}), prefix);
  } catch (const std::exception& e) {
    log::line(prefix + std::string(func) + ": " + e.what());
  }
}

// Standard exceptions end here, so an edit that has been committed still reports success when the
// refresh fails.
void notify_activity() {
  log::line("[UI] Received Activity Ping. Refreshing Commodity...");
  try {
    std::string list;
    try {
      list = get_merged_commodity_text();
    } catch (const views::ReadFailed&) {
      return;  // logged; the page keeps its last table
    }
    std::string script;
    // The call around the list takes 23 characters, so 32 extra bytes avoid a second allocation of
    // a large text.
    script.reserve(list.size() + 32);
    script += "receiveCommodityData(";
    // The JSON text goes in unquoted and is read as a JavaScript literal, so the page receives an
    // array and has nothing to parse.
    script += list;
    script += ");";
    bridge::evaluate_js(script);
  } catch (const std::exception& e) {
    log::line(std::string("[COMMODITY UI ERROR] Failed to push receiveCommodityData: ") + e.what());
  }
}

// Needed only for refreshes that arrive as pings; the edits call notify_activity directly.
void register_commodity_view() {
  log::line("[SYSTEM] Commodity UI Module Loaded.");
  bridge::register_ping(bridge::View::Commodity, notify_activity);
}

}  // namespace hoardex::commodity_ui
