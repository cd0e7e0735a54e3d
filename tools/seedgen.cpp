// Builds the release's seed database from the text sources in database/:
// the full schema, then every catalogue/<table>.csv whose header names that
// table's columns, then the release's payload as if applied (its version row
// among it), so a new install starts at the release's version.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>

#include "core/db/connection.h"
#include "core/db/schema.h"
#include "core/patch/patch.h"
#include "core/util/csv.h"
#include "core/util/files.h"

namespace fs = std::filesystem;
using namespace hoardex;

// Returns how many data rows went in; an empty file gives 0. The header is checked before any SQL
// is built, because its names become part of the statement text, while the values are only ever
// bound. Any failure throws, and main then discards the half-built database.
static int import_csv(db::Connection& c, const db::TableDef& table, const fs::path& csv) {
  auto text = util::read_file(csv);
  if (!text) throw std::runtime_error("cannot read " + util::path_text(csv));
  auto rows = util::parse_csv(*text);
  if (rows.empty()) return 0;
  const auto& header = rows.front();
  for (const auto& h : header)
    if (!db::find_table(table.name) ||
        std::none_of(table.columns.begin(), table.columns.end(), [&](auto& col) { return col.name == h; }))
      throw std::runtime_error(util::path_text(csv) + ": unknown column " + h);
  std::string sql = "INSERT OR REPLACE INTO " + db::quote_ident(table.name) + " (";
  std::string marks;
  for (size_t i = 0; i < header.size(); ++i) {
    sql += (i ? ", " : "") + db::quote_ident(header[i]);
    marks += i ? ", ?" : "?";
  }
  sql += ") VALUES (" + marks + ")";
  auto st = c.prepare(sql);
  int n = 0;
  for (size_t r = 1; r < rows.size(); ++r) {
    const auto& row = rows[r];
    // A row that is one empty field counts as a blank line, not as a null to insert.
    if (row.size() == 1 && row[0].empty()) continue;
    if (row.size() != header.size())
      throw std::runtime_error(util::path_text(csv) + ": row " + std::to_string(r + 1) + " has " +
                               std::to_string(row.size()) + " fields, header has " + std::to_string(header.size()));
    db::Params params;
    for (size_t i = 0; i < row.size(); ++i) {
      // Empty fields are nulls; INTEGER and REAL columns get numbers.
      std::string_view type;
      for (auto& col : table.columns)
        if (col.name == header[i]) type = col.type;
      if (row[i].empty())
        params.emplace_back();
      else if (type.rfind("INTEGER", 0) == 0)
        params.emplace_back(static_cast<long long>(std::stoll(row[i])));
      else if (type == "REAL")
        params.emplace_back(std::stod(row[i]));
      else
        params.emplace_back(row[i]);
    }
    st.bind(params);
    while (st.step()) {
    }
    // SQLite takes new bindings only on a statement that has been reset, so this has to come
    // before the next row's bind.
    st.reset();
    ++n;
  }
  return n;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: hoardex_seedgen OUT.db SOURCE_DIR PAYLOAD.json\n";
    return 2;
  }
  fs::path out = argv[1], src = argv[2], payload = argv[3];
  // The database grows under a side name, seed.db.building for seed.db, and takes its real name
  // last, so a failed build leaves no partial output.
  fs::path tmp = out;
  tmp += ".building";
  try {
    fs::create_directories(out.parent_path());
    fs::remove(tmp);
    {
      // The block closes this connection before the payload step works on the same file.
      auto c = db::Connection::open(tmp);
      // Without a journal nothing can be rolled back, which is bearable here because the catch
      // below deletes the file.
      c.exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF");
      db::Transaction tx(c);
      for (const auto& t : db::schema_tables()) c.exec(db::create_table_sql(t));
      c.exec("CREATE INDEX IF NOT EXISTS idx_mi_cn_lower ON master_items (LOWER(ClassName))");
      for (const auto& t : db::schema_tables()) {
        fs::path csv = src / "catalogue" / (std::string(t.name) + ".csv");
        if (!fs::exists(csv)) continue;
        int n = import_csv(c, t, csv);
        std::cout << "[SEED] " << t.name << ": " << n << " rows\n";
      }
      tx.commit();
    }
    patch::bring_seed_to_payload(tmp, payload);
    // SQLite refuses VACUUM inside a transaction, so it runs on a connection of its own, which is
    // closed again before the rename.
    db::Connection::open(tmp, false).exec("VACUUM");
    fs::rename(tmp, out);
  } catch (const std::exception& e) {
    std::cerr << "[SEED ERROR] " << e.what() << "\n";
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the handler.
    fs::remove(tmp, ec);
    return 1;
  }
  return 0;
}
