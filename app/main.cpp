// Entry point: prepares the per-user folder, then starts the program.
#include "app/hooks.h"
#include "app/startup.h"
#include "core/db/user_db.h"
#include "core/log/log.h"
#include "core/platform/platform.h"
#include "core/settings/paths.h"
#include "core/settings/settings.h"
#include "core/util/files.h"

using namespace hoardex;

int main() {
  // Before any thread exists, so every thread leaves the stop signals to the main loop.
  platform::prepare_stop_signals();
  platform::set_utf8_console();
  try {
    settings::init_paths(platform::executable_path().parent_path());
    settings::_migrate_legacy_settings();
    db::set_user_db_path(settings::find_db());
    log::line("[SYSTEM] User database: " + util::path_text(db::user_db_path()));
  } catch (const std::exception& e) {
    log::line(std::string("[SYSTEM] ERROR: start-up preparation failed: ") + e.what());
    return 1;
  }
  return app::run();
}
