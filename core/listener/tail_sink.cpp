// The tail loop's handling of one line.
#include "core/listener/tail_sink.h"

#include <exception>
#include <mutex>
#include <string>

#include "core/listener/catch_up.h"
#include "core/listener/listener.h"
#include "core/listener/recogniser.h"
#include "core/listener/stamp.h"
#include "core/listener/state.h"
#include "core/log/log.h"
#include "core/settings/settings.h"

namespace hoardex::listener {
namespace {
constexpr double kKillswitchGrace = 2.0;
}  // namespace

std::string quoted_head(std::string_view text) {
  size_t cut = 0, chars = 0;
  while (cut < text.size() && chars < 120) {
    unsigned char c = static_cast<unsigned char>(text[cut]);
    cut += c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    ++chars;
  }
  text = text.substr(0, std::min(cut, text.size()));
  bool has_single = text.find('\'') != std::string_view::npos;
  bool has_double = text.find('"') != std::string_view::npos;
  char q = has_single && !has_double ? '"' : '\'';
  std::string out(1, q);
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (ch == '\\') out += "\\\\";
    else if (ch == q) out += std::string("\\") + q;
    else if (ch == '\n') out += "\\n";
    else if (ch == '\r') out += "\\r";
    else if (ch == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7f) {
      static const char* hex = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else out += ch;
  }
  out += q;
  return out;
}

void log_failed_line(std::string_view what, std::string_view text) {
  log::line(std::string("[ERROR] process_log_line failed (line skipped): ") + std::string(what));
  log::line("[ERROR] Offending line: " + quoted_head(text));
}

TailSink::~TailSink() {
  flush();
  save_committed_hwm(true);
}

void TailSink::set_file(std::string file_id) {
  flush();
  file_id_ = std::move(file_id);
  last_stamp_.clear();
  mark_stamp_.clear();
  seq_ = 0;
  stamp_noted_ = false;
}

bool TailSink::open_group() {
  if (group_.active()) return true;
  if (!db_reuse_) db_reuse_.emplace();
  if (!group_.begin(keep_waiting_)) return false;
  util::MutexLock lock(process_lock());
  snap_ = Snapshot::capture_locked();
  return true;
}

void TailSink::line(std::string_view text, uint64_t end) {
  SessionState& s = state();
  const Table& t = table();
  Line line = t.prepare(text);
  // Continuation lines (no stamp, or none that is a log time) belong to the
  // line before them. `own`: the line carries the stamp it is marked with.
  bool own = false;
  if (!line.stamp.empty()) {
    // last_stamp_ has the shape: only the bytes after the first that differs
    // need the check.
    size_t same = first_mismatch(line.stamp, last_stamp_);
    if (same == line.stamp.size() && same == last_stamp_.size()) {
      ++seq_;
      own = true;
    } else if (is_utc_stamp_from(line.stamp, last_stamp_.empty() ? 0 : same)) {
      last_stamp_.assign(line.stamp);
      seq_ = 1;
      own = true;
      stamp_noted_ = false;
    }
  }
  if (catch_up::deferring()) {
    // A replay is booking the lines before this one: this one waits for it.
    util::MutexLock lock(process_lock());
    if (catch_up::defer_live_line(text, end)) return;
  }
  if (s.pu_gatekeeper.load() && t.may_be_killswitch(line) && check_killswitches(text)) {
    commit_group();  // what came before is booked before the session ends
    if (now() - s.pu_start_time.load() > kKillswitchGrace) _deactivate_pu_session();
    return;
  }
  // A line with none of the table's literals is a no-op for the parser (and
  // so for a replay too): it skips the line lock and the catch-up's notes.
  if (!line.present.none()) {
    // The loop is ending while the database is busy: the line stays in the
    // file for the next start. A database that cannot be opened at all: the
    // line is still parsed, each operation failing on its own as before.
    if (!open_group() && group_.stopped()) return;
    if (!process(line, text, end)) return;  // queued for a replay that began meanwhile
    if (!retrying_ && group_.active()) {
      held_.push_back({held_text_.size(), text.size(), end});
      held_text_.append(text);
      if (!group_.intact()) commit_group();  // a failed statement ended it: retry at once
      else if (group_.full(held_.size())) commit_group();
    }
  }
  // Only lines whose effects are booked move the marks: with no character
  // known nothing is booked (a gate opened by a ship-list fetch of an unknown
  // character, a session joined before any identity), and a catch-up must
  // still replay those lines.
  if (counts()) {
    // The stamp is compared with the marks once per millisecond of the log,
    // not once per line (most lines share their stamp with the one before).
    if (!stamp_noted_) {
      if (own) advance_log_hwm(line.stamp, true);
      if (last_stamp_ > mark_stamp_) mark_stamp_.assign(last_stamp_);
      stamp_noted_ = own;
    }
    mark_set_ = true;
    mark_end_ = end;
    mark_seq_ = seq_;
  }
}

bool TailSink::counts() const {
  const SessionState& s = state();
  return s.pu_gatekeeper.load() && identity_known_ && !catch_up::replaying();
}

void TailSink::note_mark(uint64_t end, std::string_view stamp) {
  mark_set_ = true;
  mark_end_ = end;
  // The latest stamp booked (a stamp going back in the log never lowers it).
  if (stamp > mark_stamp_) mark_stamp_.assign(stamp);
  mark_seq_ = seq_;
}

bool TailSink::process(const Line& line, std::string_view text, uint64_t end) {
  SessionState& s = state();
  util::MutexLock lock(process_lock());
  if (catch_up::defer_live_line(text, end)) return false;
  try {
    table().run(line);
  } catch (const std::exception& e) {
    log_failed_line(e.what(), text);
  }
  catch_up::note_live_line_end(end);
  identity_known_ = !s.current_player_id.empty();
  return true;
}

std::optional<LogPosition> TailSink::take_mark() {
  if (!mark_set_) return std::nullopt;
  mark_set_ = false;
  return LogPosition{file_id_, mark_end_, mark_stamp_, mark_seq_};
}

void TailSink::commit_group() {
  // Lines the parser had nothing for still move the committed mark (and so
  // log_hwm.txt), in a commit of their own.
  if (!group_.active() && !(mark_set_ && open_group())) return;
  std::optional<LogPosition> mark = take_mark();
  nlohmann::json pending;
  if (mark) cap_pending_work();
  {
    util::MutexLock lock(process_lock());
    if (mark) pending = Snapshot::capture_locked().pending_json();
  }
  if (group_.commit(mark, pending)) {
    held_.clear();  // the text buffer keeps its room for the next group
    held_text_.clear();
    snap_.reset();
    return;
  }
  // Rolled back: memory goes back to the group's start, and each line is
  // booked again on its own, so one bad line never takes its neighbours.
  std::vector<Held> lines;
  std::string text;
  lines.swap(held_);
  text.swap(held_text_);
  {
    util::MutexLock lock(process_lock());
    if (snap_) snap_->restore_locked();
  }
  snap_.reset();
  stamp_noted_ = false;  // the in-memory mark went back with the snapshot
  if (!retrying_) retry_one_by_one(lines, text);
}

void TailSink::retry_one_by_one(const std::vector<Held>& lines, const std::string& all) {
  retrying_ = true;
  const Table& t = table();
  for (const Held& h : lines) {
    bool grouped = open_group();
    if (!grouped && group_.stopped()) break;
    std::string_view text(all.data() + h.offset, h.size);
    Line line = t.prepare(text);
    bool handled = process(line, text, h.end);
    if (!grouped) continue;
    if (handled && counts()) {
      advance_log_hwm(line.stamp);  // put back by the snapshot when this commit fails
      note_mark(h.end, is_utc_stamp(line.stamp) ? line.stamp : std::string_view(mark_stamp_));
    }
    std::optional<LogPosition> mark = take_mark();
    nlohmann::json pending;
    {
      util::MutexLock lock(process_lock());
      if (mark) pending = Snapshot::capture_locked().pending_json();
    }
    if (group_.commit(mark, pending)) {
      snap_.reset();
      continue;
    }
    {
      util::MutexLock lock(process_lock());
      if (snap_) snap_->restore_locked();
    }
    snap_.reset();
    log_failed_line("its booking could not be committed", text);
  }
  retrying_ = false;
}

void TailSink::run_in_group(const std::function<void()>& fn) {
  commit_group();
  bool grouped = open_group();
  fn();
  if (!grouped) return;
  // Nothing read moved: the mark stays where it is, with the pending work as it is now.
  std::optional<CommittedMark> m;
  try {
    auto c = db::open_user_db();
    m = read_committed_mark(c);
  } catch (const std::exception&) {
  }
  if (m && m->pos.file_id == file_id_) {
    mark_set_ = true;
    mark_end_ = m->pos.offset;
    mark_stamp_ = m->pos.stamp;
    mark_seq_ = m->pos.seq;
    stamp_noted_ = false;
  }
  held_.clear();
  held_text_.clear();
  commit_group();
}

void TailSink::idle() {
  flush();
  db_reuse_.reset();
}

void TailSink::flush() {
  commit_group();
  // log_hwm.txt gets what is committed, a few times a second at most.
  save_committed_hwm();
}

}  // namespace hoardex::listener
