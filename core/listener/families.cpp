/*
 * Passes one registry through the eight recogniser families in a fixed sequence, starting with the
 * session family.
 */
#include "core/listener/families.h"

namespace hoardex::listener {

void register_all(Registry& r) {
  register_session(r);
  register_identity(r);
  register_location(r);
  register_trades(r);
  register_rewards(r);
  register_storage_events(r);
  register_loadout_events(r);
  register_move_events(r);
}

}  // namespace hoardex::listener
