/*
 * Turns a craft request into stock deductions, a timed queue row and finally a ledger entry, all
 * through the user database. Submission parses the page's selections, then deducts the stocks and
 * inserts the queue row in one transaction, so neither exists without the other. Completion marks
 * the row and, for a local inventory, resolves the blueprint to an item and adds it to a ledger
 * table. Pushes to the page come after the commit, because the queue push re-reads the table
 * through a connection of its own. Database and parsing exceptions are logged here and reach
 * callers as false or an empty value.
 */
#include "ui/craft_queue.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "core/util/files.h"

#include "core/bridge/bridge.h"
#include "core/bridge/refresh.h"
#include "core/db/user_db.h"
#include "core/log/log.h"
#include "ui/craft_ui.h"
#include "ui/view_support.h"

namespace hoardex::crafting_ui {
namespace {
using json = nlohmann::json;

// Empty when the database cannot be opened; callers test for that and give up with their own
// failure value.
std::optional<db::Connection> connect() { return views::open_user_db_or_log("[CRAFTING UI] DB connect error: "); }

// One stock to draw from. Name, quality and location, together with the owner's geid, address its
// row in the crafting table; harvest decides whether per_craft is taken from QTY or from SCU.
struct Selection {
  std::string name, location;
  int64_t quality = 0;
  double per_craft = 0;
  bool harvest = false;
};

// A selection as the page sends it; anything malformed is refused before a
// stock is touched.
std::vector<Selection> read_selections(const json& list) {
  // Errors leave by exception, including the one at() throws for an absent field, so callers must
  // run this inside their try block. An empty list is accepted and yields no selections, which
  // consume then treats as success.
  if (!list.is_array()) throw std::invalid_argument("resource selections are not a list");
  // Fetched once before the loop, so that all selections of one request are classified by the same
  // resource list.
  auto list_ptr = craft_resources();
  std::vector<Selection> out;
  for (const auto& s : list) {
    if (!s.is_object()) throw std::invalid_argument("a resource selection is not a record");
    Selection sel;
    const json& name = s.at("name");
    const json& loc = s.at("location");
    if (!name.is_string() || !loc.is_string()) throw std::invalid_argument("selection name or location is not text");
    sel.name = name.get<std::string>();
    sel.location = loc.get<std::string>();
    auto q = views::arg_whole_number(s.at("quality"));
    // Text is refused here even where the converter would accept it, because the quality must
    // arrive as a JSON number.
    if (!q || s.at("quality").is_string()) throw std::invalid_argument("selection quality is not a whole number");
    sel.quality = *q;
    const json& amount = s.at("qty_to_deduct");
    if (!amount.is_number()) throw std::invalid_argument("qty_to_deduct is not a number");
    sel.per_craft = amount.get<double>();
    // Written as a negated comparison so that NaN, which fails every ordering test, is refused
    // along with negative amounts. Zero passes.
    if (!(sel.per_craft >= 0)) throw std::invalid_argument("qty_to_deduct is negative");
    // The resource list decides the kind; the page's flag only for a name it does not list.
    auto cat = list_ptr->category.find(sel.name);
    if (cat != list_ptr->category.end()) {
      sel.harvest = cat->second == "harvest";
    } else {
      auto flag = s.find("is_harvest");
      // An absent or non-boolean flag counts as false, so such a selection is deducted from SCU.
      sel.harvest = flag != s.end() && flag->is_boolean() && flag->get<bool>();
    }
    out.push_back(std::move(sel));
  }
  return out;
}

// Takes every selection's stock inside the caller's transaction; false (and
// nothing kept, once the caller's transaction is dropped) at a missing stock.
bool consume(db::Connection& c, const std::string& geid, const std::vector<Selection>& sels, int64_t amount,
             std::string_view op) {
  constexpr std::string_view where = " WHERE geid = ? AND DisplayName = ? AND Quality = ? AND Location = ?";
  // Rows are re-read for each selection, so two selections of the same stock add up: the second
  // sees what the first left, and fails as missing if the first emptied the row.
  for (const auto& s : sels) {
    double need = s.per_craft * static_cast<double>(amount);
    // The order of these values must match the placeholders in the shared WHERE text. The UPDATE
    // below repeats them after the new quantity, since its SET placeholder comes first.
    db::Params key{geid, s.name, s.quality, s.location};
    auto row = c.query_one("SELECT SCU, QTY FROM crafting" + std::string(where), key);
    if (!row) {
      log::line("[CRAFTING UI] " + std::string(op) + ": missing row " + s.name + "/" + std::to_string(s.quality) +
                "/" + s.location);
      return false;
    }
    bool gone;
    db::Value now;
    if (s.harvest) {
      // Whole units: the fraction of a unit is never taken.
      double taken = std::trunc(need);
      int64_t have = row->integer("QTY", 0);
      gone = taken >= static_cast<double>(have);
      if (!gone) now = have - static_cast<int64_t>(taken);
    } else {
      // The remainder is rounded before it is tested, so the decision to delete the row rests on
      // the same value that would be stored. For example, 2.0 SCU less 3 crafts of 0.5 leaves 0.5.
      double left = round3(row->real("SCU", 0.0) - need);
      gone = left <= 0;
      now = left;
    }
    // An emptied stock loses its row instead of staying at zero, so a later selection of it is
    // reported as missing.
    if (gone)
      c.run("DELETE FROM crafting" + std::string(where), key);
    else
      c.run(std::string("UPDATE crafting SET ") + (s.harvest ? "QTY" : "SCU") + " = ?" + std::string(where),
            {now, geid, s.name, s.quality, s.location});
  }
  return true;
}

json queue_entry(const db::Row& r) {
  return {{"id", r.integer("id")},
          {"geid", r.text("geid")},
          {"class_name", r.text("class_name")},
          {"display_name", r.text("display_name")},
          {"amount", r.integer("amount", 1)},
          {"output_type", r.text("output_type")},
          {"output_location", r.text("output_location")},
          {"start_time", r.text("start_time")},
          {"duration_seconds", r.integer("duration_seconds", 0)},
          {"completed", r.integer("completed", 0)}};
}

// Goes from blueprint class to catalogue display name, strips the blueprint prefix, and looks for
// a non-blueprint item with exactly the remaining name. "Blueprint: Foo" thus leads to the item
// displayed as "Foo". Any step without a result gives an empty value.
std::optional<CraftedItem> resolve(db::Connection& c, const std::string& blueprint_class) {
  auto bp = c.query_one("SELECT DisplayName FROM master_items WHERE ClassName = ?", {blueprint_class});
  if (!bp || bp->is_null("DisplayName")) return std::nullopt;
  std::string name = bp->text("DisplayName");
  // At most one prefix is removed, since the loop stops at the first match. The trim afterwards
  // clears any spaces still around the name.
  for (std::string_view prefix : {"Blueprint: ", "Blueprint:", "BP: ", "BP:"}) {
    if (name.rfind(prefix, 0) == 0) {
      name.erase(0, prefix.size());
      break;
    }
  }
  name = std::string(util::trim(name));
  if (name.empty()) return std::nullopt;
  // The explicit NULL test is needed because NULL NOT LIKE is itself NULL and would drop
  // uncategorised items. Ordering by rowid makes the choice repeatable when several items share a
  // display name.
  auto item = c.query_one(
      "SELECT ClassName, UI_Category FROM master_items WHERE DisplayName = ? "
      "AND (UI_Category IS NULL OR UI_Category NOT LIKE 'BP_%') ORDER BY rowid LIMIT 1",
      {name});
  if (!item) return std::nullopt;
  return CraftedItem{item->text("ClassName"), item->text("UI_Category")};
}

// The crafted item into its ledger table at `location`; true when a row was written.
bool write_crafted_item(db::Connection& c, const std::string& geid, const CraftedItem& item, int64_t amount,
                        const std::string& location) {
  // Keeps its default value when the place name is not in the location table; the row is still
  // written under the plain name.
  db::Value loc_key;
  if (auto k = c.query_one("SELECT location_key FROM location WHERE location_name = ? ORDER BY rowid LIMIT 1",
                           {location}))
    loc_key = k->at(0);
  const std::string& cls = item.class_name;
  // The category picks the table: a "Component_" prefix goes to component, exactly "Commodity" to
  // commodity, and everything else, an empty category included, to inventory.
  if (item.category.rfind("Component_", 0) == 0) {
    auto m = c.query_one("SELECT Size, Class, Grade, Type, SubType, Description FROM master_items WHERE ClassName = ?",
                         {cls});
    if (!m) return false;
    // Adds to an existing line first and inserts only when the update changed no row, so repeated
    // crafts of one class at one place build up a single line.
    if (c.run("UPDATE component SET Count = COALESCE(Count, 0) + ? WHERE geid = ? AND ClassName = ? AND LocationName = ?",
              {amount, geid, cls, location}) > 0)
      return true;
    c.run("INSERT INTO component (geid, ClassName, Size, Class, Grade, LocationID, LocationName, Type, SubType, Count, "
          "Mounted, Description, Hangar) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, '')",
          {geid, cls, (*m)["Size"], (*m)["Class"], (*m)["Grade"], loc_key, location, (*m)["Type"], (*m)["SubType"],
           amount, m->text("Description")});
    return true;
  }
  if (item.category == "Commodity") {
    auto m = c.query_one("SELECT GUID, Size FROM master_items WHERE ClassName = ?", {cls});
    if (!m) return false;
    if (c.run("UPDATE commodity SET QTY = COALESCE(QTY, 0) + ? WHERE geid = ? AND ClassName = ? AND LocationName = ?",
              {amount, geid, cls, location}) > 0)
      return true;
    c.run("INSERT INTO commodity (geid, guid, ClassName, Size, QTY, LocationName) VALUES (?, ?, ?, ?, ?, ?)",
          {geid, m->text("GUID"), cls, m->integer("Size", 0), amount, location});
    return true;
  }
  // Unlike the two branches above, this one copies nothing from the catalogue, so it needs no
  // lookup that could fail.
  if (c.run("UPDATE inventory SET Count = COALESCE(Count, 0) + ? WHERE geid = ? AND ClassName = ? AND LocationName = ?",
            {amount, geid, cls, location}) > 0)
    return true;
  c.run("INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count, Hangar) VALUES (?, ?, ?, ?, ?, '')",
        {geid, cls, loc_key, location, amount});
  return true;
}

}  // namespace

std::string utc_now_text() {
  using namespace std::chrono;
  // Floored to whole seconds first, so the time of day left after subtracting the day has no
  // fractional part to print.
  auto now = floor<seconds>(system_clock::now());
  auto day = floor<days>(now);
  year_month_day ymd{day};
  hh_mm_ss hms{now - day};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  return buf;
}

// Lists completed entries as well, in submission order. An empty array also stands for a failed
// open or read, which shows only in the log.
json get_craft_queue() {
  auto c = connect();
  if (!c) return json::array();
  try {
    json out = json::array();
    for (const auto& r : c->query("SELECT id, geid, class_name, display_name, amount, output_type, output_location, "
                                  "start_time, duration_seconds, completed FROM craft_queue "
                                  "WHERE cancelled = 0 ORDER BY id ASC"))
      out.push_back(queue_entry(r));
    return out;
  } catch (const std::exception& e) {
    log::line(std::string("[CRAFTING UI] get_craft_queue error: ") + e.what());
    return json::array();
  }
}

bool submit_to_queue(const std::string& geid, const std::string& class_name, const std::string& display_name,
                     int64_t amount, const std::string& output_type, const std::optional<std::string>& output_location,
                     int64_t duration_seconds, const json& resource_selections) {
  // Zero and negative amounts become 1 before use, because consume multiplies by this number and a
  // negative one would add stock.
  amount = std::max<int64_t>(amount, 1);
  auto c = connect();
  if (!c) return false;
  try {
    // Parsed before the transaction opens, so malformed input ends the call with nothing written.
    auto sels = read_selections(resource_selections);
    db::Transaction t(*c);
    // Returning here drops the transaction uncommitted, which undoes deductions already made for
    // earlier selections in the list.
    if (!consume(*c, geid, sels, amount, "submit_to_queue")) return false;
    c->run("INSERT INTO craft_queue (geid, class_name, display_name, amount, output_type, output_location, "
           "start_time, duration_seconds, completed, cancelled) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, 0)",
           {geid, class_name, display_name, amount, output_type, output_location.value_or(""), utc_now_text(),
            duration_seconds});
    t.commit();
  } catch (const std::exception& e) {
    log::line(std::string("[CRAFTING UI] submit_to_queue error: ") + e.what());
    return false;
  }
  notify_activity();
  notify_queue();
  return true;
}

// True means the entry was marked as completed, not that an item was written. An unknown or
// already completed id gives false.
bool complete_queue_item(int64_t queue_id) {
  auto c = connect();
  if (!c) return false;
  bool wrote = false;
  try {
    db::Transaction t(*c);
    auto e = c->query_one("SELECT geid, class_name, amount, output_type, output_location, completed FROM craft_queue "
                          "WHERE id = ? AND cancelled = 0",
                          {queue_id});
    if (!e) {
      log::line("[CRAFTING UI] complete_queue_item: no queue entry " + std::to_string(queue_id));
      return false;
    }
    // A second completion would write the output twice.
    if (e->integer("completed", 0) != 0) {
      log::line("[CRAFTING UI] complete_queue_item: entry " + std::to_string(queue_id) + " is already completed");
      return false;
    }
    std::string location = e->text("output_location");
    // Other output types, or an empty location, skip the ledger and only mark the entry.
    if (e->text("output_type") == "Local Inventory" && !location.empty()) {
      std::optional<CraftedItem> item;
      try {
        item = resolve(*c, e->text("class_name"));
      } catch (const std::exception& ex) {
        // Caught here so that a failed lookup leaves item empty and the entry is still marked
        // below.
        log::line(std::string("[CRAFTING UI] _resolve_crafted_item error: ") + ex.what());
      }
      if (item) {
        // The output and the mark commit together; a failed output still completes.
        try {
          // Confines a failed ledger write to the savepoint, so its partial changes can be undone
          // while the outer transaction goes on to set the mark.
          db::Savepoint sp(*c, "crafted_output");
          wrote = write_crafted_item(*c, e->text("geid"), *item, std::max<int64_t>(e->integer("amount", 1), 1),
                                     location);
          sp.release();
        } catch (const std::exception& ex) {
          // The exception may come from the release, after the write had already reported success,
          // so the flag is reset to suppress the inventory refresh.
          wrote = false;
          log::line(std::string("[CRAFTING UI] _write_crafted_item error: ") + ex.what());
        }
      }
    }
    c->run("UPDATE craft_queue SET completed = 1 WHERE id = ?", {queue_id});
    t.commit();
  } catch (const std::exception& e) {
    log::line(std::string("[CRAFTING UI] complete_queue_item error: ") + e.what());
    return false;
  }
  if (wrote) bridge::debounce_inventory_refresh();
  notify_queue();
  return true;
}

// Removes the row outright and leaves the crafting stocks as the submission left them. An id that
// matches nothing still returns true.
bool cancel_queue_item(int64_t queue_id) {
  auto c = connect();
  if (!c) return false;
  try {
    db::Transaction t(*c);
    c->run("DELETE FROM craft_queue WHERE id = ?", {queue_id});
    t.commit();
  } catch (const std::exception& e) {
    log::line(std::string("[CRAFTING UI] cancel_queue_item error: ") + e.what());
    return false;
  }
  notify_queue();
  return true;
}

// Deducts the materials of a single craft without creating a queue entry. The class name is
// accepted but not used.
bool submit_craft(const std::string& geid, const std::string&, const json& resource_selections) {
  auto c = connect();
  if (!c) return false;
  try {
    auto sels = read_selections(resource_selections);
    db::Transaction t(*c);
    if (!consume(*c, geid, sels, 1, "submit_craft")) return false;
    t.commit();
  } catch (const std::exception& e) {
    log::line(std::string("[CRAFTING UI] submit_craft error: ") + e.what());
    return false;
  }
  notify_activity();
  return true;
}

std::optional<CraftedItem> _resolve_crafted_item(const std::string& blueprint_class) {
  auto c = connect();
  if (!c) return std::nullopt;
  try {
    // Standalone form of the lookup on its own connection; complete_queue_item calls resolve
    // directly so that it reads inside its open transaction.
    return resolve(*c, blueprint_class);
  } catch (const std::exception& e) {
    log::line(std::string("[CRAFTING UI] _resolve_crafted_item error: ") + e.what());
    return std::nullopt;
  }
}

void notify_queue() {
  // The outer array is the argument list, so the page's function receives the whole queue as one
  // argument.
  bridge::push("receiveCraftQueueData", json::array({get_craft_queue()}), "[CRAFTING UI] push error: ");
}

// Lets a refresh ping for the craft queue view run the same push that follows a successful queue
// change.
void register_queue_pings() { bridge::register_ping(bridge::View::CraftQueue, notify_queue); }

}  // namespace hoardex::crafting_ui
