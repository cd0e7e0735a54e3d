#pragma once
// Reading the game log as lines: the byte-to-line splitter (CR LF, bare CR
// and bare LF all end a line; bytes that are not UTF-8 are dropped; empty
// lines are skipped; an unterminated tail is held until its line end) and the
// follower of the file at a path (from its end, through truncation and
// replacement).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/platform/platform.h"

namespace hoardex::listener {

using LineFn = std::function<void(std::string_view line)>;

// Drops every byte that is not part of a well-formed UTF-8 sequence.
// Returns `in` itself when it is already valid (no copy), else `scratch`.
std::string_view drop_invalid_utf8(std::string_view in, std::string& scratch);

class LineSplitter {
 public:
  // Longest line kept; the rest of a longer line is dropped.
  static constexpr size_t kMaxLine = size_t{16} << 20;

  void feed(std::string_view bytes, const LineFn& on_line);
  // Discards bytes up to the next line end (a reader that starts mid-line).
  void skip_to_next_line() { skipping_ = true; }
  bool holding() const { return !partial_.empty() || skipping_; }
  // While a line is being handed out: the offset, in the bytes of the feed()
  // call, just after its line end.
  size_t last_end() const { return last_end_; }
  void clear();

 private:
  void emit(std::string_view line, const LineFn& on_line, bool ascii);
  void hold(std::string_view piece);

  std::string partial_;   // unterminated tail of what was fed
  std::string scratch_;   // UTF-8 repair buffer
  bool after_cr_ = false;  // last line ended with CR: a leading LF belongs to it
  bool skipping_ = false;
  size_t last_end_ = 0;
};

class TailReader {
 public:
  explicit TailReader(std::filesystem::path path) : path_(std::move(path)) {}

  // Opens the file at its current end (when that end is mid-line, reading
  // starts at the next line). False when there is no file at the path.
  bool open_at_end();
  // Opens the file and reads it from its first byte.
  bool open_at_start();

  // Reads what is there, up to max_bytes, handing each complete line to
  // on_line. Returns the bytes read (0 = nothing new).
  size_t read_available(const LineFn& on_line, size_t max_bytes = size_t{1} << 20);

  enum class Change { None, Truncated, Replaced };
  // Idle check: a file smaller than the read position was emptied
  // (Truncated); a different file at the path replaced it (Replaced). A path
  // with no file for now is no change: the open file is kept until one appears.
  Change check() const;
  void restart_truncated();  // back to the first byte, dropping any held tail
  bool reopen_replaced();    // the new file at the path, from its first byte

  uint64_t position() const { return pos_; }
  // While a line is being handed out: the file offset just after its line end
  // (the catch-up replays the lines before the one the loop is at).
  uint64_t line_end() const { return chunk_base_ + splitter_.last_end(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::optional<platform::SharedReadFile> file_;
  uint64_t pos_ = 0;
  uint64_t chunk_base_ = 0;
  LineSplitter splitter_;
  std::string buf_;
};

}  // namespace hoardex::listener
