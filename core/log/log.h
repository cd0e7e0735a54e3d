#pragma once
// Process-wide log: one line per message on standard output, flushed per line
// (or, inside a FlushLater scope, when the scope ends).
// Every message starts with a bracketed tag ("[SYSTEM] ..."); failures carry
// "ERROR" in the tag or the text. There are no levels.
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace hoardex::log {

void line(std::string_view message);

// While one lives on a thread, that thread's lines are written at once but
// flushed when the outermost scope ends: a booking group of thousands of
// lines then costs one flush instead of one each. Lines keep their order
// with every other thread's (they go through the same stream).
class FlushLater {
 public:
  FlushLater();
  ~FlushLater();
  FlushLater(const FlushLater&) = delete;
  FlushLater& operator=(const FlushLater&) = delete;
};

// Lets tests (and nothing else) see what was logged. While a Capture lives,
// every line is also recorded in it.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::vector<std::string> lines() const;
  bool contains(std::string_view exact_line) const;
  bool any_contains(std::string_view fragment) const;
  size_t count(std::string_view exact_line) const;
  void clear();

 private:
  friend void line(std::string_view);
  void add(std::string_view message);
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace hoardex::log
