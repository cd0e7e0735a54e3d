// CSV exports: RFC 4180 fields that read back as written, files that appear
// whole under names that never overwrite, and a ledger export that matches
// the database table by table.
#include <gtest/gtest.h>

#include <fstream>

#include "core/settings/settings.h"
#include "core/util/csv.h"
#include "core/util/files.h"
#include "ui/export_ui.h"
#include "unit/support/db_faults.h"
#include "unit/support/ledger_fixture.h"
#include "unit/support/sandbox.h"

using namespace hoardex;
namespace fs = std::filesystem;

namespace {

// A folder that does not exist gives an empty list, so tests can ask before anything was exported.
// The sort is needed because directory_iterator promises no order.
std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> out;
  if (fs::is_directory(dir))
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// The UTF-8 byte order mark, expected once at the start of an exported file and not part of the
// text a caller passes in.
const std::string kBom = "\xEF\xBB\xBF";

}  // namespace

// A comma, a quote, a line break or a blank at either end forces quotes, and quotes inside are
// doubled. A blank in the middle does not.
TEST(CsvWrite, FieldsAreQuotedOnlyWhenTheyMustBe) {
  struct Case {
    std::string field, written;
  } cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"Zo\xC3\xAB", "Zo\xC3\xAB"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
      {" leading", "\" leading\""},
      {"trailing\t", "\"trailing\t\""},
      {"in side", "in side"},
  };
  for (const auto& c : cases) {
    std::string out;
    util::append_csv_field(out, c.field);
    EXPECT_EQ(out, c.written) << c.field;
  }
}

TEST(CsvWrite, RowsReadBackAsWritten) {
  const std::vector<std::vector<std::string>> rows = {
      {"name", "count", "place"},
      {"Rifle, \"Custom\"", "3", "Lorville\r\nHangar 2"},
      {"", "", ""},
      {"Zo\xC3\xAB's box", "-1", " "},
  };
  std::string text;
  for (const auto& r : rows) util::append_csv_row(text, r);
  // The last row is ended with CRLF too, so rows can be appended one after another without a
  // separator.
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  EXPECT_EQ(util::parse_csv(text), rows);
}

// The sandbox is declared first, so it is in place before the ledger database is built and is
// destroyed after it.
struct ExportTest : ::testing::Test {
  hoardex::testing::Sandbox box;
  hoardex::testing::LedgerDb db;
  fs::path exports() const { return box.paths().user_data_dir / "exports"; }
};

TEST_F(ExportTest, AViewNameNeverBecomesAPath) {
  // Refused here are an empty name, an upper-case letter, a dot, a slash, a backslash and a length
  // of 33.
  for (const std::string& bad : std::vector<std::string>{"", "../inventory", "Items", "a/b", "a.b", "a\\b", std::string(33, 'a')}) {
    auto r = export_ui::export_view_csv(bad, "a,b\r\n");
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().code, util::Code::bad_argument);
  }
  EXPECT_TRUE(files_in(exports()).empty());
  EXPECT_FALSE(fs::exists(box.paths().user_data_dir / "inventory_"));
}

TEST_F(ExportTest, AViewIsWrittenWholeAndTwoInOneSecondKeepBoth) {
  const std::string csv = "Name,Count\r\n\"Rifle, A\",3\r\n";
  auto first = export_ui::export_view_csv("inventory", csv);
  // Called again at once with the same name and text, so a time in the file name cannot be relied
  // on to keep the two apart.
  auto second = export_ui::export_view_csv("inventory", csv);
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(second.ok());
  fs::path a = util::path_from_text(first.value()["path"].get<std::string>());
  fs::path b = util::path_from_text(second.value()["path"].get<std::string>());
  EXPECT_NE(a, b);
  EXPECT_EQ(a.parent_path(), exports());
  EXPECT_EQ(a.extension(), ".csv");
  EXPECT_EQ(a.filename().string().rfind("inventory_", 0), 0u);
  EXPECT_EQ(*util::read_file(a), kBom + csv);
  EXPECT_EQ(*util::read_file(b), kBom + csv);
  EXPECT_EQ(files_in(exports()).size(), 2u);  // no temporary left beside them
}

