#include "core/listener/trade_events.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <mutex>
#include <stdexcept>

#include "core/log/log.h"
#include "core/util/pattern.h"

namespace hoardex::listener {
namespace {

std::mutex g_mu;
TradeSlots g_slots;

const util::Pattern& item_pattern() {
  static const util::Pattern p(R"(itemName\[(.*?)\])");
  return p;
}
const util::Pattern& quantity_pattern() {
  static const util::Pattern p(R"(quantity\[(\d+)\])");
  return p;
}
const util::Pattern& guid_pattern() {
  static const util::Pattern p(R"(resourceGUID\[([^\]]+)\])");
  return p;
}
const util::Pattern& box_pattern() {
  static const util::Pattern p(R"(boxSize\[([0-9.]+)\])");
  return p;
}
const util::Pattern& units_pattern() {
  static const util::Pattern p(R"(unitAmount\[(\d+)\])");
  return p;
}

bool has(std::string_view line, std::string_view what) { return line.find(what) != std::string_view::npos; }

// "32.000000" → 32, "0.5" → 0; anything else that is not a plain decimal throws.
int64_t whole_box_size(const std::string& text) {
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v) || v < 0 || v > 1e12)
    throw std::invalid_argument("box size '" + text + "' is not a number");
  return static_cast<int64_t>(v);
}

int64_t whole_count(const std::string& text) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size())
    throw std::invalid_argument("unit amount '" + text + "' is not a whole number");
  return v;
}

}  // namespace

double now_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

void shop_step(std::string_view line, const LineFacts& f) {
  if (f.geid.empty()) return;
  if ((has(line, "SShopBuyRequest") || has(line, "SShopSellRequest")) && has(line, "itemName[")) {
    auto item = item_pattern().search(line);
    auto qty = quantity_pattern().search(line);
    if (item && qty) {
      std::optional<ledger::ShopTransaction> earlier;
      {
        std::lock_guard lock(g_mu);
        if (g_slots.shop && g_slots.shop_deadline != 0) earlier = std::move(g_slots.shop);
        g_slots.shop = ledger::ShopTransaction{(*item)[1], (*qty)[1],
                                               has(line, "SShopBuyRequest") ? "Buying" : "Selling", f.geid, f.log_utc};
        g_slots.shop_deadline = 0;
      }
      if (earlier) ledger::commit_shop_to_db(*earlier);
    }
  }
  if (has(line, "RmShopFlowResponse") && has(line, "result[Success]")) {
    std::lock_guard lock(g_mu);
    if (g_slots.shop) g_slots.shop_deadline = f.now + SHOP_VALIDATION_DELAY;
  }
}

void commodity_step(std::string_view line, const LineFacts& f) {
  if (f.geid.empty()) return;
  bool buy = has(line, "SendCommodityBuyRequest");
  bool sell = !buy && has(line, "SendCommoditySellRequest");
  if (buy || sell) {
    auto guid = guid_pattern().search(line);
    auto box = box_pattern().search(line);
    auto units = units_pattern().search(line);
    if (guid && box && units) {
      ledger::CommodityTransaction tx{buy ? "Buying" : "Selling", (*guid)[1], whole_box_size((*box)[1]),
                                      whole_count((*units)[1]), f.geid, f.log_utc};
      std::optional<ledger::CommodityTransaction> earlier;
      {
        std::lock_guard lock(g_mu);
        if (g_slots.commodity && g_slots.commodity_deadline != 0) earlier = std::move(g_slots.commodity);
        g_slots.commodity = tx;
        g_slots.commodity_deadline = f.now + COMMODITY_VALIDATION_WINDOW;
      }
      log::line(std::string(buy ? "[COMMODITY] Pending buy: GUID " : "[COMMODITY] Pending sell: GUID ") + tx.guid +
                ", " + std::to_string(tx.unit_amount) + "x " + std::to_string(tx.box_size) + "SCU boxes");
      if (earlier) ledger::commit_commodity_to_db(*earlier);
    }
  }
  if (has(line, "LoadSelectedShipBindings") && has(line, "VehicleCargoDataRequest")) {
    bool cancelled = false;
    {
      std::lock_guard lock(g_mu);
      if (g_slots.commodity) {
        g_slots.commodity.reset();
        g_slots.commodity_deadline = 0;
        cancelled = true;
      }
    }
    if (cancelled) log::line("[COMMODITY] Ship binding detected — cancelling pending commodity transaction.");
  }
}

void commit_due_trades(double now) {
  std::optional<ledger::ShopTransaction> shop;
  std::optional<ledger::CommodityTransaction> commodity;
  {
    std::lock_guard lock(g_mu);
    if (g_slots.shop && g_slots.shop_deadline != 0 && now > g_slots.shop_deadline) {
      shop = std::move(g_slots.shop);
      g_slots.shop.reset();
      g_slots.shop_deadline = 0;
    }
    if (g_slots.commodity && g_slots.commodity_deadline != 0 && now > g_slots.commodity_deadline) {
      commodity = std::move(g_slots.commodity);
      g_slots.commodity.reset();
      g_slots.commodity_deadline = 0;
    }
  }
  if (shop) {
    try {
      ledger::commit_shop_to_db(*shop);
    } catch (const std::exception& e) {
      log::line(std::string("[ERROR] commit_shop_to_db failed: ") + e.what());
    }
  }
  if (commodity) {
    try {
      ledger::commit_commodity_to_db(*commodity);
    } catch (const std::exception& e) {
      log::line(std::string("[ERROR] commit_commodity_to_db failed: ") + e.what());
    }
  }
}

std::optional<ledger::ShopTransaction> take_validated_shop() {
  std::lock_guard lock(g_mu);
  if (!g_slots.shop || g_slots.shop_deadline == 0) return std::nullopt;
  auto tx = std::move(g_slots.shop);
  g_slots.shop.reset();
  g_slots.shop_deadline = 0;
  return tx;
}

std::optional<ledger::CommodityTransaction> take_pending_commodity() {
  std::lock_guard lock(g_mu);
  if (!g_slots.commodity || g_slots.commodity_deadline == 0) return std::nullopt;
  auto tx = std::move(g_slots.commodity);
  g_slots.commodity.reset();
  g_slots.commodity_deadline = 0;
  return tx;
}

void reset_commodity_slot() {
  std::lock_guard lock(g_mu);
  g_slots.commodity.reset();
  g_slots.commodity_deadline = 0;
}

TradeSlots trade_slots() {
  std::lock_guard lock(g_mu);
  return g_slots;
}

void clear_trade_slots() {
  std::lock_guard lock(g_mu);
  g_slots = TradeSlots{};
}

}  // namespace hoardex::listener
