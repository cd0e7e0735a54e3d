#include "core/ledger/moves.h"

#include <map>
#include <mutex>

#include "core/bridge/refresh.h"
#include "core/db/user_db.h"
#include "core/ledger/ledger.h"
#include "core/ledger/location_context.h"
#include "core/log/log.h"

namespace hoardex::ledger {
namespace {

// The line parser stages and confirms under the listener's line lock, but the
// idle step caps the map from the tail thread while a replay may be parsing.
std::mutex g_mu;
std::map<std::string, PendingMove> PENDING_MOVES;

std::string nonempty(const std::optional<std::string>& v) { return v ? *v : std::string(); }

// A new plain row is named after the place it lands in: the context's name,
// unless the move names another place the location table knows (a row never
// carries one place's id with another place's name).
std::string destination_name(db::Connection& c, const std::string& place_id, const LocationContext& ctx) {
  if (place_id.empty() || place_id == ctx.id) return ctx.name;
  try {
    auto row = c.query_one("SELECT location_name FROM location WHERE inventory_id = ? LIMIT 1", {place_id});
    if (row && !row->is_null("location_name")) return row->text("location_name");
  } catch (const std::exception&) {
    // A failed lookup keeps the context's name.
  }
  return ctx.name;
}

void skipped_side(Direction d, const char* side, const std::string& cls) {
  log::line("[INVENTORY] " + std::string(direction_text(d)) + ": no location id for " + cls + " — " + side +
            " skipped.");
}

}  // namespace

std::string_view direction_text(Direction d) {
  switch (d) {
    case Direction::ToLocal: return "TO_LOCAL";
    case Direction::FromLocal: return "FROM_LOCAL";
    case Direction::ToStorage: return "TO_STORAGE";
    case Direction::FromStorage: return "FROM_STORAGE";
    case Direction::ContainerToContainer: return "CONTAINER_TO_CONTAINER";
  }
  return "";
}

void stage_move(const std::string& request_id, PendingMove move) {
  std::lock_guard lock(g_mu);
  PENDING_MOVES[request_id] = std::move(move);
}

size_t pending_move_count() {
  std::lock_guard lock(g_mu);
  return PENDING_MOVES.size();
}

std::optional<PendingMove> pending_move(const std::string& request_id) {
  std::lock_guard lock(g_mu);
  auto it = PENDING_MOVES.find(request_id);
  if (it == PENDING_MOVES.end()) return std::nullopt;
  return it->second;
}

bool cap_pending_moves() {
  std::lock_guard lock(g_mu);
  if (PENDING_MOVES.size() <= PENDING_MOVES_CAP) return false;
  PENDING_MOVES.clear();
  log::line("[INVENTORY] PENDING_MOVES overflow — cleared.");
  return true;
}

// For tests only (declared in tests/unit/support/test_knobs.h, never in a header of ours).
void clear_pending_moves() {
  std::lock_guard lock(g_mu);
  PENDING_MOVES.clear();
}

std::map<std::string, PendingMove> pending_moves() {
  std::lock_guard lock(g_mu);
  return PENDING_MOVES;
}

void replace_pending_moves(std::map<std::string, PendingMove> moves) {
  std::lock_guard lock(g_mu);
  PENDING_MOVES = std::move(moves);
}

std::optional<Direction> direction_from_text(std::string_view text) {
  for (Direction d : {Direction::ToLocal, Direction::FromLocal, Direction::ToStorage, Direction::FromStorage,
                      Direction::ContainerToContainer})
    if (direction_text(d) == text) return d;
  return std::nullopt;
}

void confirm_move_success(const std::string& request_id, const std::string& geid, bool equip_consumed) {
  PendingMove m;
  {
    std::lock_guard lock(g_mu);
    auto it = PENDING_MOVES.find(request_id);
    if (it == PENDING_MOVES.end()) return;
    m = std::move(it->second);
    PENDING_MOVES.erase(it);
  }
  try {
    if (m.amount <= 0 || m.class_name.empty()) return;
    const LocationContext ctx = location_context();
    // No fallback to the current place: a side without a place id is skipped.
    const std::string place = nonempty(m.loc_id);
    const std::string dst = nonempty(m.storage_id);
    const std::string src = nonempty(m.src_storage_id);
    const std::string& cls = m.class_name;

    auto c = db::open_user_db();
    db::Transaction tx(c);
    Routing r = get_item_routing(c, cls);
    switch (m.direction) {
      case Direction::ToLocal:
        if (place.empty())
          skipped_side(m.direction, "addition", cls);
        else
          add_plain_row(c, r, geid, cls, place, destination_name(c, place, ctx), m.amount, m.timestamp);
        break;
      case Direction::FromLocal:
        if (place.empty())
          skipped_side(m.direction, "removal", cls);
        else
          remove_plain_row(c, r, geid, cls, place, m.amount, m.timestamp);
        break;
      case Direction::ToStorage:
        if (dst.empty()) return;  // rolls back: nothing to book
        if (place.empty())
          skipped_side(m.direction, "removal", cls);
        else if (!remove_plain_row(c, r, geid, cls, place, m.amount, m.timestamp))
          log::line("[INVENTORY] TO_STORAGE: no local row found for " + cls + " @ " + place + " — skipping remove.");
        add_container_row(c, r, geid, cls, dst, m.amount, m.timestamp);
        break;
      case Direction::FromStorage:
        if (src.empty()) return;
        if (!remove_container_row(c, r, geid, cls, src, m.amount, m.timestamp))
          log::line("[INVENTORY] FROM_STORAGE: no storage row found for " + cls + " in container " + src + ".");
        if (equip_consumed) {
          log::line("[INVENTORY] FROM_STORAGE: " + cls + " consumed by equip — destination write skipped.");
        } else {
          // Out of a box into an untracked one, or taken in hand: the item
          // is where the player is when the move names no place.
          const std::string to = place.empty() ? ctx.id : place;
          add_plain_row(c, r, geid, cls, to, destination_name(c, to, ctx), m.amount, m.timestamp);
        }
        break;
      case Direction::ContainerToContainer:
        if (src.empty() || dst.empty()) return;
        remove_container_row(c, r, geid, cls, src, m.amount, m.timestamp);
        add_container_row(c, r, geid, cls, dst, m.amount, m.timestamp);
        break;
    }
    tx.commit();
    bridge::debounce_inventory_refresh();
    log::line("[INVENTORY] DB Updated (" + std::string(direction_text(m.direction)) + "→" + r.target +
              "): " + cls + ". UI Notified.");
  } catch (const std::exception& e) {
    log::line(std::string("[INVENTORY ERROR] Move failed: ") + e.what());
  }
}

}  // namespace hoardex::ledger
