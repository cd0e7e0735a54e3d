/*
 * Books rewards into the ledger tables and takes required items out of them. Physical items mostly
 * pass through book_reward, where the catalogue decides the table, while blueprints go through
 * write_blueprint_to_db on a connection of its own. Functions that book several items read the
 * current place once, work in one transaction, and log their collected lines only after the
 * commit, so the log does not claim rows that were rolled back. Failures inside those transactions
 * are logged here and not thrown on to the caller.
 */
#include "core/ledger/rewards.h"

#include <map>
#include <optional>
#include <utility>

#include "core/bridge/refresh.h"
#include "core/db/user_db.h"
#include "core/ledger/booking.h"
#include "core/ledger/location_context.h"
#include "core/log/log.h"
#include "core/util/files.h"

namespace hoardex::ledger {
namespace {

std::string strip_blueprint_prefix(std::string_view name) {
  std::string_view s = util::trim(name);
  constexpr std::string_view prefix = "crafting blueprint:";
  // Trimmed once before the prefix test and once after it, so " Crafting Blueprint: S-38 Pistol"
  // becomes "S-38 Pistol". A name without the prefix is only trimmed.
  if (s.size() >= prefix.size() && util::iequals(s.substr(0, prefix.size()), prefix)) s.remove_prefix(prefix.size());
  return std::string(util::trim(s));
}

// Splits text into lower-case words of ASCII letters and digits; other bytes only separate. "P4-AR
// Rifle" gives p4, ar, rifle.
std::vector<std::string> tokens(std::string_view text) {
  std::vector<std::string> out;
  std::string cur;
  for (char ch : text) {
    char c = (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      cur.push_back(c);
    } else if (!cur.empty()) {
      out.push_back(std::move(cur));
      // The string was just moved from, so it is cleared to a known empty state before the next
      // word.
      cur.clear();
    }
  }
  // A word that runs to the end of the text has no separator after it to push it out.
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && util::iequals(text.substr(0, prefix.size()), prefix);
}

// The blueprint class a received name stands for. Rows without a display name
// (or with no letters or digits in it) never match: they would be a prefix of
// every name.
std::optional<std::string> resolve_blueprint(db::Connection& c, const std::string& name) {
  // An exact display name wins before the looser passes below, so a shorter name that is also a
  // prefix cannot take its place.
  auto exact = c.query_one(
      "SELECT ClassName FROM master_items WHERE DisplayName = ? AND UI_Category LIKE 'BP_%' LIMIT 1", {name});
  if (exact) return exact->text("ClassName");
  // The fixed row order decides ties: both passes replace a match only with a strictly longer one,
  // so the earliest row wins among equals.
  auto rows = c.query(
      "SELECT ClassName, DisplayName FROM master_items WHERE UI_Category LIKE 'BP_%' "
      "AND DisplayName IS NOT NULL AND TRIM(DisplayName) <> '' ORDER BY rowid");
  // Points into rows, which must stay alive and unchanged until the class name has been read.
  const db::Row* best = nullptr;
  for (const auto& r : rows) {
    std::string dn = r.text("DisplayName");
    // The longest prefix is the most specific one: for "S-38 Magazine (20 cap)", a row named "S-38
    // Magazine" beats a row named "S-38".
    if (starts_with_nocase(name, dn) && (!best || dn.size() > best->text("DisplayName").size())) best = &r;
  }
  if (best) {
    log::line("[BLUEPRINT] Prefix match resolved '" + name + "' → '" + best->text("ClassName") + "'.");
    return best->text("ClassName");
  }
  // Reached only when no display name was a plain prefix. Comparing words lets names differ in
  // punctuation: "P4 AR Rifle" still finds "P4-AR Rifle".
  auto want = tokens(name);
  size_t best_n = 0;
  for (const auto& r : rows) {
    auto t = tokens(r.text("DisplayName"));
    // A row with more words than the received name must be skipped before std::equal, which would
    // otherwise read past the end of want. A row with no words would match everything, and one no
    // longer than the best so far cannot improve on it.
    if (t.empty() || t.size() > want.size() || t.size() <= best_n) continue;
    // The row's words must be the first words of the received name, in the same order and whole:
    // "P4-AR" fits "P4 AR Rifle" but not "P4 ARX".
    if (std::equal(t.begin(), t.end(), want.begin())) {
      best = &r;
      best_n = t.size();
    }
  }
  if (best) {
    log::line("[BLUEPRINT] Token match resolved '" + name + "' → '" + best->text("ClassName") + "'.");
    return best->text("ClassName");
  }
  return std::nullopt;
}

// Where a reward ended up and the class spelling it was stored under, kept so the log line can be
// written after the commit.
struct Booked {
  std::string target;
  std::string class_name;
};

// Books one physical reward at the ledger's place, routed by the catalogue.
Booked book_reward(db::Connection& c, const std::string& geid, const std::string& class_name, int64_t amount,
                   const std::string& stamp, const LocationContext& ctx) {
  // get_item_routing compares case exactly, so the name is first turned into the catalogue's
  // spelling. A class the catalogue does not know keeps the name it came with and is routed to
  // inventory.
  std::string cls = booking::catalogue_form(c, class_name).value_or(class_name);
  auto r = get_item_routing(c, cls);
  if (r.target == "ship") {
    // The ship insert carries no place or stamp; ctx only matters for the other two branches.
    booking::add_unnamed_ship(c, geid, cls);
  } else if (r.target == "component") {
    booking::add_component_unflagged(c, r, geid, cls, ctx.id, ctx.name, amount, stamp);
  } else {
    // Commodities land here as well. The target is rewritten to the table really used, and the
    // item is kept so a catalogued class does not log the "not found" warning.
    Routing plain{"inventory", r.item};
    add_plain_row(c, plain, geid, cls, ctx.id, ctx.name, amount, stamp);
    return {"inventory", cls};
  }
  return {r.target, cls};
}

std::string booked_line(const std::string& tag, const Booked& b, int64_t amount, const std::string& geid,
                        const LocationContext& ctx) {
  if (b.target == "ship") return tag + " Recorded ship: '" + b.class_name + "' (GEID " + geid + ")";
  std::string what = b.target == "component" ? " Recorded component: " : " Recorded: ";
  return tag + what + std::to_string(amount) + "x '" + b.class_name + "' → " + ctx.name + " (GEID " + geid + ")";
}

// Books the tier classes inside the caller's transaction; returns the lines to
// log once the transaction has been committed.
std::vector<std::string> book_tier_items(db::Connection& c, const std::string& geid,
                                         const std::vector<std::string>& classes, const std::string& stamp,
                                         int64_t amount, const LocationContext& ctx) {
  std::vector<std::string> lines;
  for (const auto& cls : classes) {
    // Unlike book_reward, which would store an unknown class under its raw name, a tier class
    // missing from the catalogue is not booked at all.
    if (!booking::catalogue_form(c, cls)) {
      lines.push_back("[AWARD] '" + cls + "' — no matching master_items ClassName, skipped.");
      continue;
    }
    lines.push_back(booked_line("[AWARD]", book_reward(c, geid, cls, amount, stamp, ctx), amount, geid, ctx));
  }
  return lines;
}

// Takes up to `needed` from one inventory row; returns what was taken.
int64_t take_units(db::Connection& c, const db::Row& row, int64_t needed, const std::string& stamp) {
  int64_t have = row.integer("Count");
  // A row with nothing in it is left as it is and counts as no help towards the need.
  if (have <= 0) return 0;
  // With 5 needed and 3 there, the row is deleted and 3 returned, so the caller still looks for 2.
  // With 5 needed and 8 there, 3 stay and 5 is returned.
  int64_t take = std::min(needed, have);
  // The caller must have selected the rowid as rid in the same transaction; otherwise the Count
  // worked out here could be out of date when it is written.
  if (have - take <= 0)
    c.run("DELETE FROM inventory WHERE rowid = ?", {row["rid"]});
  else
    c.run("UPDATE inventory SET Count = ?, LastUpdated = ? WHERE rowid = ?", {have - take, stamp, row["rid"]});
  return take;
}

}  // namespace

// These are display names, not classes, and are resolved against the catalogue the same way as a
// name read from a notification.
const std::vector<std::string>& default_blueprint_names() {
  static const std::vector<std::string> names = {
      "P4-AR Magazine (40 cap)", "S-38 Magazine (20 cap)", "Field Recon Suit Arms", "Field Recon Suit Core",
      "Field Recon Suit Helmet", "Field Recon Suit Legs",   "S-38 Pistol",           "P4-AR Rifle"};
  return names;
}

// Returns true only when a new blueprint row was committed. An unknown name, one already owned and
// a database error all give false and are told apart only in the log.
bool write_blueprint_to_db(const std::string& geid, const std::string& raw_name) {
  std::string name = strip_blueprint_prefix(raw_name);
  if (name.empty() || geid.empty()) {
    log::line("[BLUEPRINT] No master_items match for DisplayName='" + name +
              "' (not in database or unrecognised format).");
    return false;
  }
  try {
    auto c = db::open_user_db();
    // The lookup, the ownership check and the insert share one transaction. Returning before the
    // commit rolls it back.
    db::Transaction t(c);
    auto cls = resolve_blueprint(c, name);
    if (!cls) {
      log::line("[BLUEPRINT] No master_items match for DisplayName='" + name +
                "' (not in database or unrecognised format).");
      return false;
    }
    // Checked under the resolved class and not the received name, so two spellings of one
    // blueprint count as the same.
    if (c.query_one("SELECT 1 AS x FROM blueprint WHERE geid = ? AND ClassName = ?", {geid, *cls})) {
      log::line("[BLUEPRINT] Already owned: '" + name + "' for geid " + geid + " — skipping.");
      return false;
    }
    c.run("INSERT INTO blueprint (geid, ClassName) VALUES (?, ?)", {geid, *cls});
    t.commit();
    log::line("[BLUEPRINT] Recorded: '" + name + "' (ClassName=" + *cls + ") for geid " + geid + ".");
  } catch (const std::exception& e) {
    log::line(std::string("[BLUEPRINT ERROR] write_blueprint_to_db: ") + e.what());
    return false;
  }
  // The row is already committed, so a failed notification is caught separately and does not turn
  // the result into false.
  try {
    bridge::ping(bridge::View::Blueprint);
  } catch (const std::exception& e) {
    log::line(std::string("[BLUEPRINT] UI notification failed: ") + e.what());
  }
  return true;
}

void seed_default_blueprints(const std::string& geid) {
  log::line("[BLUEPRINT] Seeding default blueprints for geid " + geid + ".");
  // Each name has its own transaction: one missing from the catalogue does not stop the rest, and
  // seeding again adds nothing for those already owned.
  for (const auto& name : default_blueprint_names()) write_blueprint_to_db(geid, name);
}

void record_home_reward(const std::string& geid, const std::string& class_or_name, int64_t amount,
                        const std::string& stamp) {
  try {
    auto c = db::open_user_db();
    db::Transaction t(c);
    auto ch = c.query_one("SELECT home FROM character WHERE geid = ?", {geid});
    // A missing character row and a blank home end the same way, with the reward logged as not
    // recorded. There is no fallback to the current place.
    std::string home_key = ch ? std::string(util::trim(ch->text("home"))) : "";
    if (home_key.empty()) {
      log::line("[MISSION REWARD] No home set for GEID " + geid + " — reward not recorded.");
      return;
    }
    auto loc = c.query_one("SELECT location_name, inventory_id FROM location WHERE location_key = ? LIMIT 1",
                           {home_key});
    if (!loc) {
      log::line("[MISSION REWARD] Home key '" + home_key + "' not in location table — reward not recorded.");
      return;
    }
    // Booked into inventory whatever the class's category: a payout sent home.
    Routing plain{"inventory", c.query_one("SELECT ClassName FROM master_items WHERE ClassName = ? LIMIT 1", {class_or_name})};
    // The class name is tried before the display name. Only ClassName is selected, which is enough
    // because an inventory row takes no other catalogue column.
    if (!plain.item) plain.item = c.query_one("SELECT ClassName FROM master_items WHERE DisplayName = ? LIMIT 1", {class_or_name});
    std::string cls = class_or_name;
    if (plain.item)
      cls = plain.item->text("ClassName");
    else
      log::line("[MISSION REWARD] '" + class_or_name + "' not found in master_items — writing with raw ClassName.");
    // A home whose inventory id the log has not shown yet is booked under its
    // key, so repeated rewards still add up in one row.
    std::string loc_id = std::string(util::trim(loc->text("inventory_id")));
    if (loc_id.empty()) loc_id = home_key;
    std::string home_name = loc->text("location_name");
    // The stored class is the catalogue's when either lookup found one. Since the target is
    // "inventory", a component sent home adds to inventory and leaves the component table alone.
    add_plain_row(c, plain, geid, cls, loc_id, home_name, amount, stamp);
    t.commit();
    bridge::debounce_inventory_refresh();
    log::line("[MISSION REWARD] Recorded " + std::to_string(amount) + "x '" + cls + "' → Home: " + home_name +
              " (GEID " + geid + ")");
  } catch (const std::exception& e) {
    log::line(std::string("[MISSION REWARD ERROR] record_home_reward: ") + e.what());
  }
}

void record_wikelo_rewards(const std::string& geid, const std::vector<RewardItem>& rewards, const std::string& stamp) {
  // Pointers into the caller's rewards, valid because that vector outlives this call.
  std::vector<const RewardItem*> blueprints;
  try {
    // Read once, so the whole list is booked at one place even if the player moves meanwhile.
    auto ctx = location_context();
    auto c = db::open_user_db();
    db::Transaction t(c);
    std::vector<std::string> lines;
    for (const auto& r : rewards) {
      if (r.type == "blueprint") {
        // Put off until this transaction has ended, because write_blueprint_to_db opens its own
        // connection and writes there.
        blueprints.push_back(&r);
        continue;
      }
      lines.push_back(booked_line("[WIKELO]", book_reward(c, geid, r.class_name, r.amount, stamp, ctx), r.amount, geid, ctx));
    }
    t.commit();
    for (const auto& l : lines) log::line(l);
    bridge::debounce_inventory_refresh();
  } catch (const std::exception& e) {
    log::line(std::string("[WIKELO ERROR] record_wikelo_rewards: ") + e.what());
    // The error may have struck before the loop reached the later entries, so the list is rebuilt
    // from the start. For item, blueprint, item, blueprint failing at the third, one blueprint was
    // collected and the rebuild gives both; clearing first keeps that one from appearing twice.
    blueprints.clear();
    for (const auto& r : rewards)
      if (r.type == "blueprint") blueprints.push_back(&r);
  }
  // Runs whether or not the items were booked, so a rolled-back item does not cost the player the
  // blueprints.
  for (const auto* bp : blueprints) write_blueprint_to_db(geid, bp->display_name);
}

void deduct_wikelo_requirements(const std::string& geid, const std::vector<Requirement>& requirements,
                                const std::string& stamp) {
  try {
    auto ctx = location_context();
    auto c = db::open_user_db();
    db::Transaction t(c);
    std::vector<std::string> lines;
    for (const auto& req : requirements) {
      int64_t needed = req.min_amount;
      // A requirement of zero or less takes nothing and logs nothing.
      if (needed <= 0) continue;
      // Loose stock at the current place is used up before boxes are opened. The caseless
      // comparison is needed because the requirement may spell the class differently from the
      // stored row.
      auto local = c.query_one(
          "SELECT rowid AS rid, Count FROM inventory WHERE geid = ? AND ClassName = ? COLLATE NOCASE "
          "AND LocationID = ? AND (StorageID IS NULL OR StorageID = '') ORDER BY rowid LIMIT 1",
          {geid, req.class_name, ctx.id});
      if (local) {
        int64_t took = take_units(c, *local, needed, stamp);
        if (took > 0) {
          // For a need of 10 with 4 loose and 3 in a box, needed goes from 10 to 6 to 3, and the
          // last 3 are logged as not found.
          needed -= took;
          lines.push_back("[WIKELO] Deducted " + std::to_string(took) + "x '" + req.class_name + "' from inventory @ " +
                          ctx.name);
        }
      }
      if (needed > 0) {
        // Boxes are found by the place's display name, while the loose row above is found by its
        // id. Row order makes the order in which boxes are drawn on repeatable.
        auto boxes = c.query("SELECT StorageID FROM storage WHERE geid = ? AND LocationName = ? ORDER BY rowid",
                             {geid, ctx.name});
        for (const auto& box : boxes) {
          if (needed <= 0) break;
          std::string sid = box.text("StorageID");
          // An empty id names no container, so no inventory row is looked up for it.
          if (sid.empty()) continue;
          // Only the character's own rows: the same container id may be
          // registered by another character too.
          auto row = c.query_one(
              "SELECT rowid AS rid, Count FROM inventory WHERE geid = ? AND ClassName = ? COLLATE NOCASE "
              "AND LocationID = ? ORDER BY rowid LIMIT 1",
              {geid, req.class_name, sid});
          // A box without this item is passed over; the next one may still hold it.
          if (!row) continue;
          int64_t took = take_units(c, *row, needed, stamp);
          if (took > 0) {
            needed -= took;
            lines.push_back("[WIKELO] Deducted " + std::to_string(took) + "x '" + req.class_name +
                            "' from storage container " + sid + " @ " + ctx.name);
          }
        }
      }
      // A shortfall is only reported. What was already taken stays taken, and the remaining
      // requirements are still worked through.
      if (needed > 0)
        lines.push_back("[WIKELO] '" + req.class_name + "': " + std::to_string(needed) + " unit(s) not found at " +
                        ctx.name + " — skipped.");
    }
    t.commit();
    for (const auto& l : lines) log::line(l);
    bridge::debounce_inventory_refresh();
  } catch (const std::exception& e) {
    log::line(std::string("[WIKELO ERROR] deduct_wikelo_requirements: ") + e.what());
  }
}

void record_battaglia_rewards(const std::string& geid, const std::vector<RewardItem>& rewards,
                              const std::string& stamp) {
  try {
    auto ctx = location_context();
    auto c = db::open_user_db();
    db::Transaction t(c);
    std::vector<std::string> lines;
    for (const auto& r : rewards) {
      std::string cls = booking::catalogue_form(c, r.class_name).value_or(r.class_name);
      bool owned = false;
      // Owning the class anywhere is enough, whatever the place or box. Earlier rewards in this
      // list are seen too, since the check runs on the same connection, so a class listed twice is
      // booked once.
      for (const char* table : {"inventory", "component", "ship"})
        if (c.query_one(std::string("SELECT 1 AS x FROM ") + table +
                            " WHERE geid = ? AND ClassName = ? COLLATE NOCASE LIMIT 1",
                        {geid, cls})) {
          owned = true;
          // Leaves only the table loop; the reward itself is skipped below.
          break;
        }
      if (owned) {
        lines.push_back("[BATTAGLIA] Skipped '" + cls + "' — already owned (GEID " + geid + ")");
        continue;
      }
      lines.push_back(booked_line("[BATTAGLIA]", book_reward(c, geid, cls, r.amount, stamp, ctx), r.amount, geid, ctx));
    }
    t.commit();
    for (const auto& l : lines) log::line(l);
    bridge::debounce_inventory_refresh();
  } catch (const std::exception& e) {
    log::line(std::string("[BATTAGLIA ERROR] record_battaglia_rewards: ") + e.what());
  }
}

void record_tier_reward_items(const std::string& geid, const std::vector<std::string>& classes,
                              const std::string& stamp, int64_t amount) {
  try {
    auto ctx = location_context();
    auto c = db::open_user_db();
    db::Transaction t(c);
    // The amount applies to each class in the list, not to the list as a whole.
    auto lines = book_tier_items(c, geid, classes, stamp, amount, ctx);
    t.commit();
    for (const auto& l : lines) log::line(l);
    bridge::debounce_inventory_refresh();
  } catch (const std::exception& e) {
    log::line(std::string("[AWARD ERROR] record_tier_reward_items: ") + e.what());
  }
}

const std::vector<std::string>& rsi_discovery_tier_classes(const std::string& category, int64_t tier) {
  // Built once, on the first call, and keyed by category and tier together: Defense with tier 4
  // gives one class, Defense with tier 5 gives nothing.
  static const std::map<std::pair<std::string, int64_t>, std::vector<std::string>> table = {
      {{"Transport", 1}, {"Paint_Zeus_Blue_Blue_Yellow", "COOL_IASI_S02_Name"}},
      {{"Transport", 2},
       {"Controller_Flight_RSI_Zeus_CL_Blade_HND", "Controller_Flight_RSI_Zeus_CL_Blade_SPD",
        "Controller_Flight_RSI_Zeus_ES_Blade_HND", "Controller_Flight_RSI_Zeus_ES_Blade_SPD"}},
      {{"Transport", 3}, {"COOL_IASI_S03_Name"}},
      {{"Transport", 4}, {"grin_tractor_01_IASI"}},
      {{"Defense", 1}, {"Paint_Scorpius_Blue_Purple_Purple", "POWR_S02_IASI_Name_SCItem"}},
      {{"Defense", 2}, {"Controller_Flight_RSI_Meteor_Blade_HND", "Controller_Flight_RSI_Meteor_Blade_SPD"}},
      {{"Defense", 3}, {"POWR_S03_IASI_Name_SCItem"}},
      {{"Defense", 4}, {"behr_smg_ballistic_01_iasi"}},
      {{"Collection", 1}, {"RADR_IASI_S02_Name", "Paint_Salvation_White_Blue_White"}},
      {{"Collection", 2}, {"Controller_Flight_RSI_Mantis_Blade_HND", "Controller_Flight_RSI_Mantis_Blade_SPD"}},
      {{"Collection", 3}, {"RADR_IASI_S03_Name"}},
      {{"Collection", 4}, {"grin_salvage_repair_IASI"}},
      {{"Personal", 1}, {"COOL_IASI_S01_Name", "RADR_IASI_S01_Name", "POWR_S01_IASI_Name_SCItem"}},
      {{"Personal", 2}, {"Paint_Ursa_Black_Black_Orange"}},
      {{"Personal", 3},
       {"Paint_Skylark_Black_Black_Orange", "Controller_Flight_RSI_Aurora_Mk2_Blade_HND",
        "Controller_Flight_RSI_Aurora_Mk2_Blade_SPD"}},
      {{"Personal", 4},
       {"Paint_Constellation_Black_Black_Orange",
        "POWR_S01_IASI_NameA_SCItem",
        "POWR_S02_IASI_NameA_SCItem",
        "POWR_S03_IASI_NameA_SCItem",
        "Controller_Flight_RSI_Constellation_Andromeda_GS_Blade_HND",
        "Controller_Flight_RSI_Constellation_Andromeda_GS_Blade_SPD",
        "Controller_Flight_RSI_Constellation_Aquila_GS_Blade_HND",
        "Controller_Flight_RSI_Constellation_Aquila_GS_Blade_SPD",
        "Controller_Flight_RSI_Constellation_Phoenix_GS_Blade_HND",
        "Controller_Flight_RSI_Constellation_Phoenix_GS_Blade_SPD",
        "Controller_Flight_RSI_Constellation_Taurus_GS_Blade_HND",
        "Controller_Flight_RSI_Constellation_Taurus_GS_Blade_SPD",
        "rsi_utility_heavy_backpack_01_02_01",
        "rsi_utility_heavy_helmet_01_02_01",
        "rsi_utility_heavy_suit_01_02_01",
        "rsi_utility_heavy_backpack_01_04_01",
        "rsi_utility_heavy_helmet_01_04_01",
        "rsi_utility_heavy_suit_01_04_01",
        "rsi_utility_heavy_backpack_01_03_01",
        "rsi_utility_heavy_helmet_01_03_01",
        "rsi_utility_heavy_suit_01_03_01"}},
  };
  // A lasting empty list, so that a reference can be returned for an unknown pair as well.
  static const std::vector<std::string> none;
  // The category must match in spelling and case. find is used because indexing would add an
  // entry, which a const table does not allow.
  auto it = table.find({category, tier});
  return it == table.end() ? none : it->second;
}

bool record_rsi_discovery_tier(const std::string& geid, const std::string& category, int64_t tier,
                               const std::string& stamp) {
  const auto& classes = rsi_discovery_tier_classes(category, tier);
  // An unknown category or tier stops here, before a claim row could be written for it.
  if (classes.empty()) return false;
  // Declared outside the try so the lines outlive the transaction and can be logged after it.
  std::vector<std::string> lines;
  try {
    auto ctx = location_context();
    auto c = db::open_user_db();
    // The claim and its items in one transaction: a failure leaves neither,
    // so a later notification or scan can still grant the tier.
    db::Transaction t(c);
    // Zero changed rows means the insert was ignored because the claim is already there, so the
    // items are not granted again. Claiming before booking also means the same notification seen
    // twice grants once.
    if (c.run("INSERT OR IGNORE INTO rsi_discovery_reward (geid, category, tier, claimed_at) VALUES (?, ?, ?, ?)",
              {geid, category, tier, stamp}) == 0)
      return false;
    // A class missing from the catalogue only adds a "skipped" line; it does not throw, so the
    // claim is still committed.
    lines = book_tier_items(c, geid, classes, stamp, 1, ctx);
    t.commit();
  } catch (const std::exception& e) {
    log::line("[RSI DISC ERROR] ledger reserve failed for " + category + " Tier " + std::to_string(tier) + " (GEID " +
              geid + "): " + e.what());
    return false;
  }
  // From here on the claim is committed, so these steps only report it and true is returned.
  for (const auto& l : lines) log::line(l);
  bridge::debounce_inventory_refresh();
  log::line("[RSI DISC] " + category + " Tier " + std::to_string(tier) + " — " + std::to_string(classes.size()) +
            " item(s) granted (GEID " + geid + ")");
  return true;
}

}  // namespace hoardex::ledger
