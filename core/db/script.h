#pragma once
// SQL text shipped as data (the release's maintenance scripts): run one
// statement at a time on the caller's connection, each prepared on its own
// and bound by name. A parameter the caller did not name is an error, never
// silently null.
#include <map>
#include <string>
#include <string_view>

#include "core/db/connection.h"

namespace hoardex::db {

// Runs every statement of `sql` in order with `named` bound (keys with their
// prefix, ":geid"). Returns the number of statements run. Throws Error on the
// first failure; the caller's transaction decides what stays.
int run_script(Connection& c, std::string_view sql, const std::map<std::string, Value>& named);

}  // namespace hoardex::db
