// Entry point: prepares the per-user folder, then starts the program.
#include "app/hooks.h"
#include "app/instance.h"
#include "app/startup.h"
#include "core/db/user_db.h"
#include "core/log/log.h"
#include "core/platform/platform.h"
#include "core/settings/paths.h"
#include "core/settings/settings.h"
#include "core/util/files.h"

using namespace hoardex;

namespace {
// How long a restart's successor waits for its predecessor to end, and a
// second start for the running instance to answer.
constexpr auto kRestartWait = std::chrono::seconds(15);
constexpr auto kAnswerWait = std::chrono::seconds(5);
}  // namespace

int main() {
  // Before any thread exists, so every thread leaves the stop signals to the main loop.
  platform::prepare_stop_signals();
  platform::limit_heap_growth();
  platform::set_utf8_console();
  // Held to the end of the process: the instance that holds it follows the log.
  std::optional<platform::InstanceLock> lock;
  std::optional<app::Address> handover;
  try {
    settings::init_paths(platform::executable_path().parent_path());
    const auto& user_dir = settings::paths().user_data_dir;
    std::filesystem::create_directories(user_dir);
    lock = app::claim_instance(user_dir, kRestartWait);
    if (!lock) {
      log::line(app::hand_over_to_running(user_dir, kAnswerWait));
      return 0;
    }
    handover = app::take_handover(user_dir);
    settings::_migrate_legacy_settings();
    db::set_user_db_path(settings::find_db());
    log::line("[SYSTEM] User database: " + util::path_text(db::user_db_path()));
  } catch (const std::exception& e) {
    log::line(std::string("[SYSTEM] ERROR: start-up preparation failed: ") + e.what());
    return 1;
  }
  return app::run(handover);
}
