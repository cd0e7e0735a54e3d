#include "core/listener/catch_up.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/db/user_db.h"
#include "core/ledger/location_context.h"
#include "core/ledger/shop_commit.h"
#include "core/listener/background.h"
#include "core/listener/hooks.h"
#include "core/listener/identity.h"
#include "core/listener/listener.h"
#include "core/listener/loadout_scan.h"
#include "core/listener/log_scan.h"
#include "core/listener/mark.h"
#include "core/listener/pattern.h"
#include "core/listener/recogniser.h"
#include "core/listener/stamp.h"
#include "core/listener/state.h"
#include "core/listener/status.h"
#include "core/listener/tail.h"
#include "core/listener/tail_sink.h"
#include "core/listener/trade_events.h"
#include "core/loadout/loadout.h"
#include "core/log/log.h"
#include "core/settings/settings.h"
#include "core/util/files.h"

namespace hoardex::listener {
namespace {

constexpr std::string_view kNoticeJoin = "[Notice] <Join PU>";
constexpr double kKillswitchGrace = 2.0;

struct Queued {
  std::string text;
  uint64_t end;  // file offset after its line end
};

constexpr uint64_t kDefaultStretch = uint64_t{32} << 20;  // a session longer than this is walked in parts

// Everything the catch-up keeps between calls, in one object: the one the
// listener owns for the program's life (never destroyed: a replay thread may
// still be ending while the process exits).
struct CatchUp {
  std::mutex pu_check_lock;  // _PU_CHECK_LOCK: only ever tried
  // The next check is the one the tail loop asks for when it starts on a log
  // that is already there.
  std::atomic<bool> start_check{false};
  // Where the tail loop began: what comes after is read live, not the check's.
  std::atomic<uint64_t> start_end{0};

  // Under process_lock():
  std::deque<Queued> queue GUARDED_BY(process_lock());  // live lines read while a replay runs
  bool live_known GUARDED_BY(process_lock()) = false;
  uint64_t live_end GUARDED_BY(process_lock()) = 0;

