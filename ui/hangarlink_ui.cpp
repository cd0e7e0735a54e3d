/*
 * Reads a HangarLink export, previews what an import would change in one character's hangar, and
 * commits the entries the caller confirms. A preview parses the export, matches its ship or skin
 * items against the catalogue and counts the classes against existing hangar rows. A commit does
 * not read the export again: it takes the confirmed list and, in one transaction, deletes surplus
 * rows and inserts the missing ones, then notifies the view. Mode "clean" replaces the hangar
 * rows; any other mode keeps up to the confirmed number per class. Ships and paints share the
 * parser, the counting and the commit frame.
 */
#include "ui/hangarlink_ui.h"

#include <cmath>
#include <ctime>
#include <map>
#include <optional>
#include <unordered_set>
#include <vector>

#include "core/db/places.h"
#include "core/log/log.h"
#include "core/platform/platform.h"
#include "core/util/files.h"
#include "core/util/text.h"
#include "ui/component_ui.h"
#include "ui/hangarlink_match.h"
#include "ui/ship_ui.h"
#include "ui/view_support.h"

namespace hoardex::hangarlink {
namespace {

struct ExportItem {
  std::string kind, title, liner;
};

// The export's items, or why it cannot be used (nothing is read past a fault).
struct Export {
  // After a fault this may still hold the items read before it, so `error` has to be checked
  // first.
  std::vector<ExportItem> items;
  std::string error;
};

// The shift divides by 1,048,576 and drops the fraction: 1,572,864 bytes show as "1 MB".
std::string fmt_size(size_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

Export parse_export(std::string_view bytes) {
  Export out;
  // Tested here as well as in read_export_file, because the text previews hand their bytes
  // straight to this function.
  if (bytes.size() > kMaxExportBytes) {
    out.error = "the file is larger than " + fmt_size(kMaxExportBytes) + "; a HangarLink export is far smaller";
    return out;
  }
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);  // a BOM some Windows editors add
  if (!util::is_utf8(bytes)) {
    out.error = "the file is not UTF-8 text";
    return out;
  }
  json doc;
  try {
    doc = json::parse(bytes);
  } catch (const std::exception& e) {
    out.error = std::string("the file is not JSON (") + e.what() + ")";
    return out;
  }
  if (!doc.is_object()) {
    out.error = "the file is JSON but not a HangarLink export (expected an object with \"pledges\")";
    return out;
  }
  // A missing (or null) key is an empty list or text; any other kind is refused.
  auto text_of = [&](const json& rec, const char* key, const std::string& where) -> std::optional<std::string> {
    // An empty optional means that `out.error` has been set and the caller must return at once; an
    // absent key gives an empty string instead.
    auto it = rec.find(key);
    if (it == rec.end() || it->is_null()) return std::string();
    if (!it->is_string()) {
      out.error = where + ": \"" + key + "\" is not text";
      return std::nullopt;
    }
    return it->get<std::string>();
  };
  auto pledges = doc.find("pledges");
  // An object without pledges is a valid export with no items, not an error.
  if (pledges == doc.end() || pledges->is_null()) return out;
  if (!pledges->is_array()) {
    out.error = "\"pledges\" is not a list";
    return out;
  }
  for (size_t p = 0; p < pledges->size(); ++p) {
    const json& pledge = (*pledges)[p];
    // Positions in messages count from 1, so the first pledge is "pledge 1".
    const std::string where = "pledge " + std::to_string(p + 1);
    if (!pledge.is_object()) {
      out.error = where + " is not a record";
      return out;
    }
    auto items = pledge.find("items");
    if (items == pledge.end() || items->is_null()) continue;
    if (!items->is_array()) {
      out.error = where + ": \"items\" is not a list";
      return out;
    }
    for (size_t i = 0; i < items->size(); ++i) {
      const json& item = (*items)[i];
      const std::string at = where + " item " + std::to_string(i + 1);
      if (!item.is_object()) {
        out.error = at + " is not a record";
        return out;
      }
      auto kind = text_of(item, "kind", at);
      if (!kind) return out;
      if (*kind != "Ship" && *kind != "Skin") continue;  // other kinds are ignored, whatever they hold
      auto title = text_of(item, "title", at);
      if (!title) return out;
      auto liner = text_of(item, "liner", at);
      if (!liner) return out;
      out.items.push_back({*kind, *title, *liner});
    }
  }
  return out;
}

Export read_export_file(const std::string& json_path) {
  Export out;
  if (util::trim(json_path).empty()) {
    out.error = "no file was chosen";
    return out;
  }
  const auto path = util::path_from_text(json_path);
  // The size is asked for before reading, so an oversized file is not loaded into memory. When no
  // size is available the read goes ahead, and parse_export checks the length again.
  if (auto size = platform::file_size(path); size && *size > kMaxExportBytes) {
    out.error = "the file is larger than " + fmt_size(kMaxExportBytes) + "; a HangarLink export is far smaller";
    return out;
  }
  auto read = platform::read_regular_file(path);
  switch (read.status) {
    case platform::FileRead::Status::Ok:
      return parse_export(read.bytes);
    case platform::FileRead::Status::Missing:
      out.error = "no such file: " + json_path;
      return out;
    case platform::FileRead::Status::NotRegular:
      out.error = "not a file (a folder or a device): " + json_path;
      return out;
    case platform::FileRead::Status::Failed:
      out.error = read.error.empty() ? "the file could not be read" : read.error;
      return out;
  }
  return out;
}

std::optional<db::Connection> connect(const char* tag) { return views::open_user_db_or_log(std::string(tag) + " Could not connect: "); }

// The comparison is exact: an empty or unknown mode counts as a refresh, the course that keeps
// matching rows.
bool is_clean(const std::string& mode) { return mode == "clean"; }

// The LocationName under which a component mounted on this ship is stored; delete_ship finds the
// mounted parts by it.
std::string mount_of(std::string_view ship_name) { return std::string(db::MOUNT_PREFIX) + std::string(ship_name); }

std::vector<CatalogueShip> catalogue_ships(db::Connection& c) {
  std::vector<CatalogueShip> out;
  // The row order matters: the matcher settles equal scores by catalogue position, so a fixed
  // order gives the same match on each run.
  for (const auto& r : c.query("SELECT ClassName, DisplayName FROM master_items WHERE UI_Category = 'Ship' ORDER BY rowid"))
    out.push_back({r.text("ClassName"), r.text("DisplayName")});
  return out;
}

std::vector<CataloguePaint> catalogue_paints(db::Connection& c) {
  std::vector<CataloguePaint> out;
  // COALESCE keeps rows whose DisplayName is null. Without it the comparison would give null and
  // the WHERE clause would drop them.
  for (const auto& r : c.query("SELECT ClassName, DisplayName FROM master_items WHERE UI_Category = 'Component_Paint' "
                               "AND SUBSTR(COALESCE(DisplayName, ''), 1, 1) <> '@' ORDER BY rowid")) {
    std::string dn = r.text("DisplayName");
    // The name is normalised once per catalogue row here, not again for each title it is compared
    // with.
    out.push_back({r.text("ClassName"), dn, paint_catalogue_name(dn)});
  }
  return out;
}

// For output only: 87.25 becomes 87.3. Ranking and the ambiguity rule have already used the
// unrounded score.
double round1(double v) { return std::round(v * 10) / 10; }

json record(const Match& m, bool paint) {
  json r = {{"title", m.title}};
  if (paint) r["ship_query"] = m.ship_query;
  r["class_name"] = m.class_name ? json(*m.class_name) : json(nullptr);
  r["display_name"] = m.display_name;
  // A match without a class is still a record, with a null class_name, score 0 and the title as
  // its name, so the caller can show what was not recognised.
  r["score"] = m.class_name ? round1(m.score) : 0.0;
  r["ambiguous"] = m.ambiguous;
  r["alt_class"] = m.alt_class ? json(*m.alt_class) : json(nullptr);
  r["alt_display_name"] = m.alt_display_name;  // beyond the record's contract: lets the review offer the runner-up by name
  return r;
}

// Gives one match per Ship item in export order. Duplicates stay, since two pledges of one class
// mean two ships.
std::vector<Match> match_ships(const std::vector<ExportItem>& items, const std::vector<CatalogueShip>& cat) {
  std::vector<Match> out;
  for (const auto& it : items)
    if (it.kind == "Ship") out.push_back(match_ship(it.title, it.liner, cat));
  return out;
}

std::vector<Match> match_paints(const std::vector<ExportItem>& items, const std::vector<CataloguePaint>& cat) {
  std::vector<Match> out;
  for (const auto& it : items) {
    if (it.kind != "Skin") continue;
    auto parsed = parse_paint_title(it.title, it.liner);
    // A skin that names two ships gives two matches, and each counts as a paint of its own.
    for (const auto& ship : parsed.ship_texts) out.push_back(match_paint(it.title, ship, parsed.paint, cat));
  }
  return out;
}

// The per-class counting both previews share: existing hangar rows per class
// against the incoming matches.
json preview_result(const std::vector<Match>& matches, const std::map<std::string, int64_t>& existing, bool clean,
                    int64_t existing_total, bool paint) {
  json to_add = json::array();
  if (clean) {
    // In clean mode the list holds all matches, including those without a class, and the answer
    // has no "incoming" key.
    for (const auto& m : matches) to_add.push_back(record(m, paint));
    return {{"to_add", to_add}, {"to_remove_count", existing_total}};
  }
  std::map<std::string, int64_t> incoming;
  for (const auto& m : matches)
    if (m.class_name) ++incoming[*m.class_name];
  int64_t to_remove = 0;
  // Counts the surplus per class: with 3 in the hangar and 1 in the export, 2 go. A class that the
  // export does not name loses all its rows.
  for (const auto& [cls, n] : existing) {
    auto it = incoming.find(cls);
    if (it == incoming.end())
      to_remove += n;
    else if (n > it->second)
      to_remove += n - it->second;
  }
  // The opposite surplus: how many of each class the hangar lacks. With 3 incoming and 1 present,
  // 2 are left to add.
  std::map<std::string, int64_t> left;
  for (const auto& [cls, n] : incoming) {
    auto it = existing.find(cls);
    int64_t have = it == existing.end() ? 0 : it->second;
    if (n > have) left[cls] = n - have;
  }
  json all = json::array();
  for (const auto& m : matches) {
    json r = record(m, paint);
    bool adds = false;
    if (m.class_name) {
      // Uses up the count in export order. With 2 left of 3 equal matches, the first two are
      // listed as additions and the third is marked as in the hangar.
      auto it = left.find(*m.class_name);
      if (it != left.end() && it->second > 0) {
        --it->second;
        adds = true;
        to_add.push_back(r);
      }
    }
    // False for a match without a class too, so such an entry is neither an addition nor present.
    r["in_hangar"] = m.class_name && !adds;
    all.push_back(std::move(r));
  }
  return {{"to_add", to_add}, {"to_remove_count", to_remove}, {"incoming", all}};
}

json ships_preview(const std::string& geid, const Export& ex, const std::string& mode) {
  // A bad export is answered before the database is opened, so the message names the file and not
  // the connection.
  if (!ex.error.empty()) {
    log::line("[HANGARLINK] preview_hangarlink_ships: could not read the export: " + ex.error);
    return {{"error", "Could not read file: " + ex.error}};
  }
  auto c = connect("[HANGARLINK]");
  if (!c) return {{"error", "Database connection failed."}};
  try {
    auto matches = match_ships(ex.items, catalogue_ships(*c));
    std::map<std::string, int64_t> existing;
    int64_t total = 0;
    // The id is compared as text, so the row is found whether geid is stored as a number or as
    // text.
    for (const auto& r : c->query("SELECT ClassName, COUNT(*) AS n FROM ship WHERE CAST(geid AS TEXT) = ? AND Hangar = ? "
                                  "GROUP BY ClassName",
                                  {geid, std::string(db::HANGAR_YES)})) {
      existing[r.text("ClassName")] = r.integer("n");
      total += r.integer("n");
    }
    return preview_result(matches, existing, is_clean(mode), total, false);
  } catch (const std::exception& e) {
    log::line(std::string("[HANGARLINK] preview_hangarlink_ships error: ") + e.what());
    return {{"error", e.what()}};
  }
}

// Starts at FROM so that SELECT or DELETE can be put in front: the preview counts exactly the rows
// that a commit goes through. It takes one bound value, the geid.
constexpr const char* kHangarPaints =
    "FROM component WHERE CAST(geid AS TEXT) = ? AND Hangar = 'YES' AND ClassName LIKE 'Paint_%'";

json paints_preview(const std::string& geid, const Export& ex, const std::string& mode) {
  if (!ex.error.empty()) {
    log::line("[HANGARLINK PAINTS] preview: could not read the export: " + ex.error);
    return {{"error", "Could not read file: " + ex.error}};
  }
  auto c = connect("[HANGARLINK PAINTS]");
  if (!c) return {{"error", "Database connection failed."}};
  try {
    auto matches = match_paints(ex.items, catalogue_paints(*c));
    std::map<std::string, int64_t> existing;
    int64_t total = 0;
    // Counts rows, not the Count column: a paint row is one paint here, in line with the
    // single-count rows that the commit inserts.
    for (const auto& r : c->query(std::string("SELECT ClassName, COUNT(*) AS n ") + kHangarPaints + " GROUP BY ClassName", {geid})) {
      existing[r.text("ClassName")] = r.integer("n");
      total += r.integer("n");
    }
    return preview_result(matches, existing, is_clean(mode), total, true);
  } catch (const std::exception& e) {
    log::line(std::string("[HANGARLINK PAINTS] preview error: ") + e.what());
    return {{"error", e.what()}};
  }
}

// One confirmed entry: its class (none: skipped) and the base of its name.
struct Confirmed {
  std::optional<std::string> class_name;
  std::optional<std::string> display_name;
};

// The confirmed list, or why it cannot be taken (a wrong kind anywhere).
std::optional<std::string> read_confirmed(const json& list, const char* what, std::vector<Confirmed>& out) {
  // The result reads the other way round from a success flag: text is a fault, nothing means the
  // list was taken. On a fault `out` may be partly filled, and the caller drops it.
  if (!list.is_array()) return std::string("the confirmed ") + what + " are not a list";
  for (size_t i = 0; i < list.size(); ++i) {
    const json& e = list[i];
    const std::string at = std::string("confirmed entry ") + std::to_string(i + 1);
    if (!e.is_object()) return at + " is not a record";
    Confirmed c;
    // Both keys follow one rule through a pointer to their field: missing or null leaves the field
    // unset, text fills it, any other kind refuses the whole list.
    for (auto [key, slot] : {std::pair{"class_name", &c.class_name}, std::pair{"display_name", &c.display_name}}) {
      auto it = e.find(key);
      if (it == e.end() || it->is_null()) continue;
      if (!it->is_string()) return at + ": \"" + key + "\" is not text";
      *slot = it->get<std::string>();
    }
    // An empty class name counts as none, so the entry is skipped later instead of being counted
    // as a class of its own.
    if (c.class_name && c.class_name->empty()) c.class_name.reset();
    out.push_back(std::move(c));
  }
  return std::nullopt;
}

std::string local_now() {
  std::tm t = platform::local_time(std::time(nullptr));
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &t);
  return buf;
}

// Per class, how many of the confirmed entries come in.
std::map<std::string, int64_t> incoming_counts(const std::vector<Confirmed>& list) {
  std::map<std::string, int64_t> n;
  // Entries without a class are left out; they must not raise the number of rows to keep or to
  // add.
  for (const auto& e : list)
    if (e.class_name) ++n[*e.class_name];
  return n;
}

// Which confirmed entries to add: all of them (clean), or per class only as
// many as the hangar lacks after keeping its oldest (refresh).
std::vector<const Confirmed*> entries_to_add(const std::vector<Confirmed>& list, bool clean,
                                             const std::map<std::string, int64_t>& kept) {
  std::vector<const Confirmed*> out;
  std::map<std::string, int64_t> left;
  if (!clean)
    for (const auto& [cls, n] : incoming_counts(list)) {
      auto it = kept.find(cls);
      // With 3 confirmed and 1 kept, 2 remain to be inserted. Rows are kept only up to the
      // confirmed number, so this does not go below zero.
      left[cls] = n - (it == kept.end() ? 0 : it->second);
    }
  for (const auto& e : list) {
    if (!e.class_name) continue;
    // The value is tested before it is lowered: with 2 left, three equal entries see 2, 1 and 0,
    // so the third is skipped. In clean mode the test stops at !clean and the counts are not used.
    if (!clean && left[*e.class_name]-- <= 0) continue;
    // Points into `list`, which must outlive the result and must not grow meanwhile.
    out.push_back(&e);
  }
  return out;
}

// Removes a hangar ship with what hangs on its name: the components mounted
// on it (of any character) and its hardpoint rows.
void delete_ship(db::Connection& c, int64_t rowid, const db::Value& name) {
  c.run("DELETE FROM ship WHERE rowid = ?", {rowid});
  // Mounted components and hardpoint rows are found by ship name alone, so a ship without a name
  // has nothing to look up.
  if (name.is_null()) return;
  c.run("DELETE FROM component WHERE LocationName = ?", {mount_of(name.text())});
  c.run("DELETE FROM ship_loadout WHERE ship_name = ?", {name.text()});
}

// The frame both commits share: the confirmed list read, a connection and
// one transaction opened; `body(connection, transaction, list, clean)` does
// the work and commits. A fault is logged under `error_head` and answered.
template <class Body>
json commit_confirmed(const json& confirmed, const char* what, const char* tag, const std::string& error_head,
                      const std::string& mode, Body&& body) {
  std::vector<Confirmed> list;
  // The list is read in full before a connection is opened, so one bad entry refuses the commit
  // with the database untouched.
  if (auto bad = read_confirmed(confirmed, what, list)) {
    log::line(error_head + *bad);
    return {{"success", false}, {"error", *bad}};
  }
  auto c = connect(tag);
  if (!c) return {{"success", false}, {"error", "Database connection failed."}};
  try {
    const bool clean = is_clean(mode);
    // Opened inside the try block, so it is already destroyed when the handler answers. The body
    // has to call commit itself before it returns success.
    db::Transaction tx(*c);
    return body(*c, tx, list, clean);
  } catch (const std::exception& e) {
    log::line(error_head + e.what());
    return {{"success", false}, {"error", e.what()}};
  }
}

}  // namespace

