/*
 * Turns the storage, inventory and component tables into the JSON cards the page draws, and
 * carries out the page's edits on them. For a read, contents() loads each item table once into
 * groups keyed by character and container, and get_storage_data walks the registered containers
 * and attaches their groups. An edit checks its arguments, opens its own connection, writes in one
 * transaction and, once that is committed, calls notify_activity, which reads everything again and
 * pushes it to the page. The functions share no state but the database. Reading and labelling need
 * the BoxName column, so register_storage_view adds it before it registers the ping.
 */
#include "ui/storage_ui.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "core/bridge/bridge.h"
#include "core/bridge/refresh.h"
#include "core/db/user_db.h"
#include "core/log/log.h"
#include "core/util/files.h"
#include "ui/view_support.h"

namespace hoardex::storage_ui {
namespace {

// A failed open is logged here, so each operation only decides its answer.
std::optional<db::Connection> connect() { return views::open_user_db_or_log("[STORAGE UI ERROR] Could not connect to DB: "); }

// The catalogue name, or the class name with blanks for "_", title-cased.
std::string item_name(std::string_view catalogue, std::string_view class_name) {
  // The fallback turns a class name such as "iron_ore" into "Iron Ore".
  if (!catalogue.empty()) return std::string(catalogue);
  std::string spaced(class_name);
  std::replace(spaced.begin(), spaced.end(), '_', ' ');
  return views::title_case(spaced);
}

// A component's catalogue name carries a suffix after ":" that the card leaves out.
std::string cut_name(std::string_view name) {
  // Without a colon, find gives npos and substr keeps the whole name, so such names are only
  // trimmed.
  auto colon = name.find(':');
  return std::string(util::trim(name.substr(0, colon)));
}

// Counts in UTF-8 code points, so a two-letter query in any script counts as two.
size_t characters(std::string_view s) {
  // UTF-8 continuation bytes have the form 10xxxxxx; skipping them leaves one counted byte per
  // character.
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

using Key = std::pair<std::string, std::string>;  // geid, StorageID

// sort_name holds the catalogue name, not the displayed one, so it stays empty for an item the
// catalogue doesn't name.
struct Item {
  std::string sort_name;
  json record;
};

// Every row of `table` in a registered container, grouped by container and
// in each group ordered by its (cut) catalogue name; one read per table.
std::map<Key, std::vector<Item>> contents(db::Connection& c, const char* table, bool component) {
  // The inner join on storage drops rows whose container isn't registered, while the left join on
  // master_items keeps items the catalogue doesn't know. A table name can't be bound as a
  // parameter, so it is joined into the SQL text; the callers pass fixed literals.
  std::map<Key, std::vector<Item>> out;
  auto stmt = c.prepare(std::string("SELECT t.geid AS geid, t.StorageID AS sid, t.ClassName AS cls, t.Count AS cnt, "
                                    "m.DisplayName AS name FROM ") +
                        table +
                        " AS t JOIN storage AS s ON s.geid = t.geid AND s.StorageID = t.StorageID "
                        "LEFT JOIN master_items AS m ON m.ClassName = t.ClassName "
                        "ORDER BY m.DisplayName");
  const int geid = stmt.column_index("geid"), sid = stmt.column_index("sid"), cls = stmt.column_index("cls"),
            cnt = stmt.column_index("cnt"), name = stmt.column_index("name");
  while (stmt.step()) {
    std::string catalogue(stmt.text_at(name));
    // Cutting can change the order the query gave: "Foo Bar:x" sorts before "Foo:x" because a
    // blank precedes a colon, yet "Foo" sorts before "Foo Bar". Hence the second sort below for
    // components.
    if (component) catalogue = cut_name(catalogue);
    // A null count is read as 0, and 0 is reported as 1 below, so a recorded item doesn't show up
    // with a count of zero.
    int64_t count = stmt.is_null_at(cnt) ? 0 : stmt.integer_at(cnt);
    std::string class_name(stmt.text_at(cls));
    json rec = {{"display_name", item_name(catalogue, class_name)},
                {"class_name", class_name},
                {"count", count == 0 ? 1 : count},
                {"source", component ? "component" : "inventory"}};
    // A group comes into being with its first item, so a key missing from the map means the
    // container holds nothing from this table.
    out[{std::string(stmt.text_at(geid)), std::string(stmt.text_at(sid))}].push_back({catalogue, std::move(rec)});
  }
  // The cut name orders components; the stable sort keeps the read order for ties.
  if (component)
    for (auto& [k, items] : out)
      std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.sort_name < b.sort_name; });
  return out;
}

// Arguments made of blanks alone count as missing, but the edits pass ids on untrimmed.
bool blank(std::string_view s) { return util::trim(s).empty(); }

using util::Code;
using util::fail;

const util::Error kNoIds = fail(Code::bad_argument, "Name the character and the container.");
const util::Error kNoContainer = fail(Code::not_found, "No such container is recorded for this character.");
const util::Error kNoConnection = fail(Code::internal, "The database could not be opened.");

// Another program's lock is told apart from a real fault, so the page can say "try again".
util::Error db_failure(const std::exception& e) {
  // Only the message text tells the cases apart here. Both spellings are needed, as "database
  // table is locked" doesn't contain "database is locked".
  std::string what = e.what();
  if (what.find("database is locked") != std::string::npos || what.find("database table is locked") != std::string::npos)
    return fail(Code::busy, "The database is busy (another program is writing to it). Try again.");
  return fail(Code::internal, "The database could not be written (" + what + ").");
}

}  // namespace

