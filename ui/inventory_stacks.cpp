/*
 * Merges the inventory and loadout tables into one stack per display name, each with a breakdown
 * by place and citizen, and writes the result as JSON. The constructor does all the reading: it
 * loads nicknames and containers, merges every row into a flat list of keyed lines, groups those
 * lines per stack, then sorts and joins the texts. Texts are interned, so lines carry small ids
 * that pack into one integer key. The JSON methods only read the finished state, and a failed read
 * throws, so no partial inventory is shown.
 */
#include "ui/inventory_stacks.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>
#include <vector>

#include "core/log/log.h"
#include "core/util/files.h"
#include "core/util/json_text.h"
#include "core/util/text_hash.h"
#include "core/util/text_map.h"
#include "ui/item_tags.h"
#include "ui/line_groups.h"
#include "ui/view_support.h"

namespace hoardex::inventory_ui {
namespace {

using json = nlohmann::json;
using util::append_json_bool;
using util::append_json_number;
using util::append_json_string;
using util::hash_text;
using util::TextMap;

constexpr std::string_view kEquipped = "Equipped";
constexpr std::string_view kUnknown = "Unknown";
constexpr std::string_view kUnknownStorage = "STORAGE (UNKNOWN)";
constexpr std::string_view kQuantumVault = "QV Logistics Station";
// Cannot clash with a real text id, since the constructor keeps those below 2^21.
constexpr uint32_t kNone = UINT32_MAX;

// Setting bit 0x20 lowers an ASCII capital, 0x59 'Y' to 0x79 'y', so " Yes " passes while "y" and
// "true" do not.
bool is_yes(std::string_view v) {
  v = util::trim(v);
  return v.size() == 3 && (v[0] | 0x20) == 'y' && (v[1] | 0x20) == 'e' && (v[2] | 0x20) == 's';
}

// One ledger row at first, then one breakdown line once grouped. The uint32_t fields are ids in
// State::texts; location is the label shown, raw_location the row's own location name.
struct Entry {
  uint32_t location;
  uint32_t raw_location;
  uint32_t citizen;
  int64_t qty;
  bool is_storage;
  bool worn;
  uint32_t storage_id;  // kNone: null
  uint32_t geid;
};

// Everything sharing one display name. class_name and tags come from the first class that produced
// the name; later classes only add rows. finish() overwrites the ids in locations and citizens
// with ranks, so only the joined texts are usable after it.
struct Stack {
  uint32_t name;
  uint32_t class_name;
  int64_t qty = 0;
  bool is_worn = false;
  bool hangar = false;
  std::vector<std::string> tags;
  std::vector<uint32_t> locations;  // label ids of non-worn entries
  std::vector<uint32_t> citizens;
  std::vector<Entry> breakdown;
  std::string location_text;  // filled by finish()
  std::string citizens_text;
};

struct Place {
  uint32_t label;
  bool is_storage;
};

}  // namespace

// Working data of the merge, used in a fixed order: nicknames and boxes filled, merge() for each
// row, group_lines(), then finish(). A stack's number is its index in stacks, so stacks are only
// appended during the merge and sorting is done on order instead.
struct MergedInventory::State {
  explicit State(db::Connection& c)
      : catalogue(c.prepare("SELECT ClassName, DisplayName, Type, SubType, Tags, Description, UI_Category, TagDatabase "
                            "FROM master_items WHERE ClassName = ? LIMIT 1")) {}

  db::Statement catalogue;
  views::Nicknames nicknames;
  views::Containers boxes;

  util::TextInterner texts;
  TextMap<uint32_t> stack_by_name;
  TextMap<uint32_t> stack_by_class;
  TextMap<std::pair<uint32_t, uint32_t>> citizen_by_geid;  // citizen label, geid text
  TextMap<Place> box_place;
  // Keyed (stack, location, citizen): a large ledger has about one line per
  // row.
  views::LineGroups<Entry> lines{42};
  std::vector<Stack> stacks;
  std::vector<uint32_t> order;

