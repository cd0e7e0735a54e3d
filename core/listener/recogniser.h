#pragma once
// The recogniser table: how a family of log events hangs on the listener.
//
// ADDING A FAMILY (no need to ask anyone):
//  1. Create core/listener/recognisers/<family>.cpp with
//         void register_<family>(Registry& r) { r.add({...}); r.add_idle({...}); }
//  2. Declare it in core/listener/families.h and add one call line to
//     register_all() in core/listener/families.cpp. (A central list, not static
//     self-registration: the core is a static library, and a linker drops an
//     object file that nothing references, registrar and all.)
//
// AN ENTRY (Recogniser):
//  - name: for logs and tests.
//  - step: its place in the parser order (1 stamp ... 15 move staging; see
//    Step below). Entries run in step order; entries of one step run in
//    registration order (families.cpp order, then add() order).
//  - gate: Gate::Always, or Gate::Gated = a current character id is known and
//    PU_GATEKEEPER is open, tested when the entry's turn comes (so an entry sees
//    a gatekeeper opened by an earlier step of the same line).
//  - literals: the cheap pre-test. A list of groups; every group must hold, and
//    a group holds when the line contains ANY of its literals (case-sensitive).
//    {{"<EquipItem>"}, {"Request["}} = both; {{"<RequestInventory>", "<Query
//    Inventory>"}} = either. Of each entry, the group whose shortest literal is
//    longest is found by one skip-scan per line over all entries (LiteralSet);
//    the other groups are tested with find() only when it has passed. So a
//    line that matches no marker costs that scan and nothing else (it does not
//    even take the line lock). The scan
//    skips ahead by up to the shortest such literal: make every entry have
//    one group of distinctive literals of 11+ bytes (a tag like "<EquipItem>"),
//    never a group of only short common ones. Every entry needs at least one
//    literal (the table refuses one without).
//  - patterns: PCRE2 sources, compiled once with JIT when the table is built;
//    the function gets them in the same order (p[0], p[1], ...). Search with
//    p[i].search(line.text); Match gives string_view groups into the searched
//    text (copy what must outlive it). A search that runs past PCRE2's match
//    limit (runaway backtracking on a huge line) throws: the line is skipped.
//  - fn(line, p): the work. It runs under process_lock(), may read and write
//    state() directly, must not take process_lock() again, and must start a
//    background thread (background.h) for anything slow or anything that
//    parses lines itself. An exception ends the handling of this line: the
//    tail loop logs it and goes on with the next line.
//
// IDLE STEPS: r.add_idle({stage, name, fn}). The tail loop runs them, in stage
// order, only after a read returned nothing (never between lines of a burst),
// after its own truncation/rotation check and before its pause. fn(now) takes
// process_lock() itself for any state it touches, and keeps the lock only for
// taking things out of state (do ledger writes after releasing it).
// Stages: Commit (pending shop/commodity commits, gated by the gatekeeper),
// Attachment (attachment deadline), PendingCaps (200-entry caps), Prune
// (blueprint and reward windows). The listener registers Attachment,
// PendingCaps and Prune itself (session.cpp); Commit is left to the trades family.
//
// HOOKS for operations other components provide: see hooks.h.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/listener/literal_set.h"
#include "core/listener/pattern.h"

namespace hoardex::listener {

// Parser order.
enum Step : int {
  kStepGatekeeper = 2,
  kStepSessionStart = 3,
  kStepIdentity = 4,
  kStepShipListIdentity = 5,
  kStepLocationKey = 6,
  kStepLocationResolve = 7,
  kStepStartupAttachments = 8,
  kStepStorage = 9,
  kStepEquipStore = 10,
  kStepShop = 11,
  kStepCommodity = 12,
  kStepBlueprint = 13,
  kStepRewards = 14,
  kStepMoveStaging = 15,
};

enum class Gate { Always, Gated };

// One line as the recognisers see it. `text` has no line end.
struct Line {
  std::string_view text;
  std::string_view stamp;  // log stamp, may be empty
  LiteralMask present;     // which table literals occur in text
  // The line time records carry (`log_utc`): the stamp or "UNKNOWN".
  std::string_view time() const { return stamp.empty() ? std::string_view("UNKNOWN") : stamp; }
  bool contains(std::string_view literal) const { return text.find(literal) != std::string_view::npos; }
};

using Patterns = std::vector<Pattern>;
using RecogniserFn = std::function<void(const Line&, const Patterns&)>;

struct Recogniser {
  std::string name;
  int step = 0;
  Gate gate = Gate::Always;
  std::vector<std::vector<std::string>> literals;
  std::vector<std::string> patterns;
  RecogniserFn fn;
};

enum class IdleStage : int { Commit = 20, Attachment = 30, PendingCaps = 40, Prune = 50, Status = 60 };

struct IdleStep {
  IdleStage stage;
  std::string name;
  std::function<void(double now)> fn;
};

class Registry {
 public:
  void add(Recogniser r) { recognisers_.push_back(std::move(r)); }
  void add_idle(IdleStep s) { idle_.push_back(std::move(s)); }
  const std::vector<Recogniser>& recognisers() const { return recognisers_; }
  const std::vector<IdleStep>& idle_steps() const { return idle_; }

 private:
  std::vector<Recogniser> recognisers_;
  std::vector<IdleStep> idle_;
};

// The compiled table, built once on first use from register_all().
class Table {
 public:
  explicit Table(const Registry& registry);
  // Stamp and literal scan: the part of a line that needs no lock.
  Line prepare(std::string_view text) const;
  // Runs every entry on the line (caller holds process_lock()).
  void run(const Line& line) const;
  // Runs only the entries of that name whose literals the line holds, whatever
  // their gate (caller holds process_lock()): a line's one effect taken
  // ahead of its turn. True when one ran.
  bool run_entry(std::string_view name, const Line& line) const;
  const std::vector<IdleStep>& idle_steps() const { return idle_; }
  // False when the line cannot be a killswitch line (none of their literals).
  bool may_be_killswitch(const Line& line) const { return line.present.any_of(killswitch_); }
  size_t literal_index(std::string_view literal) const;  // npos when absent
  const LiteralSet& literals() const { return literals_; }
  size_t size() const { return entries_.size(); }
  const std::string& name(size_t i) const { return entries_[i].name; }

 private:
  struct Entry {
    std::string name;
    int step;
    Gate gate;
    // The group with the longest literals is found by the scan; the others
    // are tested with find() once it has passed.
    LiteralMask primary;
    std::vector<std::vector<std::string>> secondary;
    Patterns patterns;
    RecogniserFn fn;
  };
  LiteralSet literals_;
  LiteralMask killswitch_;
  std::vector<Entry> entries_;
  std::vector<IdleStep> idle_;
};

const Table& table();

}  // namespace hoardex::listener
