/*
 * Turns the user database's tables into one JSON document and puts such a document back.
 * export_document serves both ways: create_backup writes its text to the chosen folder, and
 * restore_backup writes it as a snapshot before any table is changed. A restore checks the file's
 * size, keys and shape first, then loads table by table inside one transaction, each under its own
 * savepoint, so a table that does not fit keeps its old rows while the others go on. Errors thrown
 * inside the two operations are logged and returned as {ok: false, error}.
 */
#include "ui/backup_ui.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "core/db/user_db.h"
#include "core/log/log.h"
#include "core/platform/platform.h"
#include "core/settings/paths.h"
#include "core/settings/settings.h"
#include "core/util/files.h"

namespace hoardex::backup_ui {
namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// One restore at a time: the snapshot's free name is chosen and taken under it.
std::mutex g_restore_mu;

// The formats used here give at most 19 characters, such as the created_at form, well inside the
// 64 bytes. A longer format must still fit: strftime returns 0 and leaves the buffer's contents
// unspecified when it does not.
std::string stamp(const std::tm& t, const char* format) {
  char buf[64];
  std::strftime(buf, sizeof buf, format, &t);
  return buf;
}

std::tm now_local() { return platform::local_time(std::time(nullptr)); }

void append_hex4(std::string& out, unsigned v) {
  static const char* digits = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += digits[(v >> shift) & 0xF];
}

// The next code point of UTF-8 text at `i`, or U+FFFD for a bad sequence
// (then one byte is taken).
unsigned next_code_point(std::string_view s, size_t& i) {
  // Needs i < s.size(); the loop in json_string ensures it. Every path moves i forward, so that
  // loop ends even on damaged text.
  auto b0 = static_cast<unsigned char>(s[i]);
  size_t len = b0 >= 0xF0 && b0 <= 0xF4 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 < 0xE0 ? 2 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  // The mask strips the length bits of the first byte, and each later byte adds six bits. For C3
  // A9: 0xC3 & 0x1F is 3, then (3 << 6) | 0x29 is 0xE9.
  unsigned cp = b0 & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    // Only one byte is taken, so the byte that broke the sequence is read again as a possible
    // start of its own; a quote or letter there is kept.
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong means a value that fits a shorter form, such as E0 80 80 for zero. D800 to DFFF are
  // refused too, because UTF-16 reserves them for the pairs json_string writes.
  bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

// Keeps the stored type visible in the JSON: integers have no point, reals do, text is quoted.
// to_value relies on this to bind the same type on the way back.
void append_value(std::string& out, const db::Value& v) {
  const auto& raw = v.raw();
  if (v.is_null()) {
    out += "null";
  } else if (v.is_int()) {
    out += std::to_string(std::get<int64_t>(raw));
  } else if (v.is_real()) {
    double d = std::get<double>(raw);
    // nlohmann keeps the shortest text that reads back the same, always
    // with a point or exponent, so it reads back as a real.
    out += nlohmann::json(d).dump();
  } else {
    out += json_string(std::get<std::string>(raw));
  }
}

// A value of the file as a bound value; anything but text, a number or null
// does not fit a column.
db::Value to_value(const ordered_json& v, const std::string& column) {
  switch (v.type()) {
    case ordered_json::value_t::null: return nullptr;
    case ordered_json::value_t::string: return v.get_ref<const std::string&>();
    case ordered_json::value_t::number_integer: return static_cast<long long>(v.get<int64_t>());
    // The parser stores every non-negative whole number as unsigned, so ordinary positive integers
    // arrive here. 9223372036854775807 still fits; one more throws instead of wrapping to a
    // negative value.
    case ordered_json::value_t::number_unsigned: {
      auto u = v.get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        throw std::runtime_error("column " + column + ": number too large");
      return static_cast<long long>(u);
    }
    case ordered_json::value_t::number_float: return v.get<double>();
    default: throw std::runtime_error("column " + column + ": " + std::string(v.type_name()) + " is not a value");
  }
}

// Replaces the rows of one known table with the member's rows. Throws on
// anything that does not fit; the caller's savepoint puts the table back.
void load_table(db::Connection& c, std::string_view table, const ordered_json& member) {
  if (!member.is_object()) throw std::runtime_error("the member is not an object");
  // Static because the references below may point at it. A missing or null list counts as empty;
  // contains is asked first because [] on a const object must not be given an absent key.
  static const ordered_json kEmpty = ordered_json::array();
  const ordered_json& columns = member.contains("columns") && !member["columns"].is_null() ? member["columns"] : kEmpty;
  const ordered_json& rows = member.contains("rows") && !member["rows"].is_null() ? member["rows"] : kEmpty;
  if (!columns.is_array()) throw std::runtime_error("columns is not a list");
  if (!rows.is_array()) throw std::runtime_error("rows is not a list");

  std::vector<std::string> live = c.column_names(table);
  if (live.empty()) return;  // not in this database
  // Positions in the file's rows of the columns the live table has, by the
  // live table's own spelling.
  std::vector<size_t> positions;
  std::vector<std::string> names;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (!columns[i].is_string()) throw std::runtime_error("a column name is not text");
    const auto& name = columns[i].get_ref<const std::string&>();
    // The earlier names were already checked to be text, so get_ref cannot throw here. Case is
    // ignored as in the match below; otherwise "Name" and "name" would both land on one live
    // column.
    for (size_t k = 0; k < i; ++k)
      if (util::iequals(columns[k].get_ref<const std::string&>(), name))
        throw std::runtime_error("column " + name + " is listed twice");
    auto hit = std::find_if(live.begin(), live.end(), [&](const std::string& l) { return util::iequals(l, name); });
    // A column the live table lacks is dropped, and its values in the rows are skipped. With file
    // columns a, x, b and live columns a, b, positions becomes 0, 2.
    if (hit == live.end()) continue;
    positions.push_back(i);
    names.push_back(*hit);
  }
  // Returns before the DELETE: a member without a single usable column leaves the table's rows as
  // they are. A known column with no rows, however, empties the table.
  if (names.empty()) return;

  std::string sql = "INSERT INTO " + db::quote_ident(table) + " (";
  std::string marks;
  for (size_t k = 0; k < names.size(); ++k) {
    sql += (k ? ", " : "") + db::quote_ident(names[k]);
    marks += k ? ", ?" : "?";
  }
  sql += ") VALUES (" + marks + ")";

  // From here the old rows are gone inside the savepoint, so any throw below must reach the caller
  // for them to come back.
  c.run("DELETE FROM " + db::quote_ident(table));
  auto insert = c.prepare(sql);
  db::Params params(names.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    const auto& row = rows[r];
    if (!row.is_array()) throw std::runtime_error("row " + std::to_string(r + 1) + " is not a list");
    // Compared with the file's full column list, not the matched one, because positions index into
    // the full row. This check also keeps row[positions[k]] in range.
    if (row.size() != columns.size())
      throw std::runtime_error("row " + std::to_string(r + 1) + " has " + std::to_string(row.size()) + " values for " +
                               std::to_string(columns.size()) + " columns");
    for (size_t k = 0; k < positions.size(); ++k) params[k] = to_value(row[positions[k]], names[k]);
    insert.bind(params);
    // An INSERT returns no rows; stepping until false runs it to its end. The reset is needed
    // before the statement can take the next row's values.
    while (insert.step()) {
    }
    insert.reset();
  }
}

// Finds a key given twice in one object (which of the two counts would be a
// guess) in one pass of the parser's events, without building anything.
struct DuplicateKeys {
  using number_integer_t = ordered_json::number_integer_t;
  using number_unsigned_t = ordered_json::number_unsigned_t;
  using number_float_t = ordered_json::number_float_t;
  using string_t = ordered_json::string_t;
  using binary_t = ordered_json::binary_t;
  // A stack: the innermost object is at the back, so the same key in two different objects, such
  // as "columns" under each table, is no duplicate.
  std::vector<std::vector<std::string>> open;  // keys of each open object
  std::string twice;
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(number_integer_t) { return true; }
  bool number_unsigned(number_unsigned_t) { return true; }
  bool number_float(number_float_t, const string_t&) { return true; }
  bool string(string_t&) { return true; }
  bool binary(binary_t&) { return true; }
  bool start_object(std::size_t) {
    open.emplace_back();
    return true;
  }
  bool key(string_t& k) {
    auto& seen = open.back();
    if (std::find(seen.begin(), seen.end(), k) != seen.end()) {
      twice = k;
      return false;  // enough: the file is refused
    }
    seen.push_back(k);
    return true;
  }
  bool end_object() {
    open.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

// Two passes over the text. The first stops at a repeated key, which a plain parse would accept
// silently; if it stops on a syntax error instead, twice is empty and the second pass reports it.
ordered_json parse_document(const std::string& text) {
  DuplicateKeys keys;
  if (!ordered_json::sax_parse(text, &keys) && !keys.twice.empty())
    throw std::runtime_error("The backup file is damaged: the key \"" + keys.twice + "\" appears twice.");
  return ordered_json::parse(text);  // a syntax error throws here with its place
}

// A taken name gets _2, then _3 and so on, so an earlier snapshot is not overwritten. The answer
// holds only while g_restore_mu is held, until the file is written.
fs::path free_snapshot_path(const fs::path& folder, const std::string& when) {
  fs::path p = folder / ("pre_restore_backup_" + when + ".json");
  for (int n = 2; fs::exists(p); ++n) p = folder / ("pre_restore_backup_" + when + "_" + std::to_string(n) + ".json");
  return p;
}

nlohmann::json failed(const std::string& e) { return {{"ok", false}, {"error", e}}; }

}  // namespace

std::string json_string(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20) append_hex4(out, c);
          else out += static_cast<char>(c);
      }
      continue;
    }
    unsigned cp = next_code_point(s, i);
    if (cp >= 0x10000) {
      // JSON escapes are UTF-16 units, so larger code points need two. For U+1F600 the remainder
      // is 0xF600: 0xF600 >> 10 is 0x3D, giving d83d, and 0xF600 & 0x3FF is 0x200, giving de00.
      cp -= 0x10000;
      append_hex4(out, 0xD800 + (cp >> 10));
      append_hex4(out, 0xDC00 + (cp & 0x3FF));
    } else {
      append_hex4(out, cp);
    }
  }
  out += '"';
  return out;
}

