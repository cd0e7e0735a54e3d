// Fuzzes the line path: bytes -> splitter -> parser, in every monitoring
// mode, with oracles for what must always hold:
//  - lines carry no CR or LF and are well-formed UTF-8;
//  - the one-pass literal scan agrees with a plain find() for every literal;
//  - nothing escapes but the parser's own reported failures.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "core/db/connection.h"
#include "core/db/schema.h"
#include "core/db/user_db.h"
#include "core/listener/background.h"
#include "core/listener/listener.h"
#include "core/listener/recogniser.h"
#include "core/listener/state.h"
#include "core/listener/tail.h"
#include "core/platform/platform.h"
#include "core/settings/paths.h"
#include "core/util/files.h"
#include "unit/support/test_knobs.h"

using namespace hoardex;

namespace {

void setup_once() {
  static bool done = [] {
    // In memory where there is a tmpfs: the parser's database writes would
    // otherwise spend the run waiting for fsync.
    std::error_code ec;
    auto base = std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm")
                                                              : std::filesystem::temp_directory_path();
    uint64_t run_id = 0;
    platform::random_bytes(&run_id, sizeof run_id);
    auto dir = base / ("hoardex-fuzz-" + std::to_string(run_id));
    std::filesystem::create_directories(dir / "release" / "database");
    platform::set_env("APPDATA", util::path_text(dir / "appdata"));
    settings::init_paths(dir / "release");
    auto db_path = dir / "appdata" / "sc_data_fuzz.db";
    std::filesystem::create_directories(db_path.parent_path());
    auto c = db::Connection::open(db_path);
    db::_ensure_schema(c);
    c.exec("PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF;");
    db::set_user_db_path(db_path);
    // Recording threads the parser started may still run when libFuzzer
    // exits; let them end first, or LeakSanitizer counts their memory.
    std::atexit([] { listener::wait_background_idle(10); });
    return true;
  }();
  (void)done;
}

bool valid_utf8(std::string_view s) {
  std::string scratch;
  return listener::drop_invalid_utf8(s, scratch).data() == s.data();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup_once();
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  listener::reset_state_for_tests();
  auto& s = listener::state();
  if (mode & 1) s.pu_gatekeeper = true;
  if (mode & 2) listener::set_identity("Fuzz_Pilot", "123456789");
  if (mode & 4) s.startup_scan_active = true;

  const auto& table = listener::table();
  const auto& lits = table.literals();
  listener::LineSplitter splitter;
  listener::LineFn on_line = [&](std::string_view line) {
    if (line.find('\n') != std::string_view::npos || line.find('\r') != std::string_view::npos) std::abort();
    if (!valid_utf8(line)) std::abort();
    listener::Line prepared = table.prepare(line);
    for (size_t i = 0; i < lits.size(); ++i)
      if (prepared.present.test(i) != (line.find(lits.literal(i)) != std::string_view::npos)) std::abort();
    std::lock_guard lock(listener::process_lock());
    try {
      listener::process_log_line(line);
    } catch (const std::exception&) {
      // A reported failure: the tail loop logs it and skips the line.
    }
  };
  // Feed in pieces whose sizes come from the mode byte, so line ends and
  // multi-byte sequences fall across reads.
  size_t step = 1 + (mode >> 3) * 7;
  for (size_t i = 0; i < bytes.size(); i += step) splitter.feed(bytes.substr(i, step), on_line);
  return 0;
}
