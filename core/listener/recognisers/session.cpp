// Gatekeeper and session start (parser steps 2 and 3), and the listener's own
// idle housekeeping.
#include "core/listener/families.h"
#include "core/listener/hooks.h"
#include "core/listener/listener.h"
#include "core/listener/state.h"
#include "core/listener/status.h"
#include "core/log/log.h"
#include "core/util/files.h"

namespace hoardex::listener {
namespace {

// Shared by the gatekeeper and session start entries, and by the test in open_gatekeeper that
// decides which of them reports the session to the page.
constexpr std::string_view kJoinPu = "[Notice] <Join PU>";
constexpr std::string_view kFetchShipData = "<CEntityComponentShipListProvider::FetchShipData>";
// The largest size a pending collection may have after an idle pass; between passes it can grow
// beyond this.
constexpr size_t kPendingCap = 200;
constexpr double kBlueprintWindow = 10.0;
constexpr double kRewardWindow = 50.0;

void open_gatekeeper(const Line& line, const Patterns&) REQUIRES(process_lock()) {
  SessionState& s = state();
  // Only the line that opens the gate gets past here; without this return each later join or
  // ship-list line would log and signal the opening again.
  if (s.pu_gatekeeper.load()) return;
  s.pu_gatekeeper = true;
  log::line("[GATEKEEPER] Match Found: " + std::string(util::trim(line.text)));
  log::line("[SYSTEM] PU Session Verified. Gatekeeper OPEN.");
  // A join line pushes the state at the session start (next step); a
  // ship-list line opens the session too, and the page must know.
  if (!line.contains(kJoinPu)) status::session_opened();
}

// A quit line while passive: nobody is playing any more. (While active the
// tail loop ends the session on it instead; it never reaches the parser.)
void passive_quit(const Line& line, const Patterns&) REQUIRES(process_lock()) {
  SessionState& s = state();
  // Acts only while the gate is closed, and only when killswitch_message confirms the line that
  // the registered literals let through.
  if (s.pu_gatekeeper.load() || !killswitch_message(line.text)) return;
  clear_identity_and_location();
  s.pending_location_key.clear();
  log::line("[SYSTEM] Game quit while passive — character and location cleared.");
  status::character_set("AWAITING SESSION...");
  status::location_set("OFFLINE");
}

// Has no check for an open gate, so a further join line restarts the start time and asks for the
// startup scan again.
void session_start(const Line&, const Patterns&) REQUIRES(process_lock()) {
  state().pu_start_time = now();
  ui_signal("receiveMonitoringState", nlohmann::json::array({true}));
  hooks::start_delayed_startup_scan();
}

template <class Map>
void cap(Map& m, const char* name) {
  // Exactly 200 entries are kept; with 201 the whole collection is emptied, not just the oldest
  // entry, so requests still waiting in it lose their record.
  if (m.size() <= kPendingCap) return;
  m.clear();
  log::line(std::string("[LISTENER] ") + name + " overflow — cleared.");
}

void prune(std::map<std::string, double>& m, double t, double window) {
  // erase returns the next iterator, so the loop must not advance after it. With a window of 10,
  // an entry stamped 100 survives at t = 110 and goes at 110.5.
  for (auto it = m.begin(); it != m.end();) it = (t - it->second > window) ? m.erase(it) : std::next(it);
}

}  // namespace

// The entries use Gate::Always because they have work to do while the gate is closed: one opens
// it, another acts only in that state.
void register_session(Registry& r) {
  r.add({"gatekeeper", kStepGatekeeper, Gate::Always, {{std::string(kJoinPu), std::string(kFetchShipData)}}, {},
         open_gatekeeper});
  r.add({"session start", kStepSessionStart, Gate::Always, {{std::string(kJoinPu)}}, {}, session_start});
  r.add({"passive quit", kStepSessionStart, Gate::Always,
         {{"<Channel Process Disconnection>", "System Fast Shutdown (ExitOnQuit enabled)", "<Channel Disconnected>"}},
         {}, passive_quit});

  // Idle callbacks are not declared as holding process_lock, so those here that touch the session
  // state take it themselves. The context is dropped only once t is past the deadline, not at it.
  r.add_idle({IdleStage::Attachment, "attachment deadline", [](double t) {
                util::MutexLock lock(process_lock());
                auto& ctx = state().attachment_context;
                if (ctx && t > ctx->deadline) ctx.reset();
              }});
  r.add_idle({IdleStage::PendingCaps, "pending caps", [](double) {
                util::MutexLock lock(process_lock());
                SessionState& s = state();
                cap(s.pending_equips, "PENDING_EQUIPS");
                cap(s.pending_removal_classes, "PENDING_REMOVAL_CLASSES");
                cap(s.pending_open_nested, "PENDING_OPEN_NESTED");
              }});
  r.add_idle({IdleStage::Prune, "prune windows", [](double t) {
                util::MutexLock lock(process_lock());
                prune(state().recent_blueprints, t, kBlueprintWindow);
                prune(state().mission_reward_cooldowns, t, kRewardWindow);
              }});
  r.add_idle({IdleStage::Status, "listener status", [](double t) { status::idle(t); }});
}

}  // namespace hoardex::listener