// The caller must hold a transaction: each table is a separate SELECT, and without one a write in
// between could leave tables that do not match each other.
std::string export_document(db::Connection& c, const std::tm& created) {
  std::string out = "{\"app\":\"Hoardex\",\"backup_format\":1,\"created_at\":\"" + stamp(created, "%Y-%m-%dT%H:%M:%S") +
                    "\",\"tables\":{";
  bool first_table = true;
  for (std::string_view table : kUserDataTables) {
    std::vector<std::string> columns = c.column_names(table);
    if (columns.empty()) continue;  // not in this database: left out
    out += first_table ? "" : ",";
    first_table = false;
    out += json_string(table) + ":{\"columns\":[";
    std::string select = "SELECT ";
    for (size_t k = 0; k < columns.size(); ++k) {
      out += (k ? "," : "") + json_string(columns[k]);
      select += (k ? ", " : "") + db::quote_ident(columns[k]);
    }
    // Columns are named in the same order as the "columns" list, since values are matched to names
    // only by position. The rowid order makes a restore insert the rows in the order they were
    // read.
    select += " FROM " + db::quote_ident(table) + " ORDER BY rowid";
    out += "],\"rows\":[";
    auto st = c.prepare(select);
    bool first_row = true;
    while (st.step()) {
      db::Row row = st.row();
      out += first_row ? "[" : ",[";
      first_row = false;
      for (size_t k = 0; k < row.size(); ++k) {
        if (k) out += ',';
        append_value(out, row.at(k));
      }
      out += ']';
    }
    out += "]}";
  }
  out += "}}";
  return out;
}

