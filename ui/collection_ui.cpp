/*
 * Shows how far the stored goods cover the items each collection contract asks for.
 * get_collection_data loads the chosen contracts, then their items, then sums what is held of each
 * required class over four tables, and finally joins the three in memory. Class names are
 * lower-cased on both sides throughout, since that text is the key linking requirements to stock.
 * Errors are logged and answered with an empty array, never a partly filled one.
 */
#include "ui/collection_ui.h"

#include <map>
#include <unordered_map>

#include "core/db/user_db.h"
#include "core/log/log.h"
#include "core/util/files.h"
#include "ui/view_support.h"

namespace hoardex::collection_ui {
namespace {

std::optional<db::Connection> connect() { return views::open_user_db_or_log("[COLLECTION UI ERROR] Could not connect to DB: "); }

// The category filter is one bound JSON array, whatever its length or
// content: no text of the page ever becomes part of the SQL.
constexpr const char* kContractFilter = "(? = 0 OR category IN (SELECT value FROM json_each(?)))";

// ASCII only, like SQLite's LOWER, so both sides fold the same letters.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

}  // namespace

json get_collection_categories() {
  json out = json::array();
  auto c = connect();
  if (!c) return out;
  try {
    for (const auto& r : c->query("SELECT DISTINCT category FROM collection_contract "
                                  "WHERE category IS NOT NULL AND category <> '' ORDER BY category"))
      out.push_back(r.text("category"));
  } catch (const std::exception& e) {
    log::line(std::string("[COLLECTION UI] get_collection_categories error: ") + e.what());
    return json::array();
  }
  return out;
}

json get_characters_collection() {
  json out = json::array();
  auto c = connect();
  if (!c) return out;
  try {
    for (const auto& r : c->query("SELECT geid, nickname FROM character ORDER BY nickname"))
      out.push_back({{"geid", r.text("geid")}, {"nickname", r["nickname"].json()}});
  } catch (const std::exception& e) {
    log::line(std::string("[COLLECTION UI] get_characters_collection error: ") + e.what());
    return json::array();
  }
  return out;
}

json get_collection_data(const std::string& geid, const std::vector<std::string>& categories) {
  auto c = connect();
  if (!c) return json::array();
  try {
    // Both queries contain the filter once and bind these same two values. No categories binds 0,
    // which makes the first test true and lets every contract through; two bind 2 and a JSON array
    // of two names. dump throws on text that is not UTF-8, and the catch below turns that into an
    // empty list.
    const db::Params filter = {static_cast<int64_t>(categories.size()), json(categories).dump()};

    struct Contract {
      std::string key, title, category;
      int64_t reputation = 0;
    };
    std::vector<Contract> contracts;
    for (const auto& r : c->query(std::string("SELECT contract_key, display_name, category, reputation "
                                              "FROM collection_contract WHERE ") +
                                      kContractFilter + " ORDER BY category, display_name",
                                  filter))
      contracts.push_back({r.text("contract_key"), r.text("display_name"), r.text("category"), r.integer("reputation")});
    if (contracts.empty()) return json::array();

    struct Item {
      std::string type;
      // Kept as a database value so that a NULL class stays distinct from text; such an item has
      // no stock to look up.
      db::Value class_name;
      std::string name;
      int64_t amount;
    };
    std::unordered_map<std::string, std::vector<Item>> items;
    std::vector<std::string> wanted;  // lower-cased requirement classes
    std::map<std::string, int64_t> held;
    // NULLIF turns an empty name into NULL so that COALESCE moves on: the item's own name, then
    // the catalogue's, then the class. The sort puts rewards before other items within each
    // contract.
    for (const auto& r : c->query(
             std::string("SELECT i.contract_key AS ck, i.item_type AS type, i.class_name AS cls, i.amount AS amount, "
                         "COALESCE(NULLIF(i.display_name, ''), "
                         "(SELECT NULLIF(m.DisplayName, '') FROM master_items AS m "
                         " WHERE LOWER(m.ClassName) = LOWER(i.class_name) LIMIT 1), i.class_name) AS name "
                         "FROM collection_item AS i WHERE i.contract_key IN "
                         "(SELECT contract_key FROM collection_contract WHERE ") +
                 kContractFilter +
                 ") ORDER BY i.contract_key, CASE WHEN i.item_type = 'reward' THEN 0 ELSE 1 END, i.class_name",
             filter)) {
      Item it{r.text("type"), r["cls"], r.text("name"), r.integer("amount")};
      if (it.type == "requirement" && !it.class_name.is_null()) {
        auto lc = ascii_lower(it.class_name.text());
        // The map doubles as the set of classes seen: emplace succeeds only the first time, so a
        // class required by five contracts is looked up once. The starting 0 stands for a class
        // found in no table.
        if (held.emplace(lc, 0).second) wanted.push_back(lc);
      }
      items[r.text("ck")].push_back(std::move(it));
    }

    if (!wanted.empty()) {
      const std::string list = json(wanted).dump();
      struct Source {
        const char* table;
        const char* amount;
      };
      // Table and amount are spliced into the SQL, which works because both come only from this
      // fixed list. Ships have one row each and are counted; the others are summed, with COALESCE
      // turning a sum of NULLs into 0.
      for (const Source& s : {Source{"inventory", "COALESCE(SUM(Count), 0)"}, Source{"component", "COALESCE(SUM(Count), 0)"},
                              Source{"commodity", "COALESCE(SUM(QTY), 0)"}, Source{"ship", "COUNT(*)"}}) {
        std::string sql = std::string("SELECT LOWER(ClassName) AS cls, ") + s.amount + " AS n FROM " + s.table +
                          " WHERE LOWER(ClassName) IN (SELECT value FROM json_each(?))";
        db::Params p = {list};
        // An empty geid leaves the condition out, so the stock of all owners is added together.
        if (!geid.empty()) {
          sql += " AND geid = ?";
          p.push_back(geid);
        }
        sql += " GROUP BY LOWER(ClassName)";
        for (const auto& r : c->query(sql, p)) {
          auto& total = held[r.text("cls")];
          // Totals build up across the tables: 3 in inventory and 2 in component make 5.
          total = views::saturating_add(total, r.integer("n"));
        }
      }
    }

    json out = json::array();
    for (const auto& k : contracts) {
      json rewards = json::array(), requirements = json::array();
      // A contract with no requirements is not complete: all_met stays true, but any stays false.
      bool any = false, all_met = true;
      auto found = items.find(k.key);
      if (found != items.end()) {
        for (const auto& it : found->second) {
          json rec = {{"item_type", it.type}, {"class_name", it.class_name.json()}, {"display_name", it.name},
                      {"amount", it.amount}, {"qty", 0}};
          if (it.type == "requirement") {
            any = true;
            int64_t q = 0;
            if (!it.class_name.is_null()) {
              auto h = held.find(ascii_lower(it.class_name.text()));
              if (h != held.end()) q = h->second;
            }
            rec["qty"] = q;
            // Stock is compared, not used up, so 5 held units satisfy two contracts that ask for 5
            // each. A requirement with a NULL class keeps q at 0.
            if (q < it.amount) all_met = false;
            requirements.push_back(std::move(rec));
          } else {
            rewards.push_back(std::move(rec));
          }
        }
      }
      // Added after the item rewards and before the requirements join the same array, so the final
      // order is rewards, reputation, requirements.
      if (k.reputation != 0)
        rewards.push_back({{"item_type", "reputation"}, {"class_name", nullptr}, {"display_name", "Reputation"},
                           {"amount", k.reputation}, {"qty", 0}});
      for (auto& r : requirements) rewards.push_back(std::move(r));
      out.push_back({{"contract_key", k.key}, {"display_name", k.title}, {"category", k.category},
                     {"complete", any && all_met}, {"items", std::move(rewards)}});
    }
    return out;
  } catch (const std::exception& e) {
    log::line(std::string("[COLLECTION UI] get_collection_data error: ") + e.what());
    return json::array();
  }
}

}  // namespace hoardex::collection_ui
