// Move staging (parser step 15, the last): a queued inventory request becomes
// a pending move of the ledger, committed when its completion line comes.
#include <charconv>

#include "core/ledger/moves.h"
#include "core/ledger/storage.h"
#include "core/listener/families.h"
#include "core/listener/state.h"
#include "core/log/log.h"
#include "core/util/files.h"

namespace hoardex::listener {
namespace {

using ledger::Direction;

// These values index the pattern list in register_move_events, so both must keep the same order; a
// pattern inserted in one alone makes stage read the wrong capture.
enum P { kRequestType, kAmount, kSource, kTarget, kItem, kLocationId, kContainerId };

// One side of a request: a location inventory, a container, or neither.
struct Side {
  std::string text;
  bool loc = false;
  bool cont = false;
  std::string loc_id;   // "" when it cannot be read
  std::string cont_id;  // "" when it cannot be read
};

// A missing match gives the text "INVALID", which holds neither marker, so both flags stay false
// and the side counts as neither kind. The flags and ids are separate on purpose:
// "ab42:Container:0" sets cont but leaves cont_id empty, because the digits follow a word
// character, and classify_move then gives no direction.
Side side(const Patterns& p, const Match& m) {
  Side s;
  s.text = m ? m.str(1) : "INVALID";
  s.loc = s.text.find(":Location:") != std::string::npos;
  s.cont = s.text.find(":Container:") != std::string::npos;
  if (s.loc)
    if (Match id = p[kLocationId].search(s.text)) s.loc_id = id.str(1);
  if (s.cont)
    if (Match id = p[kContainerId].search(s.text)) s.cont_id = id.str(1);
  return s;
}

struct Staged {
  Direction direction;
  std::optional<std::string> loc_id, storage_id, src_storage_id;
};

// Turns the empty string that Side uses for "not read" into an absent value for the ledger.
std::optional<std::string> opt(const std::string& s) { return s.empty() ? std::nullopt : std::optional(s); }

// A classification whose id cannot be read gives no direction. A container
// id is the whole number before ":Container:", not the tail of other text.
std::optional<Staged> make(Direction d, const std::string& loc = "", const std::string& dst = "",
                           const std::string& src = "", bool need_loc = false, bool need_dst = false,
                           bool need_src = false) {
  // Only ids marked as needed can block the move; the others may be empty and are passed on as
  // absent.
  if ((need_loc && loc.empty()) || (need_dst && dst.empty()) || (need_src && src.empty())) return std::nullopt;
  return Staged{d, opt(loc), opt(dst), opt(src)};
}

// Picks the direction from the kinds of both sides and from whether the ledger knows the container
// for this player. Example: from location 7 to container 42 gives ToStorage with loc 7 and storage
// 42 when 42 is known, and FromLocal with loc 7 alone when it is not. The order of the tests
// matters, since later ones rely on the earlier returns.
std::optional<Staged> classify_move(const Side& s, const Side& t, bool stack, const std::string& geid) {
  auto tracked = [&](const std::string& id) { return !id.empty() && ledger::is_known_storage_id(geid, id); };
  if (s.loc && t.cont) {
    if (t.cont_id.empty()) return std::nullopt;
    // The location id is optional here: a known target container is enough to stage the move.
    if (tracked(t.cont_id)) return make(Direction::ToStorage, s.loc_id, t.cont_id, "", false, true);
    return make(Direction::FromLocal, s.loc_id, "", "", true);
  }
  if (t.loc && s.cont) {
    if (s.cont_id.empty()) return std::nullopt;
    if (tracked(s.cont_id)) return make(Direction::FromStorage, t.loc_id, "", s.cont_id, false, false, true);
    return make(Direction::ToLocal, t.loc_id, "", "", true);
  }
  // The other side is not a container here. A move between two locations also stops at this line,
  // so it counts as FromLocal of the source.
  if (s.loc && !t.cont) return make(Direction::FromLocal, s.loc_id, "", "", true);
  if (t.loc && !s.cont) return make(Direction::ToLocal, t.loc_id, "", "", true);
  // No location is left on either side past this point. Stacking between two containers is not
  // staged.
  if (stack || !(s.cont && t.cont)) return std::nullopt;
  if (s.cont_id.empty() || t.cont_id.empty()) return std::nullopt;
  bool src = tracked(s.cont_id), dst = tracked(t.cont_id);
  if (src && dst) return make(Direction::ContainerToContainer, "", t.cont_id, s.cont_id);
  // With one known container, the move is recorded as leaving or entering that one alone, without
  // a location.
  if (src) return make(Direction::FromStorage, "", "", s.cont_id);
  if (dst) return make(Direction::ToStorage, "", t.cont_id);
  return std::nullopt;
}

// Digits as a whole number; nothing when out of range.
std::optional<int64_t> whole(std::string_view digits) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // from_chars reports overflow through ec, so "99999999999999999999" gives nothing instead of a
  // clipped number; the end check refuses text that is not digits throughout.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return v;
}

// Reads the request type, works out both sides and the item, then hands a pending move to the
// ledger under the request id. Types other than Store, Interaction, Move and Stack leave staged
// empty and fall out at the common check near the end.
void stage(const Line& line, const Patterns& p) REQUIRES(process_lock()) {
  Match rt = p[kRequestType].search(line.text);
  if (!rt) return;
  SessionState& st = state();
  const std::string id = rt.str(1);
  const std::string type = rt.str(2);
  const std::string& geid = st.current_player_id;

  // A line without an amount means one item, but an amount that is present and out of range
  // becomes empty and drops the request.
  std::optional<int64_t> amount = 1;
  if (Match a = p[kAmount].search(line.text)) amount = whole(a[1]);
  Side s = side(p, p[kSource].search(line.text));
  Side t = side(p, p[kTarget].search(line.text));

  std::string item;
  std::optional<Staged> staged;
  if (type == "Store") {
    // The item of a Store request comes from the class remembered under the same request id, not
    // from this line; without that record there is nothing to stage.
    auto it = st.pending_removal_classes.find(id);
    if (it == st.pending_removal_classes.end()) return;
    item = it->second;
    amount = 1;
    if (t.loc)
      staged = make(Direction::ToLocal, t.loc_id, "", "", true);
    else if (t.cont && !t.cont_id.empty() && ledger::is_known_storage_id(geid, t.cont_id))
      staged = make(Direction::ToStorage, "", t.cont_id);
  } else {
    if (Match m = p[kItem].search(line.text)) item = std::string(util::trim(m.name(1)));
    if (type == "Interaction") {
      if (s.loc)
        staged = make(Direction::FromLocal, s.loc_id, "", "", true);
      else if (s.cont && !s.cont_id.empty() && ledger::is_known_storage_id(geid, s.cont_id))
        staged = make(Direction::FromStorage, "", "", s.cont_id);
    } else if (type == "Move") {
      staged = classify_move(s, t, false, geid);
    } else if (type == "Stack") {
      // Equal texts mean the stack stays within one inventory. Two unread sides are both
      // "INVALID", so they stop here as well.
      if (s.text != t.text) staged = classify_move(s, t, true, geid);
    }
  }
  if (!staged || item.empty() || !amount || *amount <= 0) return;
  const std::string folded = util::lower(item);
  // A literal "none" or "null" in any letter case stands for no item.
  if (folded == "none" || folded == "null") return;
  ledger::stage_move(id, {item, *amount, staged->direction, std::string(line.time()), staged->loc_id,
                          staged->storage_id, staged->src_storage_id});
  log::line("[INVENTORY] Staged " + std::string(ledger::direction_text(staged->direction)) + ": " + item +
            " (Qty: " + std::to_string(*amount) + ")");
}

}  // namespace

void register_move_events(Registry& r) {
  // In the type pattern the greedy atomic group takes the last "Type[" on the line and never falls
  // back to an earlier one, and (*COMMIT) ties the search to the first numbered request. The
  // possessive runs with (*SKIP) keep an unclosed bracket from being scanned again from every
  // later start.
  r.add({"move staging",
         kStepMoveStaging,
         Gate::Gated,
         {{"<InventoryManagementRequest> Queued Request", "<Inventory Mgmt Request Queued> Queued Request"}},
         {R"(Request\[(\d+)\](*COMMIT)(?>.*Type\[)([^\]]*+)\])", R"((?i)amount\[(\d+)\])",
          R"(Source Inventory\[([^\]]*+)(*SKIP)\])", R"(Target Inventory\[([^\]]*+)(*SKIP)\])",
          R"((?:Item|Source)\[([^\]]*+)(*SKIP)\])", R"(:Location:(\d+))",
          R"((?<!\w)(\d+):Container:)"},
         stage});
  r.add_idle({IdleStage::PendingCaps, "pending moves cap", [](double) { ledger::cap_pending_moves(); }});
}

}  // namespace hoardex::listener
