/*
 * Takes pledge exports through the whole import: matching titles to the catalogue, previewing what
 * would change, committing ships or paints, and refusing malformed input. Tests fill a Hangar,
 * hand a made-up export to a preview as a file or as text, pass a confirmed list to a commit, and
 * read the database back. In "clean" mode the character's imported rows are replaced; in "refresh"
 * just the difference is applied. Commits here get an empty path, because they work from the
 * confirmed list and not from the export. Comparing dumps taken before and after shows that
 * repeating or failing a commit leaves the data as it was.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/registry.h"
#include "core/log/log.h"
#include "core/platform/platform.h"
#include "ui/hangarlink_ui.h"
#include "ui/ship_ui.h"
#include "unit/support/view_db.h"

using namespace hoardex;
namespace ht = hoardex::testing;
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// A small catalogue, two characters (one with a Home), and a seeder that
// fits one made-up cooler per ship the way the loadout component does: a
// unit at the mount location, a hardpoint row, the ship marked seeded.
struct Hangar {
  ht::ViewDb db;
  ht::TempDir dir;
  Hangar() {
    // Some rows are odd on purpose: Vega's home key has blanks around it and must still find
    // Area18, Altair has no home, two paints share the word Stormbringer, and one paint's name
    // starts with '@' so that the search has something to leave out.
    db.open().exec(
        "INSERT INTO character (geid, nickname, home) VALUES ('1001', 'Vega', ' loc_a18 '), ('1002', 'Altair', NULL);"
        "INSERT INTO location (location_key, location_name) VALUES ('loc_a18', 'Area18');"
        "INSERT INTO master_items (ClassName, DisplayName, UI_Category, Size, Class, Grade, Type, SubType, Description) "
        "VALUES "
        "('AEGS_Avenger_Stalker', 'Aegis Avenger Stalker', 'Ship', NULL, NULL, NULL, NULL, NULL, NULL),"
        "('AEGS_Avenger_Titan', 'Aegis Avenger Titan', 'Ship', NULL, NULL, NULL, NULL, NULL, NULL),"
        "('RSI_Aurora_MR', 'RSI Aurora MR', 'Ship', NULL, NULL, NULL, NULL, NULL, NULL),"
        "('DRAK_Cutlass_Black', 'Drake Cutlass Black', 'Ship', NULL, NULL, NULL, NULL, NULL, NULL),"
        "('COOL_Frost', 'Frost Cooler', 'Component_Cooler', 1, 'Civilian', 'C', 'Cooler', NULL, NULL),"
        "('Paint_Cutlass_Green', 'Cutlass Ghoulish Green Livery', 'Component_Paint', 1, NULL, 'A', 'Paints', "
        "'Personal', 'Green'),"
        "('Paint_Aurora_Storm', 'Aurora Stormbringer Paint', 'Component_Paint', NULL, NULL, NULL, NULL, NULL, NULL),"
        "('Paint_Mustang_Storm', 'Mustang Stormbringer Paint', 'Component_Paint', NULL, NULL, NULL, NULL, NULL, NULL),"
        "('Paint_Debug', '@debug paint', 'Component_Paint', NULL, NULL, NULL, NULL, NULL, NULL);");
    // The seeder is shared by the whole process, not tied to this database. It is installed for
    // the life of the fixture and has to be cleared again by the destructor.
    ship_ui::set_default_loadout_seeder([](db::Connection& c, const std::string&, const std::string& geid,
                                           const std::string& name) {
      auto seeded = c.query_one("SELECT LoadoutSeeded FROM ship WHERE ShipName = ?", {name});
      // A ship already marked as seeded keeps its fitting; going on would add a second cooler to
      // its mount.
      if (seeded && seeded->integer("LoadoutSeeded") == 1) return;
      std::string mount = "[_M_O_U_N_T_]" + name;
      // run() returns the number of changed rows, so the insert happens when no cooler is at this
      // mount yet. If a removed ship left its cooler behind, a new ship of the same name would
      // raise it to Count 2, which dump() then shows.
      if (c.run("UPDATE component SET Count = Count + 1 WHERE geid = ? AND ClassName = 'COOL_Frost' AND LocationName = ?",
                {geid, mount}) == 0)
        c.run("INSERT INTO component (geid, ClassName, LocationName, Count, Mounted, Hangar) VALUES (?, 'COOL_Frost', ?, 1, 0, '')",
              {geid, mount});
      c.run("INSERT OR REPLACE INTO ship_loadout (ship_name, hardpoint_path, class_name) VALUES (?, 'hardpoint_cooler', 'COOL_Frost')",
            {name});
      c.run("UPDATE ship SET LoadoutSeeded = 1 WHERE ShipName = ?", {name});
    });
  }
  // Without this, tests that run later in the same process would still use this fixture's seeder.
  ~Hangar() { ship_ui::set_default_loadout_seeder(nullptr); }

  db::Connection open() { return db.open(); }
  fs::path write(const std::string& name, const std::string& bytes) {
    fs::path p = dir.path() / name;
    // Binary mode keeps the bytes exactly as given, which the invalid UTF-8 case needs. The stream
    // is a temporary that closes at the end of the statement, so the file is complete before its
    // path is returned.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  // Every row the import writes, without the columns that change by the clock.
  std::string dump() {
    // The fixed sort orders make two dumps comparable as plain text. Rowid settles the order of
    // otherwise equal components but is not printed, so rows that were deleted and inserted again
    // still compare equal.
    auto c = open();
    std::string out;
    for (const char* q : {"SELECT geid, ClassName, ShipName, erkul, spviewer, Hangar, LoadoutSeeded FROM ship ORDER BY ShipName",
                          "SELECT * FROM ship_loadout ORDER BY ship_name, hardpoint_path",
                          "SELECT geid, ClassName, LocationName, Count, Mounted, Size, Class, Grade, Type, SubType, "
                          "Description, Hangar FROM component ORDER BY ClassName, LocationName, rowid"})
      for (const auto& r : c.query(q)) out += r.json().dump() + "\n";
    return out;
  }
  std::vector<std::string> ship_names(const std::string& geid) {
    std::vector<std::string> out;
    auto c = open();
    // Rowid order is the order of insertion here, so a test can see that older ships were kept and
    // that new ones came after them.
    for (const auto& r : c.query("SELECT ShipName FROM ship WHERE geid = ? ORDER BY rowid", {geid})) out.push_back(r.text("ShipName"));
    return out;
  }
};

json item(const std::string& kind, const std::string& title, const std::string& liner) {
  return {{"kind", kind}, {"title", title}, {"liner", liner}};
}
// Each inner list becomes one pledge. Just the items differ between pledges, and error messages
// count pledges and items from 1.
std::string export_of(std::vector<std::vector<json>> pledges) {
  json doc = {{"account", "made-up"}, {"pledges", json::array()}};
  for (auto& items : pledges) doc["pledges"].push_back({{"name", "pack"}, {"items", items}});
  return doc.dump();
}
// One entry of the confirmed list that a commit takes, as opposed to item(), which builds an entry
// of the export.
json ship(const std::string& cls, const std::string& name) { return {{"class_name", cls}, {"display_name", name}}; }

// Writes the same three traces a seeded ship has: the ship row, a cooler at its mount location and
// a hardpoint row. A removal must clear all three. Passing an empty hangar value makes it a ship
// the import must leave alone.
void add_hangar_ship(db::Connection& c, const std::string& geid, const std::string& cls, const std::string& name,
                     const std::string& hangar = "YES") {
  c.run("INSERT INTO ship (geid, ClassName, ShipName, Hangar, LoadoutSeeded) VALUES (?, ?, ?, ?, 1)", {geid, cls, name, hangar});
  c.run("INSERT INTO component (geid, ClassName, LocationName, Count, Mounted, Hangar) VALUES (?, 'COOL_Frost', ?, 1, 0, '')",
        {geid, "[_M_O_U_N_T_]" + name});
  c.run("INSERT INTO ship_loadout (ship_name, hardpoint_path, class_name) VALUES (?, 'hardpoint_cooler', 'COOL_Frost')", {name});
}

}  // namespace

TEST(HangarLinkImport, BrowseUsesTheFileDialogAndCancelIsEmpty) {
#ifdef _WIN32
  // The shell's dialog would wait for a person; its call is covered by the Win32 dialog tests.
  GTEST_SKIP() << "zenity stand-in on Linux only";
#endif
  ht::TempDir bin;
  std::string old = platform::env("PATH").value_or("");
  platform::set_env("PATH", bin.path().string() + ":" + old);
  auto fake = [&](const std::string& body) {
    ht::write_text(bin.path() / "zenity", "#!/bin/sh\n" + body);
    // A freshly written file is not executable, and the script cannot be started without that
    // permission.
    fs::permissions(bin.path() / "zenity", fs::perms::owner_all);
  };
  // The script writes each argument on a line of its own, so the check below can tell one argument
  // with blanks from several. It answers with a path that contains a blank and ends in a newline:
  // the blank must be kept and the newline removed.
  fake("for a in \"$@\"; do echo \"$a\" >> \"" + (bin.path() / "args").string() + "\"; done\necho '/home/pilot/My Exports/pledges.json'\n");
  EXPECT_EQ(hangarlink::browse_for_json(), "/home/pilot/My Exports/pledges.json");
  EXPECT_EQ(ht::read_text(bin.path() / "args"),
            "--file-selection\n--title=Select HangarLink pledges JSON\n--file-filter=JSON files | *.json\n"
            "--file-filter=All files | *.*\n");
  fake("exit 1\n");  // cancelled
  EXPECT_EQ(hangarlink::browse_for_json(), "");
  // PATH belongs to the whole process, and the folder put in front of it is deleted when this test
  // ends.
  platform::set_env("PATH", old);
}

TEST(HangarLinkImport, ShipPreviewCountsPerModeAndCharacter) {
  Hangar h;
  {
    auto c = h.open();
    add_hangar_ship(c, "1001", "RSI_Aurora_MR", "AURORA MR");
    add_hangar_ship(c, "1001", "DRAK_Cutlass_Black", "CUTLASS BLACK");
    add_hangar_ship(c, "1001", "AEGS_Avenger_Titan", "MY OWN TITAN", "");  // not a hangar ship: never counted
    add_hangar_ship(c, "1002", "RSI_Aurora_MR", "ALTAIR AURORA");          // another character's
  }
  // Two pledges with five items, of which four are ships; the insurance item must not appear in
  // the counts.
  auto text = export_of({{item("Ship", "Aurora MR", "Starter (RSI)"), item("Insurance", "LTI", "")},
                         {item("Ship", "Aurora MR", "(RSI)"), item("Ship", "Hyperdrive Teapot", "(ZZZZ)"),
                          item("Ship", "Avenger", "(AEGS)")}});
  auto path = h.write("pledges.json", text);

  json clean = hangarlink::preview_hangarlink_ships("1001", path.string(), "clean");
  ASSERT_FALSE(clean.contains("error")) << clean.dump();
  // Clean mode removes Vega's two hangar ships whether or not the export contains them again.
  EXPECT_EQ(clean["to_remove_count"], 2);
  ASSERT_EQ(clean["to_add"].size(), 4u);  // unmatched titles included
  // A title without a match stays in the list with a null class, a score of 0 and its own text as
  // the display name, so it is not silently lost.
  EXPECT_EQ(clean["to_add"][2], json({{"title", "Hyperdrive Teapot"}, {"class_name", nullptr}, {"display_name", "Hyperdrive Teapot"},
                                      {"score", 0.0}, {"ambiguous", false}, {"alt_class", nullptr},
                                      {"alt_display_name", ""}}));
  // "Avenger" fits two catalogue ships equally. One is proposed, the other is offered as the
  // alternative, and the entry is marked ambiguous.
  EXPECT_EQ(clean["to_add"][3], json({{"title", "Avenger"}, {"class_name", "AEGS_Avenger_Stalker"},
                                      {"display_name", "Aegis Avenger Stalker"}, {"score", 80.0}, {"ambiguous", true},
                                      {"alt_class", "AEGS_Avenger_Titan"}, {"alt_display_name", "Aegis Avenger Titan"}}));

  // Two incoming Aurora MR and one in the hangar: one to add; the Cutlass is gone.
  for (const std::string mode : {"refresh", "anything else"}) {
    // A mode that is not known behaves like refresh, which removes less than clean would.
    json refresh = hangarlink::preview_hangarlink_ships("1001", path.string(), mode);
    EXPECT_EQ(refresh["to_remove_count"], 1) << mode;
    // The unmatched title is left out here, unlike in clean mode: one Aurora and the Avenger
    // remain.
    ASSERT_EQ(refresh["to_add"].size(), 2u) << mode;
    EXPECT_EQ(refresh["to_add"][0]["class_name"], "RSI_Aurora_MR");
    EXPECT_EQ(refresh["to_add"][1]["class_name"], "AEGS_Avenger_Stalker");
    std::vector<bool> in_hangar;
    for (const auto& r : refresh["incoming"]) in_hangar.push_back(r["in_hangar"]);
    // One flag for each incoming ship, in export order. Two Aurora MR come in and one is held, so
    // 2 - 1 = 1 is missing; the first is listed as new and the second is flagged as held.
    EXPECT_EQ(in_hangar, (std::vector<bool>{false, true, false, false})) << mode;
  }
  // The same export as text, as the page sends a dropped file.
  EXPECT_EQ(hangarlink::preview_hangarlink_ships_text("1001", text, "clean"), clean);
}

TEST(HangarLinkImport, CleanCommitReplacesHangarShipsWithWhatIsMountedAndIsIdempotent) {
  Hangar h;
  ht::PageGuard page;
  {
    auto c = h.open();
    add_hangar_ship(c, "1001", "RSI_Aurora_MR", "AURORA MR");
    add_hangar_ship(c, "1001", "AEGS_Avenger_Titan", "KEEPER", "");  // the player's own: untouched
    add_hangar_ship(c, "1002", "RSI_Aurora_MR", "GHOST");             // another character's: untouched
  }
  // The last entry has no class_name and is passed over without failing the commit, so four
  // entries give three ships.
  json confirmed = {ship("RSI_Aurora_MR", "RSI Aurora MR"), ship("RSI_Aurora_MR", "RSI Aurora MR"),
                    ship("AEGS_Avenger_Titan", "Aegis Avenger Titan"), {{"display_name", "Nothing matched"}}};
  log::Capture cap;
  json first = hangarlink::hangarlink_commit("1001", "", "clean", confirmed);
  EXPECT_EQ(first, json({{"success", true}, {"added", 3}, {"removed", 1}}));
  EXPECT_TRUE(cap.contains("[HANGARLINK] Commit (clean): +3 ships, -1 removed for geid 1001."));
  EXPECT_EQ(page->calls("triggerShipRefresh").size(), 1u);
  // Names from the display name, upper-cased, numbered when taken.
  EXPECT_EQ(h.ship_names("1001"), (std::vector<std::string>{"KEEPER", "RSI AURORA MR", "RSI AURORA MR (2)", "AEGIS AVENGER TITAN"}));
  auto c = h.open();
  // Coolers and hardpoint rows are tied to a ship by its name, not by its row. Left behind, they
  // would attach themselves to the next ship given that name.
  EXPECT_EQ(c.query_one("SELECT COUNT(*) AS n FROM component WHERE LocationName = '[_M_O_U_N_T_]AURORA MR'")->integer("n"), 0);
  EXPECT_EQ(c.query_one("SELECT COUNT(*) AS n FROM ship_loadout WHERE ship_name = 'AURORA MR'")->integer("n"), 0);
  // The count of 3 shows that each imported ship went through the seeder as well as being
  // inserted.
  EXPECT_EQ(c.query_one("SELECT COUNT(*) AS n FROM ship WHERE Hangar = 'YES' AND LoadoutSeeded = 1 AND geid = '1001'")->integer("n"), 3);

  const std::string once = h.dump();
  json again = hangarlink::hangarlink_commit("1001", "", "clean", confirmed);
  // The three ships from the first run are removed before the new ones are named. That frees their
  // names, so the second run arrives at the same names and the same single coolers.
  EXPECT_EQ(again, json({{"success", true}, {"added", 3}, {"removed", 3}}));
  EXPECT_EQ(h.dump(), once);  // no piled-up coolers, no "(3)" names
}

TEST(HangarLinkImport, RefreshCommitKeepsTheOldestAndTrustsTheConfirmedList) {
  Hangar h;
  {
    auto c = h.open();
    // The three Auroras go in from oldest to newest, which is the order that decides which one a
    // refresh keeps.
    add_hangar_ship(c, "1001", "RSI_Aurora_MR", "AURORA ONE");
    add_hangar_ship(c, "1001", "RSI_Aurora_MR", "AURORA TWO");
    add_hangar_ship(c, "1001", "RSI_Aurora_MR", "AURORA THREE");
    add_hangar_ship(c, "1001", "DRAK_Cutlass_Black", "CORRECTED CUTLASS");
  }
  // The player corrected a title the file matches as something else to a
  // Cutlass; the confirmed list is what counts, so that Cutlass stays.
  json confirmed = {ship("RSI_Aurora_MR", "RSI Aurora MR"), ship("DRAK_Cutlass_Black", "Drake Cutlass Black"),
                    ship("AEGS_Avenger_Titan", "Aegis Avenger Titan")};
  json r = hangarlink::hangarlink_commit("1001", "", "refresh", confirmed);
  // One Aurora is confirmed and three are held, so 3 - 1 = 2 are removed. The Cutlass is matched
  // one to one and keeps its name, and the Titan is the single addition.
  EXPECT_EQ(r, json({{"success", true}, {"added", 1}, {"removed", 2}}));
  EXPECT_EQ(h.ship_names("1001"), (std::vector<std::string>{"AURORA ONE", "CORRECTED CUTLASS", "AEGIS AVENGER TITAN"}));
  auto c = h.open();
  for (const char* gone : {"AURORA TWO", "AURORA THREE"}) {
    EXPECT_EQ(c.query_one("SELECT COUNT(*) AS n FROM component WHERE LocationName = ?", {std::string("[_M_O_U_N_T_]") + gone})
                  ->integer("n"), 0) << gone;
    EXPECT_EQ(c.query_one("SELECT COUNT(*) AS n FROM ship_loadout WHERE ship_name = ?", {std::string(gone)})->integer("n"), 0);
  }
  // A second refresh with the same list changes nothing.
  const std::string before = h.dump();
  EXPECT_EQ(hangarlink::hangarlink_commit("1001", "", "refresh", confirmed), json({{"success", true}, {"added", 0}, {"removed", 0}}));
  EXPECT_EQ(h.dump(), before);
}

TEST(HangarLinkImport, CommitSkipsUnknownClassesAndRollsBackWhole) {
  Hangar h;
  {
    auto c = h.open();
    add_hangar_ship(c, "1001", "RSI_Aurora_MR", "AURORA MR");
  }
  log::Capture cap;
  // COOL_Frost is in the catalogue but is not a ship, and it is refused with the same message as a
  // class that does not exist. The remaining entry is still imported.
  json r = hangarlink::hangarlink_commit("1001", "", "clean",
                                         {ship("COOL_Frost", "Frost Cooler"), ship("NOPE_Ship", "Nope"), ship("RSI_Aurora_MR", "")});
  EXPECT_EQ(r, json({{"success", true}, {"added", 1}, {"removed", 1}}));
  EXPECT_TRUE(cap.contains("[HANGARLINK] ClassName 'COOL_Frost' not found in master_items — skipping."));
  EXPECT_TRUE(cap.contains("[HANGARLINK] ClassName 'NOPE_Ship' not found in master_items — skipping."));
  EXPECT_EQ(h.ship_names("1001"), std::vector<std::string>{"RSI_AURORA_MR"});  // a blank name falls back to the class

  // A seeder that fails halfway: the deletions, the insert and its own writes all go.
  const std::string before = h.dump();
  // Writes a row before throwing, so the rollback has to cover the seeder's work as well as the
  // commit's own.
  ship_ui::set_default_loadout_seeder([](db::Connection& c, const std::string&, const std::string& geid, const std::string& name) {
    c.run("INSERT INTO component (geid, ClassName, LocationName, Count) VALUES (?, 'COOL_Frost', ?, 1)", {geid, "[_M_O_U_N_T_]" + name});
    throw std::runtime_error("hardpoint tree unreadable");
  });
  cap.clear();
  // The array is spelled out because a braced list holding a single json value may be taken as a
  // copy of that value instead of a list.
  r = hangarlink::hangarlink_commit("1001", "", "clean", json::array({ship("AEGS_Avenger_Titan", "Titan")}));
  // The exception does not reach the caller; its text comes back in the result and in the log.
  EXPECT_EQ(r, json({{"success", false}, {"error", "hardpoint tree unreadable"}}));
  EXPECT_TRUE(cap.contains("[HANGARLINK] hangarlink_commit error: hardpoint tree unreadable"));
  EXPECT_EQ(h.dump(), before);
}

TEST(HangarLinkImport, BadExportsAreRefusedWithAReason) {
  Hangar h;
  // The folder has a .json name, so it is refused for being a folder and not for its extension.
  fs::create_directories(h.dir.path() / "a folder.json");
  struct Case {
    std::string name;
    std::string bytes;  // empty name: the path is used as it is
    std::string error;
  } cases[] = {
      {"not_json.json", "pledges: [", "Could not read file: the file is not JSON"},
      {"latin1.json", "{\"pledges\": [{\"items\": [{\"kind\": \"Ship\", \"title\": \"Caf\xE9\"}]}]}",
       "Could not read file: the file is not UTF-8 text"},
      {"array.json", "[1, 2]", "Could not read file: the file is JSON but not a HangarLink export"},
      {"pledges.json", "{\"pledges\": \"many\"}", "Could not read file: \"pledges\" is not a list"},
      {"items.json", "{\"pledges\": [{\"items\": {\"kind\": \"Ship\"}}]}", "Could not read file: pledge 1: \"items\" is not a list"},
      {"title.json", "{\"pledges\": [{\"items\": [{\"kind\": \"Ship\", \"title\": 7}]}]}",
       "Could not read file: pledge 1 item 1: \"title\" is not text"},
      {"pledge.json", "{\"pledges\": [3]}", "Could not read file: pledge 1 is not a record"},
      {"", "a folder.json", "Could not read file: not a file (a folder or a device): "},
      {"", "missing.json", "Could not read file: no such file: "},
  };
  const std::string before = h.dump();
  for (const auto& c : cases) {
    fs::path p = c.name.empty() ? h.dir.path() / c.bytes : h.write(c.name, c.bytes);
    // Ship and paint previews must refuse the same input with the same words.
    for (bool paints : {false, true}) {
      json r = paints ? hangarlink::preview_hangarlink_paints("1001", p.string(), "clean")
                      : hangarlink::preview_hangarlink_ships("1001", p.string(), "clean");
      ASSERT_TRUE(r.contains("error")) << c.name << r.dump();
      // The error stands alone, with no partial lists beside it that a caller could take for a
      // preview.
      EXPECT_EQ(r.size(), 1u);
      // Compared as a prefix, because the messages for a folder and for a missing file go on after
      // the colon.
      EXPECT_EQ(r["error"].get<std::string>().rfind(c.error, 0), 0u) << r["error"];
    }
  }
  // Far larger than any export: refused before it is read, as a file and as text.
  {
    // The inner block closes the stream, so the whole file is on disk before the preview looks at
    // its size.
    fs::path big = h.dir.path() / "big.json";
    std::ofstream out(big, std::ios::binary);
    // The padding alone reaches the limit and the JSON around it goes past it. The content is
    // valid, so size is the one thing left to refuse.
    out << "{\"pledges\": [], \"pad\": \"" << std::string(hangarlink::kMaxExportBytes, 'x') << "\"}";
  }
  EXPECT_EQ(hangarlink::preview_hangarlink_ships("1001", (h.dir.path() / "big.json").string(), "clean")["error"],
            "Could not read file: the file is larger than 16 MB; a HangarLink export is far smaller");
  EXPECT_EQ(hangarlink::preview_hangarlink_ships_text("1001", std::string(hangarlink::kMaxExportBytes + 1, ' '), "clean")["error"],
            "Could not read file: the file is larger than 16 MB; a HangarLink export is far smaller");
  // Null keys and unknown kinds are no fault; valid JSON without pledges previews nothing.
  EXPECT_EQ(hangarlink::preview_hangarlink_ships_text("1001", "{\"pledges\": [{\"items\": [{\"kind\": \"Hat\", \"title\": 3}, "
                                                              "{\"kind\": \"Ship\", \"title\": null}]}, {\"items\": null}]}", "clean")["to_add"].size(), 1u);
  EXPECT_EQ(hangarlink::preview_hangarlink_ships_text("1001", "{}", "clean"), json({{"to_add", json::array()}, {"to_remove_count", 0}}));

  // A confirmed list with a wrong kind is refused whole.
  json r = hangarlink::hangarlink_commit("1001", "", "clean", {ship("RSI_Aurora_MR", "A"), {{"class_name", 5}}});
  EXPECT_EQ(r, json({{"success", false}, {"error", "confirmed entry 2: \"class_name\" is not text"}}));
  r = hangarlink::hangarlink_commit_paints("1001", "", "clean", json::array({"Paint_Aurora_Storm"}));
  EXPECT_EQ(r, json({{"success", false}, {"error", "confirmed entry 1 is not a record"}}));
  // One comparison covers everything above: neither the refused previews nor the two refused
  // commits changed a row.
  EXPECT_EQ(h.dump(), before);
}

TEST(HangarLinkImport, PaintPreviewAndCommit) {
  Hangar h;
  ht::PageGuard page;
  // The first title names two ships joined by "&" and must become two entries; with the Cutlass
  // paint that makes three. The ship item does not belong in a paint preview.
  auto text = export_of({{item("Skin", "Aurora & Mustang - Stormbringer Paint", "Paint (RSI)"),
                          item("Skin", "Cutlass - Ghoulish Green", "(DRAK)"), item("Ship", "Aurora MR", "(RSI)")}});
  json preview = hangarlink::preview_hangarlink_paints_text("1001", text, "clean");
  ASSERT_EQ(preview["to_add"].size(), 3u) << preview.dump();
  EXPECT_EQ(preview["to_add"][0]["ship_query"], "Aurora");
  EXPECT_EQ(preview["to_add"][0]["class_name"], "Paint_Aurora_Storm");
  EXPECT_EQ(preview["to_add"][1]["ship_query"], "Mustang");
  EXPECT_EQ(preview["to_add"][1]["class_name"], "Paint_Mustang_Storm");
  // The export says neither "Livery" nor "Paint" for this one, so the match has to manage without
  // the catalogue's extra word.
  EXPECT_EQ(preview["to_add"][2]["display_name"], "Cutlass Ghoulish Green Livery");
  EXPECT_EQ(preview["to_remove_count"], 0);

  // Vega has a Home (Area18); Altair gets "Hangar". Each paint is its own row.
  json twice = {{{"class_name", "Paint_Cutlass_Green"}}, {{"class_name", "Paint_Cutlass_Green"}}, {{"class_name", "COOL_Frost"}}};
  log::Capture cap;
  EXPECT_EQ(hangarlink::hangarlink_commit_paints("1001", "", "clean", twice), json({{"success", true}, {"added", 2}, {"removed", 0}}));
  EXPECT_TRUE(cap.contains("[HANGARLINK PAINTS] ClassName 'COOL_Frost' not in master_items — skipping."));
  EXPECT_TRUE(cap.contains("[HANGARLINK PAINTS] Commit (clean): +2 paints, -0 removed for geid 1001."));
  EXPECT_EQ(page->calls("receiveComponentData").size(), 1u);
  EXPECT_EQ(hangarlink::hangarlink_commit_paints("1002", "", "clean", {{{"class_name", "Paint_Aurora_Storm"}}})["added"], 1);
  auto c = h.open();
  auto rows = c.query("SELECT geid, LocationName, Count, Mounted, Size, Class, Grade, Type, SubType, Description, Hangar, "
                      "LocationID, LastUpdated FROM component ORDER BY rowid");
  ASSERT_EQ(rows.size(), 3u);
  // Two equal rows with Count 1 each, not one row with Count 2; that lets a refresh remove a
  // single copy later.
  EXPECT_EQ(rows[0].json(), rows[1].json());
  // The home is stored as ' loc_a18 '. The blanks are trimmed and the key is then turned into the
  // location's name.
  EXPECT_EQ(rows[0].text("LocationName"), "Area18");
  EXPECT_EQ(rows[0].integer("Count"), 1);
  EXPECT_EQ(rows[0].text("Grade"), "A");
  EXPECT_EQ(rows[0].text("Class"), "");
  EXPECT_TRUE(rows[0].is_null("LocationID"));
  // The time depends on the clock, so just its length is checked: YYYY-MM-DD HH:MM:SS has 19
  // characters.
  EXPECT_EQ(rows[0].text("LastUpdated").size(), 19u);
  EXPECT_EQ(rows[2].text("LocationName"), "Hangar");
  EXPECT_EQ(rows[2].integer("Size"), 0);

  // Refresh with one incoming keeps the older row; the preview agrees.
  json one = hangarlink::preview_hangarlink_paints_text("1001", export_of({{item("Skin", "Cutlass - Ghoulish Green", "")}}), "refresh");
  // Two copies are held and one comes in, so one is to be removed and none added.
  EXPECT_EQ(one["to_remove_count"], 1);
  EXPECT_EQ(one["to_add"].size(), 0u);
  // Read before the commit; afterwards the one row left must have this rowid, which shows that the
  // older copy was kept and not replaced by a new one.
  int64_t older = c.query_one("SELECT MIN(rowid) AS r FROM component WHERE geid = '1001'")->integer("r");
  EXPECT_EQ(hangarlink::hangarlink_commit_paints("1001", "", "refresh", {{{"class_name", "Paint_Cutlass_Green"}}}),
            json({{"success", true}, {"added", 0}, {"removed", 1}}));
  EXPECT_EQ(c.query_one("SELECT rowid AS r FROM component WHERE geid = '1001'")->integer("r"), older);
  // A clean re-import of the same list leaves the same rows.
  EXPECT_EQ(hangarlink::hangarlink_commit_paints("1001", "", "clean", twice)["removed"], 1);
  const std::string once = h.dump();
  // Both rows are deleted and written again, so their rowids may change, but the dump leaves those
  // out and must be identical.
  EXPECT_EQ(hangarlink::hangarlink_commit_paints("1001", "", "clean", twice)["removed"], 2);
  EXPECT_EQ(h.dump(), once);
}

TEST(HangarLinkImport, PaintSearchAndRegistryRows) {
  Hangar h;
  json found = hangarlink::search_master_paints("storm");
  // The lower-case search word finds "Stormbringer", so case is ignored, and the two hits come
  // back in a fixed order.
  EXPECT_EQ(found, json::parse(R"([{"ClassName": "Paint_Aurora_Storm", "DisplayName": "Aurora Stormbringer Paint"},
                                  {"ClassName": "Paint_Mustang_Storm", "DisplayName": "Mustang Stormbringer Paint"}])"));
  // The catalogue does hold '@debug paint', which contains the word, but names of that kind are
  // kept out of the results.
  EXPECT_EQ(hangarlink::search_master_paints("debug"), json::array());

  // Goes through the operation registry instead of calling the function directly, so the
  // conversion and checking of arguments are tested too.
  auto call = [](const char* op, json args) { return app::call_operation(op, std::move(args)); };
  auto text = export_of({{item("Ship", "Aurora MR", "(RSI)")}});
  // The character id is passed as a number here and as text below; both are accepted.
  auto preview = call("preview_hangarlink_ships_text", {1001, text, "clean"});
  ASSERT_EQ(preview.status, 200);
  EXPECT_EQ(preview.body["result"]["to_add"][0]["class_name"], "RSI_Aurora_MR");
  auto commit = call("hangarlink_commit", {"1001", "", "clean", json::array({ship("RSI_Aurora_MR", "RSI Aurora MR")})});
  EXPECT_EQ(commit.body["result"], json({{"success", true}, {"added", 1}, {"removed", 0}}));
  // Arguments of the wrong kind are turned away with status 400 before the operation runs: text
  // where a list belongs, a number inside the list of records, and a number for the path.
  EXPECT_EQ(call("hangarlink_commit", {"1001", "", "clean", "RSI_Aurora_MR"}).status, 400);
  EXPECT_EQ(call("hangarlink_commit_paints", {"1001", "", "clean", json::array({1})}).status, 400);
  EXPECT_EQ(call("preview_hangarlink_paints", {"1001", 5, "clean"}).status, 400);
  EXPECT_EQ(call("search_master_paints", {"storm"}).body["result"].size(), 2u);
  // These are looked up without being called; browse_for_json, for one, would open a dialog.
  for (const char* op : {"browse_for_json", "preview_hangarlink_ships", "preview_hangarlink_paints", "preview_hangarlink_paints_text",
                         "hangarlink_commit_paints"})
    EXPECT_NE(app::find_operation(op), nullptr) << op;
}
