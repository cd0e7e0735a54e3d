/*
 * Turns one confirmed trade into inventory rows. Both commit functions take the current place from
 * the location context, open the user database, change rows inside one transaction and ask for a
 * debounced refresh only after the commit. Shop items go through a routing lookup that separates
 * ships from plain rows, while commodity boxes are first resolved from GUID and box size to a
 * catalogue class. Failures thrown as std::exception end in a log line, so the caller gets no sign
 * of them.
 */
#include "core/ledger/shop_commit.h"

#include <charconv>
#include <stdexcept>

#include "core/bridge/refresh.h"
#include "core/db/user_db.h"
#include "core/ledger/booking.h"
#include "core/ledger/ledger.h"
#include "core/ledger/location_context.h"
#include "core/log/log.h"

namespace hoardex::ledger {
namespace {

int64_t parse_quantity(const std::string& text) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The end check rejects trailing text: "12x" parses as 12 but stops before the x, so it throws.
  // A number too large for int64_t comes back as an error code and throws too.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty())
    throw std::invalid_argument("quantity '" + text + "' is not a whole number");
  if (v < 1) throw std::invalid_argument("quantity " + text + " is below 1");
  return v;
}

}  // namespace

void commit_shop_to_db(const ShopTransaction& tx) {
  try {
    log::line("[SHOP] Committing verified " + tx.type + " transaction: " + tx.qty + "x " + tx.item);
    // Parsed before the database is opened, so a bad quantity goes straight to the handler with
    // nothing written.
    int64_t qty = parse_quantity(tx.qty);
    auto ctx = location_context();
    auto c = db::open_user_db();
    db::Transaction t(c);
    auto r = get_item_routing(c, tx.item);
    if (tx.type == "Buying") {
      if (r.target == "ship")
        booking::add_unnamed_ship(c, tx.geid, tx.item);
      else
        add_plain_row(c, r, tx.geid, tx.item, ctx.id, ctx.name, qty, tx.timestamp);
    } else if (tx.type == "Selling") {
      if (r.target == "ship")
        c.run("DELETE FROM ship WHERE geid = ? AND ClassName = ?", {tx.geid, tx.item});
      else
        remove_plain_row(c, r, tx.geid, tx.item, ctx.id, qty, tx.timestamp);
    }
    t.commit();
    bridge::debounce_inventory_refresh();
  } catch (const std::exception& e) {
    log::line(std::string("[INVENTORY ERROR] Shop Commit failed: ") + e.what());
  }
}

void commit_commodity_to_db(const CommodityTransaction& tx) {
  try {
    std::string size = std::to_string(tx.box_size);
    std::string amount = std::to_string(tx.unit_amount);
    log::line("[COMMODITY] Committing " + tx.type + ": " + amount + "x " + size + "SCU boxes (GUID: " + tx.guid + ")");
    auto ctx = location_context();
    auto c = db::open_user_db();
    // The LIKE's underscores stand for any one character, as the catalogue's
    // box names are not spelled consistently.
    auto box = c.query_one(
        "SELECT ClassName FROM master_items WHERE GUID = ? AND UI_Category = 'Commodity' "
        "AND LOWER(ClassName) LIKE ? LIMIT 1",
        {tx.guid, "%carryable_tbo_fl_" + size + "scu%"});
    // An empty GUID is refused even if the query matched a row. The return comes before the
    // transaction starts, and no refresh is requested.
    if (!box || tx.guid.empty()) {
      log::line("[COMMODITY] No master_items match for GUID=" + tx.guid + ", boxSize=" + size + ". Skipping.");
      return;
    }
    std::string class_name = box->text("ClassName");
    db::Transaction t(c);
    if (tx.type == "Buying") {
      // A repeat purchase of the same class at the same place adds to its row: 10 held plus 5
      // bought gives 15, and a NULL QTY counts as 0.
      c.run("INSERT INTO commodity (geid, guid, ClassName, Size, QTY, LocationName) VALUES (?, ?, ?, ?, ?, ?) "
            "ON CONFLICT(geid, ClassName, LocationName) DO UPDATE SET QTY = COALESCE(QTY, 0) + excluded.QTY",
            {tx.geid, tx.guid, class_name, tx.box_size, tx.unit_amount, ctx.name});
    } else if (tx.type == "Selling") {
      auto row = c.query_one("SELECT QTY FROM commodity WHERE geid = ? AND ClassName = ? AND LocationName = ?",
                             {tx.geid, class_name, ctx.name});
      if (row) {
        int64_t left = row->integer("QTY") - tx.unit_amount;
        // Selling 8 of 8 leaves 0 and selling 10 of 8 gives -2; both delete the row, so a sale
        // stores no zero or negative stock.
        if (left <= 0)
          c.run("DELETE FROM commodity WHERE geid = ? AND ClassName = ? AND LocationName = ?",
                {tx.geid, class_name, ctx.name});
        else
          c.run("UPDATE commodity SET QTY = ? WHERE geid = ? AND ClassName = ? AND LocationName = ?",
                {left, tx.geid, class_name, ctx.name});
      } else {
        log::line("[COMMODITY] Sell attempted but no matching row found for " + class_name + " at " + ctx.name + ".");
      }
    }
    t.commit();
    bridge::debounce_inventory_refresh();
    log::line("[COMMODITY] DB Updated (" + tx.type + "): " + class_name + " at " + ctx.name);
  } catch (const std::exception& e) {
    log::line(std::string("[COMMODITY ERROR] Commit failed: ") + e.what());
  }
}

}  // namespace hoardex::ledger
