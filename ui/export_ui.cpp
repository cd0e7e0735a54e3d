/*
 * Writes CSV exports into one folder: either a single table text handed in by the caller, or a
 * folder with one file per user table of the database. Both take their destination from the saved
 * setting or its default, pick a name not yet taken, and report failures through one helper that
 * logs and returns an internal error. The ledger export builds its files in a sibling ".partial"
 * folder and renames that folder once the read transaction has ended. Setting the folder stores
 * text only; directories are created when an export runs.
 */
#include "ui/export_ui.h"

#include <ctime>
#include <fstream>
#include <system_error>

#include "core/db/connection.h"
#include "core/db/schema.h"
#include "core/db/user_db.h"
#include "core/log/log.h"
#include "core/platform/platform.h"
#include "core/settings/paths.h"
#include "core/settings/settings.h"
#include "core/util/csv.h"
#include "core/util/files.h"

namespace hoardex::export_ui {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kSection = "csv_export";
constexpr const char* kBom = "\xEF\xBB\xBF";

std::string stamp_now() {
  std::tm t = platform::local_time(std::time(nullptr));
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &t);
  return buf;
}

// The view becomes part of a file name, so separators, dots and colons are refused: "../x" fails
// at its first dot, and so does an empty name or one of 33 characters.
bool valid_view_name(const std::string& v) {
  if (v.empty() || v.size() > 32) return false;
  for (char c : v)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// "{stem}{ext}" in `dir`, or "{stem}_2{ext}", … when taken: two exports in
// one second keep both.
fs::path free_name(const fs::path& dir, const std::string& stem, const std::string& ext) {
  // exists() throws on a file system error in this form, so the call belongs inside a try block,
  // as in both exports.
  fs::path p = dir / (stem + ext);
  for (int n = 2; fs::exists(p); ++n) p = dir / (stem + "_" + std::to_string(n) + ext);
  return p;
}

util::Error failed(const std::string& what, const std::string& why) {
  log::line("[EXPORT] " + what + " failed: " + why);
  return util::fail(util::Code::internal, why);
}

// One table as CSV text: its columns as SQLite has them, values as SQLite
// prints them, null as an empty field.
int64_t write_table(db::Connection& c, std::string_view table, std::string& out) {
  // Fields are filled by position, so column_names has to give the columns in the order SELECT *
  // returns them.
  std::vector<std::string> columns = c.column_names(table);
  util::append_csv_row(out, columns);
  auto st = c.prepare("SELECT * FROM " + db::quote_ident(table));
  std::vector<std::string> fields(columns.size());
  int64_t rows = 0;
  while (st.step()) {
    for (size_t i = 0; i < columns.size(); ++i) fields[i] = std::string(st.text_at(static_cast<int>(i)));
    util::append_csv_row(out, fields);
    ++rows;
  }
  return rows;
}

}  // namespace

fs::path export_folder() {
  std::string chosen = std::string(util::trim(settings::read_settings().get(kSection, "folder")));
  if (!chosen.empty()) return util::path_from_text(chosen);
  return settings::paths().user_data_dir / "exports";
}

json get_export_folder() { return {{"folder", util::path_text(export_folder())}}; }

std::string browse_export_folder() { return platform::choose_folder(kFolderDialogTitle); }

util::Result<json> set_export_folder(const std::string& folder) {
  std::string text(util::trim(folder));
  // A relative path would depend on the process's working directory. Empty text passes, because it
  // stands for the default folder.
  if (!text.empty() && !util::path_from_text(text).is_absolute())
    return util::fail(util::Code::bad_argument, "The export folder must be a full path.");
  try {
    settings::write_settings(kSection, {{"folder", text}});
  } catch (const std::exception& e) {
    return failed("Saving the export folder", e.what());
  }
  // Reading the folder back logs the one in effect, so clearing the setting logs the default path.
  log::line("[EXPORT] Export folder set to " + util::path_text(export_folder()));
  return get_export_folder();
}

util::Result<json> export_view_csv(const std::string& view, const std::string& csv) {
  if (!valid_view_name(view))
    return util::fail(util::Code::bad_argument, "An export is named by its view: lower-case letters, digits and _.");
  if (csv.size() > kMaxViewCsvBytes) return util::fail(util::Code::bad_argument, "The table is too large to export.");
  try {
    fs::path dir = export_folder();
    fs::create_directories(dir);
    fs::path file = free_name(dir, view + "_" + stamp_now(), ".csv");
    std::string bytes;
    bytes.reserve(csv.size() + 3);
    bytes += kBom;
    bytes += csv;
    util::write_file_atomic(file, bytes);
    log::line("[EXPORT] " + view + " exported to " + util::path_text(file));
    json answer = {{"path", util::path_text(file)}};
    return answer;
  } catch (const std::exception& e) {
    return failed("Export of " + view, e.what());
  }
}

util::Result<json> export_ledger_csv_to(const fs::path& parent) {
  fs::path partial;
  try {
    fs::create_directories(parent);
    fs::path target = free_name(parent, "Hoardex_Ledger_" + stamp_now(), "");
    partial = target;
    // += extends the last path part, where / would add a level. The work folder is thus a sibling
    // of the target, and the later rename stays within one parent.
    partial += ".partial";
    // free_name looked at the final name only, so a leftover work folder may exist; its old tables
    // must not mix with the new ones.
    fs::remove_all(partial);
    fs::create_directories(partial);
    json tables = json::array();
    {
      auto c = db::open_user_db();
      // One read transaction (no write lock): every table as of the same moment.
      c.exec("BEGIN");
      try {
        for (auto table : db::user_tables()) {
          // A listed table that this database lacks is skipped and does not appear in the answer.
          if (!c.table_exists(table)) continue;
          std::string text = kBom;
          int64_t rows = write_table(c, table, text);
          util::write_file_atomic(partial / (std::string(table) + ".csv"), text);
          tables.push_back({{"table", table}, {"rows", rows}});
        }
      } catch (...) {
        // The transaction is ended before the error travels on to the outer handler, which removes
        // the work folder.
        c.exec("ROLLBACK");
        throw;
      }
      c.exec("COMMIT");
    }
    fs::rename(partial, target);
    log::line("[EXPORT] Ledger exported to " + util::path_text(target) + " (" + std::to_string(tables.size()) +
              " tables).");
    json answer = {{"folder", util::path_text(target)}, {"tables", std::move(tables)}};
    return answer;
  } catch (const std::exception& e) {
    // Empty when the failure came before a name was chosen. The error_code form keeps a failed
    // cleanup from throwing out of this handler.
    if (!partial.empty()) {
      std::error_code ec;
      fs::remove_all(partial, ec);  // a half export is not left to look whole
    }
    return failed("Ledger export", e.what());
  }
}

util::Result<json> export_ledger_csv() { return export_ledger_csv_to(export_folder()); }

}  // namespace hoardex::export_ui
