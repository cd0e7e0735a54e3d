/*
 * Keeps each character's crafting materials in the user database and serves them, with resource
 * names, quality bands and locations, as JSON for the crafting view. The three calls that change
 * stock work inside a transaction and, once it is committed, call notify_activity, which reads the
 * merged list afresh and pushes it to the view. Resource names and quality bands come from two
 * JSON files, loaded on first use and shared through pointers guarded by one mutex until
 * _reset_caches drops them. The stock calls need the crafting table, which _ensure_table creates.
 * Exceptions are logged and turned into empty JSON or false.
 */
#include "ui/craft_ui.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "core/bridge/bridge.h"
#include "core/bridge/refresh.h"
#include "core/db/user_db.h"
#include "core/log/log.h"
#include "core/settings/paths.h"
#include "core/util/files.h"
#include "ui/view_support.h"

namespace hoardex::crafting_ui {
namespace {
using json = nlohmann::json;
constexpr std::string_view kTag = "[CRAFTING UI] ";

std::optional<db::Connection> connect() { return views::open_user_db_or_log("[CRAFTING UI] DB connect error: "); }

void log_error(std::string_view op, const std::exception& e) {
  log::line(std::string(kTag) + std::string(op) + " error: " + e.what());
}

// Code points, not bytes: a two-letter query in any script is long enough.
size_t utf8_length(std::string_view s) {
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "é" takes two bytes but
  // counts as one.
  size_t n = 0;
  for (unsigned char ch : s)
    if ((ch & 0xC0) != 0x80) ++n;
  return n;
}

std::string lower_ascii(std::string_view s) { return util::lower(s); }

// The caches: filled at first need under a lock, replaced whole by a reset.
std::mutex g_cache_mu;
// Readers copy the pointer under the lock and then use the constant data without it; a reset only
// drops the cache's own reference.
std::shared_ptr<const ResourceList> g_resources;
std::shared_ptr<const std::map<std::string, std::vector<int64_t>>> g_bands;

// Reads the "mining" and "harvest" lists into names in file order, a category per name, and a set
// of harvest names. An error part way through discards what was gathered and gives an empty list.
std::shared_ptr<const ResourceList> load_resources() {
  auto out = std::make_shared<ResourceList>();
  auto path = settings::paths().database_dir / "craftresources.json";
  std::error_code ec;
  // A missing file is not logged, unlike one that cannot be read or parsed.
  if (!std::filesystem::exists(path, ec)) return out;
  try {
    auto text = util::read_file(path);
    if (!text) throw std::runtime_error("cannot read " + util::path_text(path));
    json doc = json::parse(*text);
    if (!doc.is_object()) throw std::runtime_error("not a JSON object");
    for (const char* kind : {"mining", "harvest"}) {
      auto it = doc.find(kind);
      // Either list may be absent or null, but any other value that is not a list rejects the
      // whole file.
      if (it == doc.end() || it->is_null()) continue;
      if (!it->is_array()) throw std::runtime_error(std::string("\"") + kind + "\" is not a list");
      for (const auto& n : *it) {
        if (!n.is_string()) continue;
        const std::string& name = n.get_ref<const std::string&>();
        if (name.empty() || name[0] == '@') continue;
        // A name in both lists keeps its mining place but ends as harvest.
        auto [pos, fresh] = out->category.try_emplace(name, kind);
        if (fresh)
          out->names.emplace_back(name, kind);
        else
          pos->second = kind;
        if (std::string_view(kind) == "harvest") out->harvest.insert(name);
      }
    }
    // `names` took its category at first sight, so a name found in both lists still says "mining"
    // there; this copies the final "harvest" over it.
    for (auto& [name, cat] : out->names) cat = out->category[name];
  } catch (const std::exception& e) {
    log::line(std::string(kTag) + "_load_craftresources error: " + e.what());
    return std::make_shared<ResourceList>();
  }
  return out;
}

// Maps each craftable's name to its distinct mappedValue numbers in rising order. A missing file
// or "craftables" key throws here, is logged, and leaves an empty map.
std::shared_ptr<const std::map<std::string, std::vector<int64_t>>> load_bands() {
  auto out = std::make_shared<std::map<std::string, std::vector<int64_t>>>();
  auto path = settings::paths().database_dir / "resource_bands.json";
  try {
    auto text = util::read_file(path);
    if (!text) throw std::runtime_error("cannot read " + util::path_text(path));
    json doc = json::parse(*text);
    const json& craftables = doc.at("craftables");
    if (!craftables.is_object()) throw std::runtime_error("\"craftables\" is not an object");
    for (const auto& [name, list] : craftables.items()) {
      if (!list.is_array()) continue;
      // The set both sorts and removes repeats: 700, 500, 500 becomes 500, 700. Records without an
      // integer mappedValue are passed over, so a name can end up with an empty list.
      std::set<int64_t> values;
      for (const auto& rec : list)
        if (rec.is_object() && rec.contains("mappedValue") && rec["mappedValue"].is_number_integer())
          values.insert(rec["mappedValue"].get<int64_t>());
      (*out)[name] = std::vector<int64_t>(values.begin(), values.end());
    }
  } catch (const std::exception& e) {
    log::line(std::string(kTag) + "_load_resource_bands error: " + e.what());
    return std::make_shared<std::map<std::string, std::vector<int64_t>>>();
  }
  return out;
}

std::shared_ptr<const ResourceList> resources_now() {
  // The lock is held during loading, so two first callers do not both read the file. The mutex is
  // not recursive, so the loader must not come back here.
  std::lock_guard l(g_cache_mu);
  // The loader returns an empty list on failure, not a null pointer, so a failed load is cached as
  // well and is tried again only after a reset.
  if (!g_resources) g_resources = load_resources();
  return g_resources;
}

std::shared_ptr<const std::map<std::string, std::vector<int64_t>>> bands_now() {
  std::lock_guard l(g_cache_mu);
  if (!g_bands) g_bands = load_bands();
  return g_bands;
}

// "Citizen (1234)" for a character that is not known; the bare geid when shorter.
std::string owner_label(const std::string& geid, const views::Nicknames& names) {
  auto it = names.find(geid);
  // A known character without a nickname gets an empty label, not the "Citizen" form.
  if (it != names.end()) return it->second.value_or("");
  if (geid.size() < 4) return geid;
  return "Citizen (" + geid.substr(geid.size() - 4) + ")";
}

// The values go out in the order of the placeholders in kWhere, with geid first, which differs
// from the order of the parameters here.
db::Params key(const std::string& name, const std::string& geid, int64_t quality, const std::string& location) {
  return {geid, name, quality, location};
}
// These four columns are the table's primary key, so the clause picks at most one row. An UPDATE
// must bind its new values before these four.
constexpr std::string_view kWhere = " WHERE geid = ? AND DisplayName = ? AND Quality = ? AND Location = ?";

}  // namespace

double round3(double value) {
  if (!std::isfinite(value)) return value;
  char buf[512];
  // Without a precision, to_chars writes the shortest text that reads back as the same double, so
  // the halves are judged on the digits a person would see.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (res.ec != std::errc()) return std::round(value * 1000) / 1000;
  std::string text(buf, res.ptr);
  size_t dot = text.find('.');
  // Three decimals or fewer need no rounding, and returning here guarantees that `rest` below is
  // not empty.
  if (dot == std::string::npos || text.size() - dot - 1 <= 3) return value;
  bool negative = text[0] == '-';
  // Joins the whole part and three decimals without the point: 12.3456 becomes "12345", with "6"
  // left in `rest`.
  std::string digits = text.substr(negative ? 1 : 0, dot - (negative ? 1 : 0)) + text.substr(dot + 1, 3);
  std::string rest = text.substr(dot + 4);
  bool up = false;
  if (rest[0] > '5') {
    up = true;
  } else if (rest[0] == '5') {
    // Any later digit other than zero puts the value above the half, so it goes up whatever the
    // last kept digit is.
    bool beyond = rest.find_first_not_of('0', 1) != std::string::npos;
    up = beyond || ((digits.back() - '0') % 2 == 1);
  }
  if (up) {
    // Adds one to the last digit and carries through nines. For 9.9996 the digits "9999" become
    // "0000" and then gain a leading 1, which reads as 10.000 once the point is back.
    size_t i = digits.size();
    while (i > 0) {
      --i;
      if (digits[i] == '9') {
        digits[i] = '0';
      } else {
        ++digits[i];
        break;
      }
      if (i == 0) digits.insert(digits.begin(), '1');
    }
  }
  std::string out = (negative ? "-" : "") + digits.substr(0, digits.size() - 3) + "." + digits.substr(digits.size() - 3);
  double r = 0;
  std::from_chars(out.data(), out.data() + out.size(), r);
  return r == 0 ? 0.0 : r;  // no -0
}

std::shared_ptr<const ResourceList> craft_resources() { return resources_now(); }

// The next reader loads the files again; callers that already hold a list keep using it.
void _reset_caches() {
  std::lock_guard l(g_cache_mu);
  g_resources.reset();
  g_bands.reset();
}

void _ensure_table() {
  try {
    auto c = db::Connection::open(db::user_db_path());
    c.exec(
        "CREATE TABLE IF NOT EXISTS crafting (geid TEXT, DisplayName TEXT, SCU REAL, QTY INTEGER, Quality INTEGER, "
        "Location TEXT, PRIMARY KEY (geid, DisplayName, Quality, Location))");
    // The statement above leaves an existing table as it is, so one without QTY gains the column
    // here. Where the column exists, the ALTER fails, and that failure must not stop the
    // craft_queue table from being created.
    try {
      c.exec("ALTER TABLE crafting ADD COLUMN QTY INTEGER");
    } catch (const db::Error&) {
      // already there
    }
    c.exec(
        "CREATE TABLE IF NOT EXISTS craft_queue (id INTEGER PRIMARY KEY AUTOINCREMENT, geid TEXT, class_name TEXT, "
        "display_name TEXT, amount INTEGER DEFAULT 1, output_type TEXT, output_location TEXT, start_time TEXT, "
        "duration_seconds INTEGER DEFAULT 0, completed INTEGER DEFAULT 0, cancelled INTEGER DEFAULT 0)");
  } catch (const std::exception& e) {
    log::line(std::string(kTag) + "_ensure_table error: " + e.what());
  }
}

// Folds the rows of all characters into one entry per resource, with totals and a breakdown by
// owner, quality and place. It depends on the sort by name, which puts rows of the same resource
// next to each other.
json get_merged_crafting() {
  auto list = resources_now();
  auto c = connect();
  if (!c) return json::array();
  try {
    auto names = views::load_nicknames(*c);
    json out = json::array();
    std::string current;
    bool open = false;
    for (const auto& r : c->query("SELECT geid, DisplayName, SCU, QTY, Quality, Location FROM crafting "
                                  "ORDER BY DisplayName ASC")) {
      std::string name = r.text("DisplayName");
      // `open` tells the start from a first row whose name is empty, which would otherwise equal
      // the empty `current` and reach out.back() on an empty array.
      if (!open || name != current) {
        auto cat = list->category.find(name);
        // A resource that is not in the list counts as mining.
        out.push_back({{"name", name},
                       {"category", cat == list->category.end() ? "mining" : cat->second},
                       {"total_scu", 0.0},
                       {"total_qty", 0},
                       {"breakdown", json::array()}});
        current = name;
        open = true;
      }
      json& rec = out.back();
      double scu = r.real("SCU", 0.0);
      int64_t qty = r.integer("QTY", 0);
      // Rounding at each step keeps binary residue out of the total: 0.1 + 0.2 shows as 0.3, not
      // 0.30000000000000004.
      rec["total_scu"] = round3(rec["total_scu"].get<double>() + scu);
      rec["total_qty"] = views::saturating_add(rec["total_qty"].get<int64_t>(), qty);
      std::string geid = r.text("geid");
      rec["breakdown"].push_back({{"scu", scu},
                                  {"qty", qty},
                                  {"quality", r.integer("Quality", 0)},
                                  {"location", r.text("Location", "Unknown")},
                                  {"citizen", owner_label(geid, names)},
                                  {"geid", geid}});
    }
    return out;
  } catch (const std::exception& e) {
    log_error("get_merged_crafting", e);
    return json::array();
  }
}

json search_craftable_resources(const std::string& query) {
  json out = json::array();
  if (utf8_length(query) < 2) return out;
  std::string q = lower_ascii(query);
  auto list = resources_now();
  // Matches come in list order, with mining names before those found only under harvest, and stop
  // at 20.
  for (const auto& [name, cat] : list->names) {
    if (lower_ascii(name).find(q) == std::string::npos) continue;
    out.push_back({{"name", name}, {"category", cat}});
    if (out.size() == 20) break;
  }
  return out;
}

// Recipe names have lost their " (Ore)" or " (Raw)" suffix while the bands file may still use it,
// so the bare name is tried first and then both forms. An empty list of bands does not end the
// search.
json get_resource_quality_bands(const std::string& name) {
  auto bands = bands_now();
  for (const auto& candidate : {name, name + " (Ore)", name + " (Raw)"}) {
    auto it = bands->find(candidate);
    if (it != bands->end() && !it->second.empty()) return it->second;
  }
  return json::array();
}

json search_locations_crafting(const std::string& query) {
  auto c = connect();
  if (!c) return json::array();
  try {
    json out = json::array();
    // The pattern matches the query anywhere in the name, and an empty query gives the first ten
    // locations.
    for (const auto& r : c->query("SELECT DISTINCT location_name AS n FROM location WHERE location_name LIKE ? "
                                  "ORDER BY location_name ASC LIMIT 10",
                                  {"%" + query + "%"})) {
      std::string n = r.text("n");
      if (!n.empty()) out.push_back(n);
    }
    return out;
  } catch (const std::exception& e) {
    log_error("search_locations", e);
    return json::array();
  }
}

json get_characters_crafting() {
  auto c = connect();
  if (!c) return json::array();
  try {
    json out = json::array();
    for (const auto& r : c->query("SELECT geid, nickname FROM character ORDER BY nickname"))
      out.push_back({{"geid", r.text("geid")}, {"nickname", r["nickname"].json()}});
    return out;
  } catch (const std::exception& e) {
    log_error("get_characters", e);
    return json::array();
  }
}

// Adds the given amount to one stock row, or takes it away when negative. A whole-unit amount
// other than zero changes only QTY and ignores scu; otherwise SCU is changed.
bool update_crafting_inventory(const std::string& display_name, double scu, double qty, int64_t quality,
                               const std::string& geid, const std::string& location) {
  auto c = connect();
  if (!c) return false;
  try {
    if (!std::isfinite(scu) || !std::isfinite(qty)) throw std::invalid_argument("amount is not a number");
    // Units past what a count can hold are not a count.
    if (std::fabs(qty) >= 9.0e15) throw std::invalid_argument("unit amount out of range");
    // The cast cuts towards zero, so 0.9 units become 0 and the call goes on with scu. The range
    // test has to come first, because converting a double that does not fit is undefined.
    const int64_t units = static_cast<int64_t>(qty);
    // The read and the write that depends on it share one transaction. Leaving early with false
    // skips the commit, and nothing has been written by then.
    db::Transaction t(*c);
    auto p = key(display_name, geid, quality, location);
    auto row = c->query_one("SELECT SCU, QTY FROM crafting" + std::string(kWhere), p);
    if (row) {
      if (units != 0) {
        // Works on the stored count: 5 units and a change of -2 leave 3, while a result of zero or
        // less removes the row.
        int64_t now = views::saturating_add(row->integer("QTY", 0), units);
        if (now <= 0)
          c->run("DELETE FROM crafting" + std::string(kWhere), p);
        else
          c->run("UPDATE crafting SET QTY = ?" + std::string(kWhere), {now, geid, display_name, quality, location});
      } else {
        // Without rounding, 0.8 - 0.7 - 0.1 would leave about 8e-17, which is above zero and would
        // keep an empty-looking row alive.
        double now = round3(row->real("SCU", 0.0) + scu);
        if (now <= 0)
          c->run("DELETE FROM crafting" + std::string(kWhere), p);
        else
          c->run("UPDATE crafting SET SCU = ?" + std::string(kWhere), {now, geid, display_name, quality, location});
      }
    } else {
      // Starts with both amounts at zero and fills in only the one being added: index 2 is SCU,
      // index 3 is QTY. Taking from a row that does not exist returns false.
      db::Params ins{geid, display_name, 0.0, int64_t{0}, quality, location};
      if (units != 0) {
        if (units <= 0) return false;
        ins[3] = units;
      } else {
        double amount = round3(scu);
        if (amount <= 0) return false;
        ins[2] = amount;
      }
      c->run("INSERT INTO crafting (geid, DisplayName, SCU, QTY, Quality, Location) VALUES (?, ?, ?, ?, ?, ?)", ins);
    }
    t.commit();
  } catch (const std::exception& e) {
    log_error("update_crafting_inventory", e);
    return false;
  }
  // Must follow the commit, since the merged list is read through a connection of its own.
  notify_activity();
  return true;
}

// Moves the whole row, both SCU and QTY, to another place, and fails if there is nothing at the
// source.
bool move_crafting_resource(const std::string& display_name, const std::string& geid, int64_t quality,
                            const std::string& from_location, const std::string& to_location) {
  auto c = connect();
  if (!c) return false;
  try {
    db::Transaction t(*c);
    auto src = key(display_name, geid, quality, from_location);
    auto row = c->query_one("SELECT SCU, QTY FROM crafting" + std::string(kWhere), src);
    if (!row) return false;
    // Moving to the same place writes nothing but still counts as success.
    if (from_location != to_location) {
      double scu = round3(row->real("SCU", 0.0));
      int64_t qty = row->integer("QTY", 0);
      // The removal and the addition share the transaction, so the stock cannot be committed as
      // gone from one place without arriving at the other.
      c->run("DELETE FROM crafting" + std::string(kWhere), src);
      auto dst = key(display_name, geid, quality, to_location);
      // The primary key allows one row per place, so stock of the same quality already there is
      // merged: 2.5 SCU moved onto 1.25 gives 3.75.
      auto there = c->query_one("SELECT SCU, QTY FROM crafting" + std::string(kWhere), dst);
      if (there)
        c->run("UPDATE crafting SET SCU = ?, QTY = ?" + std::string(kWhere),
               {round3(there->real("SCU", 0.0) + scu), views::saturating_add(there->integer("QTY", 0), qty), geid,
                display_name, quality, to_location});
      else
        c->run("INSERT INTO crafting (geid, DisplayName, SCU, QTY, Quality, Location) VALUES (?, ?, ?, ?, ?, ?)",
               {geid, display_name, scu, qty, quality, to_location});
    }
    t.commit();
  } catch (const std::exception& e) {
    log_error("move_crafting_resource", e);
    return false;
  }
  notify_activity();
  return true;
}

bool delete_crafting_row(const std::string& display_name, const std::string& geid, int64_t quality,
                         const std::string& location) {
  auto c = connect();
  if (!c) return false;
  try {
    db::Transaction t(*c);
    // The number of deleted rows is not checked, so a row that was already gone also ends in true.
    c->run("DELETE FROM crafting" + std::string(kWhere), key(display_name, geid, quality, location));
    t.commit();
  } catch (const std::exception& e) {
    log_error("delete_crafting_row", e);
    return false;
  }
  notify_activity();
  return true;
}

void notify_activity() {
  // Sends the complete list each time, not just the change. The outer array makes the list a
  // single element of what is pushed.
  bridge::push("receiveCraftingData", json::array({get_merged_crafting()}), "[CRAFTING UI] push error: ");
}

// A ping for the crafting view runs the same full push as a stock change.
void register_pings() { bridge::register_ping(bridge::View::Crafting, notify_activity); }

}  // namespace hoardex::crafting_ui
