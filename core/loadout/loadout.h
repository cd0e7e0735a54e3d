#pragma once
// The loadout writer: what a character wears, one `loadout` row per port
// path, and the per-character lock that freezes it (prison). Each write
// checks the lock in the same transaction, and starts the 0.8 s loadout
// refresh (bridge::debounce_ui_refresh) unless the character was locked.
#include <string>

namespace hoardex::loadout {

// True when the row was written (not locked, no failure).
bool commit_equip(const std::string& geid, const std::string& port_path, const std::string& class_name);
// Removes the first row holding the class and everything mounted beneath it.
void commit_removal(const std::string& geid, const std::string& class_name);

// "YES" in character.locked (set by the listener at each resolved place);
// a failed read counts as unlocked.
bool is_loadout_locked(const std::string& geid);
void _clear_loadout(const std::string& geid);
// The startup scan's clear: the lock test and the delete in one write
// transaction, so a lock set in between keeps the loadout. False when the
// character is locked (nothing cleared); a failed clear is logged and
// answers true, as the scan goes on either way.
bool clear_loadout_unless_locked(const std::string& geid);

// While one lives on a thread, a character's lock, and what a port holds,
// are read once for the writes above: for one booking group, while no other
// connection can write (on its own thread the listener says when it set a
// lock, forget_locks; every loadout write is in this file).
class LockMemo {
 public:
  LockMemo();
  ~LockMemo();
  LockMemo(const LockMemo&) = delete;
  LockMemo& operator=(const LockMemo&) = delete;
};
void forget_locks();

}  // namespace hoardex::loadout
