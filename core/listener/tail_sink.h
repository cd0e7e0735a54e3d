#pragma once
// What the tail loop does with each line it reads: the killswitch test while
// active, the parse under the line lock (a failure logged and the line
// skipped), and the high-water mark. Shared by the loop and the benchmark.
#include <string_view>

namespace hoardex::listener {

class TailSink {
 public:
  void line(std::string_view text);
  // Writes log_hwm.txt when lines since the last flush moved the mark. The
  // loop flushes after every read (a read returns what the game wrote since
  // the previous one, so the file trails the memory by one read at most).
  void flush();

 private:
  bool hwm_dirty_ = false;
};

// Python's repr() of a line's first 120 characters (the offending-line log).
std::string quoted_head(std::string_view text);

}  // namespace hoardex::listener
