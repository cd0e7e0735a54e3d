/*
 * Builds the component table shown on the page and applies the edits made to it. Reading is one
 * pass over the component rows: Merge turns texts into ids, folds each row into a stack by display
 * name, groups equal lines and then writes the JSON text directly. An edit resolves a display name
 * to a catalogue class, adjusts that class's rows for one owner at one place or container inside a
 * transaction, and after the commit rebuilds and sends the whole table. The list queries answer
 * empty or zero results on failure, apart from the catalogue search, which lets the error through.
 */
#include "ui/component_ui.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <exception>
#include <optional>
#include <tuple>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/bridge/bridge.h"
#include "core/bridge/refresh.h"
#include "core/db/connection.h"
#include "core/db/places.h"
#include "core/db/schema.h"
#include "core/db/user_db.h"
#include "core/log/log.h"
#include "core/util/files.h"
#include "core/util/json_text.h"
#include "core/util/result.h"
#include "core/util/text_hash.h"
#include "core/util/text_map.h"
#include "ui/blacklist.h"
#include "ui/component_tags.h"
#include "ui/line_groups.h"
#include "ui/view_support.h"

namespace hoardex::component_ui {
namespace {

using db::Connection;
using db::MOUNT_PREFIX;
using db::Params;

constexpr std::string_view kUniversal = "Universal";
// Stands for JSON null where a text id is expected. No real id reaches it, since the scan stops
// near 2^21 texts.
constexpr uint32_t kNone = UINT32_MAX;

bool is_mount(std::string_view place) { return place.substr(0, MOUNT_PREFIX.size()) == MOUNT_PREFIX; }

// Setting bit 0x20 turns an ASCII capital into its small letter, so YES, Yes and yes all match.
// Blanks around the word are trimmed first; "y" and "true" do not count.
bool is_yes(std::string_view v) {
  v = util::trim(v);
  return v.size() == 3 && (v[0] | 0x20) == 'y' && (v[1] | 0x20) == 'e' && (v[2] | 0x20) == 's';
}

bool ownerless(std::string_view geid) { return geid.empty() || util::lower(geid) == "universal"; }

// The name a component stacks under: the catalogue name cut before its first
// ":" and trimmed; the class name when that leaves nothing.
std::string display_name(std::string_view catalogue_name, std::string_view class_name) {
  // Without a ":" find returns npos and substr keeps the whole name. "Alpha: Size 2" becomes
  // Alpha, while ": x" leaves nothing and the class name is used.
  auto cut = util::trim(catalogue_name.substr(0, catalogue_name.find(':')));
  return cut.empty() ? std::string(class_name) : std::string(cut);
}

void append_number(std::string& out, int64_t n) {
  // The longest int64_t, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
  // room and `ec` needs no check.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, end);
}

// ---------------------------------------------------------------- read model

struct Entry {
  // The ids here refer to Merge::texts. `location` is the label shown, `raw_location` the stored
  // LocationName with any mount prefix still on it.
  uint32_t location;
  uint32_t raw_location;
  uint32_t citizen;
  int64_t qty;
  bool is_mounted;
  bool is_storage;
  uint32_t storage_id;  // kNone: null
  uint32_t geid;        // kNone: null
};

// One table line, shared by the classes that have the same display name. Size, grade, type and
// tags are those of the row that made the stack, while the quantity sums all its rows. `locations`
// and `citizens` hold one id per breakdown line, with repeats, until joined() reduces them.
struct Stack {
  uint32_t name;
  int64_t qty = 0;
  int64_t size = 0;
  uint32_t grade, comp_class, type;
  bool is_mounted = false;
  bool hangar = false;
  std::vector<std::string> tags;
  std::vector<uint32_t> locations;
  std::vector<uint32_t> citizens;
  std::vector<Entry> breakdown;
};

// The state of one read of the table. The order of use matters: fill `names` and `boxes`, call
// row() for each scanned row, then group_lines() once and text() once. It holds statements
// prepared on the connection, which therefore has to outlive it.
struct Merge {
  explicit Merge(Connection& c)
      : catalogue(c.prepare("SELECT DisplayName, Manufacturer FROM master_items WHERE ClassName = ? LIMIT 1")),
        first_row(c.prepare("SELECT Type, Size, Class, Grade FROM component WHERE rowid = ?")) {}

  db::Statement catalogue;
  // A stack's attributes come from its first row, read only for it: the
  // scan itself reads no column it does not need for every row.
  db::Statement first_row;
  views::TextIds texts;
  views::Nicknames names;
  views::Containers boxes;
  // Looked up once per distinct text, never per row: a large ledger has
  // about one breakdown entry per row.
  util::TextMap<uint32_t> stack_of_class;
  util::TextMap<uint32_t> stack_of_name;
  util::TextMap<std::pair<uint32_t, uint32_t>> citizen_of;
  util::TextMap<std::pair<uint32_t, bool>> box_of;
  // The 42 is the bit at which the stack index starts in the key that row() builds; the two must
  // change together.
  views::LineGroups<Entry> lines{42};  // keyed (stack, location, citizen)
  std::vector<Stack> stacks;
  uint32_t vault = kNone;