std::string browse_backup_folder() { return platform::choose_folder(kFolderDialogTitle); }

std::string browse_restore_file() {
  return platform::choose_file(kFileDialogTitle, {{"Hoardex Backup", "*.json"}, {"All files", "*.*"}});
}

nlohmann::json create_backup(const std::string& folder) {
  try {
    fs::path dir = util::path_from_text(folder);
    if (folder.empty() || !fs::is_directory(dir)) return failed("Folder not found.");
    fs::path db_path = db::user_db_path();
    if (db_path.empty() || !fs::is_regular_file(db_path)) return failed("No database found to back up.");
    // Taken once, so created_at, the file name and the saved date all show the same moment.
    std::tm now = now_local();
    std::string doc;
    {
      auto c = db::open_user_db();
      // One read transaction: every table as of the same moment.
      c.exec("BEGIN");
      try {
        doc = export_document(c, now);
      } catch (...) {
        c.exec("ROLLBACK");
        throw;
      }
      c.exec("COMMIT");
    }
    fs::path file = dir / ("Hoardex_Backup_" + stamp(now, "%Y%m%d_%H%M%S") + ".json");
    util::write_file_atomic(file, doc);
    try {
      settings::_save_last_backup_date(stamp(now, "%Y:%m:%d"));
    } catch (const std::exception& e) {
      // The backup itself is whole; only the date shown is stale.
      log::line(std::string("[BACKUP] create_backup error: last backup date not saved: ") + e.what());
    }
    return {{"ok", true}, {"path", util::path_text(file)}};
  } catch (const std::exception& e) {
    log::line(std::string("[BACKUP] create_backup error: ") + e.what());
    return failed(e.what());
  }
}

