/*
 * Follows shop and commodity trades from their request lines to the ledger. The session state
 * holds one pending trade of each kind with a deadline, where 0 means none is running. A shop
 * trade gets its deadline from a success response, a commodity trade from the request itself, and
 * a ship-binding line cancels the latter. Trades are booked once their deadline has passed, or
 * earlier when the next request of the same kind needs the slot.
 */
#include "core/listener/trade_events.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "core/listener/pattern.h"
#include "core/listener/state.h"
#include "core/log/log.h"

namespace hoardex::listener {
namespace {

const Pattern& item_pattern() {
  // The possessive run and (*SKIP) keep an unclosed bracket from being searched again from
  // positions inside it. An empty name matches here, while the GUID pattern asks for at least one
  // character.
  static const Pattern p(R"(itemName\[([^\]]*+)(*SKIP)\])");
  return p;
}
const Pattern& quantity_pattern() {
  static const Pattern p(R"(quantity\[(\d+)\])");
  return p;
}
const Pattern& guid_pattern() {
  static const Pattern p(R"(resourceGUID\[([^\]]++)(*SKIP)\])");
  return p;
}
const Pattern& box_pattern() {
  static const Pattern p(R"(boxSize\[([0-9.]+)\])");
  return p;
}
const Pattern& units_pattern() {
  static const Pattern p(R"(unitAmount\[(\d+)\])");
  return p;
}

bool has(std::string_view line, std::string_view what) { return line.find(what) != std::string_view::npos; }

// "32.000000" → 32, "0.5" → 0; text that is not one plain decimal throws.
int64_t whole_box_size(std::string_view text) {
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
  // Parsing stops at the first byte that does not fit, so "1.2.3", which the box pattern lets
  // through, ends early and throws. The upper bound keeps the cast within int64_t.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v) || v < 0 || v > 1e12)
    throw std::invalid_argument("box size '" + std::string(text) + "' is not a number");
  return static_cast<int64_t>(v);
}

int64_t whole_count(std::string_view text) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Digits beyond the int64_t range set ec and throw too.
  if (ec != std::errc() || end != text.data() + text.size())
    throw std::invalid_argument("unit amount '" + std::string(text) + "' is not a whole number");
  return v;
}

ledger::ShopTransaction to_ledger(const ShopTx& t) { return {t.item, t.qty, t.type, t.geid, t.timestamp}; }
ledger::CommodityTransaction to_ledger(const CommodityTx& t) {
  return {t.type, t.guid, t.box_size, t.unit_amount, t.geid, t.timestamp};
}

void commit(const ledger::ShopTransaction& tx) {
  // An exception is logged and goes no further, so commit_due_trades still reaches the commodity
  // trade after a shop trade has failed.
  try {
    ledger::commit_shop_to_db(tx);
  } catch (const std::exception& e) {
    log::line(std::string("[ERROR] commit_shop_to_db failed: ") + e.what());
  }
}

void commit(const ledger::CommodityTransaction& tx) {
  try {
    ledger::commit_commodity_to_db(tx);
  } catch (const std::exception& e) {
    log::line(std::string("[ERROR] commit_commodity_to_db failed: ") + e.what());
  }
}

}  // namespace

void shop_step(std::string_view line, std::string_view line_time) {
  SessionState& s = state();
  if (s.current_player_id.empty()) return;
  if ((has(line, "SShopBuyRequest") || has(line, "SShopSellRequest")) && has(line, "itemName[")) {
    Match item = item_pattern().search(line);
    Match qty = quantity_pattern().search(line);
    if (item && qty) {
      // Taken before the slot is overwritten: a validated trade is booked now, even if its delay
      // is still running, while an unanswered request is simply replaced.
      std::optional<ledger::ShopTransaction> earlier = take_validated_shop();
      s.pending_shop_tx = ShopTx{item.name(1), qty.str(1), has(line, "SShopBuyRequest") ? "Buying" : "Selling",
                                 s.current_player_id, std::string(line_time)};
      s.shop_validation_deadline = 0;
      if (earlier) commit(*earlier);
    }
  }
  // A further success restarts the delay while the trade is still pending.
  if (has(line, "RmShopFlowResponse") && has(line, "result[Success]") && s.pending_shop_tx)
    s.shop_validation_deadline = now() + SHOP_VALIDATION_DELAY;
}

