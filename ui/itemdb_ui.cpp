#include "ui/itemdb_ui.h"

#include <optional>

#include "core/db/user_db.h"
#include "core/log/log.h"

namespace hoardex::itemdb_ui {

using nlohmann::json;

json get_itemdb_data() {
  std::optional<db::Connection> c;
  try {
    c.emplace(db::open_user_db());
  } catch (const std::exception& e) {
    log::line(std::string("[ITEMDB UI ERROR] Could not connect to DB: ") + e.what());
    return json::array();
  }
  try {
    // Scanned in place: the catalogue is some 15,000 rows.
    auto st = c->prepare(
        "SELECT ClassName, UUID, DisplayName, Type, SubType, UI_Category, Description FROM master_items "
        "WHERE DisplayName IS NOT NULL AND DisplayName <> '' AND SUBSTR(DisplayName, 1, 1) <> '@' "
        "ORDER BY UI_Category ASC, DisplayName ASC");
    constexpr const char* kFields[] = {"ClassName", "UUID", "DisplayName", "Type", "SubType", "UI_Category", "Description"};
    int at[7];
    for (int i = 0; i < 7; ++i) at[i] = st.column_index(kFields[i]);
    json out = json::array();
    while (st.step()) {
      json r = json::object();
      for (int i = 0; i < 7; ++i) {
        // ClassName and DisplayName are always text; the rest may be unset.
        bool nullable = i != 0 && i != 2;
        if (nullable && st.is_null_at(at[i]))
          r[kFields[i]] = nullptr;
        else
          r[kFields[i]] = std::string(st.text_at(at[i]));
      }
      out.push_back(std::move(r));
    }
    return out;
  } catch (const std::exception& e) {
    log::line(std::string("[ITEMDB DB ERROR] get_itemdb_data: ") + e.what());
    return json::array();
  }
}

void register_itemdb_view() { log::line("[SYSTEM] ItemDB UI Module Loaded."); }

}  // namespace hoardex::itemdb_ui