nlohmann::json restore_backup(const std::string& file) {
  std::lock_guard lock(g_restore_mu);
  try {
    fs::path path = util::path_from_text(file);
    if (file.empty() || !fs::is_regular_file(path)) return failed("File not found.");
    // Checked before reading, so an oversized file is never loaded into memory. The message shifts
    // by 20 to show whole megabytes, rounded down.
    auto size = fs::file_size(path);
    if (size > kMaxRestoreBytes)
      throw std::runtime_error("The file is too large for a Hoardex backup (" + std::to_string(size >> 20) +
                               " MB; at most " + std::to_string(kMaxRestoreBytes >> 20) + " MB).");
    auto text = util::read_file(path);
    if (!text) throw std::runtime_error("The backup file could not be read.");
    ordered_json doc = parse_document(*text);
    // The parsed document holds its own copies, so the raw text is let go before the snapshot,
    // another full document, is built.
    text->clear();
    text->shrink_to_fit();
    // The order matters: contains comes before each [], which would add a null member to this
    // non-const document if the key were absent.
    if (!doc.is_object() || !doc.contains("app") || doc["app"] != "Hoardex" || !doc.contains("tables") ||
        !doc["tables"].is_object())
      return failed("Not a recognised Hoardex backup file.");

    fs::path db_path = db::user_db_path();
    if (db_path.empty() || !fs::is_regular_file(db_path)) return failed("No live database found to restore into.");

    auto c = db::open_user_db();
    // The write lock from the snapshot on: nothing written in between is
    // missing from it.
    db::Transaction tx(c);
    const fs::path& folder = settings::paths().user_data_dir;
    fs::create_directories(folder);
    fs::path snapshot = free_snapshot_path(folder, stamp(now_local(), "%Y%m%d_%H%M%S"));
    std::string snap = export_document(c, now_local());
    util::write_file_atomic(snapshot, snap);
    // Read back and compared byte for byte while no table has been touched yet; a mismatch ends
    // the restore here.
    auto back = util::read_file(snapshot);
    if (!back || *back != snap) throw std::runtime_error("The safety snapshot could not be verified: nothing restored.");

    // Only names in kUserDataTables are loaded, so a file cannot reach other tables. A known table
    // missing from the file is not visited and keeps its rows.
    for (const auto& [name, member] : doc["tables"].items()) {
      auto known = std::find(kUserDataTables.begin(), kUserDataTables.end(), name);
      if (known == kUserDataTables.end()) continue;
      std::string table(*known);  // our own spelling from here on
      db::Savepoint sp(c, "_restore_" + table);
      try {
        load_table(c, table, member);
        // Reached only when the whole table has loaded. The catch sits inside the loop so that one
        // bad table does not stop the next.
        sp.release();
      } catch (const std::exception& e) {
        // The savepoint's destructor puts the table back.
        log::line("[BACKUP] restore_backup: " + table + " failed, rolled back \xE2\x80\x94 " + e.what());
      }
    }
    tx.commit();
    return {{"ok", true}, {"snapshot", util::path_text(snapshot)}};
  } catch (const std::exception& e) {
    log::line(std::string("[BACKUP] restore_backup error: ") + e.what());
    return failed(e.what());
  }
}

}  // namespace hoardex::backup_ui
