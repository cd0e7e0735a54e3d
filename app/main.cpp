// Entry point: prepares the per-user folder, then starts the program.
#include "core/db/user_db.h"
#include "core/log/log.h"
#include "core/platform/platform.h"
#include "core/settings/paths.h"
#include "core/settings/settings.h"
#include "core/util/files.h"
#include "ui/inventory_ui.h"

using namespace hoardex;

int main() {
  platform::set_utf8_console();
  settings::init_paths(platform::executable_path().parent_path());
  settings::_migrate_legacy_settings();
  db::set_user_db_path(settings::find_db());
  log::line("[SYSTEM] User database: " + util::path_text(db::user_db_path()));
  inventory_ui::register_inventory_view();
  return 0;
}