  // Citizen label and geid text (kNone when empty).
  std::pair<uint32_t, uint32_t> citizen(std::string_view geid) {
    uint64_t h = util::hash_text(geid);
    if (auto* known = citizen_of.find(geid, h)) return *known;
    // An empty geid gives the Universal label with a null geid. The stored word "universal" gives
    // the same label but keeps its text as the geid.
    std::pair<uint32_t, uint32_t> ids{
        texts.id(ownerless(geid) ? std::string(kUniversal) : views::citizen_label(std::string(geid), names)),
        geid.empty() ? kNone : texts.id(geid)};
    citizen_of.try_emplace(geid, h, ids);
    return ids;
  }

  // The stack of a class, made from this row when the class is new.
  uint32_t stack(int64_t rowid, std::string_view cls) {
    // A known class is answered without a query. Otherwise the catalogue name picks the stack: a
    // new name makes one from this row, while a known name just links the class to it, and this
    // row's own size, grade and tags are then not used.
    uint64_t class_hash = util::hash_text(cls);
    if (auto* known = stack_of_class.find(cls, class_hash)) return *known;
    catalogue.reset();
    catalogue.bind({std::string(cls)});
    std::string shown, maker;
    if (catalogue.step()) {
      // Copied into strings before the reset below, because a statement's column text does not
      // outlive it.
      shown = catalogue.text_at(0);
      maker = catalogue.text_at(1);
    }
    catalogue.reset();
    std::string name = display_name(shown, cls);
    uint32_t si;
    uint64_t name_hash = util::hash_text(name);
    if (auto* known = stack_of_name.find(name, name_hash)) {
      si = *known;
    } else {
      si = static_cast<uint32_t>(stacks.size());
      Stack s;
      s.name = texts.id(name);
      first_row.reset();
      first_row.bind({rowid});
      std::string type, rating, grade, size_text;
      if (first_row.step()) {
        type = first_row.text_at(0);
        s.size = first_row.integer_at(1);
        size_text = first_row.is_null_at(1) ? "" : std::string(first_row.text_at(1));
        rating = first_row.text_at(2);
        grade = first_row.text_at(3);
      }
      first_row.reset();
      s.grade = texts.id(grade);
      s.comp_class = texts.id(rating);
      s.type = texts.id(type);
      s.tags = component_tags::generate_component_tags({std::string(cls), type, rating, grade, size_text, maker});
      stacks.push_back(std::move(s));
      stack_of_name.try_emplace(name, name_hash, si);
    }
    stack_of_class.try_emplace(cls, class_hash, si);
    return si;
  }

  std::pair<uint32_t, bool> container(std::string_view id) {
    uint64_t h = util::hash_text(id);
    if (auto* known = box_of.find(id, h)) return *known;
    std::pair<uint32_t, bool> v{texts.id(views::place_label({}, {}, id, boxes)), true};
    box_of.try_emplace(id, h, v);
    return v;
  }

  // Columns: rowid, Mounted, ClassName, LocationName, LocationID, Count,
  // geid, Hangar, StorageID.
  void row(const db::Statement& st) {
    // These views point into the statement's current row, so nothing kept past this call may hold
    // them; what is kept goes through `texts` as ids.
    std::string_view cls = st.text_at(2);
    std::string_view loc_name = st.text_at(3);
    std::string_view loc_id = st.text_at(4);
    std::string_view box = st.text_at(8);
    bool mounted = st.integer_at(1) != 0;
    bool storage = false;
    uint32_t label = kNone;
    uint32_t raw = texts.id(loc_name);
    // The prefix alone marks a row as mounted, whatever its Mounted column says: insert_row()
    // writes 0 there even for a component moved to a ship. The label drops the prefix, while `raw`
    // keeps the full stored name, the form stock_rows() compares with.
    if (is_mount(loc_name)) {
      mounted = true;
      label = texts.id(loc_name.substr(MOUNT_PREFIX.size()));
    } else {
      switch (views::place_kind(box, loc_id, !boxes.empty())) {
        case views::PlaceKind::container: std::tie(label, storage) = container(box); break;
        case views::PlaceKind::vault:
          if (vault == kNone) vault = texts.id("QV Logistics Station");
          label = vault;
          break;
        case views::PlaceKind::named: label = loc_name.empty() ? texts.id("Unknown") : raw; break;
      }
    }
    auto [who, geid] = citizen(st.text_at(6));
    uint32_t si = stack(st.integer_at(0), cls);
    // Taken after stack() has returned, since a new stack can reallocate the vector and leave an
    // earlier reference dangling.
    Stack& s = stacks[si];
    int64_t count = st.integer_at(5);
    // Reading saturates instead of failing, so one huge count does not cost the page its table.
    s.qty = views::saturating_add(s.qty, count);
    if (mounted) s.is_mounted = true;
    if (!s.hangar && is_yes(st.text_at(7))) s.hangar = true;

    // From the top: 22 bits of stack, 21 of label, 21 of citizen. Stack 1, label 2 and citizen 3
    // give 2^42 + 2 * 2^21 + 3 = 4398050705411. An id wider than its field would spill into the
    // next one and merge unrelated lines; merged_text() stops the scan before that.
    uint64_t key = (static_cast<uint64_t>(si) << 42) | (static_cast<uint64_t>(label) << 21) | who;
    // The key uses the citizen's label, not the geid, so two geids with the same label at one
    // place share a line, which shows the geid of the first.
    lines.add(key, {label, raw, who, count, mounted, storage, storage && !box.empty() ? texts.id(box) : kNone, geid});
  }

