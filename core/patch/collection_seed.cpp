/*
 * Fills the collection tables from a JSON file of contracts, and in a separate pass gives names to
 * items that still lack one. Seeding goes ahead only while collection_contract is empty, and the
 * name pass touches only rows whose display_name is null, so both can be called again without
 * overwriting earlier data. The small readers at the top turn missing or wrongly typed fields into
 * defaults, so one odd entry does not stop the rest. Read and database failures are not passed on
 * to the caller.
 */
#include "core/patch/collection_seed.h"

#include <map>

#include <nlohmann/json.hpp>

#include "core/log/log.h"
#include "core/util/files.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace hoardex::patch {
namespace {

json read_contracts(const fs::path& file) {
  auto text = util::read_file(file);
  if (!text) throw std::runtime_error("cannot read " + util::path_text(file.filename()));
  std::string_view t = *text;
  // Cuts off a UTF-8 byte order mark; text shorter than three bytes simply fails the comparison.
  if (t.substr(0, 3) == "\xEF\xBB\xBF") t.remove_prefix(3);
  json j = json::parse(t);
  if (!j.is_object()) throw std::runtime_error("the file must hold a JSON object");
  auto it = j.find("contracts");
  // No contracts is not an error: the seeding then still writes the Executive Hangar rows.
  if (it == j.end() || it->is_null()) return json::array();
  if (!it->is_array()) throw std::runtime_error("'contracts' must be a list");
  return *it;
}

std::string text(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A non-empty string counts as true, even "false"; null, lists and objects count as false.
bool truthy(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number()) return it->get<double>() != 0;
  if (it->is_string()) return !it->get<std::string>().empty();
  return false;
}

// A whole-number amount; missing, null, 0 (or nonsense) counts as one.
int64_t amount(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return 1;
  auto v = it->get<double>();
  // Fractions are cut, so 2.7 gives 2, while 0.5 and negative numbers give 1.
  return v >= 1 ? static_cast<int64_t>(v) : 1;
}

const json& list(const json& obj, const char* key) {
  // Static because the function returns a reference, which must stay valid when the list is
  // missing.
  static const json empty = json::array();
  auto it = obj.find(key);
  return it != obj.end() && it->is_array() ? *it : empty;
}
}  // namespace

// "Foo-Bar 2" becomes "foo_bar_2". Names that differ only in replaced characters or in case share
// one key. The result is stored as contract_key in both tables, so changing the rule would no
// longer match rows already seeded.
std::string contract_key(std::string_view debug_name) {
  std::string low = util::lower(util::trim(debug_name));
  std::string out;
  for (size_t i = 0; i < low.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(low[i]);
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '_';
      // Bytes from 0xC0 up start a multi-byte character, and those of the form 10xxxxxx continue
      // it. A three-byte character thus skips two more bytes and leaves one "_".
      if (c >= 0xC0)  // one "_" for a whole UTF-8 character
        while (i + 1 < low.size() && (static_cast<unsigned char>(low[i + 1]) & 0xC0) == 0x80) ++i;
    }
  }
  return out;
}