std::string browse_for_json() {
  return platform::choose_file("Select HangarLink pledges JSON", {{"JSON files", "*.json"}, {"All files", "*.*"}});
}

json preview_hangarlink_ships(const std::string& geid, const std::string& json_path, const std::string& mode) {
  return ships_preview(geid, read_export_file(json_path), mode);
}

// Takes the export's content where the call above takes a path; from there on both go the same
// way.
json preview_hangarlink_ships_text(const std::string& geid, const std::string& export_text, const std::string& mode) {
  return ships_preview(geid, parse_export(export_text), mode);
}

json preview_hangarlink_paints(const std::string& geid, const std::string& json_path, const std::string& mode) {
  return paints_preview(geid, read_export_file(json_path), mode);
}

json preview_hangarlink_paints_text(const std::string& geid, const std::string& export_text, const std::string& mode) {
  return paints_preview(geid, parse_export(export_text), mode);
}

// The unnamed parameter is not used: the confirmed list alone decides what is written, even if the
// export has changed since the preview.
json hangarlink_commit(const std::string& geid, const std::string&, const std::string& mode, const json& confirmed_ships) {
  return commit_confirmed(confirmed_ships, "ships", "[HANGARLINK]", "[HANGARLINK] hangarlink_commit error: ", mode,
                          [&](db::Connection& c, db::Transaction& tx, const auto& list, bool clean) -> json {
    int64_t removed = 0;
    std::map<std::string, int64_t> kept;
    const auto incoming = incoming_counts(list);
    // Rows come in rowid order, so the lowest are kept. With rows 4, 7 and 9 of one class and two
    // confirmed, 4 and 7 stay and 9 is deleted.
    for (const auto& r : c.query("SELECT rowid AS rid, ClassName, ShipName FROM ship WHERE CAST(geid AS TEXT) = ? "
                                 "AND Hangar = ? ORDER BY rowid",
                                 {geid, std::string(db::HANGAR_YES)})) {
      const std::string cls = r.text("ClassName");
      // In clean mode the keep test is skipped, so each hangar ship is deleted and `kept` stays
      // empty.
      if (!clean) {
        auto it = incoming.find(cls);
        if (it != incoming.end() && kept[cls] < it->second) {
          ++kept[cls];
          continue;
        }
      }
      delete_ship(c, r.integer("rid"), r["ShipName"]);
      ++removed;
    }
    // Read after the deletions: a name this commit frees is free again, so
    // a re-import gives the same names instead of "NAME (2)".
    std::unordered_set<std::string> used;
    // Names are gathered over all characters, not just this one. Mounts and hardpoint rows carry
    // only the ship name, so two ships with one name would share them.
    for (const auto& r : c.query("SELECT ShipName FROM ship WHERE ShipName IS NOT NULL AND ShipName <> ''"))
      used.insert(r.text("ShipName"));
    int64_t added = 0;
    for (const Confirmed* e : entries_to_add(list, clean, kept)) {
      const std::string& cn = *e->class_name;
      // A class that the catalogue does not list as a ship is logged and passed over. The other
      // entries still go in, and `added` does not count it.
      if (!c.query_one("SELECT 1 AS found FROM master_items WHERE ClassName = ? AND UI_Category = 'Ship' LIMIT 1", {cn})) {
        log::line("[HANGARLINK] ClassName '" + cn + "' not found in master_items — skipping.");
        continue;
      }
      // A blank or placeholder-looking base would make an unnamed ship.
      std::string base = e->display_name.value_or(cn);
      if (ship_ui::is_unnamed(std::string(util::trim(base)))) base = cn;
      const std::string name = unique_ship_name(util::trim(base), used);
      c.run("INSERT INTO ship (geid, ClassName, ShipName, spviewer, erkul, Hangar, LoadoutSeeded) "
            "VALUES (?, ?, ?, '', '', ?, 0)",
            {geid, cn, name, std::string(db::HANGAR_YES)});
      // Runs after the insert and on the same connection, so it belongs to this transaction; if it
      // throws, the commit below is not reached.
      ship_ui::seed_default_loadout(c, cn, geid, name);
      ++added;
    }
    tx.commit();
    // Comes after the commit: a listener that reads through another connection would otherwise
    // still see the old rows.
    ship_ui::notify_activity();
    log::line("[HANGARLINK] Commit (" + mode + "): +" + std::to_string(added) + " ships, -" + std::to_string(removed) +
              " removed for geid " + geid + ".");
    return {{"success", true}, {"added", added}, {"removed", removed}};
  });
}