  // Each stack's breakdown: the first row of a line makes it, later rows add
  // their count.
  void group_lines() {
    // The index returned for a new line is how later rows with the same key find it. Two rows of 2
    // and 3 at one place for one citizen end as one line with qty 5, whose flags and ids stay
    // those of the first row.
    lines.group(
        stacks.size(),
        [&](uint32_t si, const Entry& e) {
          Stack& s = stacks[si];
          s.citizens.push_back(e.citizen);
          s.locations.push_back(e.location);
          s.breakdown.push_back(e);
          return static_cast<uint32_t>(s.breakdown.size() - 1);
        },
        [&](uint32_t si, uint32_t at, const Entry& e) {
          auto& line = stacks[si].breakdown[at];
          line.qty = views::saturating_add(line.qty, e.qty);
        });
  }

  // Every text's place in text order: one id is one text, so sorting ids by
  // rank sorts their texts.
  std::vector<uint32_t> by_rank, rank;
  void rank_texts() {
    // by_rank leads from rank to id and `rank` from id to rank. With ids 0 "C", 1 "A" and 2 "B",
    // by_rank is {1, 2, 0} and rank is {2, 0, 1}. Both are sized to the texts known now, so no
    // text may be added afterwards.
    by_rank.resize(texts.size());
    for (uint32_t i = 0; i < by_rank.size(); ++i) by_rank[i] = i;
    std::sort(by_rank.begin(), by_rank.end(), [&](uint32_t a, uint32_t b) { return texts.text(a) < texts.text(b); });
    rank.resize(texts.size());
    for (uint32_t r = 0; r < by_rank.size(); ++r) rank[by_rank[r]] = r;
  }

  // Distinct texts, sorted, joined with ", ".
  std::string joined(std::vector<uint32_t>& ids) {
    // Overwrites the ids with ranks in place, so a list can be joined once: a second call would
    // translate ranks as if they were ids. Ranks sort and deduplicate as plain integers, and
    // by_rank leads back to the text.
    for (auto& id : ids) id = rank[id];
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::string out;
    for (auto r : ids) {
      if (!out.empty()) out += ", ";
      out += texts.text(by_rank[r]);
    }
    return out;
  }