// Both item tables and the nicknames are read before the container loop, so the loop does map
// lookups instead of one query per container.
json get_storage_data() {
  json out = json::array();
  auto c = connect();
  if (!c) return out;
  try {
    auto items = contents(*c, "inventory", false);
    auto components = contents(*c, "component", true);
    auto names = views::load_nicknames(*c);
    for (const auto& r : c->query(
             "SELECT geid, ClassName, DisplayName, StorageID, LocationName, BoxName FROM storage "
             "ORDER BY DisplayName, LocationName")) {
      // The key needs both parts, because a storage id is looked up within its character.
      Key key{r.text("geid"), r.text("StorageID")};
      auto inv = items.find(key);
      auto comp = components.find(key);
      if (inv == items.end() && comp == components.end()) continue;  // registered but empty
      std::string citizen = views::citizen_label(key.first, names);
      json list = json::array();
      // Pointers avoid copying the groups, with null standing for a table that has nothing here.
      // The order puts inventory items before components in the card's list.
      for (auto* group : {inv == items.end() ? nullptr : &inv->second, comp == components.end() ? nullptr : &comp->second}) {
        if (!group) continue;
        for (auto& item : *group) {
          item.record["citizen"] = citizen;
          // The move empties the record held in the map, so a group can be handed out only once.
          list.push_back(std::move(item.record));
        }
      }
      std::string display = r.text("DisplayName");
      std::string place = r.text("LocationName");
      out.push_back({{"geid", key.first},
                     {"storage_id", key.second},
                     {"class_name", r.text("ClassName")},
                     {"display_name", display.empty() ? r.text("ClassName") : display},
                     {"location_name", place.empty() ? "UNKNOWN" : place},
                     {"box_name", r.text("BoxName")},
                     {"citizen", citizen},
                     {"items", std::move(list)}});
    }
  } catch (const std::exception& e) {
    log::line(std::string("[STORAGE UI ERROR] get_storage_data: ") + e.what());
  }
  return out;
}

json get_location_suggestions(const std::string& query) {
  json out = json::array();
  // Tested before the database is opened, so a query that is too short costs no connection.
  if (characters(query) < 2) return out;
  auto c = connect();
  if (!c) return out;
  try {
    // escape_like and the ESCAPE clause belong together: they let "%" and "_" in the typed text
    // match as plain characters rather than as wildcards.
    for (const auto& r : c->query("SELECT DISTINCT location_name FROM location WHERE location_name LIKE ? ESCAPE '\\' "
                                  "AND location_name <> '' ORDER BY location_name LIMIT 10",
                                  {"%" + db::escape_like(query) + "%"}))
      out.push_back(r.text("location_name"));
  } catch (const std::exception& e) {
    log::line(std::string("[STORAGE UI ERROR] get_location_suggestions: ") + e.what());
    // Rows already gathered are dropped, so the answer after a failure is an empty list, unlike
    // get_storage_data, which keeps what it has.
    return json::array();
  }
  return out;
}

