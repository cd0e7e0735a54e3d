#pragma once
// The committed mark: where in the game log the booked lines end, stored in
// the user database (table `log_mark`, one row) in the same transaction as
// the bookings it covers, together with the listener's pending work (moves,
// requests, trades waiting for their completion), so a restart after a kill
// books every line once: the lines after the mark, on top of that pending work.
//
// Groups: the lines of one read (live) or of one chunk (replay) are booked in
// one transaction (BookingGroup), bounded in lines and milliseconds. A group
// that fails is rolled back, the in-memory state is put back as it was at its
// start (Snapshot), and its lines are booked again one at a time.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/db/user_db.h"
#include "core/ledger/ledger.h"
#include "core/ledger/location_context.h"
#include "core/ledger/moves.h"
#include "core/listener/state.h"
#include "core/loadout/loadout.h"
#include "core/log/log.h"

namespace hoardex::listener {

// A place in the log: the file (its identity), the offset just after the
// last booked line, and that line's stamp with its count among the lines
// of that millisecond read so far. Continuation lines (no stamp) carry the
// stamp of the line before them.
struct LogPosition {
  std::string file_id;
  uint64_t offset = 0;
  std::string stamp;
  int64_t seq = 0;
};

struct CommittedMark {
  LogPosition pos;
  nlohmann::json pending;  // Snapshot::pending_json() at that commit
};

// The identity of a log file: a hash of its first line (the game's "Log
// started" header with its launch time); empty while the file has no whole
// first line. A log emptied and written again by a new launch has another.
std::string log_file_identity(const std::filesystem::path& file);

// Reads / writes the one row (the table is made when missing). Throw db::Error.
std::optional<CommittedMark> read_committed_mark(db::Connection& c);
void write_committed_mark(db::Connection& c, const LogPosition& pos, const nlohmann::json& pending);
// read_committed_mark on a connection of its own; nothing when it fails (logged).
std::optional<CommittedMark> load_committed_mark();

// Which lines of a log were booked already: the later of the committed mark
// and the log_hwm.txt stamp decides. The committed mark of the same file
// decides by offset (exact, also within one millisecond); a mark of another
// file, or a later log_hwm.txt, by stamp (lines up to it are booked).
class BookedTest {
 public:
  BookedTest() = default;
  BookedTest(std::optional<CommittedMark> mark, std::string hwm, std::string file_id);
  // The line starting at `start` whose stamp (or that of the line it
  // continues) is `stamp`.
  bool booked(uint64_t start, std::string_view stamp) const;
  bool any() const { return by_offset_ || !stamp_.empty(); }
  // What the skip message names: the stamp the booked lines reach.
  const std::string& shown() const { return stamp_; }
  uint64_t offset() const { return by_offset_ ? offset_ : 0; }
  // The committed pending work applies (the mark of this file decided).
  const nlohmann::json* pending() const { return by_offset_ && mark_ ? &mark_->pending : nullptr; }

 private:
  std::optional<CommittedMark> mark_;
  bool by_offset_ = false;
  uint64_t offset_ = 0;
  std::string stamp_;
};

// The in-memory state recognisers change, as it was at a group's start.
struct Snapshot {
  std::string player_name, player_id, location_id, location_name, pending_location_key;
  std::map<std::string, EquipRecord> pending_equips;
  std::map<std::string, std::string> pending_removal_classes;
  std::vector<std::pair<std::string, ContainerRecord>> pending_open_nested;
  std::optional<AttachmentContext> attachment_context;
  bool startup_scan_active = false;
  std::map<std::string, std::string> startup_placed_ports;
  std::string startup_last_weapon_path, startup_last_utility_path;
  std::optional<ShopTx> pending_shop_tx;
  double shop_validation_deadline = 0;
  std::optional<CommodityTx> pending_commodity_tx;
  double commodity_validation_deadline = 0;
  std::map<std::string, double> recent_blueprints, mission_reward_cooldowns;
  std::map<std::string, ledger::PendingMove> moves;
  ledger::LocationContext context;
  std::string log_hwm;  // the in-memory mark: a rolled-back line no longer counts as parsed

  // Caller holds process_lock().
  static Snapshot capture_locked() REQUIRES(process_lock());
  void restore_locked() const REQUIRES(process_lock());  // also forgets the storage-id cache (it may hold rolled-back boxes)
  // The pending work a restart continues from (requests, trades, moves).
  nlohmann::json pending_json() const;
  // Puts committed pending work back (caller holds process_lock()).
  static void restore_pending_locked(const nlohmann::json& pending) REQUIRES(process_lock());
};

// One transaction on this thread's shared user-database connection. While
// another program holds the write lock, begin() waits (logging that it does)
// and tries again until it gets it or `keep_waiting` says stop.
class BookingGroup {
 public:
  static constexpr size_t kMaxLines = 4096;
  static constexpr std::chrono::milliseconds kMaxTime{100};

  BookingGroup();
  ~BookingGroup();
  BookingGroup(const BookingGroup&) = delete;
  BookingGroup& operator=(const BookingGroup&) = delete;

  bool begin(const std::function<bool()>& keep_waiting = {});
  bool active() const { return tx_open_; }
  // The last begin() gave up waiting for a busy database because it was told to stop.
  bool stopped() const { return stopped_; }
  // The transaction is still open (a failing statement can end it early).
  bool intact() const;
  bool full(size_t lines) const;
  // Writes the mark (when given) and commits; false when it failed (rolled back).
  bool commit(const std::optional<LogPosition>& mark, const nlohmann::json& pending);
  void rollback();

 private:
  std::optional<db::ConnectionReuse> own_;  // when the thread has no scope of its own
  db::ConnectionReuse* scope_ = nullptr;
  std::optional<db::Connection> conn_;
  // While the transaction is open: one log flush; one lookup per class, place
  // and character lock.
  std::optional<log::FlushLater> flush_;
  std::optional<ledger::LookupMemo> lookups_;
  std::optional<loadout::LockMemo> locks_;
  std::optional<db::Transaction> tx_;  // ends before conn_
  bool tx_open_ = false;
  bool stopped_ = false;
  std::chrono::steady_clock::time_point started_;
};

// log_hwm.txt holds the stamp of the latest committed mark, never that of a
// line only parsed: a kill before the next commit must not leave the file
// ahead of what is booked (the later of the two decides at the next start).
// BookingGroup::commit notes each committed stamp; the file is written at
// most every kHwmFileEvery (an atomic rewrite costs more than a whole read
// of the log), and at once with `now` (a session's or a replay's end).
inline constexpr double kHwmFileEvery = 0.25;
void note_committed_stamp(std::string_view stamp);
void save_committed_hwm(bool now = false);
// Forgets what was noted (log_hwm.txt read again, or another per-user folder).
void forget_committed_hwm();

// The 200-entry caps of the pending request maps (the idle step's), run
// before a group's pending work is written: a long burst or a replay has no
// idle moment, and the committed pending work must stay small.
void cap_pending_work();

}  // namespace hoardex::listener
