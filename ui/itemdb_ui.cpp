#include "ui/itemdb_ui.h"

#include <optional>

#include "core/db/user_db.h"
#include "core/log/log.h"

namespace hoardex::itemdb_ui {

using nlohmann::json;

namespace {

constexpr const char* kFields[] = {"ClassName", "UUID", "DisplayName", "Type", "SubType", "UI_Category", "Description"};
constexpr int kFieldCount = 7;

// As json::dump() writes the string; invalid UTF-8 becomes U+FFFD rather
// than failing the whole answer. Plain ASCII is copied as it is.
void append_string(std::string& out, std::string_view s) {
  bool plain = true;
  for (unsigned char c : s)
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') {
      plain = false;
      break;
    }
  if (plain) {
    out += '"';
    out += s;
    out += '"';
    return;
  }
  out += json(s).dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

std::string get_itemdb_data_text() {
  std::optional<db::Connection> c;
  try {
    c.emplace(db::open_user_db());
  } catch (const std::exception& e) {
    log::line(std::string("[ITEMDB UI ERROR] Could not connect to DB: ") + e.what());
    return "[]";
  }
  try {
    // Scanned in place and written as text: some 15,000 rows, 5 MB.
    auto st = c->prepare(
        "SELECT ClassName, UUID, DisplayName, Type, SubType, UI_Category, Description FROM master_items "
        "WHERE DisplayName IS NOT NULL AND DisplayName <> '' AND SUBSTR(DisplayName, 1, 1) <> '@' "
        "ORDER BY UI_Category ASC, DisplayName ASC");
    int at[kFieldCount];
    for (int i = 0; i < kFieldCount; ++i) at[i] = st.column_index(kFields[i]);
    std::string out = "[";
    bool first = true;
    while (st.step()) {
      out += first ? "{" : ",{";
      first = false;
      for (int i = 0; i < kFieldCount; ++i) {
        if (i) out += ',';
        out += '"';
        out += kFields[i];
        out += "\":";
        // ClassName and DisplayName are always text; the rest may be unset.
        bool nullable = i != 0 && i != 2;
        if (nullable && st.is_null_at(at[i]))
          out += "null";
        else
          append_string(out, st.text_at(at[i]));
      }
      out += '}';
    }
    out += ']';
    return out;
  } catch (const std::exception& e) {
    log::line(std::string("[ITEMDB DB ERROR] get_itemdb_data: ") + e.what());
    return "[]";
  }
}

json get_itemdb_data() { return json::parse(get_itemdb_data_text()); }

void register_itemdb_view() { log::line("[SYSTEM] ItemDB UI Module Loaded."); }

}  // namespace hoardex::itemdb_ui
