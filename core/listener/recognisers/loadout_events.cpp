// What the character wears, from the log: the startup scan that rebuilds the
// loadout from the attachment lines of a spawn (step 8), equip and store
// requests with their completions, and the attachments that arrive with a
// newly equipped weapon or utility item (step 10).
#include <chrono>
#include <thread>

#include "core/ledger/moves.h"
#include "core/ledger/storage.h"
#include "core/listener/families.h"
#include "core/listener/hooks.h"
#include "core/listener/identity.h"
#include "core/listener/listener.h"
#include "core/listener/loadout_scan.h"
#include "core/listener/state.h"
#include "core/loadout/loadout.h"
#include "core/loadout/ports.h"
#include "core/log/log.h"
#include "core/util/task_group.h"
#include "core/util/files.h"

namespace hoardex::listener {
namespace {

constexpr double kAttachmentWindow = 3.0;
constexpr auto kStartupDelay = std::chrono::seconds(3);

// Captures the second comma-separated field: "Attachment[a_1, helmet_x, 42]" gives "helmet_x".
// After the first comma (*SKIP) makes a failed attempt resume from that point instead of one
// character further on, which limits rescanning of long lines.
const char* kAttachmentClass = R"(Attachment\[[^,]++,(*SKIP)\s*([^,]+),)";

loadout::StartupPlacement live_placement() REQUIRES(process_lock()) {
  SessionState& s = state();
  return {s.startup_placed_ports, s.startup_last_weapon_path, s.startup_last_utility_path};
}

void startup_attachment(const Line& line, const Patterns& p) REQUIRES(process_lock()) {
  // _activate_startup_scan raises this flag and location_id_line lowers it, unless a replay owns
  // the scan. Outside that span the line has no effect here.
  if (!state().startup_scan_active.load()) return;
  _process_startup_attachment(line.text, p[0], p[1], live_placement(), state().current_player_id);
}

// Only notes what was asked for. Nothing is written to the loadout until completion() sees the
// same request id succeed.
void equip_request(const Line& line, const Patterns& p) REQUIRES(process_lock()) {
  Match m = p[0].search(line.text);
  if (!m) return;
  const std::string id = m.str(1);
  std::string cls(util::trim(m.name(2)));
  std::string path(util::trim(m.name(3)));
  if (!port_path_fits(path)) return;
  std::string segment(loadout::last_segment(path));
  // Returning before the request is noted means its completion finds no pending equip and reports
  // equipped as false to the ledger.
  if (segment == "magazine_attach") {
    log::line("[LOADOUT] Blacklisted port '" + segment + "' — skipping.");
    return;
  }
  SessionState& s = state();
  s.pending_equips[id] = {path, cls};
  if (loadout::is_complex_port(segment)) {
    // Opened at the request, not at its completion, so attachment lines that arrive in between are
    // accepted too. A newer complex port replaces the context, while an equip on another kind of
    // port leaves it open.
    s.attachment_context = AttachmentContext{path, segment, now() + kAttachmentWindow};
    log::line("[LOADOUT] Attachment Context OPEN for: " + cls + " on " + segment);
  }
}

void store_request(const Line& line, const Patterns& p) REQUIRES(process_lock()) {
  Match m = p[0].search(line.text);
  if (!m) return;
  state().pending_removal_classes[m.str(1)] = std::string(util::trim(m.name(2)));
}

// Matches a succeeded request to what equip_request or store_request kept under its id. Each
// pending entry is moved out and erased before its commit, so a repeated completion line does not
// commit it twice. An id found in both maps is equipped first and removed second. The ledger is
// told about ids found in neither map as well, since a move may be waiting on them.
void completion(const Line& line, const Patterns& p) REQUIRES(process_lock()) {
  Match m = p[0].search(line.text);
  if (!m) return;
  SessionState& s = state();
  const std::string id = m.str(1);
  const std::string geid = s.current_player_id;
  bool equipped = false;
  if (auto it = s.pending_equips.find(id); it != s.pending_equips.end()) {
    EquipRecord rec = std::move(it->second);
    s.pending_equips.erase(it);
    equipped = true;
    loadout::commit_equip(geid, rec.port_path, rec.class_name);
  }
  if (auto it = s.pending_removal_classes.find(id); it != s.pending_removal_classes.end()) {
    std::string cls = std::move(it->second);
    s.pending_removal_classes.erase(it);
    loadout::commit_removal(geid, cls);
  }
  ledger::confirm_move_success(id, geid, equipped);
}

void scavenge(const Line& line, const Patterns& p) REQUIRES(process_lock()) {
  SessionState& s = state();
  if (!s.attachment_context) return;
  // The deadline itself still counts: a context opened at 100.0 accepts a line at 103.0 and is
  // dropped at 103.1. A hit neither closes the context nor extends it, so one weapon can collect
  // several attachments.
  if (now() > s.attachment_context->deadline) {
    s.attachment_context.reset();
    return;
  }
  Match cls = p[0].search(line.text);
  Match port = p[1].search(line.text);
  if (!cls || !port) return;
  std::string child_class(util::trim(cls.name(1)));
  std::string child_port(util::trim(port.name(1)));
  if (child_class.empty() || !loadout::scavenge_accepts(s.attachment_context->trigger_port, child_port)) return;
  // The child hangs below the equipped item: parent "a:b" and port "c" give "a:b:c".
  std::string path = s.attachment_context->parent_path + ":" + child_port;
  if (!port_path_fits(path)) return;
  log::line("[LOADOUT] Scavenged Attachment: " + child_class + " -> " + child_port);
  loadout::commit_equip(s.current_player_id, path, child_class);
}

// Body of the delayed startup scan, on its own thread after "[Notice] <Join PU>".
// The program's end does not wait out the delay.
void delayed_startup_scan() {
  // False means the program is stopping, so the scan is not started.
  if (!util::pause_unless_stopped(kStartupDelay)) return;
  _start_startup_scan();
}

}  // namespace

// Call this without process_lock(), which it takes itself for the last step. The old loadout is
// cleared before the flag goes up; the other way round, the clearing could wipe attachments the
// new scan had just committed.
void _start_startup_scan() {
  const std::string geid = get_current_geid();
  if (geid.empty()) {
    log::line("[STARTUP] No player ID after delay — startup scan skipped.");
    return;
  }
  if (!loadout::clear_loadout_unless_locked(geid)) {
    log::line("[STARTUP] GEID " + geid + " is LOCKED — startup scan skipped.");
    return;
  }
  util::MutexLock lock(process_lock());
  _activate_startup_scan();
}

// A path of exactly kMaxPortPath characters still fits. Callers drop the item when this is false,
// before they store or commit anything for it.
bool port_path_fits(const std::string& path) {
  if (path.size() <= kMaxPortPath) return true;
  log::line("[LOADOUT] Port path of " + std::to_string(path.size()) + " characters — skipping.");
  return false;
}

// The caller holds process_lock(). Placements and last paths of an earlier scan are reset, because
// short ports are resolved against them.
void _activate_startup_scan() {
  SessionState& s = state();
  s.startup_placed_ports = loadout::startup_seed();
  s.startup_last_weapon_path.clear();
  s.startup_last_utility_path.clear();
  s.startup_scan_active = true;
  log::line("[STARTUP] Startup scan ACTIVE for GEID " + s.current_player_id + ".");
}

// Works on the placement and geid it is given instead of reading state(), so the caller decides
// which scan the line belongs to. Both the class and the port must be found and be non-empty after
// trimming.
void _process_startup_attachment(std::string_view text, const Pattern& class_pattern, const Pattern& port_pattern,
                                 const loadout::StartupPlacement& scan, const std::string& geid) {
  Match cls = class_pattern.search(text);
  Match port = port_pattern.search(text);
  if (!cls || !port) return;
  std::string class_name(util::trim(cls.name(1)));
  std::string short_port(util::trim(port.name(1)));
  if (class_name.empty() || short_port.empty()) return;
  auto r = loadout::resolve_startup_path(short_port, scan);
  if (!r.path) {
    if (!r.message.empty()) log::line(r.message);
    return;
  }
  if (!port_path_fits(*r.path)) return;
  // Recorded before the commit, so later attachments can resolve against this port even when the
  // character is locked or the geid is empty and nothing is written.
  loadout::record_startup_placement(short_port, *r.path, scan);
  // Only what was written is reported as committed (a locked character writes nothing).
  if (geid.empty() || !loadout::commit_equip(geid, *r.path, class_name)) return;
  log::line("[STARTUP] Committed: " + class_name + " → " + *r.path);
}

void install_ledger_hooks() {
  hooks::set_delayed_startup_scan(delayed_startup_scan);
  hooks::set_reset_storage_cache(ledger::reset_storage_cache);
}

const char* startup_class_pattern() { return kAttachmentClass; }
// Needs at least one character between the brackets, unlike the scavenging pattern, which also
// matches "Port[]". When the closing bracket is missing, (*SKIP) moves past the text already read
// instead of retrying inside it.
const char* startup_port_pattern() { return R"(Port\[([^\]]++)(*SKIP)\])"; }

void register_loadout_events(Registry& r) {
  r.add({"startup attachments",
         kStepStartupAttachments,
         Gate::Always,
         {{"<AttachmentReceived>"}},
         {startup_class_pattern(), startup_port_pattern()},
         startup_attachment});
  // After a request id is found, (*COMMIT) makes any later failure end the search. The greedy
  // atomic groups settle on the last "Class[" and then the last "Port[" after it, without trying
  // earlier ones. "Request[7] Class[a] Class[b] Port[p]" gives 7, b and p, whereas a line whose
  // last "Class[" has no "Port[" after it does not match.
  r.add({"equip request",
         kStepEquipStore,
         Gate::Gated,
         {{"<EquipItem>"}, {"Request["}},
         {R"(Request\[(\d+)\](*COMMIT)(?>.*Class\[)([^\]]*+)\](?>.*Port\[)([^\]]*+)\])"},
         equip_request});
  r.add({"store request",
         kStepEquipStore,
         Gate::Gated,
         {{"<StoreItem>"}, {"Request["}},
         {R"(Request\[(\d+)\](*COMMIT)(?>.*Class\[)([^\]]*+)\])"},
         store_request});
  // Both groups must hold, so a request that did not succeed never reaches completion() and its
  // pending entry stays. The result is accepted in two spellings because literals are
  // case-sensitive.
  r.add({"request completion",
         kStepEquipStore,
         Gate::Gated,
         {{"<InventoryManagement>", "<Player Inventory Request Complete>"}, {"Result[Succeed]", "Result[succeed]"}},
         {R"(Request\[(\d+)\])"},
         completion});
  // Shares its marker with the startup entry, which runs at an earlier step, so one line can be
  // offered to both.
  r.add({"attachment scavenging",
         kStepEquipStore,
         Gate::Gated,
         {{"<AttachmentReceived>"}},
         {kAttachmentClass, R"(Port\[([^\]]*+)(*SKIP)\])"},
         scavenge});
}

}  // namespace hoardex::listener