  uint32_t intern(std::string_view text) { return texts.intern(text); }
  const std::string& text(uint32_t id) const { return texts.text(id); }

  // Display name and tags come from the class's catalogue row, read once per
  // class: the long descriptions are never read per row.
  uint32_t stack_of_class(std::string_view class_name) {
    // The class map answers repeat rows; only a new class reaches the catalogue, and its name may
    // then lead to an existing stack. If classes A and B both show as "X", A creates stack 0, B is
    // mapped to 0 through the name, and later B rows skip the query.
    uint64_t class_hash = hash_text(class_name);
    if (auto* si = stack_by_class.find(class_name, class_hash)) return *si;
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    catalogue.reset();
    catalogue.bind({std::string(class_name)});
    item_tags::TagSource src;
    std::optional<std::string> catalogue_name;
    if (catalogue.step()) {
      auto row = catalogue.row();
      src = item_tags::source_from_row(row);
      if (!row.is_null("DisplayName")) catalogue_name = row.text("DisplayName");
    }
    catalogue.reset();
    // Set even when the catalogue has no row, so tags are then generated from the class name
    // alone.
    src.class_name = std::string(class_name);

    std::string name = views::stack_name(class_name, catalogue_name);

    uint64_t name_hash = hash_text(name);
    uint32_t si = 0;
    if (auto* known = stack_by_name.find(name, name_hash)) {
      si = *known;
    } else {
      // The index is taken before the push, so it is the position the new stack will get.
      si = static_cast<uint32_t>(stacks.size());
      stack_by_name.try_emplace(name, name_hash, si);
      Stack s;
      s.name = intern(name);
      s.class_name = intern(class_name);
      s.tags = item_tags::generate_sql_tags(src);
      stacks.push_back(std::move(s));
    }
    stack_by_class.try_emplace(class_name, class_hash, si);
    return si;
  }

  // Returns the label's id and the geid's id, cached so that a label is built once per geid.
  std::pair<uint32_t, uint32_t> citizen_of(std::string_view geid) {
    uint64_t h = hash_text(geid);
    if (auto* ids = citizen_by_geid.find(geid, h)) return *ids;
    std::pair<uint32_t, uint32_t> ids{intern(views::citizen_label(std::string(geid), nicknames)), intern(geid)};
    citizen_by_geid.try_emplace(geid, h, ids);
    return ids;
  }

  // An id with no known container still counts as storage, under the unknown storage label, and is
  // cached like the others.
  Place container_place(std::string_view storage_id) {
    uint64_t h = hash_text(storage_id);
    if (auto* known = box_place.find(storage_id, h)) return *known;
    auto box = boxes.find(std::string(storage_id));
    Place p{intern(box != boxes.end() ? views::container_label(box->second) : std::string(kUnknownStorage)), true};
    box_place.try_emplace(storage_id, h, p);
    return p;
  }

  // Adds one row to its stack's totals and queues one line for group_lines(). Worn rows ignore the
  // location, count, hangar and storage arguments: they are labelled Equipped and count as one.
  void merge(std::string_view geid, std::string_view class_name, std::string_view location_name,
             std::string_view location_id, int64_t count, std::string_view hangar, std::string_view storage_id,
             bool worn) {
    uint32_t si = stack_of_class(class_name);
    auto [citizen, geid_id] = citizen_of(geid);

    Place place{0, false};
    uint32_t raw = 0;
    if (worn) {
      place.label = raw = intern(kEquipped);
    } else {
      raw = intern(location_name.empty() ? kUnknown : location_name);
      switch (views::place_kind(storage_id, location_id, !boxes.empty())) {
        case views::PlaceKind::container: place = container_place(storage_id); break;
        case views::PlaceKind::vault: place.label = intern(kQuantumVault); break;
        case views::PlaceKind::named: place.label = raw; break;
      }
    }

    // Taken only after stack_of_class(), which may grow the vector and move its elements; nothing
    // below adds a stack.
    Stack& s = stacks[si];
    int64_t qty = worn ? 1 : count;
    s.qty = views::saturating_add(s.qty, qty);
    if (worn) s.is_worn = true;
    else if (is_yes(hangar)) s.hangar = true;

    // Stack above bit 42, location in bits 21 to 41, citizen in the low 21. Stack 3, location 5
    // and citizen 7 give 13194139533312 + 10485760 + 7 = 13194150019079. An id of 2^21 or more
    // would spill into the next field and mix up lines.
    uint64_t key = (static_cast<uint64_t>(si) << 42) | (static_cast<uint64_t>(place.label) << 21) | citizen;
    // The storage id is not part of the key, so a grouped line keeps the one from its first row.
    uint32_t box = place.is_storage && !storage_id.empty() ? intern(storage_id) : kNone;
    lines.add(key, {place.label, raw, citizen, qty, place.is_storage, worn, box, geid_id});
  }

