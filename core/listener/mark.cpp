/*
 * Keeps the record of how far the log is booked and moves it forward in the same transaction as
 * the bookings it covers. The stored row, the file's identity and the log_hwm.txt stamp feed
 * BookedTest, which then judges single lines by offset or by stamp. BookingGroup takes the write
 * lock in begin, and its commit writes position and pending JSON last, then notes the stamp for
 * the throttled file write. A rollback here undoes the database only; the in-memory side needs a
 * Snapshot captured before the group and restored after it. Session state is under process_lock,
 * the noted stamps under a mutex of their own.
 */
#include "core/listener/mark.h"

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/ledger/storage.h"
#include "core/listener/recogniser.h"
#include "core/log/log.h"
#include "core/settings/settings.h"
#include "core/util/files.h"

namespace hoardex::listener {
namespace {

constexpr size_t kIdentityBytes = 4096;
constexpr std::chrono::milliseconds kBusyTry{1000};

// The CHECK on id allows a single row, which is what lets write_committed_mark replace it through
// the conflict on id. IF NOT EXISTS makes a second run harmless.
void ensure_table(db::Connection& c) {
  c.exec(
      "CREATE TABLE IF NOT EXISTS log_mark (id INTEGER PRIMARY KEY CHECK (id = 1), file_id TEXT, "
      "byte_offset INTEGER, stamp TEXT, seq INTEGER, pending TEXT)");
}

// A missing key and a value that is not a string, null included, both give nullopt. With opt_json
// writing null for an absent value, optional fields such as "loc" survive a round trip.
std::optional<std::string> opt_text(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}
std::string text(const nlohmann::json& j, const char* key) { return opt_text(j, key).value_or(""); }
nlohmann::json opt_json(const std::optional<std::string>& v) { return v ? nlohmann::json(*v) : nlohmann::json(); }

}  // namespace

// Only the first line counts, so the identity stays the same while the log grows. A first line of
// 60 bytes gives 16 hex digits followed by "-60". The empty result, also given when the file
// cannot be opened, makes BookedTest fall back to stamps.
std::string log_file_identity(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::string head(kIdentityBytes, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  size_t end = head.find_first_of("\r\n");
  if (end == std::string::npos) {
    if (head.size() < kIdentityBytes) return {};  // the first line is still being written
    // A first line longer than the buffer is identified by its first 4096 bytes.
    end = head.size();
  }
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (size_t i = 0; i < end; ++i) {
    h ^= static_cast<unsigned char>(head[i]);
    h *= 1099511628211ull;
  }
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return std::string(buf) + "-" + std::to_string(end);
}

std::optional<CommittedMark> read_committed_mark(db::Connection& c) {
  if (!c.table_exists("log_mark")) return std::nullopt;
  auto row = c.query_one("SELECT file_id, byte_offset, stamp, seq, pending FROM log_mark WHERE id = 1");
  if (!row) return std::nullopt;
  CommittedMark m;
  m.pos.file_id = row->text("file_id");
  // The column is signed, so a negative value is raised to 0 before the cast; otherwise it would
  // turn into a huge offset that marks the whole log as booked.
  m.pos.offset = static_cast<uint64_t>(std::max<int64_t>(0, row->integer("byte_offset")));
  m.pos.stamp = row->text("stamp");
  m.pos.seq = row->integer("seq");
  // Parsing without exceptions: damaged pending text costs only the pending work, while the
  // position read above still holds.
  m.pending = nlohmann::json::parse(row->text("pending", "{}"), nullptr, false);
  if (m.pending.is_discarded() || !m.pending.is_object()) m.pending = nlohmann::json::object();
  return m;
}

void write_committed_mark(db::Connection& c, const LogPosition& pos, const nlohmann::json& pending) {
  // The table is made once per database (not thread_local: one with a
  // destructor crashes MinGW threads at exit).
  static std::mutex made_mu;
  static std::string made_on;
  // The path is compared on each call, so a switch to another user database makes the table there
  // too. The mutex is not held while the table is made; two threads may both do it without harm.
  std::string here = util::path_text(db::user_db_path());
  bool made;
  {
    std::lock_guard lock(made_mu);
    made = made_on == here;
  }
  if (!made) {
    ensure_table(c);
    std::lock_guard lock(made_mu);
    made_on = here;
  }
  c.run(
      "INSERT INTO log_mark (id, file_id, byte_offset, stamp, seq, pending) VALUES (1, ?, ?, ?, ?, ?) "
      "ON CONFLICT(id) DO UPDATE SET file_id = excluded.file_id, byte_offset = excluded.byte_offset, "
      "stamp = excluded.stamp, seq = excluded.seq, pending = excluded.pending",
      {pos.file_id, static_cast<int64_t>(pos.offset), pos.stamp, pos.seq, pending.dump()});
}

// No mark yet and a failed read look the same to the caller; only the log line tells them apart.
std::optional<CommittedMark> load_committed_mark() {
  try {
    auto c = db::open_user_db();
    return read_committed_mark(c);
  } catch (const std::exception& e) {
    log::line(std::string("[LISTENER] Committed mark unreadable: ") + e.what());
    return std::nullopt;
  }
}

BookedTest::BookedTest(std::optional<CommittedMark> mark, std::string hwm, std::string file_id)
    : mark_(std::move(mark)) {
  // Stamps are compared as text. On equal stamps the mark wins, which keeps the exact offset test;
  // log_hwm.txt decides only when it is strictly later or there is no mark.
  bool hwm_later = !hwm.empty() && (!mark_ || hwm > mark_->pos.stamp);
  if (mark_ && !hwm_later) {
    stamp_ = mark_->pos.stamp;
    if (!file_id.empty() && mark_->pos.file_id == file_id) {
      by_offset_ = true;
      offset_ = mark_->pos.offset;
    }
  } else {
    stamp_ = std::move(hwm);
  }
}

// With a mark at offset 500, a line starting at 499 is booked and one starting at 500 is new,
// since the offset lies just after the last booked line. In the stamp test a line without any
// stamp counts as booked, and with no stamp to compare against nothing does.
bool BookedTest::booked(uint64_t start, std::string_view stamp) const {
  if (by_offset_) return start < offset_;
  if (stamp_.empty()) return false;
  return stamp.empty() || stamp <= stamp_;
}

namespace {
// The session fields a failed group puts back, in one list for both ways
// (identity, location and the startup-scan flag have their own setters).
template <class Session, class Snap, class Copy>
void session_fields(Session& s, Snap& n, Copy copy) REQUIRES(process_lock()) {
  // A field added to this list is both captured and restored. To outlive a restart it also needs
  // an entry in pending_json and in restore_pending_locked.
  copy(s.pending_location_key, n.pending_location_key);
  copy(s.pending_equips, n.pending_equips);
  copy(s.pending_removal_classes, n.pending_removal_classes);
  copy(s.pending_open_nested, n.pending_open_nested);
  copy(s.attachment_context, n.attachment_context);
  copy(s.startup_placed_ports, n.startup_placed_ports);
  copy(s.startup_last_weapon_path, n.startup_last_weapon_path);
  copy(s.startup_last_utility_path, n.startup_last_utility_path);
  copy(s.pending_shop_tx, n.pending_shop_tx);
  copy(s.shop_validation_deadline, n.shop_validation_deadline);
  copy(s.pending_commodity_tx, n.pending_commodity_tx);
  copy(s.commodity_validation_deadline, n.commodity_validation_deadline);
  copy(s.recent_blueprints, n.recent_blueprints);
  copy(s.mission_reward_cooldowns, n.mission_reward_cooldowns);
}
}  // namespace

Snapshot Snapshot::capture_locked() {
  const SessionState& s = state();
  Snapshot n;
  n.player_name = s.current_player_name;
  n.player_id = s.current_player_id;
  n.location_id = s.current_location_id;
  n.location_name = s.current_location_name;
  n.startup_scan_active = s.startup_scan_active.load();
  // The copy function sets the direction: here session to snapshot, in restore_locked the other
  // way round.
  session_fields(s, n, [](const auto& from, auto& to) { to = from; });
  n.moves = ledger::pending_moves();
  n.context = ledger::location_context();
  n.log_hwm = listener::log_hwm();
  return n;
}

void Snapshot::restore_locked() const {
  SessionState& s = state();
  set_identity(player_name, player_id);
  set_location(location_id, location_name);
  s.startup_scan_active = startup_scan_active;
  session_fields(s, *this, [](auto& to, const auto& from) { to = from; });
  ledger::replace_pending_moves(moves);
  ledger::set_location_context(context.id, context.name);
  ledger::reset_storage_cache();
  set_log_hwm(log_hwm);
}

// Names, places and startup-scan fields are left out, so a restart does not get them from here.
// The shop deadline is saved only as a yes or no, and the commodity deadline not at all;
// restore_pending_locked sets both anew from the current clock.
nlohmann::json Snapshot::pending_json() const {
  nlohmann::json j = nlohmann::json::object();
  j["geid"] = player_id;
  auto& eq = j["equips"] = nlohmann::json::object();
  for (const auto& [id, r] : pending_equips) eq[id] = {{"port", r.port_path}, {"class", r.class_name}};
  j["removals"] = pending_removal_classes;
  auto& on = j["open_nested"] = nlohmann::json::array();
  for (const auto& [id, r] : pending_open_nested)
    on.push_back({{"id", id}, {"class", r.class_name}, {"loc", opt_json(r.location_id)}, {"box", opt_json(r.storage_id)}});
  if (pending_shop_tx) {
    const auto& t = *pending_shop_tx;
    j["shop"] = {{"item", t.item}, {"qty", t.qty}, {"type", t.type}, {"geid", t.geid}, {"time", t.timestamp},
                 {"validated", shop_validation_deadline != 0}};
  }
  if (pending_commodity_tx) {
    const auto& t = *pending_commodity_tx;
    j["commodity"] = {{"type", t.type},       {"guid", t.guid}, {"box", t.box_size},
                      {"units", t.unit_amount}, {"geid", t.geid}, {"time", t.timestamp}};
  }
  auto& mv = j["moves"] = nlohmann::json::object();
  for (const auto& [id, m] : moves)
    mv[id] = {{"class", m.class_name},       {"amount", m.amount},          {"dir", ledger::direction_text(m.direction)},
              {"time", m.timestamp},         {"loc", opt_json(m.loc_id)},   {"box", opt_json(m.storage_id)},
              {"src", opt_json(m.src_storage_id)}};
  return j;
}

// Adds to the present state instead of clearing it: map entries with the same id are overwritten,
// open_nested entries are appended. If a value of the wrong type throws, the sections already read
// stay in place and the later ones are skipped.
void Snapshot::restore_pending_locked(const nlohmann::json& j) {
  if (!j.is_object()) return;
  SessionState& s = state();
  try {
    if (auto it = j.find("equips"); it != j.end() && it->is_object())
      for (auto& [id, r] : it->items()) s.pending_equips[id] = EquipRecord{text(r, "port"), text(r, "class")};
    if (auto it = j.find("removals"); it != j.end() && it->is_object())
      for (auto& [id, c] : it->items())
        if (c.is_string()) s.pending_removal_classes[id] = c.get<std::string>();
    if (auto it = j.find("open_nested"); it != j.end() && it->is_array())
      for (const auto& r : *it)
        s.pending_open_nested.emplace_back(text(r, "id"),
                                           ContainerRecord{text(r, "class"), opt_text(r, "loc"), opt_text(r, "box")});
    if (auto it = j.find("shop"); it != j.end() && it->is_object()) {
      s.pending_shop_tx = ShopTx{text(*it, "item"), text(*it, "qty"), text(*it, "type"), text(*it, "geid"),
                                 text(*it, "time")};
      // Validated before the stop: its wait is over.
      s.shop_validation_deadline = it->value("validated", false) ? now() : 0;
    }
    if (auto it = j.find("commodity"); it != j.end() && it->is_object()) {
      s.pending_commodity_tx = CommodityTx{text(*it, "type"), text(*it, "guid"), it->value("box", int64_t{0}),
                                           it->value("units", int64_t{0}), text(*it, "geid"), text(*it, "time")};
      // Due at once, whatever wait was left when the work was saved.
      s.commodity_validation_deadline = now();
    }
    if (auto it = j.find("moves"); it != j.end() && it->is_object()) {
      // Starts from the current moves and lays the committed ones over them. The result is handed
      // over only after the loop, so an exception midway leaves the ledger's moves unchanged.
      auto moves = ledger::pending_moves();
      for (auto& [id, m] : it->items()) {
        auto dir = ledger::direction_from_text(text(m, "dir"));
        // A move whose direction text is not recognised is dropped alone; the others are still
        // restored.
        if (!dir) continue;
        moves[id] = ledger::PendingMove{text(m, "class"), m.value("amount", int64_t{0}), *dir, text(m, "time"),
                                        opt_text(m, "loc"), opt_text(m, "box"), opt_text(m, "src")};
      }
      ledger::replace_pending_moves(std::move(moves));
    }
  } catch (const std::exception& e) {
    log::line(std::string("[LISTENER] Committed pending work unreadable: ") + e.what());
  }
}

BookingGroup::BookingGroup() = default;

BookingGroup::~BookingGroup() { rollback(); }

// Calling it on an open group changes nothing and returns true. Without keep_waiting a busy
// database is retried with no limit.
bool BookingGroup::begin(const std::function<bool()>& keep_waiting) {
  if (tx_open_) return true;
  stopped_ = false;
  // Neither commit nor rollback resets own_, so a scope made here lasts as long as this object and
  // serves its later groups.
  if (!db::ConnectionReuse::current()) own_.emplace();
  scope_ = db::ConnectionReuse::current();
  bool told = false;
  for (;;) {
    try {
      if (!conn_) conn_.emplace(db::open_user_db());
      // Short tries, so the wait is said soon and a stop is seen soon.
      conn_->set_busy_timeout(static_cast<int>(kBusyTry.count()));
      // The group is the outermost transaction; inside another it would never be committed.
      if (conn_->in_transaction()) throw db::Error("a transaction is already open on the connection");
      tx_.emplace(*conn_);
      conn_->set_busy_timeout(5000);
      break;
    } catch (const std::exception& e) {
      std::string what = e.what();
      bool busy = (conn_ && conn_->last_error_busy()) || what.find("database is locked") != std::string::npos ||
                  what.find("busy") != std::string::npos;
      // Any other error ends the attempt with stopped_ still false, so the caller can tell a
      // failure from a wait that was called off.
      if (!busy) {
        log::line(std::string("[LISTENER ERROR] Booking could not start: ") + e.what());
        conn_.reset();
        return false;
      }
      if (!told) {
        log::line("[LISTENER] Database busy (another program holds it) — the next lines wait and are booked in order.");
        told = true;
      }
      conn_->set_busy_timeout(5000);
      if (keep_waiting && !keep_waiting()) {
        conn_.reset();
        stopped_ = true;
        return false;
      }
    }
  }
  if (told) log::line("[LISTENER] Database free again — booking goes on.");
  scope_->pin(true);
  flush_.emplace();
  lookups_.emplace();
  locks_.emplace();
  tx_open_ = true;
  // Taken after the lock is held, so time spent waiting for another program does not count towards
  // kMaxTime.
  started_ = std::chrono::steady_clock::now();
  return true;
}

bool BookingGroup::intact() const { return tx_open_ && conn_ && conn_->in_transaction(); }

bool BookingGroup::full(size_t lines) const {
  if (lines >= kMaxLines) return true;
  // The clock every 32 lines: a read of it per line was 2 % of a replay.
  return lines % 32 == 0 && std::chrono::steady_clock::now() - started_ >= kMaxTime;
}

bool BookingGroup::commit(const std::optional<LogPosition>& mark, const nlohmann::json& pending) {
  if (!tx_open_) return false;
  try {
    // If a failed statement has already ended the transaction, the bookings are gone. Writing the
    // mark now would store it on its own and skip those lines at the next start.
    if (!conn_->in_transaction()) throw db::Error("the transaction was ended by a failed statement");
    if (mark) write_committed_mark(*conn_, *mark, pending);
    tx_->commit();
    // Noted only after the commit went through, so log_hwm.txt cannot get ahead of the database.
    if (mark) note_committed_stamp(mark->stamp);
  } catch (const std::exception& e) {
    log::line(std::string("[LISTENER ERROR] Booking group failed, its lines are booked one by one: ") + e.what());
    rollback();
    return false;
  }
  tx_open_ = false;
  scope_->pin(false);
  // The transaction object goes before the connection it refers to. The memos are dropped as well,
  // so the next group looks everything up afresh.
  tx_.reset();
  conn_.reset();
  locks_.reset();
  lookups_.reset();
  flush_.reset();
  return true;
}

// May be called at any time, also twice or after a commit, when there is nothing left to undo; the
// destructor relies on this. The pin is released only if begin got as far as setting it.
void BookingGroup::rollback() {
  tx_.reset();  // rolls back what is still open, and logs a rollback that fails
  if (tx_open_ && scope_) scope_->pin(false);
  tx_open_ = false;
  conn_.reset();
  locks_.reset();
  lookups_.reset();
  flush_.reset();
}

namespace {
std::mutex g_file_mu;
std::string g_committed;      // the latest committed stamp
std::string g_written;        // what log_hwm.txt holds, as far as we wrote it
bool g_committed_read = false;
double g_written_at = -1e18;  // listener::now() of the last write
}  // namespace

void note_committed_stamp(std::string_view stamp) {
  std::lock_guard lock(g_file_mu);
  if (!g_committed_read) {
    // Never below what the file already says (a committed mark of an older
    // log may carry an older stamp).
    g_committed = g_written = settings::get_log_hwm();
    g_committed_read = true;
  }
  // The noted stamp only rises; an earlier or equal one is ignored.
  if (stamp > g_committed) g_committed.assign(stamp);
}

// Does nothing before the first noted stamp or when the file is up to date. With the last write at
// 10.0, a call at 10.1 is held back and one at 10.25 writes. A stamp held back stays noted until a
// later call writes it.
void save_committed_hwm(bool now_) {
  std::lock_guard lock(g_file_mu);
  if (!g_committed_read || g_committed == g_written) return;
  double t = now();
  // A clock set back does not hold the file back.
  if (!now_ && t - g_written_at < kHwmFileEvery && t >= g_written_at) return;
  settings::save_log_hwm(g_committed);
  g_written = g_committed;
  g_written_at = t;
}

// The next noted stamp reads the file's value again, and the reset write time lets the next save
// through without a wait.
void forget_committed_hwm() {
  std::lock_guard lock(g_file_mu);
  g_committed.clear();
  g_written.clear();
  g_committed_read = false;
  g_written_at = -1e18;
}

// Runs only the steps of the PendingCaps stage; one that throws is logged and the rest still run.
void cap_pending_work() {
  for (const IdleStep& step : table().idle_steps()) {
    if (step.stage != IdleStage::PendingCaps) continue;
    try {
      step.fn(now());
    } catch (const std::exception& e) {
      log::line("[ERROR] idle step " + step.name + " failed: " + e.what());
    }
  }
}

}  // namespace hoardex::listener
