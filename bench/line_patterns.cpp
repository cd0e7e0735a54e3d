// The recogniser table's line patterns on their worst lines, and what they
// capture on real logs.
//
//   line_patterns [size_kb=4] [budget_ms=5]   worst lines of every family
//   line_patterns dump LOG...                 every match of every pattern
//
// Worst lines: for each pattern (and each trade and reward step, whose
// patterns live in the step), lines of `size_kb` built to make a
// backtracking search go quadratic or worse (its opening literal repeated
// without what must follow, and the like). Each is searched through the
// compiled pattern; the figure is the slowest search of each line (best of
// a few rounds, in microseconds), with its growth from 1x to 4x the size
// (about 4 for a linear pattern, 16 for a quadratic one). Exit status 1 when
// a search takes longer than the budget or throws (PCRE2's match limit).
//
// Dump: every pattern of the table (not only those whose literals pass) on
// every line of the files; one output line per match: entry, pattern index,
// line number, then the groups (bytes below 0x20 and above 0x7e written as
// \xNN). A per-pattern count goes to standard error. Two dumps of the same
// logs diff to show what a pattern change does to real lines.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_setup.h"
#include "core/listener/families.h"
#include "core/listener/pattern.h"
#include "core/listener/recogniser.h"
#include "core/listener/reward_events.h"
#include "core/listener/state.h"
#include "core/listener/tail.h"
#include "core/listener/trade_events.h"
#include "core/util/files.h"

using namespace hoardex;
using Clock = std::chrono::steady_clock;