void commodity_step(std::string_view line, std::string_view line_time) {
  SessionState& s = state();
  if (s.current_player_id.empty()) return;
  bool buy = has(line, "SendCommodityBuyRequest");
  bool sell = !buy && has(line, "SendCommoditySellRequest");
  if (buy || sell) {
    Match guid = guid_pattern().search(line);
    Match box = box_pattern().search(line);
    Match units = units_pattern().search(line);
    if (guid && box && units) {
      // The conversions can throw, so they run before the earlier trade is taken; a malformed line
      // leaves that one pending.
      CommodityTx tx{buy ? "Buying" : "Selling", guid.name(1),      whole_box_size(box[1]),
                     whole_count(units[1]),      s.current_player_id, std::string(line_time)};
      // The earlier trade already has its deadline from its own request, so it is booked here even
      // inside its window, and a later ship binding can no longer cancel it.
      std::optional<ledger::CommodityTransaction> earlier = take_pending_commodity();
      s.pending_commodity_tx = tx;
      s.commodity_validation_deadline = now() + COMMODITY_VALIDATION_WINDOW;
      log::line(std::string(buy ? "[COMMODITY] Pending buy: GUID " : "[COMMODITY] Pending sell: GUID ") + tx.guid +
                ", " + std::to_string(tx.unit_amount) + "x " + std::to_string(tx.box_size) + "SCU boxes");
      if (earlier) commit(*earlier);
    }
  }
  if (has(line, "LoadSelectedShipBindings") && has(line, "VehicleCargoDataRequest") && s.pending_commodity_tx) {
    log::line("[COMMODITY] Ship binding detected — cancelling pending commodity transaction.");
    s.pending_commodity_tx.reset();
    s.commodity_validation_deadline = 0;
  }
}

// The lock covers only the taking; both commits run after its release. The comparison is strict:
// with a deadline of 105.0, a call at 105.0 still waits and one at 105.5 books. A closed gate
// leaves pending trades in place.
void commit_due_trades(double t) {
  if (!state().pu_gatekeeper.load()) return;
  std::optional<ledger::ShopTransaction> shop;
  std::optional<ledger::CommodityTransaction> commodity;
  {
    util::MutexLock lock(process_lock());
    SessionState& s = state();
    if (s.pending_shop_tx && s.shop_validation_deadline != 0 && t > s.shop_validation_deadline)
      shop = take_validated_shop();
    if (s.pending_commodity_tx && s.commodity_validation_deadline != 0 && t > s.commodity_validation_deadline)
      commodity = take_pending_commodity();
  }
  if (shop) commit(*shop);
  if (commodity) commit(*commodity);
}

// Uses the same conditions as commit_due_trades, so the two must be kept in step. That method
// tests again under its own lock, since the state may change between the calls.
bool trades_due(double t) {
  if (!state().pu_gatekeeper.load()) return false;
  util::MutexLock lock(process_lock());
  const SessionState& s = state();
  return (s.pending_shop_tx && s.shop_validation_deadline != 0 && t > s.shop_validation_deadline) ||
         (s.pending_commodity_tx && s.commodity_validation_deadline != 0 && t > s.commodity_validation_deadline);
}

std::optional<ledger::ShopTransaction> take_validated_shop() {
  SessionState& s = state();
  // A nonzero deadline is enough here, passed or not; commit_due_trades compares the time before
  // it calls. No lock is taken, because that caller already holds it.
  if (!s.pending_shop_tx || s.shop_validation_deadline == 0) return std::nullopt;
  auto tx = to_ledger(*s.pending_shop_tx);
  s.pending_shop_tx.reset();
  s.shop_validation_deadline = 0;
  return tx;
}

std::optional<ledger::CommodityTransaction> take_pending_commodity() {
  SessionState& s = state();
  if (!s.pending_commodity_tx || s.commodity_validation_deadline == 0) return std::nullopt;
  auto tx = to_ledger(*s.pending_commodity_tx);
  // Cleared only after the copy is made, and together with the deadline, so the same pending trade
  // is not handed out twice.
  s.pending_commodity_tx.reset();
  s.commodity_validation_deadline = 0;
  return tx;
}

}  // namespace hoardex::listener