TEST_F(ExportTest, TheChosenFolderIsUsedAndAnUnwritableOneIsAnError) {
  fs::path chosen = box.root() / "my exports";
  EXPECT_EQ(export_ui::get_export_folder()["folder"], util::path_text(exports()));
  // A relative folder is refused when it is set, since its meaning would depend on the working
  // directory.
  auto relative = export_ui::set_export_folder("exports here");
  ASSERT_FALSE(relative.ok());
  EXPECT_EQ(relative.error().code, util::Code::bad_argument);
  ASSERT_TRUE(export_ui::set_export_folder(util::path_text(chosen)).ok());
  settings::write_settings("settings", {{"source", "C:\\Games"}});  // another section's rewrite keeps it
  EXPECT_EQ(export_ui::get_export_folder()["folder"], util::path_text(chosen));
  ASSERT_TRUE(export_ui::export_view_csv("commodity", "x\r\n").ok());
  EXPECT_EQ(files_in(chosen).size(), 1u);

  // A file where the folder should be.
  fs::path blocked = box.root() / "not a folder";
  { std::ofstream(blocked) << "x"; }
  // Written straight to the settings, past set_export_folder, so that the trouble is first met
  // when an export tries to use the folder.
  settings::write_settings("csv_export", {{"folder", util::path_text(blocked)}});
  auto r = export_ui::export_view_csv("commodity", "x\r\n");
  ASSERT_FALSE(r.ok());
  // The code is internal, not bad_argument: the view name was fine and the folder failed.
  EXPECT_EQ(r.error().code, util::Code::internal);
  EXPECT_FALSE(r.error().message.empty());
  auto ledger = export_ui::export_ledger_csv();
  ASSERT_FALSE(ledger.ok());
  // The file standing in the way must survive both failed exports unchanged.
  EXPECT_EQ(*util::read_file(blocked), "x");

  // An empty folder goes back to the default.
  ASSERT_TRUE(export_ui::set_export_folder("").ok());
  EXPECT_EQ(export_ui::get_export_folder()["folder"], util::path_text(exports()));
}

TEST_F(ExportTest, TheLedgerExportMatchesEveryTable) {
  // The rows carry what a CSV can lose: non-ASCII text, a comma with quotes, a line break inside a
  // field, and NULLs.
  db.exec("INSERT INTO character (geid, nickname) VALUES ('G1', 'Zo\xC3\xAB')");
  db.exec(
      "INSERT INTO inventory (geid, ClassName, LocationID, LocationName, Count, StorageID) VALUES "
      "('G1', 'rifle_a', '1001', 'Lorville, \"Hangar\"', 3, NULL), "
      "('G1', 'rifle_b', NULL, 'two\nlines', 12, 'box 1')");
  auto r = export_ui::export_ledger_csv_to(box.root() / "out");
  ASSERT_TRUE(r.ok()) << r.error().message;
  fs::path folder = util::path_from_text(r.value()["folder"].get<std::string>());
  EXPECT_EQ(folder.parent_path(), box.root() / "out");
  EXPECT_EQ(files_in(box.root() / "out"), std::vector<fs::path>{folder});  // no ".partial" left

  size_t tables = 0;
  // The result's own table list drives the checks, and the file count after the loop shows that
  // the folder holds neither more nor fewer files than that list.
  for (const auto& t : r.value()["tables"]) {
    std::string table = t["table"];
    auto text = util::read_file(folder / (table + ".csv"));
    ASSERT_TRUE(text) << table;
    EXPECT_EQ(text->substr(0, 3), kBom);
    auto rows = util::parse_csv(*text);
    auto c = db.open();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], c.column_names(table)) << table;
    auto stored = c.query("SELECT * FROM \"" + table + "\"");
    ASSERT_EQ(rows.size(), stored.size() + 1) << table;
    EXPECT_EQ(t["rows"].get<size_t>(), stored.size());
    // Row 0 of the file is the header, so stored row i is file row i + 1. NULLs are compared
    // through text() like other values.
    for (size_t i = 0; i < stored.size(); ++i)
      for (size_t k = 0; k < stored[i].size(); ++k) EXPECT_EQ(rows[i + 1][k], stored[i].at(k).text()) << table;
    ++tables;
  }
  EXPECT_EQ(files_in(folder).size(), tables);
  auto inventory = util::parse_csv(*util::read_file(folder / "inventory.csv"));
  // The header and two rows, although one field contains a line break: a quoted break must not
  // start a new row.
  ASSERT_EQ(inventory.size(), 3u);
}

TEST_F(ExportTest, AFailedLedgerExportLeavesNoFolder) {
  // A read that fails after the first tables were written.
  hoardex::testing::DbFaults faults({.sql = "SELECT * FROM \"storage\""});
  auto r = export_ui::export_ledger_csv_to(box.root() / "out");
  ASSERT_FALSE(r.ok());
  // Shows that the failure came from the planted fault and not from something else on the way.
  EXPECT_EQ(faults.fired(), 1);
  // This holds whether the target folder was never made or was made and emptied; neither a
  // finished nor a partial export may remain.
  EXPECT_TRUE(files_in(box.root() / "out").empty());
}
