// The start-up check's thread: guardian, payload, collection seeding.
#include <mutex>
#include <thread>

#include "core/db/schema.h"
#include "core/db/user_db.h"
#include "core/log/log.h"
#include "core/patch/collection_seed.h"
#include "core/patch/patch.h"
#include "core/settings/paths.h"
#include "core/settings/settings.h"

namespace fs = std::filesystem;

namespace hoardex::patch {
namespace {
// Held for the whole of a join or a start, so two callers can never join or replace g_thread at
// the same time.
std::mutex g_thread_mu;
std::thread g_thread;

// Looks the path up only while none is set. With the error code overload a failing lookup answers
// false instead of throwing.
bool user_db_exists() {
  if (db::user_db_path().empty()) db::set_user_db_path(settings::find_db());
  std::error_code ec;
  return fs::exists(db::user_db_path(), ec);
}

// Runs one step; nothing it throws may end the thread.
template <class F>
void guarded(const char* prefix, F&& step) {
  try {
    step();
  } catch (const std::exception& e) {
    log::line(std::string(prefix) + e.what());
  } catch (...) {
    log::line(std::string(prefix) + "unknown failure");
  }
}

// The steps run in this order on one thread, and a failed step does not stop the next. on_applied
// runs on this thread too, so it must not call run_startup_check or wait_for_startup_check: they
// would join the thread they run on.
void startup_check(const std::function<void()>& on_applied) {
  guarded("[SCHEMA] Guardian error: ", [] {
    if (!user_db_exists()) return;
    auto c = db::open_user_db();
    db::_ensure_schema(c);
  });
  guarded("[PATCH] run_startup_check error: ", [&] {
    if (apply_bundled_payload() && on_applied) on_applied();
  });
  guarded("[SCHEMA] Collection seed error: ", [] {
    if (!user_db_exists()) return;  // the path after any rename
    auto c = db::open_user_db();
    fs::path contracts = settings::paths().database_dir / "collector_reward.json";
    _seed_collection_tables(c, contracts);
    _backfill_collection_display_names_from_json(c, contracts);
  });
}
}  // namespace

void run_startup_check(std::function<void()> on_applied) {
  std::lock_guard lock(g_thread_mu);
  // Assigning over a joinable std::thread would end the process through std::terminate.
  if (g_thread.joinable()) g_thread.join();  // a second call waits for the first check
  try {
    g_thread = std::thread(startup_check, std::move(on_applied));
  } catch (const std::exception& e) {
    log::line(std::string("[PATCH] run_startup_check error: ") + e.what());
  }
}

// Call this before the program ends normally once a check was started: destroying g_thread while
// it is joinable calls std::terminate.
void wait_for_startup_check() {
  std::lock_guard lock(g_thread_mu);
  if (g_thread.joinable()) g_thread.join();
}

}  // namespace hoardex::patch
