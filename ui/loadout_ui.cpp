#include "ui/loadout_ui.h"

#include "core/bridge/bridge.h"
#include "core/bridge/refresh.h"
#include "core/db/user_db.h"
#include "core/log/log.h"

namespace hoardex::loadout_ui {

nlohmann::json get_available_citizens() {
  nlohmann::json out = nlohmann::json::array();
  try {
    auto c = db::open_user_db();
    for (const auto& r : c.query(
             "SELECT l.geid AS geid, MAX(ch.nickname) AS nickname, MAX(ch.gender) AS gender "
             "FROM (SELECT DISTINCT geid FROM loadout) AS l LEFT JOIN character AS ch ON ch.geid = l.geid "
             "GROUP BY l.geid")) {
      std::string geid = r.text("geid");
      std::string name = r.text("nickname");
      if (name.empty()) name = "Unknown (" + (geid.size() > 4 ? geid.substr(geid.size() - 4) : geid) + ")";
      std::string gender = r.text("gender");
      out.push_back({{"geid", geid}, {"name", name}, {"gender", gender.empty() ? "M" : gender}});
    }
  } catch (const std::exception& e) {
    log::line(std::string("[UI ERROR] get_available_citizens failed: ") + e.what());
    return nlohmann::json::array();
  }
  return out;
}

void notify_loadout_update(const std::string& geid) {
  (void)geid;  // only the shown character's loadout would be pushed; none is shown
  bridge::push("receiveCitizenList", nlohmann::json::array({get_available_citizens()}), "[UI ERROR] Failed to push ");
}

void register_pings() { bridge::register_loadout_ping(notify_loadout_update); }

}  // namespace hoardex::loadout_ui
