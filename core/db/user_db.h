#pragma once
// The one holder of the user database path. Every component opens the user
// database through open_user_db(); the patch payload's rename switches the
// path for all of them at once (switch_user_db) so nobody opens the old file.
#include <filesystem>
#include <functional>

#include "core/db/connection.h"

namespace hoardex::db {

std::filesystem::path user_db_path();
void set_user_db_path(const std::filesystem::path& path);

// Opens the current user database. Opening and switching exclude each other.
Connection open_user_db();

// Runs `move` (which renames the file) while no one can open the database,
// then points every later open at `new_path`. It first waits (up to 2 s) for
// connections opened earlier to close, and throws Error when they do not.
// When `move` throws, the path stays as it was and the exception propagates.
void switch_user_db(const std::filesystem::path& new_path, const std::function<void()>& move);

}  // namespace hoardex::db