namespace {

std::string escaped(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c > 0x7e || c == '\\') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

struct Compiled {
  std::string label;  // entry#index
  listener::Pattern pattern;
};

std::vector<Compiled> table_patterns() {
  listener::Registry r;
  listener::register_all(r);
  std::vector<Compiled> out;
  for (const auto& e : r.recognisers())
    for (size_t i = 0; i < e.patterns.size(); ++i)
      out.push_back({e.name + "#" + std::to_string(i), listener::Pattern(e.patterns[i])});
  return out;
}

int dump(int argc, char** argv) {
  auto patterns = table_patterns();
  std::map<std::string, size_t> counts;
  for (const auto& p : patterns) counts[p.label] = 0;
  for (int f = 2; f < argc; ++f) {
    auto text = util::read_file(argv[f]);
    if (!text) {
      std::fprintf(stderr, "cannot read %s\n", argv[f]);
      return 1;
    }
    std::printf("== %s\n", argv[f]);
    listener::LineSplitter splitter;
    size_t n = 0;
    listener::LineFn on_line = [&](std::string_view line) {
      ++n;
      for (const auto& p : patterns) {
        listener::Match m = p.pattern.search(line);
        if (!m) continue;
        ++counts[p.label];
        std::printf("%s\t%zu", p.label.c_str(), n);
        for (size_t g = 1; g < listener::Match::kMaxGroups && m.has(g); ++g)
          std::printf("\t%s", escaped(m[g]).c_str());
        std::printf("\n");
      }
    };
    splitter.feed(*text, on_line);
    splitter.feed("\n", on_line);  // a last line without its end
  }
  for (const auto& [label, c] : counts) std::fprintf(stderr, "%-34s %zu\n", label.c_str(), c);
  return 0;
}

// A line of about `bytes`: `head` once, `unit` repeated, `tail` once (a
// closing character at the end defeats PCRE2's "required character" test,
// which otherwise hides a quadratic search behind one memchr).
std::string build(std::string_view head, std::string_view unit, std::string_view tail, size_t bytes) {
  std::string s = "<2026-05-26T11:53:34.691Z> ";
  s += head;
  while (s.size() + tail.size() < bytes) s += unit;
  s += tail;
  return s;
}

struct Worst {
  std::string entry;  // recogniser name; its every pattern runs on the line
  std::string head, unit, tail;
};

// Per family, the lines that hurt a backtracking search most: the opening
// literal repeated without its closing part, or the pieces of a ".*" chain
// repeated without the last one.
const std::vector<Worst>& worst_lines() {
  static const std::vector<Worst> w = {
      {"identity", "", " nickname=\"a", "\""},
      {"identity", "", "nickname=\"a\" ", "playerGEID="},
      {"identity", "", " Type[QueryInventory] for 'a", "' [1]"},
      {"ship-list identity", "", " Getting player insured entitlements for player ", "1"},
      {"location key", "", " Location[a", ""},
      {"location key", "]", " Location[a", ""},
      {"location resolve", "", " Inventory[1:Location:", "1]"},
      {"startup attachments", "", " Attachment[a", ","},
      {"startup attachments", "", " Attachment[a, b", ""},
      {"startup attachments", "]", " Port[a", ""},
      {"equip request", "Request[1]", " Class[a]", ""},
      {"equip request", "Request[1]", " Class[a", "]"},
      {"equip request", "", " Request[1]", ""},
      {"equip request", "Request[1] Class[a]", " Port[a", "]"},
      {"equip request", "Request[1] Class[a] Port[a]", " Class[a]", ""},
      {"store request", "Request[1]", " Class[a", "]"},
      {"store request", "Request[1]", " Class[a", ""},
      {"store request", "Request[1]", " Class[a]", ""},
      {"store request", "", " Request[1]", ""},
      {"request completion", "", " Request[1", "]"},
      {"attachment scavenging", "", " Attachment[a", ","},
      {"attachment scavenging", "]", " Port[a", ""},
      {"open-nested request", "]", " Source[a", ""},
      {"open-nested request", "", " Source Inventory[a:Location:x]", ""},
      {"open-nested request", "Source Inventory[", "a:Location:1", ""},
      {"container id capture", "", " Inventory[1:Container:", "0]"},
      {"token flow", "", " Inventory[a_123456789, 1", "]"},
      {"token flow", "Inventory[", "a_123456789_", ", 1]"},
      {"token flow", "", " Inventory[a_123456789, 123456788]", ""},
      {"freight grid", "", " Requesting Inventory [1:Container:", "0]"},
      {"move staging", "Request[1]", " Type[a", "]"},
      {"move staging", "Request[1]", " Type[a", ""},
      {"move staging", "Request[1]", " Type[a]", ""},
      {"move staging", "", " Request[1]", ""},
      {"move staging", "", " amount[1", "]"},
      {"move staging", "]", " Source Inventory[a", ""},
      {"move staging", "]", " Target Inventory[a", ""},
      {"move staging", "]", " Item[a", ""},
      {"move staging", "", " 1:Location:", ""},
      {"move staging", "", "a1:Container:", ""},
  };
  return w;
}

// Slowest search of the entry's patterns on `line`, in seconds (best of 3
// rounds). A search that throws (PCRE2's match limit) counts with the time it
// took to give up, and its message goes to `error`.
double slowest(const std::vector<const Compiled*>& ps, const std::string& line, std::string& error) {
  double worst = 0;
  for (const Compiled* p : ps) {
    double best = 1e9;
    for (int r = 0; r < 3; ++r) {
      auto t0 = Clock::now();
      try {
        listener::Match m = p->pattern.search(line);
        if (m && m[0].size() == line.size() + 1) std::abort();  // keeps the search from being elided
      } catch (const std::exception& e) {
        error = e.what();
      }
      best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    worst = std::max(worst, best);
  }
  return worst;
}

// The families whose patterns live in their step functions (trades,
// rewards): the step itself runs on the line, for a character that is known,
// on lines that match none of its records (so nothing reaches the database).
struct StepWorst {
  std::string family;
  void (*step)(std::string_view line, std::string_view line_time);
  std::string head, unit, tail;
};

const std::vector<StepWorst>& step_lines() {
  static const std::vector<StepWorst> w = {
      {"shop", listener::shop_step, "SShopBuyRequest", " itemName[a", "]"},
      {"shop", listener::shop_step, "SShopBuyRequest itemName[x]", " quantity[1", "x]"},
      {"commodity", listener::commodity_step, "SendCommodityBuyRequest", " resourceGUID[a", "]"},
      {"commodity", listener::commodity_step, "SendCommodityBuyRequest resourceGUID[g]", " boxSize[1", "]"},
      {"commodity", listener::commodity_step, "SendCommodityBuyRequest resourceGUID[g] boxSize[1]", " unitAmount[1",
       "x]"},
      {"rewards", listener::reward_step, "Added notification \"Contract Complete: ", "a:", ""},
      {"rewards", listener::reward_step, "Added notification \"Contract Complete:", " ", ""},
      {"rewards", listener::reward_step, "", " Orison Relief Rewards - Tier ", ""},
      {"rewards", listener::reward_step, "Added notification", " RSI Disc. a Tier ", ""},
      {"blueprint", listener::blueprint_step, "Received Blueprint: ", "a ", ""},
      {"blueprint", listener::blueprint_step, "Received Blueprint: a", " ", ""},
  };
  return w;
}

double slowest_step(const StepWorst& w, const std::string& line, std::string& error) {
  double best = 1e9;
  for (int r = 0; r < 3; ++r) {
    auto t0 = Clock::now();
    try {
      util::MutexLock lock(listener::process_lock());
      w.step(line, "2026-05-26T11:53:34.691Z");
    } catch (const std::exception& e) {
      error = e.what();
    }
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

int worst(int argc, char** argv) {
  const size_t kb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 4;
  const double budget_ms = argc > 2 ? std::strtod(argv[2], nullptr) : 5.0;
  auto patterns = table_patterns();
  int over = 0;
  std::printf("%-24s %-50s %12s %12s %7s\n", "entry", "line: head + unit* + tail", "1x (us)", "4x (us)", "growth");
  for (const auto& w : worst_lines()) {
    std::vector<const Compiled*> ps;
    for (const auto& p : patterns)
      if (p.label.rfind(w.entry + "#", 0) == 0) ps.push_back(&p);
    if (ps.empty()) {
      std::printf("%-24s no such entry\n", w.entry.c_str());
      ++over;
      continue;
    }
    std::string error;
    double t1 = slowest(ps, build(w.head, w.unit, w.tail, kb * 1024), error);
    double t4 = slowest(ps, build(w.head, w.unit, w.tail, 4 * kb * 1024), error);
    std::string unit = "'" + escaped(w.head) + "' + '" + escaped(w.unit) + "'* + '" + escaped(w.tail) + "'";
    bool late = t1 * 1000 > budget_ms;
    over += late || !error.empty();
    std::printf("%-24s %-50s %12.1f %12.1f %7.1f%s%s\n", w.entry.c_str(), unit.c_str(), t1 * 1e6, t4 * 1e6,
                t1 > 0 ? t4 / t1 : 0.0, late ? "  OVER BUDGET" : "", error.empty() ? "" : ("  GAVE UP: " + error).c_str());
  }
  auto install = bench::make_install();
  {
    util::MutexLock lock(listener::process_lock());
    listener::state().current_player_id = "1001";
  }
  for (const auto& w : step_lines()) {
    std::string error;
    double t1 = slowest_step(w, build(w.head, w.unit, w.tail, kb * 1024), error);
    double t4 = slowest_step(w, build(w.head, w.unit, w.tail, 4 * kb * 1024), error);
    std::string unit = "'" + escaped(w.head) + "' + '" + escaped(w.unit) + "'* + '" + escaped(w.tail) + "'";
    bool late = t1 * 1000 > budget_ms;
    over += late || !error.empty();
    std::printf("%-24s %-50s %12.1f %12.1f %7.1f%s%s\n", (w.family + " (step)").c_str(), unit.c_str(), t1 * 1e6,
                t4 * 1e6, t1 > 0 ? t4 / t1 : 0.0, late ? "  OVER BUDGET" : "",
                error.empty() ? "" : ("  GAVE UP: " + error).c_str());
  }
  std::error_code ec;
  std::filesystem::remove_all(install, ec);
  std::printf("%zu KB lines, budget %.1f ms a search: %s\n", kb, budget_ms, over ? "FAILED" : "all within");
  return over ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "dump") return dump(argc, argv);
  return worst(argc, argv);
}