json get_ship_names_for_relocation() {
  json out = json::array();
  auto c = connect();
  if (!c) return out;
  try {
    // The comparison with '' also leaves out null names, since it yields null for them and not
    // true.
    for (const auto& r : c->query("SELECT DISTINCT ShipName FROM ship WHERE ShipName <> '' ORDER BY ShipName"))
      out.push_back(r.text("ShipName"));
  } catch (const std::exception& e) {
    log::line(std::string("[STORAGE UI ERROR] get_ship_names_for_relocation: ") + e.what());
    return json::array();
  }
  return out;
}

util::Result<void> delete_storage_container(const std::string& geid, const std::string& storage_id) {
  if (blank(geid) || blank(storage_id)) return kNoIds;
  auto c = connect();
  if (!c) return kNoConnection;
  try {
    // The three deletes are committed together, so a throw between them can't leave a container
    // that has lost only part of its contents.
    db::Transaction tx(*c);
    int64_t gone = c->run("DELETE FROM inventory WHERE geid = ? AND StorageID = ?", {geid, storage_id});
    gone += c->run("DELETE FROM component WHERE geid = ? AND StorageID = ?", {geid, storage_id});
    gone += c->run("DELETE FROM storage WHERE geid = ? AND StorageID = ?", {geid, storage_id});
    // The sum covers all three tables: three inventory rows, two components and the container give
    // 6. Items left behind without a storage row still count, so they can be deleted too, and
    // not_found means that none of the tables had a match.
    if (gone == 0) {
      log::line("[STORAGE UI] Container " + storage_id + " not found for geid " + geid + ".");
      return kNoContainer;
    }
    tx.commit();
  } catch (const std::exception& e) {
    log::line(std::string("[STORAGE UI ERROR] delete_storage_container: ") + e.what());
    return db_failure(e);
  }
  log::line("[STORAGE UI] Deleted container " + storage_id + " and all its items for geid " + geid + ".");
  // Must come after the commit: notify_activity reads through a connection of its own and would
  // otherwise push the state from before the edit.
  notify_activity();
  return {};
}

util::Result<void> relocate_storage_container(const std::string& geid, const std::string& storage_id,
                                              const std::optional<std::string>& new_location) {
  // A missing place is treated like a blank one, and the trimmed text is what gets stored. This
  // check precedes the id check, so its message wins when both are blank.
  std::string place(util::trim(new_location.value_or("")));
  if (place.empty()) return fail(Code::bad_argument, "Enter the container's new place.");
  if (blank(geid) || blank(storage_id)) return kNoIds;
  auto c = connect();
  if (!c) return kNoConnection;
  try {
    db::Transaction tx(*c);
    // The count is of rows matched, not of values changed, so moving a container to the place it
    // already has succeeds and 0 means there is no such row.
    if (c->run("UPDATE storage SET LocationName = ? WHERE geid = ? AND StorageID = ?", {place, geid, storage_id}) == 0) {
      log::line("[STORAGE UI] Container " + storage_id + " not found for geid " + geid + ".");
      return kNoContainer;
    }
    tx.commit();
  } catch (const std::exception& e) {
    log::line(std::string("[STORAGE UI ERROR] relocate_storage_container: ") + e.what());
    return db_failure(e);
  }
  log::line("[STORAGE UI] Container " + storage_id + " relocated to '" + place + "'.");
  notify_activity();
  return {};
}

