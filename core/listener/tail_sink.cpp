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

void TailSink::line(std::string_view text, uint64_t end) {
  SessionState& s = state();
  const Table& t = table();
  Line line = t.prepare(text);
  if (catch_up::deferring()) {
    // A replay is booking the lines before this one: this one waits for it.
    std::lock_guard lock(process_lock());
    if (catch_up::defer_live_line(text)) return;
  }
  if (s.pu_gatekeeper.load() && t.may_be_killswitch(line) && check_killswitches(text)) {
    if (now() - s.pu_start_time.load() > kKillswitchGrace) _deactivate_pu_session();
    return;
  }
  // A line with none of the table's literals is a no-op for the parser (and
  // so for a replay too): it skips the line lock and the catch-up's notes.
  if (!line.present.none()) {
    if (!db_reuse_) db_reuse_.emplace();
    std::lock_guard lock(process_lock());
    if (catch_up::defer_live_line(text)) return;
    try {
      t.run(line);
    } catch (const std::exception& e) {
      log::line(std::string("[ERROR] process_log_line failed (line skipped): ") + e.what());
      log::line("[ERROR] Offending line: " + quoted_head(text));
    }
    catch_up::note_live_line_end(end);
  }
  if (s.pu_gatekeeper.load() && advance_log_hwm(line.stamp)) hwm_dirty_ = true;
}

void TailSink::flush() {
  if (!hwm_dirty_) return;
  hwm_dirty_ = false;
  settings::save_log_hwm(log_hwm());
}

}  // namespace hoardex::listener