  // Each stack's breakdown: the first row of a line makes it, later rows add
  // their count.
  void group_lines() {
    // The first callback returns the new line's index in the breakdown, which the second receives
    // as `at` for later rows with the same key.
    lines.group(
        stacks.size(),
        [&](uint32_t si, const Entry& e) {
          Stack& s = stacks[si];
          s.breakdown.push_back(e);
          s.citizens.push_back(e.citizen);
          // A stack both stored and worn therefore names only its stored places; finish() shows
          // Equipped when this list stays empty.
          if (!e.worn) s.locations.push_back(e.location);
          return static_cast<uint32_t>(s.breakdown.size() - 1);
        },
        [&](uint32_t si, uint32_t at, const Entry& e) {
          auto& line = stacks[si].breakdown[at];
          line.qty = views::saturating_add(line.qty, e.qty);
        });
  }

  // Distinct texts joined in text order. Texts are interned, so one id is
  // one text and sorting by a text's rank sorts the texts.
  std::string joined(std::vector<uint32_t>& ids, const std::vector<uint32_t>& rank) {
    // Replaces the caller's ids by ranks in place, so a list can be joined only once. With texts 0
    // "b", 1 "a", 2 "c" the ranks are 1, 0, 2: ids 0, 1, 0 become 1, 0, 1, reduce to 0, 1 and read
    // "a, b".
    for (auto& id : ids) id = rank[id];
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::string out;
    for (auto r : ids) {
      if (!out.empty()) out += ", ";
      out += text(by_rank[r]);
    }
    return out;
  }

  std::vector<uint32_t> by_rank;  // text ids in text order

  // Must follow the last intern() call, because the rank tables cover just the texts known now.
  void finish() {
    by_rank.resize(texts.size());
    for (uint32_t i = 0; i < by_rank.size(); ++i) by_rank[i] = i;
    // Compares bytes, so capitals sort before small letters; interned texts are distinct, so there
    // are no ties.
    std::sort(by_rank.begin(), by_rank.end(), [&](uint32_t a, uint32_t b) { return text(a) < text(b); });
    std::vector<uint32_t> rank(texts.size());
    // The inverse of by_rank: one maps rank to id, the other id to rank.
    for (uint32_t r = 0; r < by_rank.size(); ++r) rank[by_rank[r]] = r;
    for (auto& s : stacks) {
      s.location_text = s.locations.empty() ? std::string(kEquipped) : joined(s.locations, rank);
      s.citizens_text = joined(s.citizens, rank);
    }
    order.resize(stacks.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    // Names are unique among stacks, so the output order does not depend on the order of the rows.
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return text(stacks[a].name) < text(stacks[b].name); });
  }
};

