#pragma once
// Process-wide log: one line per message on standard output, flushed per line.
// Every message starts with a bracketed tag ("[SYSTEM] ..."); failures carry
// "ERROR" in the tag or the text. There are no levels.
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace hoardex::log {

void line(std::string_view message);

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
