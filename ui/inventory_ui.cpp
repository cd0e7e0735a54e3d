/*
 * Serves the inventory page: merged item lists, search suggestions, and hand edits that write to
 * the inventory table. An edit first checks its amount where it has one, then opens the user
 * database and a transaction, loads the labels the view uses, turns the display name into classes
 * and the page's line into concrete rows, and changes those rows. Leaving before the commit keeps
 * nothing of the edit. Once committed, the edit logs or goes straight to notify_activity, which
 * re-reads the whole table on a fresh connection and sends it to the page, so the commit has to
 * come first. Read failures are logged and reach the caller as views::ReadFailed, while edit
 * failures come back as an error whose text starts with a verb such as "Not moved".
 */
#include "ui/inventory_ui.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/bridge/bridge.h"
#include "core/bridge/refresh.h"
#include "core/db/connection.h"
#include "core/db/user_db.h"
#include "core/log/log.h"
#include "core/util/files.h"
#include "ui/blacklist.h"
#include "ui/inventory_stacks.h"
#include "ui/view_support.h"

namespace hoardex::inventory_ui {
namespace {

using db::Connection;
using db::Params;

// Personal items only: ships, commodities, components and blueprints have
// views of their own.
constexpr std::string_view kItemCategory =
    "COALESCE(UI_Category, '') NOT IN ('Ship', 'Commodity') "
    "AND COALESCE(UI_Category, '') NOT LIKE 'Component_%' "
    "AND COALESCE(UI_Category, '') NOT LIKE 'BP_%'";

// ---------------------------------------------------------------- edits

// The catalogue class behind a display name, among personal items.
std::optional<std::string> resolve_item_class(Connection& c, const std::string& display_name) {
  // A NULL category counts as a personal item, because the filter reads it as an empty string.
  // When several classes share the display name, the lowest rowid wins, so repeated adds pick the
  // same class.
  auto row = c.query_one("SELECT ClassName FROM master_items WHERE DisplayName = ? AND " + std::string(kItemCategory) +
                             " ORDER BY rowid LIMIT 1",
                         {display_name});
  if (!row || row->is_null("ClassName")) return std::nullopt;
  return row->text("ClassName");
}

// The two ids have separate uses: key is written as LocationID on rows inserted here, while
// inventory_id only decides which existing row an edit prefers. An unknown place name leaves both
// empty.
struct Place {
  std::optional<std::string> key;           // location_key, what hand-made rows carry
  std::optional<std::string> inventory_id;  // what the ledger's rows carry
};

Place resolve_place(Connection& c, const std::string& place_name) {
  Place p;
  auto row = c.query_one("SELECT location_key, inventory_id FROM location WHERE location_name = ? ORDER BY rowid LIMIT 1",
                         {place_name});
  if (row) {
    if (!row->is_null("location_key")) p.key = row->text("location_key");
    // An empty id is treated as absent. Otherwise line_rows would take a row with an empty
    // LocationID for the ledger's own row of this place and rank it first.
    if (!row->is_null("inventory_id") && !row->text("inventory_id").empty()) p.inventory_id = row->text("inventory_id");
  }
  return p;
}

// A snapshot of one inventory row. Edits compute the new count from the count held here and write
// it as an absolute value, so the snapshot must be read in the same transaction and kept current
// if the row is written twice.
struct HeldRow {
  int64_t rowid;
  int64_t count;
  std::string geid;
  std::string cls;
};

// The classes the view stacks under `name`: catalogue names, and class
// names whose title-cased fallback it is. Only classes the ledger holds.
std::vector<std::string> classes_named(Connection& c, const std::string& name) {
  // Escaping has to come before the blanks are replaced, or the new underscores would be escaped
  // too and stop being wildcards. For example, "50% Mix" becomes "50\%_Mix", which matches the
  // class "50%_mix" since LIKE ignores ASCII case.
  std::string fallback = db::escape_like(name);
  std::replace(fallback.begin(), fallback.end(), ' ', '_');  // "_" matches the "_" the fallback made a blank
  auto catalogue = c.prepare("SELECT DisplayName FROM master_items WHERE ClassName = ? LIMIT 1");
  std::vector<std::string> out;
  for (const auto& r : c.query("SELECT DISTINCT ClassName FROM inventory WHERE ClassName IN "
                               "(SELECT ClassName FROM master_items WHERE DisplayName = ?) "
                               "OR ClassName LIKE ? ESCAPE '\\'",
                               {name, fallback})) {
    if (r.is_null("ClassName")) continue;
    std::string cls = r.text("ClassName");
    catalogue.reset();
    catalogue.bind({cls});
    std::optional<std::string> shown;
    // The name is taken out before the statement is reset, because SQLite's column values last
    // only until the next step or reset. A class without a catalogue row leaves shown empty, and
    // stack_name then works from the class name alone.
    if (catalogue.step()) {
      auto row = catalogue.row();
      if (!row.is_null("DisplayName")) shown = row.text("DisplayName");
    }
    catalogue.reset();
    // The query matches too much: "_" accepts any character, and a class name may fit although the
    // catalogue shows that class under another name. Comparing with stack_name keeps just the
    // classes that stack under this name.
    if (views::stack_name(cls, shown) == name) out.push_back(std::move(cls));
  }
  return out;
}

// One breakdown line as the view forms it.
struct LineKey {
  std::string citizen;  // citizen label
  std::string place;    // location label
};

// Nicknames and containers loaded once per edit, so that all rows of the edit are labelled from
// the same tables. The edits build it inside their transaction, on the connection they write with.
struct Ledger {
  views::Nicknames names;
  views::Containers boxes;
  explicit Ledger(Connection& c) : names(views::load_nicknames(c)), boxes(views::load_containers(c)) {}
  std::string citizen(const std::string& geid) const { return views::citizen_label(geid, names); }
  bool knows_character(const std::string& geid) const { return names.count(geid) != 0; }
  bool knows_container(const std::string& id) const { return boxes.count(id) != 0; }
  // The line the page means: its label when sent, else the container's or the place's.
  std::string line_label(const json& line, const std::optional<std::string>& box, const std::string& place) const {
    // A label sent by the page wins, even an empty one. Without it, a container id is labelled
    // through the container table, provided that table has entries; otherwise the place name is
    // used, with "Unknown" for an empty one. The result must equal what place_label gives for the
    // stored rows, or line_rows finds nothing.
    if (line.is_string()) return line.get<std::string>();
    if (box && !boxes.empty()) return views::place_label({}, {}, *box, boxes);
    return place.empty() ? "Unknown" : place;
  }
};

// The rows of `classes` on the line `key`, in the order edits use them: the
// character's own rows first, then the ledger's row of the place (its
// inventory id, where the log will look), then by age.
std::vector<HeldRow> line_rows(Connection& c, const Ledger& led, const std::vector<std::string>& classes,
                               const LineKey& key, const std::string& geid, const Place* place,
                               bool plain_only = false) {
  struct Ranked {
    HeldRow row;
    int rank;
  };
  std::vector<Ranked> found;
  for (const auto& cls : classes) {
    for (const auto& r : c.query("SELECT rowid AS rid, geid, LocationName, LocationID, Count, StorageID FROM inventory "
                                 "WHERE ClassName = ?",
                                 {cls})) {
      std::string owner = r.text("geid");
      std::string box = r.text("StorageID");
      // Rows inside a container are skipped for a move's destination, even if their label equals
      // the place name, so moved units do not end up in a box.
      if (plain_only && !box.empty()) continue;
      // Owners are compared by label and not by geid, so two characters with the same label share
      // a line. The rank below then prefers the rows of the geid that was asked for.
      if (led.citizen(owner) != key.citizen) continue;
      std::string id = r.text("LocationID");
      if (views::place_label(r.text("LocationName"), id, box, led.boxes) != key.place) continue;
      bool ledger = place && place->inventory_id && id == *place->inventory_id;
      // Lower ranks are used first: 0 is the character's own row at the ledger's id, 1 another row
      // of that character, 2 someone else's row at the ledger's id, 3 the rest. Ownership weighs
      // two and the id one, so an own row goes before a foreign one whatever its id. Without a
      // place, every row gets the same extra 1 and the order is unaffected.
      found.push_back({{r.integer("rid"), r.integer("Count"), owner, cls}, (owner == geid ? 0 : 2) + (ledger ? 0 : 1)});
    }
  }
  std::sort(found.begin(), found.end(), [](const Ranked& a, const Ranked& b) {
    return a.rank != b.rank ? a.rank < b.rank : a.row.rowid < b.row.rowid;
  });
  std::vector<HeldRow> out;
  for (auto& f : found) out.push_back(std::move(f.row));
  return out;
}

int64_t total(const std::vector<HeldRow>& rows) {
  int64_t sum = 0;
  // Negative counts are taken as zero, as in add_to and take_from, so the sum agrees with what
  // take_from can really deliver.
  for (const auto& r : rows) sum = views::saturating_add(sum, std::max<int64_t>(r.count, 0));
  return sum;
}

// A count that would pass 2^63-1: the caller's amount is refused, not the database.
struct CountOverflow : db::Error {
  CountOverflow() : db::Error("count overflow") {}
};

void add_to(Connection& c, const HeldRow& row, int64_t amount) {
  int64_t now = 0;
  // A negative stored count is raised to zero first: -3 plus 5 is stored as 5. On overflow the
  // throw happens before the update, and the caller leaves its transaction without committing.
  if (__builtin_add_overflow(std::max<int64_t>(row.count, 0), amount, &now)) throw CountOverflow();
  c.run("UPDATE inventory SET Count = ? WHERE rowid = ?", {now, row.rowid});
}

// Takes `amount` units from the rows in order; a row that runs out is
// deleted, so no count ever goes below zero. Returns what came from which row.
std::vector<std::pair<const HeldRow*, int64_t>> take_from(Connection& c, const std::vector<HeldRow>& rows,
                                                          int64_t amount) {
  // The pointers refer to elements of the caller's rows, so that vector must outlive the result
  // and must not be resized or reordered while the result is in use.
  std::vector<std::pair<const HeldRow*, int64_t>> taken;
  int64_t left = amount;
  for (const auto& r : rows) {
    if (left <= 0) break;
    int64_t have = std::max<int64_t>(r.count, 0);
    // Taking 4 from rows of 3 and 5 deletes the first, lowers the second to 4 and returns 3 and 1.
    // Rows with zero or less that are met on the way are deleted but not reported. If the rows
    // hold less than the amount, all are deleted and the shortfall is dropped, so a caller that
    // needs the full amount must check total first.
    if (have <= left) {
      c.run("DELETE FROM inventory WHERE rowid = ?", {r.rowid});
      left -= have;
      if (have > 0) taken.emplace_back(&r, have);
    } else {
      c.run("UPDATE inventory SET Count = ? WHERE rowid = ?", {have - left, r.rowid});
      taken.emplace_back(&r, left);
      left = 0;
    }
  }
  return taken;
}

std::string none_or(const std::optional<std::string>& v) { return v ? *v : "None"; }

using util::Code;
using util::fail;

// What the page shows when an edit failed on the database itself. SQLite's
// own text tells another program's lock from a real fault.
util::Error db_failure(const std::string& verb, const std::exception& e) {
  // Tested before the message text because CountOverflow is also a db::Error and would otherwise
  // end up as an internal fault, although the cause is the requested amount.
  if (dynamic_cast<const CountOverflow*>(&e))
    return fail(Code::conflict, verb + ": the stored count would pass the largest number the ledger holds.");
  std::string what = e.what();
  if (what.find("database is locked") != std::string::npos || what.find("database table is locked") != std::string::npos)
    return fail(Code::busy, verb + ": the database is busy (another program is writing to it). Try again.");
  return fail(Code::internal, verb + ": the database could not be written (" + what + ").");
}

// Amounts of the edits: within the per-edit bound, or a logged refusal.
util::Result<int64_t> amount_arg(int64_t n, std::string_view tag, std::string_view what, bool positive,
                                 const std::string& verb) {
  if (positive && n <= 0) {
    log::line(std::string(tag) + " " + std::string(what) + " must be positive: " + std::to_string(n));
    return fail(Code::bad_argument, verb + ": the amount must be at least 1.");
  }
  // Limiting both signs also keeps the later negations in range, since the lowest int64_t has no
  // positive counterpart. The message spells out 1,000,000, so it has to change together with
  // kMaxAmount.
  if (n > kMaxAmount || n < -kMaxAmount) {
    log::line(std::string(tag) + " " + std::string(what) + " is beyond " + std::to_string(kMaxAmount) + ": " +
              std::to_string(n));
    return fail(Code::bad_argument, verb + ": at most 1,000,000 in one edit.");
  }
  return n;
}

std::string edit_verb(int64_t delta) { return delta > 0 ? "Not added" : delta < 0 ? "Not removed" : "Not changed"; }

// A storage id argument: nothing when blank.
OptText box_id(const OptText& v) {
  // Whitespace alone counts as no container, which sends the edit down the plain-place path. Any
  // other id is returned untrimmed, as it is compared with stored ids.
  if (!v || util::trim(*v).empty()) return std::nullopt;
  return v;
}

// The line label argument in the form the line lookup takes.
json line_arg(const OptText& line) { return line ? json(*line) : json(nullptr); }

// Applies a signed change to one line: a positive delta adds to the best-ranked row or inserts
// one, a negative delta takes units across the rows in rank order. Removing more than is held
// empties the line and still succeeds. A delta of zero on an existing line writes nothing but
// refreshes the page.
Edit manual_update(const std::string& display_name, int64_t delta, const std::string& geid,
                   const std::string& location_name, const OptText& storage_id, const json& line) {
  const std::string verb = edit_verb(delta);
  std::string done;
  try {
    auto c = db::open_user_db();
    db::Transaction tx(c);
    Ledger led(c);
    std::optional<Place> place;
    if (!storage_id) {
      place = resolve_place(c, location_name);
      log::line("[INVENTORY MANUAL] Resolved LocationID='" + none_or(place->key) + "' for '" + location_name + "'");
    }
    LineKey key{led.citizen(geid), led.line_label(line, storage_id, location_name)};
    auto rows = line_rows(c, led, classes_named(c, display_name), key, geid, place ? &*place : nullptr);
    std::string cls;
    if (rows.empty()) {
      // Nothing on the line yet: only a catalogue item is added, and only
      // under a character and a container that exist.
      auto item = resolve_item_class(c, display_name);
      if (!item) {
        log::line("[INVENTORY MANUAL] No valid master_items row for '" + display_name + "'");
        return fail(Code::not_found, verb + ": the item is not in the catalogue.");
      }
      // Reached only when the line has no rows, so a zero or negative delta has nothing to work
      // on. Going on would insert a row with a count below one.
      if (delta <= 0) return fail(Code::not_found, verb + ": nothing of this item is held there.");
      if (!led.knows_character(geid)) {
        log::line("[INVENTORY MANUAL] Unknown character '" + geid + "': nothing added.");
        return fail(Code::not_found, verb + ": the character is not known.");
      }
      if (storage_id && !led.knows_container(*storage_id)) {
        log::line("[INVENTORY MANUAL] Unknown container '" + *storage_id + "': nothing added.");
        return fail(Code::not_found, verb + ": the container is not known.");
      }
      cls = *item;
      // A row in a container gets no LocationName and carries the container id in both LocationID
      // and StorageID. In the other branch place is known to be set, because it was resolved under
      // the same condition, a missing storage_id.
      if (storage_id)
        c.run("INSERT INTO inventory (geid, ClassName, LocationName, LocationID, StorageID, Count, Hangar) "
              "VALUES (?, ?, NULL, ?, ?, ?, '')",
              {geid, cls, *storage_id, *storage_id, delta});
      else
        c.run("INSERT INTO inventory (geid, ClassName, LocationName, LocationID, Count, Hangar) "
              "VALUES (?, ?, ?, ?, ?, '')",
              {geid, cls, location_name, place->key, delta});
    } else {
      cls = rows.front().cls;
      if (delta > 0) add_to(c, rows.front(), delta);
      else if (delta < 0) take_from(c, rows, -delta);
    }
    tx.commit();
    done = "[INVENTORY MANUAL] Updated '" + cls + "' for geid " + geid + " @ " +
           (storage_id ? "storage " + *storage_id : location_name) + ". delta=" + std::to_string(delta);
  } catch (const std::exception& e) {
    log::line(std::string("[INVENTORY MANUAL ERROR] ") + e.what());
    return db_failure(verb, e);
  }
  // Logged after the commit, so the "Updated" line does not appear for an edit that was rolled
  // back.
  log::line(done);
  notify_activity();
  return {};
}

// Collects the first column of each row in query order, leaving out NULL and empty values, so a
// list can be shorter than the query's LIMIT.
json text_list(Connection& c, std::string_view sql, const Params& params) {
  json out = json::array();
  auto st = c.prepare(sql);
  st.bind(params);
  while (st.step()) {
    auto row = st.row();
    if (row.at(0).is_null()) continue;
    std::string v = row.at(0).text();
    if (!v.empty()) out.push_back(std::move(v));
  }
  return out;
}

// Counts code points by skipping UTF-8 continuation bytes, which have the form 10xxxxxx. "é" is
// two bytes but counts as one, so the three-character minimum of the item search is the same for
// accented text.
size_t utf8_length(std::string_view s) {
  size_t n = 0;
  for (unsigned char ch : s)
    if ((ch & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

json get_merged_inventory() {
  try {
    auto c = db::open_user_db();
    return MergedInventory(c).to_json();
  } catch (const views::ReadFailed&) {
    throw;  // logged by the merge
  } catch (const std::exception& e) {
    log::line(std::string("[UI ERROR] Data aggregation failed: ") + e.what());
    throw views::ReadFailed(e.what());
  }
}

std::string get_merged_inventory_text() {
  try {
    auto c = db::open_user_db();
    return MergedInventory(c).to_json_text();
  } catch (const views::ReadFailed&) {
    throw;
  } catch (const std::exception& e) {
    log::line(std::string("[UI ERROR] Data aggregation failed: ") + e.what());
    throw views::ReadFailed(e.what());
  }
}

// The merge runs here and not in the returned writer, so a failed read throws before any output
// starts. The connection is gone by the time the writer runs; copies of the writer share the one
// merged result. The writer returns false when the sink refuses a piece.
util::TextWriter get_merged_inventory_writer() {
  std::shared_ptr<const MergedInventory> merged;
  try {
    auto c = db::open_user_db();
    merged = std::make_shared<const MergedInventory>(c);
  } catch (const views::ReadFailed&) {
    throw;
  } catch (const std::exception& e) {
    log::line(std::string("[UI ERROR] Data aggregation failed: ") + e.what());
    throw views::ReadFailed(e.what());
  }
  // Pieces well under a megabyte: the allocator reuses them.
  return [merged](const util::TextSink& sink) { return merged->write_json_text(sink, 256 << 10); };
}

json get_all_nicknames() {
  try {
    auto c = db::open_user_db();
    return text_list(c, "SELECT DISTINCT nickname FROM character WHERE nickname IS NOT NULL", {});
  } catch (const std::exception& e) {
    log::line(std::string("[UI ERROR] Failed to fetch nicknames: ") + e.what());
    throw views::ReadFailed(e.what());
  }
}

json search_inventory_items(const json& query) {
  std::string q = views::arg_text(query);
  if (utf8_length(q) < 3) return json::array();
  try {
    auto c = db::open_user_db();
    auto ex = blacklist::build_exclusion_sql();
    std::string pattern = "%" + db::escape_like(q) + "%";
    Params params{pattern, pattern};
    // Placeholders bind by position: the two patterns come first in the statement and the
    // exclusion clause last, so its values must follow the patterns. Moving ex.sql within the text
    // means reordering params too.
    params.insert(params.end(), ex.values.begin(), ex.values.end());
    return text_list(c,
                     "SELECT DISTINCT DisplayName FROM master_items "
                     "WHERE (DisplayName LIKE ? ESCAPE '\\' OR ClassName LIKE ? ESCAPE '\\') AND " +
                         std::string(kItemCategory) +
                         " AND DisplayName IS NOT NULL AND DisplayName <> '' "
                         "AND DisplayName NOT LIKE '%@%' AND DisplayName NOT LIKE '%placeholder%' AND " +
                         ex.sql + " ORDER BY DisplayName ASC LIMIT 20",
                     params);
  } catch (const std::exception& e) {
    log::line(std::string("[INVENTORY SEARCH ERROR] ") + e.what());
    throw views::ReadFailed(e.what());
  }
}

json search_locations_inventory(const json& query) {
  try {
    auto c = db::open_user_db();
    // There is no minimum length here: an empty query gives the pattern "%%", which lists the
    // first ten place names.
    return text_list(c,
                     "SELECT DISTINCT location_name FROM location "
                     "WHERE location_name LIKE ? ESCAPE '\\' AND location_name IS NOT NULL AND location_name <> '' "
                     "ORDER BY location_name ASC LIMIT 10",
                     {"%" + db::escape_like(views::arg_text(query)) + "%"});
  } catch (const std::exception& e) {
    log::line(std::string("[INVENTORY LOCATION SEARCH ERROR] ") + e.what());
    throw views::ReadFailed(e.what());
  }
}

json get_characters_inventory() {
  try {
    auto c = db::open_user_db();
    json out = json::array();
    for (const auto& r : c.query("SELECT geid, nickname FROM character ORDER BY nickname ASC"))
      out.push_back({{"geid", r.is_null("geid") ? json(nullptr) : json(r.text("geid"))},
                     {"nickname", r.is_null("nickname") ? json(nullptr) : json(r.text("nickname"))}});
    return out;
  } catch (const std::exception& e) {
    log::line(std::string("[INVENTORY DB ERROR] get_characters_inventory: ") + e.what());
    throw views::ReadFailed(e.what());
  }
}

Edit update_inventory_manual(const std::string& display_name, int64_t delta, const std::string& geid,
                             const std::string& location_name, const OptText& storage_id, const OptText& line) {
  auto d = amount_arg(delta, "[INVENTORY MANUAL ERROR]", "delta", false, edit_verb(delta));
  if (!d) return d.error();
  return manual_update(display_name, *d, geid, location_name, box_id(storage_id), line_arg(line));
}

Edit edit_inventory_add(const std::string& display_name, const std::string& geid, const std::string& location_name,
                        int64_t amount, const OptText& storage_id, const OptText& line) {
  auto n = amount_arg(amount, "[INVENTORY MANUAL ERROR]", "amount", true, "Not added");
  if (!n) return n.error();
  return manual_update(display_name, *n, geid, location_name, box_id(storage_id), line_arg(line));
}

Edit edit_inventory_delete(const std::string& display_name, const std::string& geid, const std::string& location_name,
                           int64_t amount, const OptText& storage_id, const OptText& line) {
  auto n = amount_arg(amount, "[INVENTORY MANUAL ERROR]", "amount", true, "Not removed");
  if (!n) return n.error();
  // An amount of 5 is passed on as a delta of -5. The check above has already ruled out zero and
  // negative amounts, which would turn the removal into an addition.
  return manual_update(display_name, -*n, geid, location_name, box_id(storage_id), line_arg(line));
}

// Moves units by taking them from the source rows and then adding each portion to a destination
// row of the same class, all in one transaction, so a failure halfway loses nothing. Unlike a
// removal, a move of more than is held is refused.
Edit edit_inventory_move_location(const std::string& name, const std::string& owner, const std::string& from,
                                  const std::string& to, int64_t amount, const OptText& from_storage_id,
                                  const OptText& line_label) {
  const std::string verb = "Not moved";
  auto n = amount_arg(amount, "[edit_inventory_move_location]", "amount", true, verb);
  if (!n) return n.error();
  auto src_box = box_id(from_storage_id);
  json line = line_arg(line_label);
  try {
    auto c = db::open_user_db();
    db::Transaction tx(c);
    Ledger led(c);
    auto classes = classes_named(c, name);
    std::optional<Place> from_place;
    if (!src_box) from_place = resolve_place(c, from);
    std::string citizen = led.citizen(owner);
    auto source = line_rows(c, led, classes, {citizen, led.line_label(line, src_box, from)}, owner,
                            from_place ? &*from_place : nullptr);
    if (source.empty()) return fail(Code::not_found, verb + ": nothing of this item is held there.");
    // Checked before anything is taken, because take_from stops quietly when the rows run out:
    // asking for 6 where 4 are held would otherwise move 4 and report success.
    if (int64_t held = total(source); held < *n)
      return fail(Code::conflict, verb + ": only " + std::to_string(held) + " of this item are held there.");
    auto taken = take_from(c, source, *n);
    // The destination is a plain place; each unit keeps its class.
    Place dest_place = resolve_place(c, to);
    // Read after the units were taken. If source and destination are the same line, these rows
    // already show the lowered counts and lack the deleted rows; reading them earlier would make
    // add_to write back outdated numbers.
    auto dest = line_rows(c, led, classes, {citizen, to}, owner, &dest_place, true);
    for (const auto& [row, units] : taken) {
      const auto& cls = row->cls;  // clang 14 cannot capture a structured binding in a lambda
      auto same = std::find_if(dest.begin(), dest.end(), [&](const HeldRow& d) { return d.cls == cls; });
      if (same != dest.end()) {
        add_to(c, *same, units);
        // add_to writes an absolute count from this snapshot, so the snapshot has to follow. With
        // 10 at the destination and portions of 3 and 2, the writes are 13 and then 15; without
        // this line the second would write 12.
        same->count += units;
        continue;
      }
      // Needed only when a new row is inserted. Units joining an existing row create no new entry
      // for the character.
      if (!led.knows_character(owner)) {
        log::line("[edit_inventory_move_location] Unknown character '" + owner + "': nothing moved.");
        return fail(Code::not_found, verb + ": the character is not known.");  // the transaction rolls back what was taken
      }
      c.run("INSERT INTO inventory (geid, ClassName, LocationName, LocationID, Count, Hangar) VALUES (?, ?, ?, ?, ?, '')",
            {owner, row->cls, to, dest_place.key, units});
      // Remembers the new row so that a later portion of the same class is added to it instead of
      // inserting a second row. The rowid must be read before another insert on this connection.
      dest.push_back({c.last_insert_rowid(), units, owner, row->cls});
    }
    tx.commit();
  } catch (const std::exception& e) {
    log::line(std::string("[edit_inventory_move_location] ") + e.what());
    return db_failure(verb, e);
  }
  notify_activity();
  return {};
}

Edit delete_inventory_row(const std::string& name, const std::string& citizen, const std::string& place,
                          const OptText& storage_id, const OptText& line_label) {
  const std::string verb = "Not deleted";
  auto box = box_id(storage_id);
  json line = line_arg(line_label);
  int64_t removed = 0;
  try {
    auto c = db::open_user_db();
    db::Transaction tx(c);
    Ledger led(c);
    auto classes = classes_named(c, name);
    if (classes.empty()) {
      // A name the page no longer shows: the catalogue entry it begins.
      auto cls = c.query_one(
          "SELECT ClassName FROM master_items WHERE DisplayName = ? OR DisplayName LIKE ? ESCAPE '\\' "
          "ORDER BY rowid LIMIT 1",
          {name, db::escape_like(name) + ":%"});
      if (!cls || cls->is_null("ClassName")) {
        log::line("[DELETE INVENTORY] ClassName not found for '" + name + "' — aborting.");
        return fail(Code::not_found, verb + ": the item is not in the catalogue.");
      }
      classes.push_back(cls->text("ClassName"));
    }
    // The page passes the citizen's label here, not a geid, so no owner or place is given for
    // ranking. The order does not matter, as all rows found are deleted whatever their count.
    auto rows = line_rows(c, led, classes, {citizen, led.line_label(line, box, place)}, {}, nullptr);
    // Separates an unknown character from an empty line. With a known nickname and no rows, the
    // code goes on, commits nothing of substance and reports the missing line through the removed
    // check below.
    if (rows.empty() && !c.query_one("SELECT 1 FROM character WHERE nickname = ? LIMIT 1", {citizen})) {
      log::line("[DELETE INVENTORY] Citizen '" + citizen + "' not found.");
      return fail(Code::not_found, verb + ": the character is not known.");
    }
    for (const auto& r : rows) removed += c.run("DELETE FROM inventory WHERE rowid = ?", {r.rowid});
    tx.commit();
  } catch (const std::exception& e) {
    log::line(std::string("[DELETE INVENTORY ERROR] ") + e.what());
    return db_failure(verb, e);
  }
  if (removed == 0) {
    log::line("[DELETE INVENTORY] No matching row found for '" + name + "' / '" + citizen + "' / '" + place + "'.");
    return fail(Code::not_found, verb + ": no stored line matches (worn items change only from the game log).");
  }
  log::line("[DELETE INVENTORY] Removed '" + name + "' for '" + citizen + "' @ '" + place + "'.");
  notify_activity();
  return {};
}

void push_to_frontend(std::string_view func, const json& args) {
  constexpr std::string_view prefix = "[UI] push_to_frontend failed for ";
  try {
    // An array is passed as the argument list and any other value is wrapped as the single
    // argument. A caller whose one argument is itself an array therefore has to wrap it first.
    bridge::push(func, args.is_array() ? args : json::array({args}), prefix);
  } catch (const std::exception& e) {
    log::line(std::string(prefix) + std::string(func) + ": " + e.what());
  }
}

// Rebuilds and sends the whole table, both after edits and on a ping. Failures while reading or
// sending are caught here, so an edit that is already committed is not reported as failed because
// the refresh went wrong.
void notify_activity() {
  log::line("[UI] Received Activity Ping. Refreshing Inventory...");
  // The table can be large: its text is written once, straight into the call.
  try {
    std::string list;
    try {
      list = get_merged_inventory_text();
    } catch (const views::ReadFailed& e) {
      // The page keeps its last table and says this one could not be read.
      push_to_frontend("receiveInventoryReadError", json::array({e.what()}));
      return;
    }
    std::string script;
    // The wrapper around the list takes 23 characters, so 32 spare bytes let the script be built
    // without a second allocation. The JSON goes in unquoted, so the page receives it as a ready
    // value and not as a string to parse.
    script.reserve(list.size() + 32);
    script += "receiveInventoryData(";
    script += list;
    script += ");";
    bridge::evaluate_js(script);
  } catch (const std::exception& e) {
    log::line(std::string("[UI] push_to_frontend failed for receiveInventoryData: ") + e.what());
  }
}

void register_inventory_view() {
  log::line("[SYSTEM] Inventory UI Module Loaded.");
  // From here on, a ping for the Inventory view runs the same refresh as the edits do.
  bridge::register_ping(bridge::View::Inventory, notify_activity);
}

}  // namespace hoardex::inventory_ui
