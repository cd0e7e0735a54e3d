/*
 * Turns registered recognisers into a sorted, compiled table and runs its entries on log lines.
 * The constructor puts the literals of the whole registry into one LiteralSet or into per-entry
 * find() lists, then compiles the set. For a line, prepare() does the scan and stores the hits in
 * the Line's mask, and run() or run_entry() compares that mask with each entry before calling its
 * function. The mask is only meaningful to the table that prepared the line. table() builds the
 * shared instance on first use.
 */
#include "core/listener/recogniser.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "core/listener/families.h"
#include "core/listener/stamp.h"
#include "core/listener/state.h"

namespace hoardex::listener {

Table::Table(const Registry& registry) {
  std::vector<const Recogniser*> order;
  for (const auto& r : registry.recognisers()) order.push_back(&r);
  std::stable_sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->step < b->step; });
  for (const Recogniser* r : order) {
    if (r->literals.empty() || !r->fn) throw std::invalid_argument("recogniser " + r->name + " needs a literal and a function");
    Entry e{r->name, r->step, r->gate, {}, {}, {}, r->fn};
    // Picks the group to scan for by its shortest literal. For {{"<EquipItem>"}, {"Request["}} the
    // lengths are 11 and 8, so group 0 becomes primary and "Request[" is left to find(). On a tie
    // the earlier group stays.
    size_t primary = 0, best = 0;
    for (size_t g = 0; g < r->literals.size(); ++g) {
      if (r->literals[g].empty()) throw std::invalid_argument("recogniser " + r->name + " has an empty literal group");
      size_t shortest = SIZE_MAX;
      for (const auto& lit : r->literals[g]) shortest = std::min(shortest, lit.size());
      if (shortest > best) best = shortest, primary = g;
    }
    for (size_t g = 0; g < r->literals.size(); ++g) {
      if (g == primary) {
        for (const auto& lit : r->literals[g]) e.primary.set(literals_.add(lit));
      } else {
        e.secondary.push_back(r->literals[g]);
      }
    }
    // A pattern that does not compile throws here, so no table is built at all.
    for (const auto& p : r->patterns) e.patterns.emplace_back(p);
    entries_.push_back(std::move(e));
  }
  // These share the scan with the entries and must be added before compile(). A line holding
  // nothing else still has a non-empty mask, but matches no entry's primary group.
  for (const char* lit : {"<Channel Process Disconnection>", "System Fast Shutdown (ExitOnQuit enabled)",
                          "<Channel Disconnected>"})
    killswitch_.set(literals_.add(lit));
  literals_.compile();
  idle_ = registry.idle_steps();
  std::stable_sort(idle_.begin(), idle_.end(),
                   [](const IdleStep& a, const IdleStep& b) { return a.stage < b.stage; });
}

// The Line keeps a view of text, so the caller's buffer must outlive it.
Line Table::prepare(std::string_view text) const {
  return Line{text, log_stamp(text), literals_.scan(text)};
}

void Table::run(const Line& line) const {
  if (line.present.none()) return;  // every entry needs at least one literal
  SessionState& s = state();
  for (const Entry& e : entries_) {
    if (!line.present.any_of(e.primary)) continue;
    bool pass = true;
    for (const auto& group : e.secondary) {
      bool any = false;
      for (const auto& lit : group) any = any || line.text.find(lit) != std::string_view::npos;
      if (!any) {
        pass = false;
        break;
      }
    }
    if (!pass) continue;
    if (e.gate == Gate::Gated && (s.current_player_id.empty() || !s.pu_gatekeeper.load())) continue;
    e.fn(line, e.patterns);
  }
}

bool Table::run_entry(std::string_view name, const Line& line) const {
  bool ran = false;
  for (const Entry& e : entries_) {
    if (e.name != name || !line.present.any_of(e.primary)) continue;
    bool pass = true;
    for (const auto& group : e.secondary) {
      bool any = false;
      for (const auto& lit : group) any = any || line.text.find(lit) != std::string_view::npos;
      pass = pass && any;
    }
    if (!pass) continue;
    e.fn(line, e.patterns);
    ran = true;
  }
  return ran;
}

size_t Table::literal_index(std::string_view literal) const {
  for (size_t i = 0; i < literals_.size(); ++i)
    if (literals_.literal(i) == literal) return i;
  return static_cast<size_t>(-1);
}

namespace {
std::atomic<const Table*> g_test_table{nullptr};
}

// For tests only (declared in tests/unit/support/test_knobs.h, never in a header of ours).
void set_table_for_tests(const Table* t) { g_test_table.store(t); }

const Table& table() {
  if (const Table* t = g_test_table.load(std::memory_order_acquire)) return *t;
  // The registry can be a local because Table copies what it needs out of it. If building throws,
  // the static stays unset and the next call tries again.
  static const Table t = [] {
    Registry r;
    register_all(r);
    return Table(r);
  }();
  return t;
}

}  // namespace hoardex::listener
