#pragma once
// What the tail loop does with each line it reads: the killswitch test while
// active, the parse under the line lock (a failure logged and the line
// skipped), and the high-water mark. Shared by the loop and the benchmark.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/db/user_db.h"

namespace hoardex::listener {

class TailSink {
 public:
  // `end`: the file offset just after the line's end (for the catch-up's
  // bookkeeping of what the live loop has handled).
  void line(std::string_view text, uint64_t end = 0);
  // Writes log_hwm.txt when lines since the last flush moved the mark. The
  // loop flushes after every read (a read returns what the game wrote since
  // the previous one, so the file trails the memory by one read at most).
  void flush();
  // The lines of a burst (full reads, one after another) share one
  // user-database connection and its prepared statements, opened at the
  // first line that needs it; the loop calls idle() once a read reaches the
  // end of the file, which closes it. A sink is used on one thread only.
  void idle() { db_reuse_.reset(); }

 private:
  bool hwm_dirty_ = false;
  std::optional<db::ConnectionReuse> db_reuse_;
};

// Python's repr() of a line's first 120 characters (the offending-line log).
std::string quoted_head(std::string_view text);

}  // namespace hoardex::listener
