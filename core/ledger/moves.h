#pragma once
// Moves the game queues (a request id) and later reports done: the listener
// stages each with stage_move and commits it with confirm_move_success.
//
//   ledger::stage_move("42", {"rifle_a", 1, ledger::Direction::ToStorage, stamp,
//                             "1001" /*place*/, "555" /*target box*/, std::nullopt});
//   ledger::confirm_move_success("42", geid, /*equip_consumed=*/false);
//
// A side of a move that needs a place and names none is skipped: a store into
// a box, or a box-to-box move, never touches a location's stock. The one
// exception: an item out of a tracked box that names no place (into an
// untracked box, or taken in hand) lands at the current place, never nowhere.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace hoardex::ledger {

enum class Direction { ToLocal, FromLocal, ToStorage, FromStorage, ContainerToContainer };

// "TO_LOCAL", "FROM_LOCAL", "TO_STORAGE", "FROM_STORAGE", "CONTAINER_TO_CONTAINER".
std::string_view direction_text(Direction d);

struct PendingMove {
  std::string class_name;
  int64_t amount = 1;
  Direction direction = Direction::ToLocal;
  std::string timestamp;                      // log stamp, written as LastUpdated
  std::optional<std::string> loc_id;          // the place the move names, if any
  std::optional<std::string> storage_id;      // target container
  std::optional<std::string> src_storage_id;  // source container
};

// Stores the move under the request id, replacing one already stored there.
void stage_move(const std::string& request_id, PendingMove move);

// Commits and forgets the move staged under the request id; an id nothing was
// staged under is ignored. `equip_consumed`: the same request also completed
// an equip, so an item out of a box went onto the body, not to the place.
void confirm_move_success(const std::string& request_id, const std::string& geid, bool equip_consumed = false);

// PENDING_MOVES, bounded like the listener's request maps: a request whose
// success never comes must not grow the map for the program's life.
inline constexpr size_t PENDING_MOVES_CAP = 200;
size_t pending_move_count();
std::optional<PendingMove> pending_move(const std::string& request_id);
// Empties the map when it holds more than the cap (logs it); true when it did.
bool cap_pending_moves();
// The whole map, and putting one back (the listener's group rollback and the
// pending work a restart continues from).
std::map<std::string, PendingMove> pending_moves();
void replace_pending_moves(std::map<std::string, PendingMove> moves);
// Direction from its text; nothing for an unknown text.
std::optional<Direction> direction_from_text(std::string_view text);

}  // namespace hoardex::ledger
