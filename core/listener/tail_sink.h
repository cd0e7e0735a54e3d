#pragma once
// What the tail loop does with each line it reads: the killswitch test while
// active, the parse under the line lock (a failure logged and the line
// skipped), and the marks. Shared by the loop and the benchmark.
//
// The lines read are booked in transactions (BookingGroups, bounded in lines
// and time) that also write the committed mark; the loop's idle() once a
// read reaches the end of the file commits the last one. A group that fails is rolled back with the
// in-memory state, and its lines are booked again one at a time.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/user_db.h"
#include "core/listener/mark.h"

namespace hoardex::listener {

struct Line;

class TailSink {
 public:
  TailSink() = default;
  ~TailSink();
  TailSink(const TailSink&) = delete;
  TailSink& operator=(const TailSink&) = delete;

  // `end`: the file offset just after the line's end.
  void line(std::string_view text, uint64_t end = 0);
  // Commits the open group with its mark, then writes log_hwm.txt when a
  // commit moved it and the last write is long enough ago (see
  // save_committed_hwm); the sink's end writes it in any case.
  void flush();
  // The loop calls idle() once a read reaches the end of the file: the burst's
  // user-database connection closes (the next line may be minutes away, and
  // a database switch must not wait for it). A sink is used on one thread only.
  void idle();
  // Runs the idle steps in a group of their own: a trade committed there and
  // the pending work it ends are one commit.
  void run_in_group(const std::function<void()>& fn);
  // The log file the lines come from (its identity; see log_file_identity).
  void set_file(std::string file_id);
  // While the database is busy the group waits; this says when to give up
  // (the loop is ending; the lines stay in the file for the next start).
  void set_keep_waiting(std::function<bool()> fn) { keep_waiting_ = std::move(fn); }

 private:
  struct Held {
    size_t offset, size;  // the text, in held_text_
    uint64_t end;
  };
  bool open_group();
  // False when the line was queued for a running replay instead.
  bool process(const Line& line, std::string_view text, uint64_t end);
  void commit_group();
  void retry_one_by_one(const std::vector<Held>& lines, const std::string& all);
  std::optional<LogPosition> take_mark();

  std::optional<db::ConnectionReuse> db_reuse_;
  BookingGroup group_;
  std::optional<Snapshot> snap_;
  std::vector<Held> held_;
  std::string held_text_;
  std::string file_id_;
  std::string last_stamp_;
  int64_t seq_ = 0;
  // last_stamp_ was offered to both marks by a line that counts.
  bool stamp_noted_ = false;
  bool identity_known_ = false;
  bool counts() const;  // a line handled now counts as booked
  void note_mark(uint64_t end, std::string_view stamp);
  // The last line read that counts as booked (committed with the next group).
  bool mark_set_ = false;
  uint64_t mark_end_ = 0;
  std::string mark_stamp_;
  int64_t mark_seq_ = 0;
  bool retrying_ = false;
  std::function<bool()> keep_waiting_;
};

// Python's repr() of a line's first 120 characters (the offending-line log).
std::string quoted_head(std::string_view text);

// The two lines a line whose handling failed is logged with.
void log_failed_line(std::string_view what, std::string_view text);

}  // namespace hoardex::listener
