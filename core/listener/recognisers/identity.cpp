// Who is playing: the login handshake, the inventory query and the ship-list
// fetch (parser steps 4 and 5).
#include <exception>

#include "core/bridge/refresh.h"
#include "core/db/user_db.h"
#include "core/listener/families.h"
#include "core/listener/hooks.h"
#include "core/listener/identity.h"
#include "core/listener/listener.h"
#include "core/listener/state.h"
#include "core/log/log.h"
#include "core/settings/settings.h"

namespace hoardex::listener {
namespace {

// Fixed part of the ship-list pattern, looked for with a plain find before the regular expression
// is tried.
constexpr std::string_view kEntitlements = "Getting player insured entitlements for player";

// What follows a new identity, on the parsing thread.
void announce_identity(const std::string& nickname, const std::string& geid, const std::string* upsert_time) REQUIRES(process_lock()) {
  ui_signal("receiveCharacterName", nlohmann::json::array({nickname}));
  // Null when the nickname was itself read from the character table: there is nothing new to
  // store, and last_seen stays as it was.
  if (upsert_time) upsert_character(geid, nickname, *upsert_time);
  notify_loadout_update(geid);
  hooks::start_seed_default_blueprints(geid);
  hooks::start_home_check(geid, nickname);
  SessionState& s = state();
  if (s.pu_gatekeeper.load()) {
    // Zero means monitoring has not begun. Setting the time first makes a later identity change
    // skip the signal and the full scan for as long as the value stays non-zero.
    if (s.pu_start_time.load() == 0.0) {
      s.pu_start_time = now();
      ui_signal("receiveMonitoringState", nlohmann::json::array({true}));
      std::string path = settings::get_log_path();
      if (!path.empty()) hooks::start_retroactive_full_scan(path);
    }
  } else {
    hooks::start_check_already_in_pu();
  }
}

void identity_line(const Line& line, const Patterns& p) REQUIRES(process_lock()) {
  // A quit line names the player who is leaving: never a new identity.
  if (killswitch_message(line.text)) return;
  // Both patterns capture the nickname as group 1 and the id as group 2, so the code below serves
  // either. For example, nickname="Pilot" playerGEID=12 gives "Pilot" and "12".
  Match m = p[0].search(line.text);
  if (!m) m = p[1].search(line.text);
  if (!m) return;
  std::string nickname = m.name(1), geid = m.str(2);
  // The pattern demands at least one character, but name() strips control characters and can leave
  // nothing.
  if (nickname.empty()) return;
  SessionState& s = state();
  // Repeated lines for the same player stop here, so the signals and hooks run only on a change. A
  // difference in either the name or the id counts as one.
  if (nickname == s.current_player_name && geid == s.current_player_id) return;
  set_identity(nickname, geid);
  log::line("[SYSTEM] Master Identity Lock: " + nickname + " [" + geid + "]");
  // Without a stamp this is "UNKNOWN", and that text is stored as last_seen.
  std::string time(line.time());
  announce_identity(nickname, geid, &time);
}

void ship_list_line(const Line& line, const Patterns& p) REQUIRES(process_lock()) {
  // Only fills a gap: an id already known, even a different one, is left to identity_line to
  // replace.
  if (!state().current_player_id.empty()) return;
  if (!line.contains(kEntitlements)) return;
  Match m = p[0].search(line.text);
  if (!m) return;
  std::string geid = m.str(1);
  // The line carries an id but no nickname, so the name has to come from a row that
  // upsert_character stored earlier. If the lookup fails or finds none, the identity stays unset
  // and a later line can try again.
  std::string nickname;
  try {
    auto c = db::open_user_db();
    auto row = c.query_one("SELECT nickname FROM character WHERE geid = ? LIMIT 1", {geid});
    if (row) nickname = row->text("nickname");
  } catch (const std::exception& e) {
    log::line(std::string("[IDENTITY] FetchShipData DB lookup failed: ") + e.what());
    return;
  }
  if (nickname.empty()) {
    log::line("[IDENTITY] FetchShipData GEID " + geid + " not in character table — ignored.");
    return;
  }
  set_identity(nickname, geid);
  log::line("[SYSTEM] Master Identity Lock (FetchShipData): " + nickname + " [" + geid + "]");
  announce_identity(nickname, geid, nullptr);
}

}  // namespace

// Inserts the character or, when the geid exists, changes just nickname and last_seen, so other
// columns such as the loadout lock survive. ON CONFLICT needs a unique key on geid. A database
// error is logged and not passed on, so announce_identity carries on with its remaining steps.
void upsert_character(const std::string& geid, const std::string& nickname, const std::string& last_seen) {
  try {
    auto c = db::open_user_db();
    c.run(
        "INSERT INTO character (geid, nickname, last_seen) VALUES (?, ?, ?) "
        "ON CONFLICT(geid) DO UPDATE SET nickname = excluded.nickname, last_seen = excluded.last_seen",
        {geid, nickname, last_seen});
  } catch (const std::exception& e) {
    log::line(std::string("[ERROR] Character Sync Failed: ") + e.what());
  }
}

void notify_loadout_update(const std::string& geid) {
  try {
    bridge::ping_loadout(geid);
  } catch (const std::exception& e) {
    log::line(std::string("[ERROR] notify_loadout_update failed: ") + e.what());
  }
}

void register_identity(Registry& r) {
  // Ungated because a gated entry needs a current player id, which these lines are there to
  // supply. The two literals form one group, so either is enough, and the order of the patterns
  // fixes p[0] and p[1] in identity_line.
  r.add({"identity",
         kStepIdentity,
         Gate::Always,
         {{"playerGEID=", "Type[QueryInventory] for '"}},
         {R"re(nickname="([^"]+)"\s+playerGEID=(\d+))re", R"re(Type\[QueryInventory\] for '([^']+)' \[(\d+)\])re"},
         identity_line});
  r.add({"ship-list identity",
         kStepShipListIdentity,
         Gate::Always,
         {{"<CEntityComponentShipListProvider::FetchShipData>"}},
         {R"re(Getting player insured entitlements for player (\d+))re"},
         ship_list_line});
}

}  // namespace hoardex::listener
