// Shop and commodity trades (parser steps 11 and 12) and their commits at the
// idle step once a deadline has passed.
#include "core/listener/families.h"
#include "core/listener/state.h"
#include "core/listener/trade_events.h"

namespace hoardex::listener {

void register_trades(Registry& r) {
  r.add({"shop", kStepShop, Gate::Gated, {{"SShopBuyRequest", "SShopSellRequest", "RmShopFlowResponse"}}, {},
         [](const Line& line, const Patterns&) REQUIRES(process_lock()) { shop_step(line.text, line.time()); }});
  r.add({"commodity",
         kStepCommodity,
         Gate::Gated,
         {{"SendCommodityBuyRequest", "SendCommoditySellRequest", "LoadSelectedShipBindings"}},
         {},
         [](const Line& line, const Patterns&) REQUIRES(process_lock()) { commodity_step(line.text, line.time()); }});
  r.add_idle({IdleStage::Commit, "trade commits", [](double t) { commit_due_trades(t); }});
}

}  // namespace hoardex::listener