  std::atomic<bool> deferring{false};
  std::atomic<bool> replay_running{false};
  std::atomic<bool> owns_scan{false};
  std::atomic<uint64_t> stretch_bytes{kDefaultStretch};
  std::function<void()> plan_hook;  // tests only: runs as a plan is fixed
};

CatchUp& the_catch_up() {
  static CatchUp* c = new CatchUp;
  return *c;
}

// What the gate opening fixed: replay [session start, end) after `hwm`.
struct Plan {
  std::string path;
  uint64_t end = kToEnd;
  BookedTest booked;  // what earlier runs booked: the committed mark and log_hwm.txt
  std::string file_id;
  std::vector<MarkerLine> markers;  // from the check's pass, when it made one
  uint64_t markers_to = 0;          // the offset that pass reached
};

bool has(std::string_view s, std::string_view what) { return s.find(what) != std::string_view::npos; }

// Starts queuing live lines and fixes the replay's stretch. Caller holds
// process_lock(), so no live line is half handled.
Plan fix_plan_locked(const std::string& path) REQUIRES(process_lock()) {
  // Queuing starts before the marks are read: a line without literals takes
  // no line lock, and counted meanwhile it would move the in-memory mark the
  // plan reads past lines nobody booked.
  the_catch_up().deferring = true;
  if (the_catch_up().plan_hook) the_catch_up().plan_hook();
  Plan p;
  p.path = path;
  p.end = the_catch_up().live_known ? the_catch_up().live_end : kToEnd;
  p.file_id = log_file_identity(util::path_from_text(path));
  p.booked = BookedTest(load_committed_mark(), log_hwm(), p.file_id);
  return p;
}

// The in-memory mark (what is parsed); log_hwm.txt follows the commits.
void advance_hwm(std::string_view stamp, bool known_utc = false) {
  // advance_log_hwm takes only a UTC stamp, and checks only one that is later.
  if (!state().pu_gatekeeper.load()) return;
  advance_log_hwm(stamp, known_utc);
}

// Books lines in groups of one transaction each (bounded like the live
// loop's), the committed mark with them. `one(i)` handles line i (taking the
// line lock itself); `pos(i)` is its place in the log. A group that fails is
// rolled back with the in-memory state and its lines are booked one by one.
void book_in_groups(size_t n, const std::function<void(size_t)>& one,
                    const std::function<std::optional<LogPosition>(size_t)>& pos) {
  BookingGroup group;
  std::optional<Snapshot> snap;
  auto open = [&] {
    if (!group.begin()) return false;
    util::MutexLock lock(process_lock());
    snap = Snapshot::capture_locked();
    return true;
  };
  auto commit = [&](std::optional<LogPosition> mark) {
    nlohmann::json pending;
    if (mark) cap_pending_work();
    {
      util::MutexLock lock(process_lock());
      if (mark) pending = Snapshot::capture_locked().pending_json();
    }
    if (group.commit(mark, pending)) return true;
    util::MutexLock lock(process_lock());
    if (snap) snap->restore_locked();
    return false;
  };
  size_t first = 0;
  std::optional<LogPosition> mark;
  auto close = [&](size_t upto) {
    if (!group.active()) return;
    if (commit(mark)) {
      mark.reset();
      return;
    }
    mark.reset();
    for (size_t j = first; j < upto; ++j) {
      if (!open()) return;
      one(j);
      if (!commit(pos(j))) log::line("[STARTUP] Full retroactive scan line error: its booking could not be committed");
    }
  };
  for (size_t i = 0; i < n; ++i) {
    if (!group.active()) {
      if (!open()) {
        // No booking possible (the database cannot be opened): the lines are
        // parsed as before, each operation on its own.
        one(i);
        continue;
      }
      first = i;
    }
    one(i);
    if (auto p = pos(i)) mark = std::move(p);
    if (!group.intact() || group.full(i + 1 - first)) close(i + 1);
  }
  close(n);
}

// Parses the queued live lines as the tail loop would have, then lets live
// lines through again. The queue is emptied and the switch turned off under
// the lock in one step, so no live line passes a queued one.
// The queued lines are booked in groups, their mark (`file_id`) with them.
void drain_queue(const std::string& file_id) {
  for (;;) {
    std::vector<Queued> batch;
    {
      util::MutexLock lock(process_lock());
      if (the_catch_up().queue.empty()) {
        the_catch_up().deferring = false;
        break;
      }
      while (!the_catch_up().queue.empty() && batch.size() < BookingGroup::kMaxLines) {
        batch.push_back(std::move(the_catch_up().queue.front()));
        the_catch_up().queue.pop_front();
      }
    }
    SessionState& s = state();
    std::vector<char> counts(batch.size(), 0);
    std::string last_stamp;
    book_in_groups(
        batch.size(),
        [&](size_t i) {
          const std::string& text = batch[i].text;
          if (s.pu_gatekeeper.load() && check_killswitches(text)) {
            if (now() - s.pu_start_time.load() > kKillswitchGrace) _deactivate_pu_session();
            return;
          }
          {
            util::MutexLock lock(process_lock());
            try {
              process_log_line(text);
            } catch (const std::exception& e) {
              log_failed_line(e.what(), text);
            }
            counts[i] = s.pu_gatekeeper.load() && !s.current_player_id.empty();
          }
          advance_hwm(log_stamp(text));
        },
        [&](size_t i) -> std::optional<LogPosition> {
          std::string_view st = log_stamp(batch[i].text);
          if (!st.empty()) last_stamp.assign(st);
          if (!counts[i]) return std::nullopt;
          return LogPosition{file_id, batch[i].end, last_stamp, 0};
        });
  }
  save_committed_hwm(true);
}

std::string current_geid() {
  util::MutexLock lock(process_lock());
  return state().current_player_id;
}

void close_startup_scan() {
  the_catch_up().owns_scan = false;
  state().startup_scan_active = false;
}

// The offset of the start of the last "[Notice] <Join PU>" line before `end`.
std::optional<uint64_t> last_session_start(const Plan& p) {
  std::optional<uint64_t> found;
  auto take = [&](const std::vector<MarkerLine>& ms) {
    for (const auto& m : ms)
      if (m.kind == Marker::NoticeJoin && m.start < p.end) found = m.start;
  };
  if (p.markers_to > 0) {
    take(p.markers);
    if (p.end > p.markers_to) {
      // The file grew after the check's pass: look at the new part too.
      std::optional<uint64_t> later;
      for_each_line(p.path, p.markers_to, p.end, [&](std::string_view line, uint64_t start) {
        if (has(line, kNoticeJoin)) later = start;
        return true;
      });
      if (later) found = later;
    }
  } else {
    take(find_marker_lines(p.path, p.end));
  }
  return found;
}

// A line to replay, read again from the file, for one group.
struct Kept {
  std::string text;
  uint64_t end;          // offset just after the line's text
  std::string stamp;     // its own, or the one of the line it continues
  uint8_t marks = 0;     // Mark
  LiteralMask present;   // the table's literals in `text`
  size_t own_at = 0, own_size = 0;  // its own log stamp in `text` (may be empty)
  std::string_view own_stamp() const { return std::string_view(text).substr(own_at, own_size); }
};

// Where a line to replay lies; its text is read again when its turn comes,
// so a session of hundreds of megabytes is never held in memory. What the
// booking loop asks of the line is found on the walk's threads and kept here
// (its literal scan is most of what a line costs that no recogniser takes).
struct Ref {
  uint64_t start;
  LiteralMask present;  // the table's literals in the line's raw bytes
  uint32_t size;        // a line of a read block is far below 4 GiB
  uint8_t marks;        // Mark
  // Where its log stamp lies in the line; kNoStamp when it lies too far in
  // to be kept here (it is found again).
  uint8_t stamp_at, stamp_size;
  static constexpr uint8_t kNoStamp = 255;
  uint64_t end() const { return start + size; }
  std::string_view stamp(std::string_view text) const {
    return stamp_at == kNoStamp ? log_stamp(text) : text.substr(stamp_at, stamp_size);
  }
};

Ref make_ref(uint64_t start, std::string_view text, const Line& line, uint8_t marks) {
  Ref r{start, line.present, static_cast<uint32_t>(text.size()), marks, Ref::kNoStamp, 0};
  if (line.stamp.empty()) {
    r.stamp_at = 0;
    r.stamp_size = 0;
  } else if (size_t at = static_cast<size_t>(line.stamp.data() - text.data());
             at < Ref::kNoStamp && line.stamp.size() < 256) {
    r.stamp_at = static_cast<uint8_t>(at);
    r.stamp_size = static_cast<uint8_t>(line.stamp.size());
  }
  return r;
}

// Marks of a line to replay.
enum Mark : uint8_t { kJoinLine = 1, kCommodityRequest = 2 };

uint8_t marks_of(std::string_view text) {
  uint8_t m = 0;
  if (has(text, kNoticeJoin)) m |= kJoinLine;
  if (has(text, "SendCommodityBuyRequest") || has(text, "SendCommoditySellRequest")) m |= kCommodityRequest;
  return m;
}

struct Collected {
  size_t total = 0;       // lines of the session before the first killswitch
  size_t dropped = 0;     // booked by an earlier run
  size_t remaining = 0;   // to replay
  bool attachments = false;
  std::vector<Ref> lines;  // the remaining lines a recogniser may act on
  std::string preseed_id;
};

// One stretch of the session, walked on its own thread: the counts, and the
// lines some literal of the table occurs in (with which side of the mark).
struct Part {
  size_t total = 0, dropped = 0, remaining = 0;
  struct Seen {
    std::string text;  // only of a booked location line (the pre-seed reads it)
    Ref at;
    bool old;          // booked by an earlier run
    bool attachment;
  };
  std::vector<Seen> lines;
  std::optional<std::string> killswitch;            // the session ended here
};

Part walk(const Plan& p, uint64_t from, uint64_t to) {
  const Table& t = table();
  Part part;
  std::string last_stamp;
  for_each_line(p.path, from, to, [&](std::string_view text, uint64_t start) {
    // The literal scan on the raw bytes: every literal is ASCII, and only
    // the lines kept are repaired as the tail loop repairs them.
    Line line = t.prepare(text);
    if (t.may_be_killswitch(line) && is_killswitch_text(text)) {
      part.killswitch = std::string(text);
      return false;
    }
    ++part.total;
    // A line without a stamp continues the one before it.
    if (!line.stamp.empty()) last_stamp.assign(line.stamp);
    bool old = p.booked.booked(start, last_stamp);
    ++(old ? part.dropped : part.remaining);
    if (!line.present.none()) {
      bool location = old && (has(text, "RequestLocationInventory") ||
                              (has(text, "RequestInventory") && has(text, "Location:")));
      if (!old || location)
        part.lines.push_back({location ? std::string(text) : std::string(),
                              make_ref(start, text, line, marks_of(text)), old,
                              has(text, "<AttachmentReceived>")});
    }
    return true;
  });
  return part;
}

// The first line start at or after `at` (a line end right before it counts).
uint64_t next_line_start(const std::string& path, uint64_t at) {
  if (at == 0) return 0;
  uint64_t found = kToEnd;
  // A line that starts before `at` is handed out whole; the one after it is
  // where the next stretch begins.
  for_each_line(path, at - 1, kToEnd, [&](std::string_view, uint64_t start) {
    if (start >= at) {
      found = start;
      return false;
    }
    return true;
  });
  return found;
}

Collected collect(const Plan& p, uint64_t from) {
  static const Pattern key_pattern(R"(Location\[([^\]]*+)(*SKIP)\])");
  static const Pattern id_pattern(R"(Inventory\[\d+:Location:(\d+)\])");
  // Large sessions are walked in a few stretches at once; the stretches are
  // put together in file order, so the result is the one walk's.
  uint64_t size = std::filesystem::file_size(util::path_from_text(p.path));
  uint64_t limit = std::min(p.end, size);
  const uint64_t stretch = std::max<uint64_t>(1, the_catch_up().stretch_bytes.load());
  size_t n = limit > from ? static_cast<size_t>(std::min<uint64_t>(4, (limit - from) / stretch + 1)) : 1;
  std::vector<uint64_t> bounds{from};
  for (size_t i = 1; i < n; ++i)
    bounds.push_back(std::clamp(next_line_start(p.path, from + (limit - from) * i / n), bounds.back(), limit));
  bounds.push_back(p.end);
  std::vector<Part> parts(n);
  std::vector<std::exception_ptr> errors(n);
  std::vector<std::thread> workers;
  for (size_t i = 1; i < n; ++i)
    workers.emplace_back([&, i] {
      try {
        parts[i] = walk(p, bounds[i], bounds[i + 1]);
      } catch (...) {
        errors[i] = std::current_exception();
      }
    });
  try {
    parts[0] = walk(p, bounds[0], bounds[1]);
  } catch (...) {
    errors[0] = std::current_exception();
  }
  for (auto& w : workers) w.join();
  for (auto& e : errors)
    if (e) std::rethrow_exception(e);

  Collected c;
  std::string held_key;
  bool held = false;
  for (Part& part : parts) {
    c.total += part.total;
    c.dropped += part.dropped;
    c.remaining += part.remaining;
    for (auto& seen : part.lines) {
      const std::string& text = seen.text;
      if (seen.old) {
        if (has(text, "RequestLocationInventory")) {
          if (Match m = key_pattern.search(text)) {
            held_key = m.name(1);
            held = true;
          }
        } else if (held && has(text, "RequestInventory") && has(text, "Location:")) {
          if (Match m = id_pattern.search(text)) {
            c.preseed_id = m.str(1);
            held = false;
          }
        }
        continue;
      }
      if (seen.attachment) c.attachments = true;
      c.lines.push_back(seen.at);
    }
    if (part.killswitch) {
      check_killswitches(*part.killswitch);  // logs which end it was
      break;
    }
  }
  return c;
}

// Hands out the text of each line to replay, in file order, read in large
// blocks straight at their offsets (no second split of the session into lines).
template <class F>
void read_refs(const std::string& path, const std::vector<Ref>& refs, F fn) {
  if (refs.empty()) return;
  std::ifstream in(util::path_from_text(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  constexpr uint64_t kBlock = uint64_t{4} << 20;
  std::string buf;
  uint64_t buf_start = 0, buf_end = 0;
  for (const Ref& r : refs) {
    if (r.start < buf_start || r.end() > buf_end) {
      uint64_t want = std::max<uint64_t>(kBlock, r.size);
      buf.resize(static_cast<size_t>(want));
      in.clear();
      in.seekg(static_cast<std::streamoff>(r.start));
      in.read(buf.data(), static_cast<std::streamsize>(want));
      buf.resize(static_cast<size_t>(in.gcount()));
      buf_start = r.start;
      buf_end = r.start + buf.size();
      if (r.end() > buf_end) throw std::runtime_error("the log is shorter than the lines to replay");
    }
    fn(std::string_view(buf).substr(static_cast<size_t>(r.start - buf_start), r.size), r);
  }
}

void preseed(const std::string& id) {
  try {
    auto c = db::open_user_db();
    auto row = c.query_one("SELECT location_name FROM location WHERE inventory_id = ? LIMIT 1", {id});
    if (!row) return;
    std::string name = row->text("location_name");
    ledger::set_location_context(id, name);
    log::line("[STARTUP] Location pre-seeded: " + name + " (" + id + ")");
    // The header shows where the player is, not "OFFLINE", until the next
    // location line; a place the listener already has is newer.
    bool taken = false;
    {
      util::MutexLock lock(process_lock());
      if (state().current_location_id.empty()) {
        set_location(id, name);
        taken = true;
      }
    }
    if (taken) status::location_set(name);
  } catch (const std::exception& e) {
    log::line(std::string("[STARTUP] Location pre-seed failed (non-critical): ") + e.what());
  }
}

void commit_pending_commodity() {
  std::optional<ledger::CommodityTransaction> tx;
  {
    util::MutexLock lock(process_lock());
    tx = take_pending_commodity();
  }
  if (tx) ledger::commit_commodity_to_db(*tx);
}

void replay(const Plan& p, const std::string& geid) {
  auto start = last_session_start(p);
  if (!start) {
    log::line("[STARTUP] Full retroactive scan: no <Join PU> in log — skipped.");
    return;
  }
  Collected c = collect(p, *start);
  if (c.total == 0) return;
  if (!c.preseed_id.empty()) preseed(c.preseed_id);
  if (p.booked.any() && c.dropped > 0)
    log::line("[STARTUP] Full retroactive scan: skipped " + std::to_string(c.dropped) +
              " lines already processed (HWM " + p.booked.shown() + ").");
  // The work an earlier run left pending at its committed mark (a move
  // waiting for its completion, a validated purchase) goes on from there.
  // (Only a mark inside this session: an earlier session's work ended with it.)
  // A purchase validated there is booked inside a group, with the mark that
  // no longer holds it (the first replayed step's, or with nothing to replay
  // the tail loop's idle step): booked alone, a kill before that commit would
  // leave it both booked and pending for the next start.
  const nlohmann::json* pending = p.booked.offset() > *start ? p.booked.pending() : nullptr;
  if (pending && pending->value("geid", std::string()) == geid) {
    util::MutexLock lock(process_lock());
    Snapshot::restore_pending_locked(*pending);
  }
  if (c.remaining == 0) {
    log::line("[STARTUP] Full retroactive scan: all lines already processed — nothing to replay.");
    return;
  }
  log::line("[STARTUP] Full retroactive scan: replaying " + std::to_string(c.remaining) + " lines.");
  if (c.attachments && !loadout::is_loadout_locked(geid)) {
    loadout::_clear_loadout(geid);
    util::MutexLock lock(process_lock());
    _activate_startup_scan();
    the_catch_up().owns_scan = true;
  }
  // The lines of one group, read again from the file; its first `used` are
  // this group's (the rest keep their buffers for the next group).
  std::vector<Kept> chunk;
  size_t used = 0;
  auto keep = [&](std::string_view text, uint64_t end, const std::string& stamp, uint8_t marks,
                  const LiteralMask& present, std::string_view own) {
    if (used == chunk.size()) chunk.emplace_back();
    Kept& k = chunk[used++];
    k.text.assign(text);
    k.end = end;
    k.stamp.assign(stamp);
    k.marks = marks;
    k.present = present;
    k.own_at = own.empty() ? 0 : static_cast<size_t>(own.data() - text.data());
    k.own_size = own.size();
  };
  const Table& t = table();
  auto one = [&](size_t i) {
    std::optional<ledger::ShopTransaction> restored;
    {
      util::MutexLock lock(process_lock());
      restored = take_validated_shop();  // only the committed mark's (each line's own is taken below)
    }
    if (restored) ledger::commit_shop_to_db(*restored);
    const std::string& text = chunk[i].text;
    if (text.empty()) {  // the closing step
      commit_pending_commodity();
      return;
    }
    if (chunk[i].marks & kJoinLine) return;  // the replay never starts a session
    if (chunk[i].marks & kCommodityRequest) commit_pending_commodity();
    std::optional<ledger::ShopTransaction> shop;
    {
      util::MutexLock lock(process_lock());
      try {
        t.run(Line{text, chunk[i].own_stamp(), chunk[i].present});
      } catch (const std::exception& e) {
        log::line(std::string("[STARTUP] Full retroactive scan line error: ") + e.what());
      }
      shop = take_validated_shop();
    }
    if (shop) ledger::commit_shop_to_db(*shop);
    // Booked lines move the mark, so a later start does not book them again.
    advance_hwm(chunk[i].stamp, true);  // only a stamp of the UTC shape is kept as a line's stamp
  };
  auto pos = [&](size_t i) -> std::optional<LogPosition> {
    const Kept& k = chunk[i];
    if (k.end == 0) return std::optional<LogPosition>();  // nothing known to mark
    return std::optional<LogPosition>(LogPosition{p.file_id, k.end, k.stamp, 0});
  };
  auto book = [&] {
    book_in_groups(used, one, pos);
    used = 0;
  };
  // One pass over the session in file order: the lines to replay are picked
  // by their offsets, a group's worth at a time.
  std::string last_stamp, scratch;
  read_refs(p.path, c.lines, [&](std::string_view text, const Ref& at) {
    // A kept line without a log time carries the one before it.
    std::string_view st = at.stamp(text);
    if (!st.empty() && is_utc_stamp(st)) last_stamp.assign(st);
    std::string_view clean = drop_invalid_utf8(text, scratch);
    // A repaired line is asked again: dropping bytes may join a marker.
    if (clean.data() == text.data())
      keep(clean, at.end(), last_stamp, at.marks, at.present, st);
    else
      keep(clean, at.end(), last_stamp, marks_of(clean), t.literals().scan(clean), log_stamp(clean));
    if (used >= BookingGroup::kMaxLines) book();
  });
  // A closing step: the last commodity trade, and the mark at the live
  // loop's first line (everything before it is booked now).
  LogPosition closing{p.file_id, p.end == kToEnd ? (c.lines.empty() ? 0 : c.lines.back().end()) : p.end, last_stamp, 0};
  if (!c.lines.empty() && p.end != kToEnd) closing.offset = std::max(closing.offset, c.lines.back().end());
  keep({}, closing.offset, closing.stamp, 0, LiteralMask{}, {});
  book();
  save_committed_hwm(true);
  {
    util::MutexLock lock(process_lock());
    close_startup_scan();
  }
  log::line("[STARTUP] Full retroactive scan complete.");
  notify_loadout_update(geid);
}

// Runs `fn` (which takes the line lock itself) inside a booking group of its
// own. The identity step writes the character row; every writer takes the
// database before the line lock, as the tail loop's and the replay's groups
// do, or a group waiting for the line lock would hold the write the step
// waits for (and the character row would be lost after the busy wait).
void booked_under_line_lock(const std::function<void()>& fn) {
  BookingGroup group;
  bool grouped = group.begin();
  fn();
  if (grouped) group.commit(std::nullopt, nlohmann::json());
}

// The replay's thread body: owns the queue until it has drained it.
// A live line queued meanwhile may name the character the replay waits for:
// its identity is taken now (the rest of that line, and every other queued
// line, is parsed after the replay, in log order).
void adopt_queued_identity() {
  {
    util::MutexLock lock(process_lock());
    if (!state().current_player_id.empty() || the_catch_up().queue.empty()) return;
  }
  booked_under_line_lock([] {
    util::MutexLock lock(process_lock());
    if (!state().current_player_id.empty()) return;
    const Table& t = table();
    for (const Queued& q : the_catch_up().queue) {
      Line line = t.prepare(q.text);
      if (line.present.none()) continue;
      t.run_entry("identity", line);
      if (!state().current_player_id.empty()) return;
    }
  });
}

// The last identity line of [0, to) that the identity recogniser takes (a
// quit line names the character too, and is not one), run as if it had just
// been read. Its own check request finds this check running and ends.
void adopt_logged_identity(const std::filesystem::path& file, uint64_t to) {
  static const std::vector<std::string_view> kIdentityNeedles = {"playerGEID=", "Type[QueryInventory] for '"};
  const Table& t = table();
  int tried = 0;
  for_each_line_back_with(file, to, kIdentityNeedles, [&](std::string_view text, uint64_t) {
    Line line = t.prepare(text);
    if (line.present.none()) return ++tried < 64;
    bool go_on = false;
    booked_under_line_lock([&] {
      util::MutexLock lock(process_lock());
      if (state().current_player_id.empty()) t.run_entry("identity", line);
      go_on = state().current_player_id.empty() && ++tried < 64;
    });
    return go_on;
  });
}

// After a restart in the middle of a session no identity line may come for a
// long time: the character of the committed mark is the one playing, when
// that mark lies in this session of this log.
void adopt_committed_identity(const Plan& p) {
  const nlohmann::json* pending = p.booked.pending();
  if (!pending || !current_geid().empty()) return;
  std::string geid = pending->value("geid", std::string());
  auto start = last_session_start(p);
  if (geid.empty() || !start || p.booked.offset() <= *start) return;
  std::string nickname;
  try {
    auto c = db::open_user_db();
    if (auto row = c.query_one("SELECT nickname FROM character WHERE geid = ? LIMIT 1", {geid}))
      nickname = row->text("nickname");
  } catch (const std::exception& e) {
    log::line(std::string("[IDENTITY] Committed mark's character lookup failed: ") + e.what());
  }
  if (nickname.empty()) return;
  {
    util::MutexLock lock(process_lock());
    if (!state().current_player_id.empty()) return;
    set_identity(nickname, geid);
  }
  log::line("[SYSTEM] Master Identity Lock (committed mark): " + nickname + " [" + geid + "]");
  ui_signal("receiveCharacterName", nlohmann::json::array({nickname}));
  notify_loadout_update(geid);
}

void run_replay(Plan p) {
  db::ConnectionReuse reuse;  // one connection for the whole replay
  try {
    std::string geid;
    for (int i = 0; i <= 20; ++i) {
      adopt_queued_identity();
      if (i == 0) adopt_committed_identity(p);
      geid = current_geid();
      if (!geid.empty()) break;
      if (i < 20 && !util::pause_unless_stopped(std::chrono::milliseconds(250))) break;
    }
    if (geid.empty()) {
      log::line("[STARTUP] Full retroactive scan: no player ID after 5 s — skipped.");
    } else {
      replay(p, geid);
    }
  } catch (const std::exception& e) {
    log::line(std::string("[STARTUP] Full retroactive scan error: ") + e.what());
    util::MutexLock lock(process_lock());
    close_startup_scan();
  }
  drain_queue(p.file_id);
  the_catch_up().replay_running = false;
}

// Opens the gate for a replay and starts it, unless one is running.
// Caller holds process_lock().
bool begin_replay_locked(Plan& plan, const std::string& path) REQUIRES(process_lock()) {
  if (the_catch_up().replay_running.exchange(true)) return false;
  plan = fix_plan_locked(path);
  return true;
}

// The same for a scan asked for by a line, which says so when refused.
bool begin_scan_locked(Plan& plan, const std::string& path) REQUIRES(process_lock()) {
  if (begin_replay_locked(plan, path)) return true;
  log::line("[STARTUP] Full retroactive scan already running — not started again.");
  return false;
}

}  // namespace

void _check_already_in_pu() {
  SessionState& s = state();
  const bool at_start = the_catch_up().start_check.exchange(false);
  if (s.pu_gatekeeper.load()) return;
  std::unique_lock check(the_catch_up().pu_check_lock, std::try_to_lock);
  if (!check.owns_lock()) return;
  try {
    std::string path = settings::get_log_path();
    if (path.empty() || !std::filesystem::exists(util::path_from_text(path))) return;
    auto file = util::path_from_text(path);
    uint64_t scanned_to = std::filesystem::file_size(file);
    if (at_start) scanned_to = std::min(scanned_to, the_catch_up().start_end.load());
    auto markers = find_marker_lines(file, scanned_to);
    bool joined = false, ended = false;
    for (const auto& m : markers) {
      if (m.kind == Marker::Killswitch) {
        if (check_killswitches(m.text) && joined) ended = true;
      } else {
        joined = true;
        ended = false;
      }
    }
    if (!joined || ended) {
      log::line("[GATEKEEPER] Log scan: no active PU session found.");
      return;
    }
    // Started in the middle of a session: the character is the one the log
    // last named, so the header and the replay need not wait for the game
    // to name it again. At start-up, a log that names nobody leaves the gate
    // to the first live line, as before.
    if (current_geid().empty()) adopt_logged_identity(file, scanned_to);
    if (at_start && current_geid().empty()) return;
    Plan plan;
    bool opened = false;
    {
      util::MutexLock lock(process_lock());
      if (!s.pu_gatekeeper.load() && !the_catch_up().replay_running.load()) {
        // The start time first: an identity line seeing the gate open with no
        // start time would start a second replay.
        // The gate opens once the plan is fixed and live lines queue for it:
        // a line counted before that would be booked by nobody.
        s.pu_start_time = now();
        opened = begin_replay_locked(plan, path);
        if (opened) s.pu_gatekeeper = true;
      }
    }
    if (!opened) return;
    plan.markers = std::move(markers);
    plan.markers_to = std::max<uint64_t>(scanned_to, 1);
    if (plan.end != kToEnd && plan.markers_to > plan.end) plan.markers_to = plan.end;
    ui_signal("receiveMonitoringState", nlohmann::json::array({true}));
    log::line("[GATEKEEPER] Already-in-PU confirmed via log scan — active monitoring engaged.");
    if (!spawn_background("[STARTUP] Full retroactive scan error: ", [plan = std::move(plan)] { run_replay(plan); })) {
      drain_queue(plan.file_id);  // no replay: the live lines held for it go through
      the_catch_up().replay_running = false;
    }
  } catch (const std::exception& e) {
    log::line(std::string("[GATEKEEPER] _check_already_in_pu error: ") + e.what());
  }
}

void _retroactive_full_scan(const std::string& log_path) {
  Plan plan;
  {
    util::MutexLock lock(process_lock());
    if (!begin_scan_locked(plan, log_path)) return;
  }
  run_replay(std::move(plan));
}

void _start_retroactive_full_scan_locked(const std::string& log_path) {
  Plan plan;
  if (!begin_scan_locked(plan, log_path)) return;
  if (!spawn_background("[STARTUP] Full retroactive scan error: ", [plan = std::move(plan)] { run_replay(plan); })) {
    the_catch_up().deferring = false;  // nothing was queued yet: the lock is still held
    the_catch_up().replay_running = false;
  }
}

namespace catch_up {

void check_at_start(uint64_t end) {
  the_catch_up().start_end = end;
  the_catch_up().start_check = true;
  hooks::start_check_already_in_pu();
}

bool defer_live_line(std::string_view text, uint64_t end) {
  if (!the_catch_up().deferring.load()) return false;
  the_catch_up().queue.push_back({std::string(text), end});
  return true;
}

void note_live_line_end(uint64_t end) {
  the_catch_up().live_end = end;
  the_catch_up().live_known = true;
}

void set_live_position(uint64_t position) {
  util::MutexLock lock(process_lock());
  the_catch_up().live_end = position;
  the_catch_up().live_known = true;
}

void clear_live_position() {
  util::MutexLock lock(process_lock());
  the_catch_up().live_known = false;
}

bool deferring() { return the_catch_up().deferring.load(); }
bool replaying() { return the_catch_up().deferring.load(); }

bool replay_owns_startup_scan() { return the_catch_up().owns_scan.load(); }

// The replay runs as a background task and ends it after it clears the flag.
bool wait_replay_idle(double timeout_s) {
  return wait_background_until(timeout_s, [] { return !the_catch_up().replay_running.load(); });
}

void set_plan_hook_for_tests(std::function<void()> fn) { the_catch_up().plan_hook = std::move(fn); }

void set_stretch_bytes_for_tests(uint64_t bytes) { the_catch_up().stretch_bytes = bytes ? bytes : kDefaultStretch; }

void reset_for_tests() {
  CatchUp& cu = the_catch_up();
  cu.stretch_bytes = kDefaultStretch;
  cu.start_check = false;
  util::MutexLock lock(process_lock());
  cu.queue.clear();
  cu.live_known = false;
  cu.live_end = 0;
  cu.deferring = false;
  cu.replay_running = false;
  cu.owns_scan = false;
  cu.plan_hook = nullptr;
}

}  // namespace catch_up
}  // namespace hoardex::listener
