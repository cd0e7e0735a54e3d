#pragma once
// Shop and commodity trades seen in the log (parser steps 11 and 12). Each
// kind has one slot in the session state holding the trade that waits to
// count as valid: a shop trade once the shop flow answers with success
// (committed 1.2 s later), a commodity trade when no ship-binding
// cancellation follows within 1.5 s.
//
// A new request never drops the trade already waiting: a validated shop trade
// or a pending commodity trade is committed when the next request of its kind
// arrives (an unvalidated shop trade, whose outcome never came, is dropped).
#include <optional>
#include <string>
#include <string_view>

#include "core/ledger/shop_commit.h"
#include "core/listener/state.h"

namespace hoardex::listener {

inline constexpr double SHOP_VALIDATION_DELAY = 1.2;
inline constexpr double COMMODITY_VALIDATION_WINDOW = 1.5;

// The steps' work; the caller holds process_lock(). A box size or amount that
// is not a number throws: the line's handling fails and the tail loop logs it.
void shop_step(std::string_view line, std::string_view line_time) REQUIRES(process_lock());
void commodity_step(std::string_view line, std::string_view line_time) REQUIRES(process_lock());

// Idle step with the gatekeeper open: commits each slot whose deadline (not 0)
// has passed. Takes process_lock() itself; the trade leaves its slot in one
// step under the lock, so it reaches the ledger once whoever takes it.
void commit_due_trades(double now) EXCLUDES(process_lock());
// Whether commit_due_trades has something to commit now (takes process_lock()).
bool trades_due(double now) EXCLUDES(process_lock());

// The replay's takes (caller holds process_lock()): a validated shop trade, a
// pending commodity trade (deadline not 0). Each empties its slot.
std::optional<ledger::ShopTransaction> take_validated_shop() REQUIRES(process_lock());
std::optional<ledger::CommodityTransaction> take_pending_commodity() REQUIRES(process_lock());

}  // namespace hoardex::listener
