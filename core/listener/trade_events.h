#pragma once
// Shop and commodity trades seen in the log. Each kind has one slot holding
// the trade that is waiting to count as valid: a shop trade once the shop flow
// answers with success (committed 1.2 s later), a commodity trade when no
// ship-binding cancellation follows within 1.5 s.
//
// A new request never drops the trade already waiting: a validated shop trade
// or a pending commodity trade is committed when the next request of its kind
// arrives (an unvalidated shop trade, whose outcome never came, is dropped).
#include <optional>
#include <string>
#include <string_view>

#include "core/ledger/shop_commit.h"

namespace hoardex::listener {

// What the parser knows about the line at hand.
struct LineFacts {
  std::string geid;     // current character; the steps do nothing without one
  std::string log_utc;  // the line time
  double now = 0;       // system clock, seconds
};

double now_seconds();

inline constexpr double SHOP_VALIDATION_DELAY = 1.2;
inline constexpr double COMMODITY_VALIDATION_WINDOW = 1.5;

// Parser steps 11 and 12 (gated). A box size or amount that is not a number
// throws: the line's handling fails and the tail loop logs it.
void shop_step(std::string_view line, const LineFacts& f);
void commodity_step(std::string_view line, const LineFacts& f);

// Idle step with the gatekeeper open: commits each slot whose deadline (not 0)
// has passed. Taking a trade out of its slot is one step under the slot lock,
// so a trade reaches the ledger once whoever takes it.
void commit_due_trades(double now);

// The replay's takes: a shop trade that has been validated, a commodity trade
// that is pending (deadline not 0). Each empties its slot.
std::optional<ledger::ShopTransaction> take_validated_shop();
std::optional<ledger::CommodityTransaction> take_pending_commodity();

// Session reset: the commodity slot goes, the shop slot survives.
void reset_commodity_slot();

struct TradeSlots {
  std::optional<ledger::ShopTransaction> shop;
  double shop_deadline = 0;
  std::optional<ledger::CommodityTransaction> commodity;
  double commodity_deadline = 0;
};
TradeSlots trade_slots();
void clear_trade_slots();  // tests

}  // namespace hoardex::listener
