/*
 * Checks the citizen list the loadout view pushes to the page, using a scratch database and a fake
 * window that records scripts. The first test fills the tables, registers the ping, fires it and
 * parses the one script that arrives. The second removes the loadout table and expects an empty
 * list and a logged error.
 */
#include <gtest/gtest.h>

#include "core/bridge/refresh.h"
#include "core/log/log.h"
#include "unit/support/fake_window.h"
#include "unit/support/ledger_fixture.h"
#include "ui/loadout_ui.h"

using namespace hoardex;

TEST(LoadoutUi, UpdatePushesTheCitizenListOnly) {
  hoardex::testing::LedgerDb fx;
  fx.exec("INSERT INTO character (geid, nickname, gender) VALUES ('1001', 'Ada', 'F'), ('2002', '', NULL), "
          "('3003', 'NoGear', 'F')");
  // The list comes from this table: 3003 has no row here and is left out, while 98765 has no
  // character row and still appears.
  fx.exec("INSERT INTO loadout (geid, port_path, ClassName) VALUES ('1001', 'B:a', 'x'), ('1001', 'B:b', 'y'), "
          "('2002', 'B:a', 'x'), ('98765', 'B:a', 'x')");
  hoardex::testing::LoadedPage page;
  loadout_ui::register_pings();
  bridge::execute_loadout_pings("1001");
  auto scripts = page.w->scripts();
  ASSERT_EQ(scripts.size(), 1u);  // no inventory view registered here; no loadout shown
  const std::string& s = scripts[0];
  const std::string head = "receiveCitizenList(";
  ASSERT_EQ(s.substr(0, head.size()), head);
  // The 2 dropped at the end is the closing ");", which leaves bare JSON.
  auto list = nlohmann::json::parse(s.substr(head.size(), s.size() - head.size() - 2));
  std::map<std::string, std::pair<std::string, std::string>> got;
  for (const auto& c : list) got[c["geid"]] = {c["name"], c["gender"]};
  EXPECT_EQ(got, (std::map<std::string, std::pair<std::string, std::string>>{
                     {"1001", {"Ada", "F"}}, {"2002", {"Unknown (2002)", "M"}}, {"98765", {"Unknown (8765)", "M"}}}));
  bridge::register_loadout_ping(nullptr);
}

TEST(LoadoutUi, CitizenListIsEmptyWhenTheDatabaseCannotBeRead) {
  hoardex::testing::LedgerDb fx;
  fx.exec("DROP TABLE loadout");
  log::Capture cap;
  EXPECT_EQ(loadout_ui::get_available_citizens(), nlohmann::json::array());
  EXPECT_TRUE(cap.any_contains("[UI ERROR] get_available_citizens failed: "));
}
