#pragma once
// Catalogue classes that the add dialogs must never suggest (debug items,
// ship-only mounts, placeholders, ...), shared by the item, component and
// ship searches.
#include <array>
#include <string>
#include <string_view>

#include "core/db/connection.h"

namespace hoardex::blacklist {

// Excluded by exact, case-sensitive equality with ClassName.
extern const std::array<std::string_view, 242> EXACT_CLASSNAMES;
// Excluded when the lower-cased ClassName matches "%fragment%" under LIKE,
// so an "_" in a fragment stands for any one character.
extern const std::array<std::string_view, 13> CONTAINS_SUBSTRINGS;

struct Exclusion {
  std::string sql;     // "(col NOT IN (?, ...) AND LOWER(col) NOT LIKE ? AND ...)"
  db::Params values;   // bind after the caller's own values
};

// `alias` names the table whose ClassName is tested ("" for none). It is
// our own constant, never page input; it is quoted all the same.
Exclusion build_exclusion_sql(std::string_view alias = {});

}  // namespace hoardex::blacklist
