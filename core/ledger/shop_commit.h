#pragma once
// Books shop purchases and sales, and commodity box trades, at the ledger's
// current place. Called by the listener once per confirmed transaction.
#include <cstdint>
#include <string>

namespace hoardex::ledger {

struct ShopTransaction {
  std::string item;       // ClassName as the log names it
  std::string qty;        // decimal digits
  std::string type;       // "Buying" or "Selling"
  std::string geid;
  std::string timestamp;  // log stamp of the request, written as LastUpdated
};

struct CommodityTransaction {
  std::string type;  // "Buying" or "Selling"
  std::string guid;  // resource GUID
  int64_t box_size = 0;
  int64_t unit_amount = 0;
  std::string geid;
  std::string timestamp;
};

void commit_shop_to_db(const ShopTransaction& tx);
void commit_commodity_to_db(const CommodityTransaction& tx);

}  // namespace hoardex::ledger