util::Result<void> rename_storage_container(const std::string& geid, const std::string& storage_id,
                                            const std::optional<std::string>& label) {
  if (blank(geid) || blank(storage_id)) return kNoIds;
  // The emptiness test sees the untrimmed label: "" becomes null, "   " passes the test and is
  // trimmed to empty text, and " Ore " is stored as "Ore".
  db::Value box = !label || label->empty() ? db::Value() : db::Value(std::string(util::trim(*label)));
  auto c = connect();
  if (!c) return kNoConnection;
  try {
    db::Transaction tx(*c);
    if (c->run("UPDATE storage SET BoxName = ? WHERE geid = ? AND StorageID = ?", {box, geid, storage_id}) == 0) {
      log::line("[STORAGE UI] Container " + storage_id + " not found for geid " + geid + ".");
      return kNoContainer;
    }
    tx.commit();
  } catch (const std::exception& e) {
    log::line(std::string("[STORAGE UI ERROR] rename_storage_container: ") + e.what());
    return db_failure(e);
  }
  log::line("[STORAGE UI] Container " + storage_id + " renamed to '" + box.text() + "'.");
  notify_activity();
  return {};
}

util::Result<void> remove_storage_item(const std::string& geid, const std::string& class_name,
                                       const std::string& storage_id) {
  if (blank(geid) || blank(class_name) || blank(storage_id))
    return fail(Code::bad_argument, "Name the character, the item and the container.");
  auto c = connect();
  if (!c) return kNoConnection;
  // Declared outside the try block because the outcome is decided after the transaction has ended.
  int64_t gone = 0;
  try {
    db::Transaction tx(*c);
    gone = c->run("DELETE FROM inventory WHERE geid = ? AND ClassName = ? AND LocationID = ?", {geid, class_name, storage_id});
    // Components are tried only when the inventory delete matched nothing, so one call never
    // deletes from both tables.
    if (gone == 0)
      gone = c->run("DELETE FROM component WHERE geid = ? AND ClassName = ? AND LocationID = ?",
                    {geid, class_name, storage_id});
    tx.commit();
  } catch (const std::exception& e) {
    log::line(std::string("[STORAGE UI ERROR] remove_storage_item: ") + e.what());
    return db_failure(e);
  }
  if (gone == 0) {
    log::line("[STORAGE UI] Item '" + class_name + "' not found in container " + storage_id + ".");
    return fail(Code::not_found, "That item is not recorded in this container.");
  }
  log::line("[STORAGE UI] Removed item '" + class_name + "' from container " + storage_id + ".");
  notify_activity();
  return {};
}

// An array is taken as the argument list itself, and anything else is wrapped as a single
// argument: {"a":1} becomes [{"a":1}]. A list meant as one argument therefore has to be wrapped by
// the caller. Exceptions are logged and not passed on, so a failed push doesn't turn a committed
// edit into an error.
void push_to_frontend(std::string_view func, const json& args) {
  constexpr std::string_view prefix = "[STORAGE UI] push_to_frontend failed for ";
  try {
    bridge::push(func, args.is_array() ? args : json::array({args}), prefix);
  } catch (const std::exception& e) {
    log::line(std::string(prefix) + std::string(func) + ": " + e.what());
  }
}

void notify_activity() {
  log::line("[STORAGE UI] Received Activity Ping. Refreshing Storage UI...");
  // The outer array makes the whole container list the one argument of receiveStorageData; without
  // it each container would become a separate argument.
  push_to_frontend("receiveStorageData", json::array({get_storage_data()}));
}

void _migrate_schema() {
  auto c = connect();
  if (!c) return;
  try {
    // SQLite's ADD COLUMN has no "if not exists" form, so the column is simply added and the
    // duplicate error is taken as success.
    c->exec("ALTER TABLE storage ADD COLUMN BoxName TEXT");
  } catch (const std::exception& e) {
    // The guardian lists the same column, so it is often there already.
    if (std::string_view(e.what()).find("duplicate column") == std::string_view::npos)
      log::line(std::string("[STORAGE UI] _migrate_schema error: ") + e.what());
  }
}

void register_storage_view() {
  // Runs before the ping is registered, because the refresh selects BoxName and the query would
  // fail without that column.
  _migrate_schema();
  log::line("[SYSTEM] Storage UI Module Loaded.");
  bridge::register_ping(bridge::View::Storage, notify_activity);
}

}  // namespace hoardex::storage_ui