MergedInventory::MergedInventory(db::Connection& c) : s_(std::make_unique<State>(c)) {
  auto& s = *s_;
  // The ids interleave in 21-bit fields of one key.
  constexpr size_t kMaxIds = size_t(1) << 21;
  try {
    // Both must be loaded before the first merge(), which builds and caches its labels from them.
    s.nicknames = views::load_nicknames(c);
    s.boxes = views::load_containers(c);
    // The largest rowid bounds the row count without counting the rows;
    // past a million rows the list grows as it fills.
    s.lines.reserve(static_cast<size_t>(std::clamp<int64_t>(
        c.query_one("SELECT COALESCE(MAX(rowid), 0) AS n FROM inventory")->integer("n"), 0, int64_t(1) << 20)));
    auto st = c.prepare("SELECT geid, ClassName, LocationName, LocationID, Count, Hangar, StorageID FROM inventory");
    const int geid = st.column_index("geid"), cls = st.column_index("ClassName"),
              name = st.column_index("LocationName"), id = st.column_index("LocationID"),
              count = st.column_index("Count"), hangar = st.column_index("Hangar"),
              box = st.column_index("StorageID");
    while (st.step()) {
      // One row interns at most seven new texts: stack name, class, citizen label, geid, location
      // name, place label and storage id. Stopping 8 short of 2^21 keeps every id within its
      // field, and 2^22 stacks fill the 22 bits left above bit 42.
      if (s.texts.size() >= kMaxIds - 8 || s.stacks.size() >= (size_t(1) << 22)) throw db::Error("inventory too large");
      s.merge(st.text_at(geid), st.text_at(cls), st.text_at(name), st.text_at(id), st.integer_at(count),
              st.text_at(hangar), st.text_at(box), false);
    }
    auto worn = c.prepare("SELECT geid, ClassName FROM loadout");
    const int wgeid = worn.column_index("geid"), wcls = worn.column_index("ClassName");
    while (worn.step()) {
      // No stack check is needed here: each stack has its own interned name, so the limit on texts
      // bounds the stacks too.
      if (s.texts.size() >= kMaxIds - 8) throw db::Error("inventory too large");
      s.merge(worn.text_at(wgeid), worn.text_at(wcls), {}, {}, 1, {}, {}, true);
    }
    // Runs after both tables, so stored and worn rows of one name share a stack's breakdown.
    s.group_lines();
  } catch (const std::exception& e) {
    // A table read in part would show the rest as gone: the whole read fails.
    log::line(std::string("[UI ERROR] Data aggregation failed: ") + e.what());
    throw views::ReadFailed(e.what());
  }
  s.finish();
}

// Defaulted here because unique_ptr needs the complete State to destroy it.
MergedInventory::~MergedInventory() = default;
// Leaves the source with a null state, so size() and the JSON methods must not be called on it
// afterwards.
MergedInventory::MergedInventory(MergedInventory&&) noexcept = default;

size_t MergedInventory::size() const { return s_->stacks.size(); }

// Builds the same document as write(), so a key added or renamed in one must change in the other.
json MergedInventory::to_json() const {
  const auto& s = *s_;
  json out = json::array();
  auto& list = out.get_ref<json::array_t&>();
  list.reserve(s.stacks.size());
  for (uint32_t i : s.order) {
    const Stack& st = s.stacks[i];
    json breakdown = json::array();
    auto& entries = breakdown.get_ref<json::array_t&>();
    entries.reserve(st.breakdown.size());
    for (const auto& e : st.breakdown) {
      // Keys in their sorted order, each appended at the end of the map.
      json::object_t o;
      o.emplace_hint(o.end(), "citizen", s.text(e.citizen));
      o.emplace_hint(o.end(), "geid", s.text(e.geid));
      o.emplace_hint(o.end(), "is_storage", e.is_storage);
      o.emplace_hint(o.end(), "location", s.text(e.location));
      o.emplace_hint(o.end(), "qty", e.qty);
      o.emplace_hint(o.end(), "raw_location", s.text(e.raw_location));
      o.emplace_hint(o.end(), "storage_id", e.storage_id == kNone ? json(nullptr) : json(s.text(e.storage_id)));
      entries.emplace_back(std::move(o));
    }
    json::object_t o;
    o.emplace_hint(o.end(), "breakdown", std::move(breakdown));
    o.emplace_hint(o.end(), "citizens", st.citizens_text);
    o.emplace_hint(o.end(), "class_name", s.text(st.class_name));
    o.emplace_hint(o.end(), "hangar", st.hangar);
    o.emplace_hint(o.end(), "is_worn", st.is_worn);
    o.emplace_hint(o.end(), "location", st.location_text);
    o.emplace_hint(o.end(), "name", s.text(st.name));
    o.emplace_hint(o.end(), "qty", st.qty);
    o.emplace_hint(o.end(), "tags", st.tags);
    list.emplace_back(std::move(o));
  }
  return out;
}

