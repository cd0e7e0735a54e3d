/*
 * Goes through game logs already on disk and books the blueprints and RSI discovery tiers they
 * show, for the character in session at that line. The two scan entry points choose the files, add
 * them to the progress plan and then read them one by one. Each file passes through walk, which
 * gets candidate lines from a block search, follows identity and session, and hands the remaining
 * lines to the scanner's own event code. That state starts afresh with each file and depends on
 * seeing the lines in file order. Bookings go out through callbacks, and the entry points report
 * errors as JSON.
 */
#include "ui/backup_scan.h"

#include <algorithm>
#include <chrono>
#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <vector>

#include "core/bridge/bridge.h"
#include "core/db/user_db.h"
#include "core/ledger/rewards.h"
#include "core/listener/log_scan.h"
#include "core/listener/pattern.h"
#include "core/listener/reward_events.h"
#include "core/listener/tail.h"
#include "core/log/log.h"
#include "core/settings/settings.h"
#include "core/util/files.h"
#include "ui/blueprints_ui.h"

namespace hoardex::backup_scan {
namespace fs = std::filesystem;
using json = nlohmann::json;
namespace {

constexpr size_t kBlock = size_t{4} << 20;
// Bounds the memory a line without an end can take: in a file with no line end at all, the buffer
// is handed out after sixteen 4 MiB blocks.
constexpr size_t kRunawayLine = size_t{64} << 20;

bool has(std::string_view s, std::string_view what) { return s.find(what) != std::string_view::npos; }
// These tests know ASCII only and accept any char, whereas the <cctype> functions are undefined
// for negative values such as UTF-8 bytes.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_word(char c) { return is_alpha(c) || is_digit(c) || c == '_'; }

// Every literal without which a line cannot change the scan's state or hold
// an event: a line holding none of them is never looked at.
constexpr std::string_view kJoin = "[Notice] <Join PU>";
// A new text that state_step should react to needs a literal here as well, or its lines never get
// that far.
constexpr std::array<std::string_view, 6> kStateNeedles = {
    "playerGEID=", "Type[QueryInventory] for '", kJoin, "Remote Disconnect - Player requested disconnect",
    "System Fast Shutdown (ExitOnQuit enabled)", "Remote Disconnect - player inactive"};

// The two fields move independently: an identity line may come before the join, and a session's
// end keeps the geid for the next join.
struct LineState {
  std::string geid;
  bool in_session = false;
};

// Reads the file in blocks that end at line ends, finds the lines holding any
// needle with a block search, and hands them to `fn` in file order.
void for_each_needle_line(const fs::path& file, const std::vector<std::string_view>& needles,
                          const std::function<void(std::string_view)>& fn, const BytesRead& progress) {
  // Binary mode keeps the counts equal to the bytes on disk, the unit the progress is measured in.
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open the file");
  using Searcher = std::boyer_moore_horspool_searcher<std::string_view::const_iterator>;
  // A searcher keeps iterators into its needle's characters, not a copy, so the needle texts must
  // outlive this call's loop.
  std::vector<Searcher> searchers;
  for (auto n : needles) searchers.emplace_back(n.begin(), n.end());
  std::string buf;
  std::vector<size_t> starts;
  uint64_t read = 0;
  bool more = true;
  while (more) {
    // What is left in the buffer is the unfinished line of the round before; the new block is read
    // in behind it.
    size_t carry = buf.size();
    buf.resize(carry + kBlock);
    in.read(buf.data() + carry, static_cast<std::streamsize>(kBlock));
    size_t got = static_cast<size_t>(in.gcount());
    buf.resize(carry + got);
    if (in.bad()) throw std::runtime_error("read failed");
    read += got;
    if (progress) progress(read);
    // A short read means the end of the file. If the size is an exact multiple of the block, one
    // more round reads 0 bytes and hands out the carried rest.
    more = got == kBlock;
    size_t cut = buf.size();
    if (more) {
      // The carried part holds no line end: only the new bytes are looked at.
      while (cut > carry && buf[cut - 1] != '\n' && buf[cut - 1] != '\r') --cut;
      // Reaching the carried part means the new bytes hold no line end, so nothing can be handed
      // out yet.
      if (cut == carry) cut = 0;
      if (cut == 0 && buf.size() < kRunawayLine) continue;  // no line end yet: read on
      if (cut == 0) cut = buf.size();                      // a runaway line: hand it out as it is
    }
    std::string_view block(buf.data(), cut);
    starts.clear();
    for (const auto& s : searchers) {
      auto it = block.begin();
      while (true) {
        auto hit = std::search(it, block.end(), s);
        if (hit == block.end()) break;
        size_t at = static_cast<size_t>(hit - block.begin());
        // Walks back from the hit to the start of its line, so that hits of different needles in
        // one line give the same number.
        size_t ls = at;
        while (ls > 0 && block[ls - 1] != '\n' && block[ls - 1] != '\r') --ls;
        starts.push_back(ls);
        // Go on after this line: one entry per line is enough.
        size_t le = block.find_first_of("\r\n", at);
        if (le == std::string_view::npos) break;
        it = block.begin() + static_cast<std::ptrdiff_t>(le);
      }
    }
    // Each needle makes its own pass, so the starts come grouped by needle. Passes giving 0, 90
    // and 40, 90 become 0, 40, 90: file order, which the session state needs, and no line twice.
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    for (size_t ls : starts) {
      size_t le = block.find_first_of("\r\n", ls);
      // The line is passed without its line end and points into the buffer, so it is valid only
      // during the call; the erase below moves the bytes.
      fn(block.substr(ls, (le == std::string_view::npos ? block.size() : le) - ls));
    }
    buf.erase(0, cut);
  }
}

// Identity, session start and end: the same for both scanners. Returns true
// when the line is used up (a join or a killswitch line).
bool state_step(std::string_view line, LineState& st, const NameMap& names) {
  static const listener::Pattern identity(R"re(nickname="([^"]+)"\s+playerGEID=(\d+))re");
  static const listener::Pattern query(R"re(Type\[QueryInventory\] for '([^']+)' \[(\d+)\])re");
  listener::Match m;
  // The plain text test comes first so that the costlier pattern runs only on lines that can
  // match. The second form is tried only if the first found nothing.
  if (has(line, "playerGEID=")) m = identity.search(line);
  if (!m && has(line, "Type[QueryInventory] for '")) m = query.search(line);
  if (m) {
    auto it = names.find(util::lower(m.name(1)));
    // An id known for this nickname wins over the one on the line; the lookup is in lower case
    // because load_name_map stores its keys that way. An identity line is not used up and goes on
    // to the tests below.
    st.geid = it != names.end() ? it->second : m.name(2);
  }
  if (has(line, kJoin)) {
    st.in_session = true;
    return true;
  }
  // Outside a session such a line changes nothing and is passed on to the event code.
  if (st.in_session && listener::is_killswitch_text(line)) {
    st.in_session = false;
    return true;
  }
  return false;
}

// Runs `event` on each line that holds a needle, after the state step; a
// line that fails (a pattern past its match limit) is skipped.
void walk(const fs::path& file, std::vector<std::string_view> needles, const NameMap& names,
          const std::function<void(std::string_view, const LineState&)>& event, const BytesRead& progress) {
  // The state lines are searched for along with the caller's, so the event code also sees lines
  // without its own needles and must test for its text itself.
  needles.insert(needles.end(), kStateNeedles.begin(), kStateNeedles.end());
  LineState st;
  std::string scratch;
  for_each_needle_line(file, needles, [&](std::string_view raw) {
    std::string_view line = listener::drop_invalid_utf8(raw, scratch);
    try {
      if (!state_step(line, st, names)) event(line, st);
    } catch (const std::runtime_error&) {
    }
  }, progress);
}

bool ends_with_log(const fs::path& p) {
  std::string name = util::lower(util::path_text(p.filename()));
  // The length test guards the subtraction: a name shorter than four bytes would wrap around and
  // make compare throw.
  return name.size() >= 4 && name.compare(name.size() - 4, 4, ".log") == 0;
}

// The existing `logbackups` folders of the game folder and its sibling.
std::vector<fs::path> backup_folders(const fs::path& game) {
  std::vector<fs::path> out;
  std::vector<fs::path> roots{game};
  if (auto s = sibling_folder(game)) roots.push_back(*s);
  for (const auto& r : roots) {
    std::error_code ec;
    // With the error_code form, a folder that is missing or cannot be examined counts as absent
    // instead of ending the scan.
    if (fs::is_directory(r / "logbackups", ec)) out.push_back(r / "logbackups");
  }
  return out;
}

// A folder that fails midway yields an empty list rather than a partial one, and the other folders
// are still scanned. The order is whatever the directory iterator gives.
std::vector<fs::path> list_logs(const fs::path& dir, std::string_view tag) {
  std::vector<fs::path> out;
  try {
    for (const auto& e : fs::directory_iterator(dir))
      if (ends_with_log(e.path())) out.push_back(e.path());
  } catch (const std::exception& e) {
    log::line(std::string(tag) + " Could not read " + util::path_text(dir) + ": " + e.what());
    out.clear();
  }
  return out;
}

// The files a scan will read, known before it starts, and its progress pushes.
class Progress {
 public:
  explicit Progress(std::string scan) : scan_(std::move(scan)) {}
  // To be called for every file before the first read, or the totals would grow during the scan. A
  // file of unknown size still counts as a file, with 0 bytes.
  void plan(const fs::path& file) {
    std::error_code ec;
    auto size = fs::file_size(file, ec);
    bytes_total_ += ec ? 0 : size;
    ++files_total_;
  }
  // Bytes of the current file read so far.
  BytesRead reader() {
    // The count given is the file's running total, so it replaces current_ instead of being added.
    // The callback holds this object's address and must not outlive it.
    return [this](uint64_t n) {
      current_ = n;
      auto now = std::chrono::steady_clock::now();
      if (now - last_ >= std::chrono::milliseconds(100)) push(now);
    };
  }
  // Moves the current file's bytes into the finished sum and zeroes them, so they are not counted
  // twice. It pushes regardless of the 100 ms limit, so the last file's end is always reported.
  void file_done() {
    ++files_done_;
    bytes_done_ += current_;
    current_ = 0;
    push(std::chrono::steady_clock::now());
  }

 private:
  void push(std::chrono::steady_clock::time_point now) {
    last_ = now;
    uint64_t done = bytes_done_ + current_;
    bridge::push("receiveScanProgress",
                 json::array({{{"scan", scan_},
                               {"files_done", files_done_},
                               {"files_total", files_total_},
                               {"bytes_done", done},
                               // a file that grew while read: never more done than all
                               {"bytes_total", std::max(bytes_total_, done)}}}),
                 "[BLUEPRINT SCAN] Failed to push ");
  }
  std::string scan_;
  int64_t files_done_ = 0, files_total_ = 0;
  uint64_t bytes_done_ = 0, bytes_total_ = 0, current_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace

// Finds two digits, spaces, three letters, spaces and two digits anywhere in the name: "Log 07 Nov
// 25 (3).log" gives year 2025, month 11, day 7. Text that does not fit this shape moves the search
// one character on.
std::optional<Date> backup_date(std::string_view name) {
  static constexpr std::array<std::string_view, 12> months = {"jan", "feb", "mar", "apr", "may", "jun",
                                                              "jul", "aug", "sep", "oct", "nov", "dec"};
  const size_t n = name.size();
  for (size_t i = 0; i + 1 < n; ++i) {
    if (!is_digit(name[i]) || !is_digit(name[i + 1])) continue;
    size_t j = i + 2;
    size_t k = j;
    while (k < n && is_space(name[k])) ++k;
    if (k == j || k + 3 > n || !is_alpha(name[k]) || !is_alpha(name[k + 1]) || !is_alpha(name[k + 2])) continue;
    size_t mon = k;
    j = k + 3;
    k = j;
    while (k < n && is_space(name[k])) ++k;
    if (k == j || k + 2 > n || !is_digit(name[k]) || !is_digit(name[k + 1])) continue;
    // In "07 Nov 2025" the year would be read as 20 with a digit right behind it, so the place is
    // rejected and the name has no date.
    if (k + 2 < n && is_word(name[k + 2])) continue;  // no word boundary after the year
    // The first place that fits decides; a bad month or day there means no date.
    std::string m = util::lower(name.substr(mon, 3));
    auto it = std::find(months.begin(), months.end(), m);
    if (it == months.end()) return std::nullopt;
    Date d{2000 + (name[k] - '0') * 10 + (name[k + 1] - '0'), static_cast<int>(it - months.begin()) + 1,
           (name[i] - '0') * 10 + (name[i + 1] - '0')};
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Division by four is the whole leap year rule here, since the years run from 2000 to 2099 and
    // 2000 is itself a leap year.
    int max = days[d.month - 1] + (d.month == 2 && d.year % 4 == 0 ? 1 : 0);
    if (d.day < 1 || d.day > max) return std::nullopt;
    return d;
  }
  return std::nullopt;
}

std::optional<fs::path> sibling_folder(const fs::path& game) {
  // A path ending in a separator has an empty last part, so "X/LIVE/" is first cut to "X/LIVE".
  // The sibling returned is not checked for existence; callers do that.
  fs::path p = game.has_filename() ? game : game.parent_path();
  std::string last = util::lower(util::path_text(p.filename()));
  if (last == "live") return p.parent_path() / "HOTFIX";
  if (last == "hotfix") return p.parent_path() / "LIVE";
  return std::nullopt;
}

bool is_test_server_log(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  // Room for 4096 characters of up to four bytes, the longest UTF-8 form.
  std::string head(4096 * 4, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  std::string scratch;
  std::string_view text = listener::drop_invalid_utf8(head, scratch);
  size_t chars = 0, end = 0;
  while (end < text.size() && chars < 4096) {
    // Takes one lead byte and then its continuation bytes, those of the form 10xxxxxx, so a
    // two-byte letter counts as one character and the cut never splits one.
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    ++chars;
  }
  return has(text.substr(0, end), "ptu-sc-alpha");
}

NameMap load_name_map() {
  NameMap out;
  try {
    auto c = db::open_user_db();
    // Keys are nicknames in lower case; if two differ only in case, the row read last wins.
    for (const auto& r : c.query("SELECT geid, nickname FROM character WHERE nickname IS NOT NULL AND nickname <> ''"))
      out[util::lower(r.text("nickname"))] = r.text("geid");
  } catch (const std::exception&) {
    out.clear();  // unreadable: the captured geids are used as they are
  }
  return out;
}

BlueprintFileCounts scan_blueprint_file(const fs::path& file, const NameMap& names,
                                        const std::map<std::string, listener::WikeloContract>& wikelo,
                                        const BlueprintWriter& write, const BytesRead& progress) {
  BlueprintFileCounts n;
  // Each pair of character and blueprint is written at most once per file, so a blueprint named by
  // both its own line and a contract's is booked once. Such repeats raise neither written nor
  // duplicate; the latter counts refusals by the writer.
  std::set<std::pair<std::string, std::string>> handled;
  auto book = [&](const std::string& geid, const std::string& name) {
    if (!handled.emplace(geid, name).second) return;
    if (write(geid, name))
      ++n.written;
    else
      ++n.duplicate;
  };
  try {
    walk(file, {"Received Blueprint:", "Contract Complete:"}, names, [&](std::string_view line, const LineState& st) {
      if (has(line, "Received Blueprint:")) {
        // Counted before the session and identity tests, so total covers the lines dropped below
        // too. A line lacking both session and geid counts only as no_session.
        ++n.total;
        if (!st.in_session) {
          ++n.no_session;
        } else if (st.geid.empty()) {
          ++n.no_geid;
        } else if (std::string name = listener::received_blueprint_name(line); !name.empty()) {
          book(st.geid, name);
        }
      }
      // Checked apart from the first test, for contracts whose blueprint rewards come from the
      // table and not from the line. The title is looked up in lower case, and rewards of other
      // types are ignored.
      if (st.in_session && !st.geid.empty() && !wikelo.empty() && has(line, "Contract Complete:") &&
          has(line, "Added notification")) {
        std::string title = listener::contract_title(line);
        auto it = title.empty() ? wikelo.end() : wikelo.find(util::lower(title));
        if (it != wikelo.end())
          for (const auto& r : it->second.rewards)
            if (r.type == "blueprint") book(st.geid, r.display_name);
      }
    }, progress);
  } catch (const std::exception& e) {
    log::line("[BLUEPRINT SCAN] Error reading " + util::path_text(file) + ": " + e.what());
  }
  // Reached after a read error as well, with the counts up to that point; what was already written
  // stays written.
  log::line("[BLUEPRINT SCAN] " + util::path_text(file.filename()) + ": total=" + std::to_string(n.total) +
            " no_session=" + std::to_string(n.no_session) + " no_geid=" + std::to_string(n.no_geid) +
            " written=" + std::to_string(n.written) + " skipped(dup/no-match)=" + std::to_string(n.duplicate));
  return n;
}

// Returns how many tiers the grant callback accepted as new. A read error is logged and the count
// so far is returned.
int64_t scan_rsi_file(const fs::path& file, const NameMap& names, const TierGrant& grant, const BytesRead& progress) {
  // From "RSI Disc. Alpha Tier 3 Reward" this takes "Alpha" and "3".
  static const listener::Pattern tier_pattern(R"(RSI Disc\.\s+(\w+)\s+Tier\s+(\d+)\s+Reward)");
  int64_t granted = 0;
  try {
    walk(file, {"RSI Disc."}, names, [&](std::string_view line, const LineState& st) {
      if (!st.in_session || st.geid.empty() || !has(line, "RSI Disc.") || !has(line, "Added notification")) return;
      listener::Match m = tier_pattern.search(line);
      if (!m) return;
      std::string digits = m.str(2);
      if (digits.size() > 9) return;  // no such tier; and never an overflow
      std::string stamp = "UNKNOWN";
      size_t lt = line.find('<'), gt = line.find('>');
      // The stamp is the text between the line's first angle brackets: "<T1> text" gives "T1".
      // Without such a pair in that order it stays UNKNOWN, and the tier is still offered.
      if (lt != std::string_view::npos && gt != std::string_view::npos && gt > lt) stamp = line.substr(lt + 1, gt - lt - 1);
      if (grant(st.geid, m.name(1), std::stoll(digits), stamp)) ++granted;
    }, progress);
  } catch (const std::exception& e) {
    log::line("[RSI SCAN] Error reading " + util::path_text(file) + ": " + e.what());
  }
  return granted;
}

json scan_log_backups() {
  try {
    std::string source = settings::get_source();
    if (source.empty()) return {{"ok", false}, {"error", "No source folder configured."}};
    auto folders = backup_folders(util::path_from_text(source));
    if (folders.empty()) return {{"ok", false}, {"error", "No logbackups folder found in LIVE or HOTFIX."}};
    int64_t scanned = 0, written = 0, skipped_date = 0, skipped_ptu = 0;
    // A copy, so every file of this scan is measured against the same contracts.
    auto wikelo = listener::reward_data()->wikelo;
    // Which files are read is settled first, so the progress knows the whole.
    std::vector<fs::path> plan;
    Progress progress("blueprints");
    for (const auto& dir : folders) {
      for (const auto& file : list_logs(dir, "[BLUEPRINT SCAN]")) {
        auto date = backup_date(util::path_text(file.filename()));
        if (!date) continue;
        // The cutoff day itself is left out here, while the RSI scan includes its own. Files
        // without a date are passed over uncounted.
        if (*date <= kBlueprintCutoff) {
          ++skipped_date;
          continue;
        }
        // Comes after the date test because it has to open the file.
        if (is_test_server_log(file)) {
          ++skipped_ptu;
          log::line("[BLUEPRINT SCAN] Skipped PTU log: " + util::path_text(file.filename()));
          continue;
        }
        plan.push_back(file);
        progress.plan(file);
      }
    }
    {
      // One library push at the end, not one per blueprint written.
      blueprints_ui::PushHold hold;
      for (const auto& file : plan) {
        ++scanned;
        // The name map is loaded anew for each file, so characters saved in the meantime count for
        // the next one. Read errors are handled inside, so one bad file does not stop the others.
        written += scan_blueprint_file(file, load_name_map(), wikelo, ledger::write_blueprint_to_db, progress.reader()).written;
        progress.file_done();
      }
    }
    log::line("[BLUEPRINT SCAN] Complete. Dirs scanned: " + std::to_string(folders.size()) +
              ", Files: " + std::to_string(scanned) + ", Written: " + std::to_string(written) +
              ", Skipped (date): " + std::to_string(skipped_date) + ", Skipped (PTU): " + std::to_string(skipped_ptu));
    return {{"ok", true}, {"scanned", scanned}, {"written", written}, {"skipped_date", skipped_date},
            {"skipped_ptu", skipped_ptu}};
  } catch (const std::exception& e) {
    log::line(std::string("[BLUEPRINT SCAN] Error: ") + e.what());
    return {{"ok", false}, {"error", std::string("The scan failed: ") + e.what()}};
  }
}

json scan_rsi_discovery_rewards() {
  try {
    std::string source = settings::get_source();
    if (source.empty()) return {{"ok", false}, {"error", "No source folder configured."}};
    fs::path game = util::path_from_text(source);
    int64_t scanned = 0, granted = 0, skipped_date = 0, skipped_ptu = 0;
    std::vector<fs::path> plan;
    Progress progress("rsi");
    std::vector<fs::path> roots{game};
    if (auto s = sibling_folder(game)) roots.push_back(*s);
    for (const auto& r : roots) {
      std::error_code ec;
      // The current log joins the plan without the date and test server checks that the backups go
      // through.
      if (fs::is_regular_file(r / "Game.log", ec)) plan.push_back(r / "Game.log");
    }
    auto folders = backup_folders(game);
    // An error only if there is neither kind of source; an existing but empty logbackups folder
    // gives a successful scan of 0 files.
    if (folders.empty() && plan.empty())
      return {{"ok", false}, {"error", "No Game.log or logbackups folder found in LIVE or HOTFIX."}};
    for (const auto& dir : folders) {
      for (const auto& file : list_logs(dir, "[RSI SCAN]")) {
        auto date = backup_date(util::path_text(file.filename()));
        // Here a file without a date is counted as skipped by date. The skip counts appear only in
        // the log line, not in the answer.
        if (!date || *date < kRsiCutoff) {
          ++skipped_date;
          continue;
        }
        if (is_test_server_log(file)) {
          ++skipped_ptu;
          continue;
        }
        plan.push_back(file);
      }
    }
    // The whole plan is registered before the first read, so the totals are complete from the
    // first push.
    for (const auto& file : plan) progress.plan(file);
    for (const auto& file : plan) {
      ++scanned;
      granted += scan_rsi_file(file, load_name_map(), ledger::record_rsi_discovery_tier, progress.reader());
      progress.file_done();
    }
    log::line("[RSI SCAN] Complete. Files scanned: " + std::to_string(scanned) + ", tiers newly granted: " +
              std::to_string(granted) + ", skipped (date): " + std::to_string(skipped_date) +
              ", skipped (PTU): " + std::to_string(skipped_ptu));
    return {{"ok", true}, {"scanned", scanned}, {"granted", granted}};
  } catch (const std::exception& e) {
    log::line(std::string("[RSI SCAN] Error: ") + e.what());
    return {{"ok", false}, {"error", std::string("The scan failed: ") + e.what()}};
  }
}

}  // namespace hoardex::backup_scan
