#pragma once
// Reward and shop writes beyond the ledger's shared row helpers. All run
// inside the caller's transaction on the caller's connection.
#include <optional>
#include <string>

#include "core/db/connection.h"
#include "core/ledger/ledger.h"

namespace hoardex::ledger::booking {

// The catalogue's spelling of a class compared without case, or nothing.
std::optional<std::string> catalogue_form(db::Connection& c, const std::string& class_name);

// Adds to a component's plain row without touching its Hangar flag (rewards
// never come from the imported hangar, and never change what it holds).
void add_component_unflagged(db::Connection& c, const Routing& r, const std::string& geid,
                             const std::string& class_name, const std::string& loc_id, const std::string& loc_name,
                             int64_t count, const std::string& stamp);

// One new ship row under the next free placeholder name.
void add_unnamed_ship(db::Connection& c, const std::string& geid, const std::string& class_name);

}  // namespace hoardex::ledger::booking