void _seed_collection_tables(db::Connection& c, const fs::path& contracts_file) {
  try {
    // One row is enough to count as seeded. A failing query, such as on a missing table, ends the
    // call without a log line.
    if (c.query_one("SELECT COUNT(*) AS n FROM collection_contract")->integer("n") > 0) return;
  } catch (const std::exception&) {
    return;
  }
  std::error_code ec;
  if (!fs::exists(contracts_file, ec)) {
    log::line("[COLLECTION SEED] collector_reward.json not found — skipping.");
    return;
  }
  json contracts;
  try {
    contracts = read_contracts(contracts_file);
  } catch (const std::exception& e) {
    log::line(std::string("[COLLECTION SEED] Could not read collector_reward.json: ") + e.what());
    return;
  }
  try {
    // All contracts go in as one unit: a partial set left behind would pass the count test above
    // as finished, and the rest would never be added.
    db::Transaction tx(c);
    const char* contract_sql =
        "INSERT OR IGNORE INTO collection_contract (contract_key, display_name, category, note, reputation) "
        "VALUES (?, ?, ?, NULL, ?)";
    const char* item_sql =
        "INSERT OR IGNORE INTO collection_item (contract_key, item_type, class_name, amount, display_name, note) "
        "VALUES (?, ?, ?, ?, ?, NULL)";
    int written = 0;
    for (const auto& k : contracts) {
      if (!k.is_object() || truthy(k, "notForRelease") || truthy(k, "workInProgress")) continue;
      std::string debug = std::string(util::trim(text(k, "debugName")));
      if (debug.empty()) continue;
      std::string key = contract_key(debug);
      // Only a missing or non-string title falls back to the debug name; an empty title is kept as
      // it is.
      std::string title = k.contains("title") && k["title"].is_string() ? text(k, "title") : debug;
      db::Value reputation;
      if (auto it = k.find("reputation"); it != k.end() && it->is_number_integer())
        reputation = static_cast<long long>(it->get<int64_t>());
      c.run(contract_sql, {key, std::string(util::trim(title)), "Wikelo", reputation});
      for (const auto& r : list(k, "rewards")) {
        if (!r.is_object()) continue;
        std::string cls(util::trim(text(r, "ClassName")));
        if (cls.empty()) continue;
        db::Value shown;
        // Only rewards from an external pool get a name here; the name pass below can fill in the
        // others.
        if (text(r, "type") == "external_pool") shown = "Random Items";
        c.run(item_sql, {key, "reward", cls, static_cast<long long>(amount(r, "amount")), shown});
      }
      for (const auto& q : list(k, "requirements")) {
        if (!q.is_object()) continue;
        std::string cls(util::trim(text(q, "ClassName")));
        if (cls.empty()) continue;
        c.run(item_sql, {key, "requirement", cls, static_cast<long long>(amount(q, "minAmount")), nullptr});
      }
      // Counts contracts processed, including one whose insert was ignored as a duplicate, but not
      // the Executive Hangar.
      ++written;
    }
    // This contract is not taken from the JSON file; it shares the transaction, so it is stored
    // together with the others or not at all.
    c.run(contract_sql, {"executive_hangar", "Executive Hangar", "ExecutiveHangar", nullptr});
    c.run(item_sql, {"executive_hangar", "reward", "executive_hangar_access", nullptr, "Executive Hangar Access"});
    // Seven separate requirements of one piece each, with class names ending in _1 to _7.
    for (int i = 1; i <= 7; ++i)
      c.run(item_sql, {"executive_hangar", "requirement", "Carryable_1H_SQ_Pyro_Serverblade_" + std::to_string(i), 1,
                       nullptr});
    tx.commit();
    log::line("[COLLECTION SEED] Seeded " + std::to_string(written) + " Wikelo contracts + Executive Hangar.");
  } catch (const std::exception& e) {
    log::line(std::string("[COLLECTION SEED] Seeding error: ") + e.what());
  }
}

// Unlike the seeding, this pass does not skip unreleased or unfinished contracts, so their entries
// can supply names too.
void _backfill_collection_display_names_from_json(db::Connection& c, const fs::path& contracts_file) {
  std::error_code ec;
  if (!fs::exists(contracts_file, ec)) return;
  try {
    json contracts = read_contracts(contracts_file);
    std::vector<std::pair<std::string, std::string>> names;  // first occurrence wins, in file order
    std::map<std::string, bool> seen;
    for (const auto& k : contracts) {
      if (!k.is_object()) continue;
      for (const char* part : {"rewards", "requirements"})
        for (const auto& item : list(k, part)) {
          if (!item.is_object()) continue;
          std::string cls = util::lower(util::trim(text(item, "ClassName")));
          std::string name(util::trim(text(item, "DisplayName")));
          // An entry without a name is passed over before its class is marked as seen, so a later
          // entry with a name still counts.
          if (cls.empty() || name.empty() || seen[cls]) continue;
          seen[cls] = true;
          names.emplace_back(cls, name);
        }
    }
    db::Transaction tx(c);
    // Classes are compared in lower case on both sides. A class that already has a DisplayName in
    // master_items is left null here, so the JSON name never stands in for that one.
    for (const auto& [cls, name] : names)
      c.run(
          "UPDATE collection_item SET display_name = ? WHERE LOWER(class_name) = ? AND display_name IS NULL "
          "AND NOT EXISTS (SELECT 1 FROM master_items WHERE LOWER(ClassName) = ? AND DisplayName IS NOT NULL)",
          {name, cls, cls});
    tx.commit();
  } catch (const std::exception& e) {
    log::line(std::string("[COLLECTION SEED] JSON display_name backfill error: ") + e.what());
  }
}

}  // namespace hoardex::patch