std::string MergedInventory::to_json_text() const {
  std::string out;
  size_t entries = 0;
  for (const auto& st : s_->stacks) entries += st.breakdown.size();
  // A size guess to spare regrowth, not a limit: 1000 stacks with 1500 entries reserve 256000 +
  // 240000 = 496000 bytes.
  out.reserve(256 * s_->stacks.size() + 160 * entries);
  write(out, [](std::string&) { return true; });
  return out;
}

// Hands the text over in parts of at least `piece` bytes, cut only between stacks; the last part
// may be shorter. With a piece of 1000 and stacks of 400 bytes, the first part goes out after the
// third stack. A sink answering false ends the writing, and the result is then false.
bool MergedInventory::write_json_text(const util::TextSink& sink, size_t piece) const {
  std::string out;
  out.reserve(piece + (piece >> 2));
  return write(out, [&](std::string& text) {
           if (text.size() < piece) return true;
           bool ok = sink(text);
           text.clear();
           return ok;
         }) &&
         (out.empty() || sink(out));
}

// Appends the document to `out`, calling `spill(out)` after each stack;
// stops when it answers false.
template <class Spill>
bool MergedInventory::write(std::string& out, Spill spill) const {
  const auto& s = *s_;
  // Each distinct text is escaped once; the entries then only copy bytes.
  std::vector<std::string> quoted(s.texts.size());
  // Indexed by text id, so quoted[id] is the JSON form of text(id).
  for (size_t i = 0; i < s.texts.size(); ++i) append_json_string(quoted[i], s.text(i));
  auto flag = [&](bool b) { append_json_bool(out, b); };
  out += '[';
  bool first_stack = true;
  for (uint32_t i : s.order) {
    const Stack& st = s.stacks[i];
    if (!first_stack) out += ',';
    first_stack = false;
    out += "{\"breakdown\":[";
    bool first = true;
    for (const auto& e : st.breakdown) {
      if (!first) out += ',';
      first = false;
      out += "{\"citizen\":";
      out += quoted[e.citizen];
      out += ",\"geid\":";
      out += quoted[e.geid];
      out += ",\"is_storage\":";
      flag(e.is_storage);
      out += ",\"location\":";
      out += quoted[e.location];
      out += ",\"qty\":";
      append_json_number(out, e.qty);
      out += ",\"raw_location\":";
      out += quoted[e.raw_location];
      out += ",\"storage_id\":";
      if (e.storage_id == kNone) out += "null";
      else out += quoted[e.storage_id];
      out += '}';
    }
    out += "],\"citizens\":";
    // The joined texts and the tags are not interned, so they are escaped here.
    append_json_string(out, st.citizens_text);
    out += ",\"class_name\":";
    out += quoted[st.class_name];
    out += ",\"hangar\":";
    flag(st.hangar);
    out += ",\"is_worn\":";
    flag(st.is_worn);
    out += ",\"location\":";
    append_json_string(out, st.location_text);
    out += ",\"name\":";
    out += quoted[st.name];
    out += ",\"qty\":";
    append_json_number(out, st.qty);
    out += ",\"tags\":[";
    for (size_t t = 0; t < st.tags.size(); ++t) {
      if (t) out += ',';
      append_json_string(out, st.tags[t]);
    }
    out += "]}";
    // On a false answer the document stays without its closing bracket, and the caller must
    // discard it.
    if (!spill(out)) return false;
  }
  out += ']';
  return true;
}

}  // namespace hoardex::inventory_ui
