#include "core/db/user_db.h"

#include <mutex>
#include <shared_mutex>

namespace hoardex::db {
namespace {
std::shared_mutex g_mu;
std::filesystem::path g_path;
}  // namespace

std::filesystem::path user_db_path() {
  std::shared_lock lock(g_mu);
  return g_path;
}

void set_user_db_path(const std::filesystem::path& path) {
  std::unique_lock lock(g_mu);
  g_path = path;
}

Connection open_user_db() {
  std::shared_lock lock(g_mu);
  if (g_path.empty()) throw Error("user database path is not set");
  return Connection::open(g_path);
}

void switch_user_db(const std::filesystem::path& new_path, const std::function<void()>& move) {
  std::unique_lock lock(g_mu);
  move();
  g_path = new_path;
}

}  // namespace hoardex::db
