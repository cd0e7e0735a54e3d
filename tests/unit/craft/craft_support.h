#pragma once
// A user database and a release folder with a made-up resource list, for the
// crafting tests; the file caches are dropped before and after.
#include <string>

#include "core/log/log.h"
#include "ui/craft_ui.h"
#include "unit/support/fake_window.h"
#include "unit/support/ledger_fixture.h"
#include "unit/support/sandbox.h"

namespace hoardex::testing {

struct CraftDb : Sandbox, LedgerDb {
  CraftDb(const std::string& resources =
              R"({"mining": ["Iron", "Tin", "@item_x", "Wood"], "harvest": ["Wood", "Yormandi Eye"]})") {
    write_text(paths().database_dir / "craftresources.json", resources);
    crafting_ui::_reset_caches();
  }
  ~CraftDb() { crafting_ui::_reset_caches(); }
  void stock(const std::string& geid, const std::string& name, double scu, int64_t qty, int64_t quality,
             const std::string& location) {
    exec("INSERT INTO crafting (geid, DisplayName, SCU, QTY, Quality, Location) VALUES (?, ?, ?, ?, ?, ?)",
         {geid, name, scu, qty, quality, location});
  }
  // "SCU/QTY" of one stock row, or "none".
  std::string held(const std::string& geid, const std::string& name, int64_t quality, const std::string& location) {
    auto r = open().query_one(
        "SELECT SCU, QTY FROM crafting WHERE geid = ? AND DisplayName = ? AND Quality = ? AND Location = ?",
        {geid, name, quality, location});
    if (!r) return "none";
    return r->text("SCU", "null") + "/" + r->text("QTY", "null");
  }
  int64_t stocks() { return count("SELECT COUNT(*) FROM crafting"); }
};

inline size_t pushes_of(FakeWindow& w, const std::string& func) {
  size_t n = 0;
  for (const auto& s : w.scripts())
    if (s.rfind(func + "(", 0) == 0) ++n;
  return n;
}

}  // namespace hoardex::testing