json hangarlink_commit_paints(const std::string& geid, const std::string&, const std::string& mode,
                              const json& confirmed_paints) {
  return commit_confirmed(confirmed_paints, "paints", "[HANGARLINK PAINTS]", "[HANGARLINK PAINTS] commit error: ", mode,
                          [&](db::Connection& c, db::Transaction& tx, const auto& list, bool clean) -> json {
    int64_t removed = 0;
    std::map<std::string, int64_t> kept;
    if (clean) {
      // One statement removes all hangar paints of the character and gives the number of deleted
      // rows; `kept` stays empty, so each confirmed entry with a class becomes a candidate.
      removed = c.run(std::string("DELETE ") + kHangarPaints, {geid});
    } else {
      const auto incoming = incoming_counts(list);
      for (const auto& r : c.query(std::string("SELECT rowid AS rid, ClassName ") + kHangarPaints + " ORDER BY rowid", {geid})) {
        const std::string cls = r.text("ClassName");
        auto it = incoming.find(cls);
        // The same keep rule as for ships: the first rows up to the confirmed number stay, the
        // rest of the class goes.
        if (it != incoming.end() && kept[cls] < it->second) {
          ++kept[cls];
          continue;
        }
        removed += c.run("DELETE FROM component WHERE rowid = ?", {r.integer("rid")});
      }
    }
    // New paints are placed at the character's home location. This default stands when no home is
    // set, when its key matches no location, or when the location's name is blank.
    std::string target = "Hangar";
    if (auto home = c.query_one("SELECT l.location_name AS name FROM character AS ch JOIN location AS l "
                                "ON l.location_key = TRIM(ch.home) WHERE CAST(ch.geid AS TEXT) = ? LIMIT 1",
                                {geid})) {
      std::string name(util::trim(home->text("name")));
      if (!name.empty()) target = name;
    }
    // Taken once, so the paints of one import carry the same LastUpdated text.
    const std::string now = local_now();
    int64_t added = 0;
    for (const Confirmed* e : entries_to_add(list, clean, kept)) {
      const std::string& cn = *e->class_name;
      // The descriptive columns of the new row are copied from the catalogue, so a class missing
      // there cannot be inserted and is skipped.
      auto cat = c.query_one("SELECT Size, Class, Grade, Type, SubType, Description FROM master_items "
                             "WHERE ClassName = ? AND UI_Category = 'Component_Paint' LIMIT 1",
                             {cn});
      if (!cat) {
        log::line("[HANGARLINK PAINTS] ClassName '" + cn + "' not in master_items — skipping.");
        continue;
      }
      // Each entry becomes its own unmounted row with Count 1. Two confirmed paints of one class
      // give two rows, which keeps the per-row counting of the next refresh right.
      c.run("INSERT INTO component (geid, ClassName, LocationName, Count, Mounted, Size, Class, Grade, Type, SubType, "
            "Description, LastUpdated, Hangar) VALUES (?, ?, ?, 1, 0, ?, ?, ?, ?, ?, ?, ?, ?)",
            {geid, cn, target, cat->integer("Size"), cat->text("Class"), cat->text("Grade"), cat->text("Type"),
             cat->text("SubType"), cat->text("Description"), now, std::string(db::HANGAR_YES)});
      ++added;
    }
    tx.commit();
    component_ui::notify_activity();
    log::line("[HANGARLINK PAINTS] Commit (" + mode + "): +" + std::to_string(added) + " paints, -" +
              std::to_string(removed) + " removed for geid " + geid + ".");
    return {{"success", true}, {"added", added}, {"removed", removed}};
  });
}

json search_master_paints(const std::string& query) {
  auto c = connect("[COMPONENT UI]");
  // A failed connection gives an empty list, the same answer as a search without hits; only the
  // log tells them apart.
  if (!c) return json::array();
  try {
    // The typed text is a LIKE pattern (bound, never part of the statement).
    json out = json::array();
    // The text may stand anywhere in the name, and an empty query finds the first 30 names in
    // order. A name with "@" in any place is left out, where catalogue_paints looks at the first
    // character only. Rows with a null name do not pass LIKE.
    for (const auto& r : c->query("SELECT ClassName, DisplayName FROM master_items WHERE UI_Category = 'Component_Paint' "
                                  "AND DisplayName LIKE ? AND INSTR(DisplayName, '@') = 0 "
                                  "AND INSTR(LOWER(DisplayName), 'placeholder') = 0 ORDER BY DisplayName LIMIT 30",
                                  {"%" + query + "%"}))
      out.push_back({{"ClassName", r["ClassName"].json()}, {"DisplayName", r["DisplayName"].json()}});
    return out;
  } catch (const std::exception& e) {
    log::line(std::string("[COMPONENT UI] search_master_paints error: ") + e.what());
    return json::array();
  }
}

}  // namespace hoardex::hangarlink