  std::string text() {
    // Has to come first, because joined() reads the tables it fills.
    rank_texts();
    std::string out = "[";
    size_t entries = 0;
    for (const auto& st : stacks) entries += st.breakdown.size();
    out.reserve(200 * stacks.size() + 180 * entries);
    auto flag = [&](bool b) { out += b ? "true" : "false"; };
    auto id_or_null = [&](uint32_t id) {
      if (id == kNone) out += "null";
      else out += texts.quoted(id);
    };
    for (size_t i = 0; i < stacks.size(); ++i) {
      Stack& s = stacks[i];
      if (i) out += ',';
      // Keys go out in alphabetical order at both levels. What texts.quoted() returns is inserted
      // raw, so it must already be JSON text with its quotes and escapes.
      out += "{\"breakdown\":[";
      for (size_t k = 0; k < s.breakdown.size(); ++k) {
        const Entry& e = s.breakdown[k];
        if (k) out += ',';
        out += "{\"citizen\":";
        out += texts.quoted(e.citizen);
        out += ",\"geid\":";
        id_or_null(e.geid);
        out += ",\"is_mounted\":";
        flag(e.is_mounted);
        out += ",\"is_storage\":";
        flag(e.is_storage);
        out += ",\"location\":";
        out += texts.quoted(e.location);
        out += ",\"qty\":";
        append_number(out, e.qty);
        out += ",\"raw_location\":";
        out += texts.quoted(e.raw_location);
        out += ",\"storage_id\":";
        id_or_null(e.storage_id);
        out += '}';
      }
      out += "],\"citizens\":";
      util::append_json_string(out, joined(s.citizens));
      out += ",\"comp_class\":";
      out += texts.quoted(s.comp_class);
      out += ",\"grade\":";
      out += texts.quoted(s.grade);
      out += ",\"hangar\":";
      flag(s.hangar);
      out += ",\"is_mounted\":";
      flag(s.is_mounted);
      out += ",\"locations\":";
      util::append_json_string(out, joined(s.locations));
      out += ",\"name\":";
      out += texts.quoted(s.name);
      out += ",\"qty\":";
      append_number(out, s.qty);
      out += ",\"size\":";
      append_number(out, s.size);
      out += ",\"tags\":[";
      for (size_t t = 0; t < s.tags.size(); ++t) {
        if (t) out += ',';
        util::append_json_string(out, s.tags[t]);
      }
      out += "],\"type\":";
      out += texts.quoted(s.type);
      out += '}';
    }
    out += ']';
    return out;
  }
};

// Runs the whole read and returns the table as JSON text. Failures in opening the database,
// preparing the statements or loading nicknames pass through as they are; from the scan on they
// are logged and rethrown as ReadFailed, which notify_activity() takes as already logged.
std::string merged_text() {
  auto c = db::open_user_db();
  Merge m(c);
  m.names = views::load_nicknames(c);  // a failure here reaches the caller
  try {
    m.boxes = views::load_containers(c);
  } catch (const std::exception&) {
    // the container map stays as read so far
  }
  try {
    // The aggregate returns one row even for an empty table, so the result can be dereferenced.
    // Deleted rows can leave the highest rowid above the real count.
    auto rows = c.query_one("SELECT COALESCE(MAX(rowid), 0) AS n FROM component")->integer("n");
    // A bound, not a count: past a million rows the list grows as it fills.
    m.lines.reserve(static_cast<size_t>(std::clamp<int64_t>(rows, 0, 1 << 20)));
    auto st = c.prepare(
        "SELECT rowid, Mounted, ClassName, LocationName, LocationID, Count, geid, Hangar, StorageID FROM component");
    while (st.step()) {
      // Ids run from 0 and a row adds at most nine texts: stored place, label, citizen, geid,
      // container id, and a new stack's name, type, rating and grade. The last row let in starts
      // at 2^21 - 9 texts or fewer, so the highest id still fits 21 bits. The stack limit matches
      // the 22 bits above bit 42.
      if (m.texts.size() >= (size_t(1) << 21) - 8 || m.stacks.size() >= (size_t(1) << 22))
        throw db::Error("component table too large");
      m.row(st);
    }
    m.group_lines();
    return m.text();
  } catch (const std::exception& e) {
    log::line(std::string("[DB ERROR] ") + e.what());
    throw views::ReadFailed(e.what());
  }
}

// ---------------------------------------------------------------- edits

// The reasons an edit gives the page, beside its false.
util::Error not_in_catalogue(const std::string& name) {
  return util::fail(util::Code::not_found, "'" + name + "' is not a component of the catalogue.");
}
util::Error nothing_held(const std::string& name, const std::string& where) {
  return util::fail(util::Code::conflict, "No '" + name + "' is held at " + where + ".");
}
// The word "amount" adds the lower bound to the message. A delta, which update_full() also takes
// as zero or negative, is told just the upper limit.
util::Error bad_amount(std::string_view what) {
  return util::fail(util::Code::bad_argument, "The " + std::string(what) + " must be a whole number of at most " +
                                                  std::to_string(kMaxAmount) +
                                                  (what == "amount" ? ", at least 1." : "."));
}

// What the edits copy from the catalogue into a new row.
struct ClassRow {
  // The attributes stay db::Value so that a null is bound again as null in the new row.
  std::string cls;
  db::Value size, rating, grade, type, subtype, description;
};

// Searched for anywhere in the lower-cased class name, so entries here must be lower case.
constexpr std::array<std::string_view, 6> kExcluded = {"lowpoly", "bengal", "@item", "idris_scitem", "remote_turret",
                                                        "fixed_mount"};

// The class behind a display name, short ("Name") or full ("Name: ...").
std::optional<ClassRow> resolve_class(Connection& c, const std::string& name) {
  // The colon keeps the pattern to whole names: "Alpha" finds "Alpha" and "Alpha: Size 2" but not
  // "Alpha II". escape_like() lets a % or _ in the name stand for itself. Several classes can
  // match; the first usable one by rowid is taken, so repeated edits reach the same class.
  for (const auto& r : c.query("SELECT ClassName, Size, Class, Grade, Type, SubType, Description FROM master_items "
                               "WHERE DisplayName = ? OR DisplayName LIKE ? ESCAPE '\\' ORDER BY rowid",
                               {name, db::escape_like(name) + ":%"})) {
    if (r.is_null("ClassName")) continue;
    std::string cls = r.text("ClassName");
    std::string low = util::lower(cls);
    if (std::any_of(kExcluded.begin(), kExcluded.end(),
                    [&](std::string_view x) { return low.find(x) != std::string::npos; }))
      continue;
    return ClassRow{cls, r["Size"], r["Class"], r["Grade"], r["Type"], r["SubType"], r["Description"]};
  }
  return std::nullopt;
}

struct Held {
  int64_t rowid;
  int64_t count;
};

// The rows of one stock: a container's (by StorageID) or a place's (by
// LocationName). The ledger's row (with a place id) comes first: it is the
// one the log's later moves address, so it is the one that stays.
std::vector<Held> stock_rows(Connection& c, const std::string& cls, const std::string& geid,
                             const std::optional<std::string>& box, const std::string& place) {
  std::vector<Held> out;
  // The first sort term is 0 for a row with a place id and 1 without, so rowid 9 with an id comes
  // before rowid 4 without one. When a container is given, `place` is not used. The two conditions
  // are constants; the names go in as bound values.
  std::string sql = std::string("SELECT rowid AS rid, Count FROM component WHERE ClassName = ? AND geid = ? AND ") +
                    (box ? "StorageID = ?" : "LocationName = ?") +
                    " ORDER BY (COALESCE(LocationID, '') = ''), rowid";
  for (const auto& r : c.query(sql, {cls, geid, box ? *box : place}))
    out.push_back({r.integer("rid"), r.integer("Count")});
  return out;
}

// Throws on overflow, where the read model saturates, because this sum goes into the count written
// back.
int64_t total(const std::vector<Held>& rows) {
  int64_t sum = 0;
  for (const auto& r : rows)
    if (__builtin_add_overflow(sum, r.count, &sum)) throw db::Error("count overflow");
  return sum;
}

// Sets the stock to `count`: one row keeps it and the others go; at zero or
// below they all go. Returns true when the stock is gone.
bool set_stock(Connection& c, const std::vector<Held>& rows, int64_t count) {
  // With rows of 4 and 3 and a count of 5, the first row gets 5 and the second is deleted. A count
  // above zero needs at least one row, as rows.front() is read; zero with an empty list does
  // nothing.
  size_t from = 0;
  if (count > 0) {
    c.run("UPDATE component SET Count = ? WHERE rowid = ?", {count, rows.front().rowid});
    from = 1;
  }
  for (size_t i = from; i < rows.size(); ++i) c.run("DELETE FROM component WHERE rowid = ?", {rows[i].rowid});
  return count <= 0;
}

// A mounted component gone from its ship: the ship's hardpoints that named
// its class are empty again.
void unmount_ship_loadout(Connection& c, const std::string& place, const std::string& cls) {
  // Callers come here when the whole stock at the place is gone; a ship that still holds some of
  // the class keeps its hardpoint entries. Places that are not mounts are ignored, so callers need
  // not test for them.
  if (!is_mount(place)) return;
  c.run("DELETE FROM ship_loadout WHERE ship_name = ? AND class_name = ?",
        {place.substr(MOUNT_PREFIX.size()), cls});
}

void insert_row(Connection& c, const ClassRow& k, const std::string& geid, const std::optional<std::string>& place,
                const std::optional<std::string>& box, int64_t count) {
  // Callers pass either a container, whose id fills LocationID and StorageID, or a place, which
  // fills LocationName and leaves both ids null. A place row made here therefore sorts after a
  // ledger row in stock_rows(). Mounted is 0 even on a ship, as the read model goes by the name's
  // prefix.
  c.run("INSERT INTO component (geid, ClassName, Size, Class, Grade, LocationID, LocationName, Type, SubType, Count, "
        "Mounted, Description, LastUpdated, Hangar, StorageID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, '', ?)",
        {geid, k.cls, k.size, k.rating, k.grade, box ? db::Value(*box) : db::Value(), place ? db::Value(*place) : db::Value(),
         k.type, k.subtype, count, k.description, db::local_timestamp(), box ? db::Value(*box) : db::Value()});
}

util::Result<void> update_full(const std::string& name, int64_t delta, const std::string& geid, const std::string& place,
                 const std::optional<std::string>& box) {
  // Declared outside the block so that the message and the refresh come after the commit, once the
  // transaction and connection are gone.
  std::string done;
  try {
    auto c = db::open_user_db();
    db::Transaction tx(c);
    auto k = resolve_class(c, name);
    if (!k) {
      log::line("[DB ERROR] No valid master_items row for '" + name + "'");
      return not_in_catalogue(name);
    }
    auto rows = stock_rows(c, k->cls, geid, box, place);
    if (!rows.empty()) {
      // Removing more than is held is allowed: 3 held and a delta of -5 give -2, which set_stock()
      // treats as gone. A delta of 0 keeps a positive total but still folds several rows into one.
      int64_t now = 0;
      if (__builtin_add_overflow(total(rows), delta, &now)) throw db::Error("count overflow");
      if (set_stock(c, rows, now) && !box) unmount_ship_loadout(c, place, k->cls);
    } else if (delta > 0) {
      insert_row(c, *k, geid, box ? std::nullopt : std::optional<std::string>(place), box, delta);
    } else {
      log::line("[SYSTEM] No " + name + " held at " + (box ? "storage " + *box : place) + ": nothing removed.");
      return nothing_held(name, box ? "that container" : place);
    }
    tx.commit();
    done = box ? "[SYSTEM] Component DB updated for " + name + " @ storage " + *box + ". Pulsing UI..."
               : "[SYSTEM] DB Updated for " + name + ". Pulsing UI...";
  } catch (const std::exception& e) {
    log::line(std::string("[DB ERROR] ") + e.what());
    return util::fail(util::Code::internal, e.what());
  }
  log::line(done);
  // Reads the database anew, so it must follow the commit. It logs its own errors, so a failed
  // refresh does not turn a stored edit into a failure.
  notify_activity();
  return {};
}

util::Result<void> move(const std::string& name, const std::string& geid, const std::string& from, const std::string& to,
          int64_t amount, const std::optional<std::string>& from_box) {
  constexpr std::string_view tag = "[edit_component_move_location] ";
  try {
    auto c = db::open_user_db();
    db::Transaction tx(c);
    auto k = resolve_class(c, name);
    if (!k) {
      log::line(std::string(tag) + "No valid master_items row for '" + name + "'");
      return not_in_catalogue(name);
    }
    auto source = stock_rows(c, k->cls, geid, from_box, from);
    // Unlike a removal, a move must be covered in full: taking 5 from 3 is refused, where
    // update_full() would empty the stock.
    if (source.empty() || total(source) < amount) {
      log::line(std::string(tag) + "Not enough '" + name + "' at the source to move " + std::to_string(amount) + ".");
      return util::fail(util::Code::conflict, "Not enough '" + name + "' there to move " + std::to_string(amount) + ".");
    }
    if (!from_box && from == to) {
      // Taking the stock off and putting it back would clear its ship's hardpoints.
      log::line(std::string(tag) + "Source and destination are the same place: nothing moved.");
      return util::fail(util::Code::bad_argument, "It is already there.");
    }
    // Moving 5 of 5 deletes the source rows and, on a ship, clears the hardpoints; moving 4 leaves
    // 1 and the hardpoints stay.
    if (set_stock(c, source, total(source) - amount) && !from_box) unmount_ship_loadout(c, from, k->cls);
    // Read after the source was changed, so a row that matches both the container and the place
    // name enters with its reduced count.
    auto dest = stock_rows(c, k->cls, geid, std::nullopt, to);
    if (!dest.empty()) {
      int64_t now = 0;
      // An overflow here throws when the source is already reduced, so the single commit must stay
      // after both sides.
      if (__builtin_add_overflow(total(dest), amount, &now)) throw db::Error("count overflow");
      set_stock(c, dest, now);
    } else {
      insert_row(c, *k, geid, to, std::nullopt, amount);
    }
    tx.commit();
  } catch (const std::exception& e) {
    log::line(std::string(tag) + e.what());
    return util::fail(util::Code::internal, e.what());
  }
  notify_activity();
  return {};
}

// Takes the first column and leaves out nulls and empty texts. Errors go to the caller, which
// chooses the fallback.
json text_list(Connection& c, std::string_view sql, const Params& params) {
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

}  // namespace

std::string get_merged_component_text() { return merged_text(); }

json get_merged_component() { return json::parse(merged_text()); }

json get_component_categories() {
  try {
    auto c = db::open_user_db();
    // The escaped underscore is literal: "Component_X" matches, "ComponentX" does not.
    return text_list(c,
                     "SELECT DISTINCT UI_Category FROM master_items WHERE UI_Category LIKE 'Component\\_%' ESCAPE '\\' "
                     "ORDER BY UI_Category ASC",
                     {});
  } catch (const std::exception&) {
    return json::array();
  }
}

json search_master_components(const json& query) {
  // An error here reaches the caller (the registry answers it as failed).
  auto c = db::open_user_db();
  auto ex = blacklist::build_exclusion_sql();
  std::string pattern = "%" + db::escape_like(views::arg_text(query)) + "%";
  Params params{pattern, pattern};
  // The exclusion's values follow the two patterns because its SQL comes last in the statement;
  // the order of the values must match the order of the question marks.
  params.insert(params.end(), ex.values.begin(), ex.values.end());
  json out = json::array();
  std::vector<std::string> seen;
  for (const auto& r : c.query("SELECT DISTINCT DisplayName, ClassName FROM master_items "
                               "WHERE UI_Category LIKE 'Component\\_%' ESCAPE '\\' "
                               "AND (DisplayName LIKE ? ESCAPE '\\' OR ClassName LIKE ? ESCAPE '\\') "
                               "AND DisplayName NOT LIKE '%@%' AND DisplayName NOT LIKE '%placeholder%' AND " +
                                   ex.sql + " ORDER BY DisplayName LIMIT 20",
                               params)) {
    if (r.is_null("DisplayName")) continue;
    std::string n = r.text("DisplayName");
    // DISTINCT covers the pair of names, so two classes with one display name give two rows and
    // the second is dropped here. The limit of 20 counts rows before that, so fewer names may come
    // back.
    if (n.empty() || std::find(seen.begin(), seen.end(), n) != seen.end()) continue;
    seen.push_back(n);
    out.push_back(n);
  }
  return out;
}

json search_locations(const json& query) {
  try {
    auto c = db::open_user_db();
    // An empty search text makes the pattern %%, which matches any name and gives the first ten.
    return text_list(c,
                     "SELECT DISTINCT location_name FROM location WHERE location_name LIKE ? ESCAPE '\\' "
                     "AND location_name IS NOT NULL AND location_name <> '' ORDER BY location_name ASC LIMIT 10",
                     {"%" + db::escape_like(views::arg_text(query)) + "%"});
  } catch (const std::exception& e) {
    log::line(std::string("[COMPONENT LOCATION SEARCH ERROR] ") + e.what());
    return json::array();
  }
}

int64_t get_component_count_at_location(const json& display_name, const json& geid, const json& place) {
  try {
    auto c = db::open_user_db();
    auto k = resolve_class(c, views::arg_text(display_name));
    // The answer 0 stands alike for an unknown name, a place that holds none and a failed read.
    if (!k) return 0;
    // Every row of the stock counts, as the edits take from all of them.
    int64_t sum = 0;
    for (const auto& r : c.query("SELECT Count FROM component WHERE ClassName = ? AND geid = ? AND LocationName = ?",
                                 {k->cls, views::arg_text(geid), views::arg_text(place)}))
      sum = views::saturating_add(sum, r.integer("Count"));
    return sum;
  } catch (const std::exception& e) {
    log::line(std::string("[DB ERROR] get_component_count_at_location: ") + e.what());
    return 0;
  }
}

json get_component_storage_locations(const json& display_name) {
  try {
    auto c = db::open_user_db();
    auto k = resolve_class(c, views::arg_text(display_name));
    json out = json::array();
    if (!k) return out;
    // Gives one item per stored row, not per stock, so a place can appear twice. Mounted places
    // are left out by their prefix; a null place name needs its own test because a comparison with
    // null is not true. The left join keeps rows whose geid has no character.
    for (const auto& r : c.query("SELECT c.LocationName, c.Count, c.geid, ch.nickname FROM component c "
                                 "LEFT JOIN character ch ON ch.geid = c.geid "
                                 "WHERE c.ClassName = ? AND (c.LocationName IS NULL OR substr(c.LocationName, 1, ?) <> ?) "
                                 "ORDER BY c.LocationName ASC",
                                 {k->cls, static_cast<int64_t>(MOUNT_PREFIX.size()), std::string(MOUNT_PREFIX)})) {
      std::string loc = r.text("LocationName");
      out.push_back({{"location", loc.empty() ? "Unknown" : loc},
                     {"qty", r.integer("Count")},
                     {"geid", r.text("geid")},
                     {"citizen", r.is_null("nickname") ? std::string("Unknown") : r.text("nickname")}});
    }
    return out;
  } catch (const std::exception& e) {
    log::line(std::string("[DB ERROR] get_component_storage_locations: ") + e.what());
    return json::array();
  }
}

json get_characters() {
  try {
    auto c = db::open_user_db();
    json out = json::array();
    for (const auto& r : c.query("SELECT geid, nickname FROM character ORDER BY nickname ASC"))
      out.push_back({{"geid", r.text("geid")},
                     {"nickname", r.is_null("nickname") ? json(nullptr) : json(r.text("nickname"))}});
    return out;
  } catch (const std::exception& e) {
    log::line(std::string("[DB ERROR] ") + e.what());
    return json::array();
  }
}

json get_ships_for_citizen(const json& geid) {
  try {
    auto c = db::open_user_db();
    json out = json::array();
    // Ships with a placeholder name are left out, matching edit_component_move_ship(), which
    // refuses them. The left join keeps a ship whose class is not in the catalogue, with a null
    // display_name.
    for (const auto& r : c.query("SELECT s.ShipName, m.DisplayName FROM ship s "
                                 "LEFT JOIN master_items m ON m.ClassName = s.ClassName "
                                 "WHERE CAST(s.geid AS TEXT) = ? AND s.ShipName IS NOT NULL AND s.ShipName <> '' "
                                 "AND substr(s.ShipName, 1, ?) <> ? ORDER BY s.ShipName",
                                 {views::arg_text(geid), static_cast<int64_t>(db::UNNAMED_PREFIX.size()),
                                  std::string(db::UNNAMED_PREFIX)}))
      out.push_back({{"ship_name", r.text("ShipName")},
                     {"display_name", r.is_null("DisplayName") ? json(nullptr) : json(r.text("DisplayName"))}});
    return out;
  } catch (const std::exception& e) {
    log::line(std::string("[get_ships_for_citizen] ") + e.what());
    return json::array();
  }
}

util::Result<void> update_component_inventory_full(const json& display_name, const json& delta, const json& geid, const json& place,
                                     const json& storage_id) {
  auto d = views::edit_amount(delta, "[DB ERROR]", "delta", false, kMaxAmount);
  if (!d) return bad_amount("delta");
  return update_full(views::arg_text(display_name), *d, views::arg_text(geid), views::arg_text(place),
                     views::arg_storage_id(storage_id));
}

util::Result<void> edit_component_add(const json& display_name, const json& geid, const json& place, const json& amount,
                        const json& storage_id) {
  auto n = views::edit_amount(amount, "[DB ERROR]", "amount", true, kMaxAmount);
  if (!n) return bad_amount("amount");
  return update_full(views::arg_text(display_name), *n, views::arg_text(geid), views::arg_text(place),
                     views::arg_storage_id(storage_id));
}

util::Result<void> edit_component_delete(const json& display_name, const json& geid, const json& place, const json& amount,
                           const json& storage_id) {
  auto n = views::edit_amount(amount, "[DB ERROR]", "amount", true, kMaxAmount);
  if (!n) return bad_amount("amount");
  // The amount is positive, so negating it cannot overflow and update_full() takes it as a
  // removal.
  return update_full(views::arg_text(display_name), -*n, views::arg_text(geid), views::arg_text(place),
                     views::arg_storage_id(storage_id));
}

util::Result<void> edit_component_move_location(const json& display_name, const json& geid, const json& from_place,
                                  const json& to_place, const json& amount, const json& from_storage_id) {
  auto n = views::edit_amount(amount, "[edit_component_move_location]", "amount", true, kMaxAmount);
  if (!n) return bad_amount("amount");
  return move(views::arg_text(display_name), views::arg_text(geid), views::arg_text(from_place),
              views::arg_text(to_place), *n, views::arg_storage_id(from_storage_id));
}

util::Result<void> edit_component_move_ship(const json& display_name, const json& geid, const json& from_place,
                              const json& ship_name, const json& amount, const json& from_storage_id) {
  std::string ship = views::arg_text(ship_name);
  // An unnamed ship's placeholder is renumbered as ships come and go: a
  // component mounted there would end up on another ship.
  if (util::trim(ship).empty() || ship.rfind(db::UNNAMED_PREFIX, 0) == 0) {
    log::line("[edit_component_move_location] Not a named ship: '" + ship + "'");
    return util::fail(util::Code::bad_argument, "Components mount only on a named ship.");
  }
  // The prefix turns the ship into a place like any other, in the form that row() and
  // unmount_ship_loadout() recognise. The name is used as given; the trimming above serves the
  // emptiness test alone.
  return edit_component_move_location(display_name, geid, from_place, std::string(MOUNT_PREFIX) + ship, amount,
                                      from_storage_id);
}

util::Result<void> delete_component_row(const json& display_name, const json& citizen_name, const json& place,
                          const json& storage_id) {
  std::string name = views::arg_text(display_name);
  std::string citizen = views::arg_text(citizen_name);
  std::string where = views::arg_text(place);
  auto box = views::arg_storage_id(storage_id);
  int64_t removed = 0;
  try {
    auto c = db::open_user_db();
    db::Transaction tx(c);
    // The owner arrives as a nickname here, not a geid. If two characters share one, the lowest
    // rowid is taken.
    auto who = c.query_one("SELECT geid FROM character WHERE nickname = ? ORDER BY rowid LIMIT 1", {citizen});
    if (!who) {
      log::line("[DELETE COMPONENT] Citizen '" + citizen + "' not found.");
      return util::fail(util::Code::not_found, "No character is called '" + citizen + "'.");
    }
    auto k = resolve_class(c, name);
    // An unknown component name does not return early: `removed` stays 0 and the check after the
    // block reports not_found.
    if (k) {
      auto rows = stock_rows(c, k->cls, who->text("geid"), box, where);
      set_stock(c, rows, 0);
      removed = static_cast<int64_t>(rows.size());
      if (removed > 0 && !box) unmount_ship_loadout(c, where, k->cls);
    }
    tx.commit();
  } catch (const std::exception& e) {
    log::line(std::string("[DELETE COMPONENT ERROR] ") + e.what());
    return util::fail(util::Code::internal, e.what());
  }
  if (removed == 0) {
    log::line("[DELETE COMPONENT] No matching row found for '" + name + "' / '" + citizen + "' / '" + where + "'.");
    return util::fail(util::Code::not_found, "No stored line of '" + name + "' matches.");
  }
  log::line("[DELETE COMPONENT] Removed '" + name + "' for '" + citizen + "' @ '" + where + "'.");
  notify_activity();
  return {};
}

void push_to_frontend(std::string_view func, const json& args) {
  constexpr std::string_view prefix = "[UI] push_to_frontend failed for ";
  try {
    // A single value is wrapped, so 5 goes as [5]. An array is passed on as it is, so a caller
    // with one argument that is itself an array has to wrap it, as in [[1, 2]].
    bridge::push(func, args.is_array() ? args : json::array({args}), prefix);
  } catch (const std::exception& e) {
    log::line(std::string(prefix) + std::string(func) + ": " + e.what());
  }
}

// Serves both the registered ping and the edits above. It sends the full table each time, not a
// difference, so a missed refresh is made good by the next one.
void notify_activity() {
  log::line("[UI] Received Activity Ping. Refreshing Component...");
  try {
    std::string list;
    try {
      list = get_merged_component_text();
    } catch (const views::ReadFailed&) {
      return;  // logged; the page keeps its last table
    }
    std::string script;
    // The fixed parts take 21 + 2 = 23 characters, so the 32 spare ones cover them and appending
    // needs no reallocation.
    script.reserve(list.size() + 32);
    script += "receiveComponentData(";
    script += list;
    script += ");";
    bridge::evaluate_js(script);
  } catch (const std::exception& e) {
    log::line(std::string("[UI] push_to_frontend failed for receiveComponentData: ") + e.what());
  }
}

void register_component_view() {
  log::line("[SYSTEM] Component UI Module Loaded.");
  // From here on a ping for this view runs notify_activity().
  bridge::register_ping(bridge::View::Component, notify_activity);
}

}  // namespace hoardex::component_ui
