#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bridge/refresh.h"
#include "core/db/user_db.h"
#include "core/loadout/loadout.h"
#include "unit/support/ledger_fixture.h"

using namespace hoardex;
using hoardex::testing::LedgerDb;
using Rows = std::vector<std::string>;

namespace {

// One step of a character's loadout: "equip PORT CLASS", "remove CLASS",
// "clear", or "null PORT" (a row whose ClassName is null, written by hand).
struct Step {
  const char* op;
  const char* a = "";
  const char* b = "";
};

Rows worn(LedgerDb& fx) {
  Rows out;
  for (const auto& r : fx.open().query(
           "SELECT port_path, coalesce(ClassName, '<null>') AS c FROM loadout WHERE geid = 'G1' ORDER BY port_path"))
    out.push_back(r.text("port_path") + "=" + r.text("c"));
  return out;
}

void run(LedgerDb& fx, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    std::string op = s.op;
    if (op == "equip") {
      EXPECT_TRUE(loadout::commit_equip("G1", s.a, s.b));
    } else if (op == "remove") {
      loadout::commit_removal("G1", s.a);
    } else if (op == "clear") {
      EXPECT_TRUE(loadout::clear_loadout_unless_locked("G1"));
    } else if (op == "clear_all") {
      loadout::_clear_loadout("G1");
    } else {
      auto c = db::open_user_db();
      c.run("INSERT INTO loadout (geid, port_path, ClassName) VALUES ('G1', ?, NULL)", {std::string(s.a)});
    }
  }
}

}  // namespace

// Inside a booking group what a port holds is read once; every write the
// group makes afterwards must still land as it would without the memo.
TEST(PortMemo, AGroupWritesWhatEachStepAloneWould) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Rows want;
  };
  const std::vector<Case> cases = {
      {"same class again, then another", {{"equip", "B:a", "x"}, {"equip", "B:a", "x"}, {"equip", "B:a", "y"}},
       {"B:a=y"}},
      {"back to the first class", {{"equip", "B:a", "x"}, {"equip", "B:a", "y"}, {"equip", "B:a", "x"}}, {"B:a=x"}},
      {"worn again after its removal", {{"equip", "B:a", "x"}, {"remove", "x"}, {"equip", "B:a", "x"}}, {"B:a=x"}},
      {"a child worn again after its parent's removal",
       {{"equip", "B:a", "x"}, {"equip", "B:a:b", "z"}, {"remove", "x"}, {"equip", "B:a:b", "z"}},
       {"B:a:b=z"}},
      {"worn again after the scan's clear", {{"equip", "B:a", "x"}, {"clear"}, {"equip", "B:a", "x"}}, {"B:a=x"}},
      {"worn again after a plain clear", {{"equip", "B:a", "x"}, {"clear_all"}, {"equip", "B:a", "x"}}, {"B:a=x"}},
      {"a port whose row holds no class", {{"null", "B:a"}, {"equip", "B:a", "x"}, {"equip", "B:a", "x"}}, {"B:a=x"}},
      {"two ports, one removed",
       {{"equip", "B:a", "x"}, {"equip", "B:c", "w"}, {"remove", "w"}, {"equip", "B:a", "x"}, {"equip", "B:c", "w"}},
       {"B:a=x", "B:c=w"}},
  };
  for (const Case& k : cases) {
    for (bool grouped : {false, true}) {
      SCOPED_TRACE(std::string(k.name) + (grouped ? " (in a group)" : " (alone)"));
      LedgerDb fx;
      fx.exec("INSERT INTO character (geid, nickname) VALUES ('G1', 'Tester')");
      if (grouped) {
        db::ConnectionReuse scope;  // one connection and one transaction, as a booking group has
        auto c = db::open_user_db();
        c.exec("BEGIN IMMEDIATE");
        {
          loadout::LockMemo memo;
          run(fx, k.steps);
        }
        c.exec("COMMIT");
      } else {
        run(fx, k.steps);
      }
      EXPECT_EQ(worn(fx), k.want);
    }
  }
  bridge::cancel_refresh_timers();
}

// A memo ends with its group: a port written by another connection after it
// is read again.
TEST(PortMemo, EndsWithItsScope) {
  LedgerDb fx;
  fx.exec("INSERT INTO character (geid, nickname) VALUES ('G1', 'Tester')");
  {
    loadout::LockMemo memo;
    EXPECT_TRUE(loadout::commit_equip("G1", "B:a", "x"));
  }
  fx.exec("DELETE FROM loadout");
  {
    loadout::LockMemo memo;
    EXPECT_TRUE(loadout::commit_equip("G1", "B:a", "x"));
  }
  EXPECT_EQ(worn(fx), (Rows{"B:a=x"}));
  bridge::cancel_refresh_timers();
}
