#pragma once
// Where the player is, as the ledger books it: one pair of inventory id and
// display name, set by the listener and read by every ledger write. Read and
// written as a pair under one lock, so a write never sees the id of one place
// with the name of another.
#include <string>

namespace hoardex::ledger {

struct LocationContext {
  std::string id = "0";
  std::string name = "Unknown";
};

void set_location_context(const std::string& id, const std::string& name);
LocationContext location_context();

}  // namespace hoardex::ledger
