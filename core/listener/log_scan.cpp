#include "core/listener/log_scan.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "core/listener/literal_set.h"
#include "core/util/files.h"

namespace hoardex::listener {
namespace {

constexpr size_t kBlock = size_t{2} << 20;

constexpr std::string_view kNoticeJoin = "[Notice] <Join PU>";
constexpr std::string_view kShipList = "<CEntityComponentShipListProvider::FetchShipData>";
constexpr std::string_view kNeedles[] = {kNoticeJoin, kShipList, "Remote Disconnect - Player requested disconnect",
                                         "System Fast Shutdown (ExitOnQuit enabled)",
                                         "Remote Disconnect - player inactive"};

bool has(std::string_view s, std::string_view what) { return s.find(what) != std::string_view::npos; }

// The check's needles, found in a whole block in one sampling pass.
const LiteralSet& needle_set() {
  static const LiteralSet set = [] {
    LiteralSet s;
    for (std::string_view n : kNeedles) s.add(n);
    s.compile();
    return s;
  }();
  return set;
}

// Reads [from, to) block by block; `on_block` sees text that always ends at
// a line end (the unterminated rest is carried into the next block).
template <class F>
uint64_t read_blocks(const std::filesystem::path& file, uint64_t from, uint64_t to, F on_block) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + util::path_text(file));
  in.seekg(static_cast<std::streamoff>(from));
  if (!in) throw std::runtime_error("cannot seek in " + util::path_text(file));
  std::string buf;
  uint64_t buf_start = from;  // file offset of buf[0]
  size_t carry = 0;
  uint64_t pos = from;
  for (;;) {
    uint64_t want = std::min<uint64_t>(kBlock, to - pos);
    if (want == 0) break;
    buf.resize(carry + want);
    in.read(buf.data() + carry, static_cast<std::streamsize>(want));
    size_t got = static_cast<size_t>(in.gcount());
    buf.resize(carry + got);
    pos += got;
    if (got == 0) break;
    // Cut after the last line end; a CR at the very end may be half of CR LF.
    size_t cut = buf.size();
    while (cut > 0 && buf[cut - 1] != '\n' && buf[cut - 1] != '\r') --cut;
    if (cut > 0 && buf[cut - 1] == '\r' && cut == buf.size() && pos < to && in) --cut;
    if (cut == 0 && buf.size() > (size_t{64} << 20)) cut = buf.size();  // a runaway line: hand it out as it is
    if (cut > 0 && !on_block(std::string_view(buf.data(), cut), buf_start)) return buf_start + cut;
    buf.erase(0, cut);
    buf_start += cut;
    carry = buf.size();
    if (got < want) break;
  }
  return buf_start;
}

}  // namespace

uint64_t for_each_line(const std::filesystem::path& file, uint64_t from, uint64_t to,
                       const std::function<bool(std::string_view, uint64_t)>& fn) {
  uint64_t end = from;
  // `to` bounds where lines start: a line begun before it is read to its end.
  read_blocks(file, from, kToEnd, [&](std::string_view block, uint64_t base) {
    const char* p = block.data();
    const char* e = p + block.size();
    while (p < e) {
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(e - p)));
      const char* stop = nl ? nl : e;
      // Bare CRs inside the span end lines too.
      const char* s = p;
      while (s < stop) {
        const char* cr = static_cast<const char*>(std::memchr(s, '\r', static_cast<size_t>(stop - s)));
        const char* le = cr ? cr : stop;
        if (base + static_cast<uint64_t>(s - block.data()) >= to) return false;
        if (le > s && !fn(std::string_view(s, static_cast<size_t>(le - s)), base + static_cast<uint64_t>(s - block.data()))) {
          end = base + static_cast<uint64_t>(le - block.data());
          return false;
        }
        s = cr ? cr + 1 : stop;
      }
      p = nl ? nl + 1 : e;
      end = base + static_cast<uint64_t>(p - block.data());
    }
    return true;
  });
  return end;
}

bool is_killswitch_text(std::string_view line) {
  return (has(line, "<Channel Process Disconnection>") && has(line, "Remote Disconnect - Player requested disconnect")) ||
         has(line, "System Fast Shutdown (ExitOnQuit enabled)") ||
         (has(line, "<Channel Disconnected>") && has(line, "Remote Disconnect - player inactive"));
}

namespace {

std::atomic<uint64_t> g_marker_part{uint64_t{64} << 20};  // a log longer than this is searched in parts

// The first line start at or after `at` (a line end just before it counts);
// kToEnd when no line end follows.
uint64_t line_start_from(const std::filesystem::path& file, uint64_t at) {
  if (at == 0) return 0;
  uint64_t found = kToEnd;
  // A line that starts before `at` is handed out whole; the one after it is
  // where the next part begins.
  for_each_line(file, at - 1, kToEnd, [&](std::string_view, uint64_t start) {
    if (start < at) return true;
    found = start;
    return false;
  });
  return found;
}

void markers_in(const std::filesystem::path& file, uint64_t from, uint64_t to, std::vector<MarkerLine>& out) {
  read_blocks(file, from, to, [&](std::string_view block, uint64_t base) {
    std::vector<size_t> starts;
    needle_set().for_each_occurrence(block, [&](size_t, size_t at) {
      size_t ls = at;
      while (ls > 0 && block[ls - 1] != '\n' && block[ls - 1] != '\r') --ls;
      starts.push_back(ls);
    });
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    for (size_t ls : starts) {
      size_t le = block.find_first_of("\r\n", ls);
      std::string_view line = block.substr(ls, le == std::string_view::npos ? std::string_view::npos : le - ls);
      MarkerLine m{base + ls, Marker::NoticeJoin, std::string(line)};
      if (has(line, kNoticeJoin))
        m.kind = Marker::NoticeJoin;
      else if (has(line, kShipList))
        m.kind = Marker::ShipListJoin;
      else if (is_killswitch_text(line))
        m.kind = Marker::Killswitch;
      else
        continue;  // half of a two-part killswitch text
      out.push_back(std::move(m));
    }
    return true;
  });
}

}  // namespace

std::vector<MarkerLine> find_marker_lines(const std::filesystem::path& file, uint64_t to) {
  // A long log is searched in up to four parts at once, cut at line starts,
  // and the parts' findings put together in file order.
  uint64_t size = std::filesystem::file_size(file);
  uint64_t limit = std::min(to, size);
  const uint64_t part = std::max<uint64_t>(1, g_marker_part.load());
  size_t n = static_cast<size_t>(std::min<uint64_t>(4, limit / part + 1));
  std::vector<uint64_t> bounds{0};
  for (size_t i = 1; i < n; ++i)
    bounds.push_back(std::clamp(line_start_from(file, limit * i / n), bounds.back(), limit));
  bounds.push_back(to);
  std::vector<std::vector<MarkerLine>> found(n);
  std::vector<std::exception_ptr> errors(n);
  std::vector<std::thread> workers;
  auto search = [&](size_t i) {
    try {
      if (bounds[i] < bounds[i + 1]) markers_in(file, bounds[i], bounds[i + 1], found[i]);
    } catch (...) {
      errors[i] = std::current_exception();
    }
  };
  for (size_t i = 1; i < n; ++i) workers.emplace_back(search, i);
  search(0);
  for (auto& w : workers) w.join();
  for (auto& e : errors)
    if (e) std::rethrow_exception(e);
  std::vector<MarkerLine> out = std::move(found[0]);
  for (size_t i = 1; i < n; ++i)
    for (auto& m : found[i]) out.push_back(std::move(m));
  return out;
}

// For tests only (declared in tests/unit/support/test_knobs.h, never in a header of ours).
void set_marker_part_bytes_for_tests(uint64_t bytes) { g_marker_part = bytes ? bytes : uint64_t{64} << 20; }

void for_each_line_back_with(const std::filesystem::path& file, uint64_t to,
                             const std::vector<std::string_view>& needles,
                             const std::function<bool(std::string_view line, uint64_t start)>& fn) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + util::path_text(file));
  auto is_end = [](char c) { return c == '\n' || c == '\r'; };
  std::string buf;
  uint64_t end = to;  // lines starting before this are still to look at
  size_t block = kBlock;
  while (end > 0) {
    uint64_t from = end > block ? end - block : 0;
    buf.resize(static_cast<size_t>(end - from));
    in.clear();
    in.seekg(static_cast<std::streamoff>(from));
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    if (static_cast<size_t>(in.gcount()) != buf.size()) throw std::runtime_error("cannot read " + util::path_text(file));
    // The block's first line may have begun before it: it is looked at with
    // the next block back, unless the block starts the file.
    size_t first = 0;
    if (from > 0) {
      while (first < buf.size() && !is_end(buf[first])) ++first;
      while (first < buf.size() && is_end(buf[first])) ++first;
      if (first == buf.size()) {  // no whole line in the block (one longer than it): read more at once
        block *= 2;
        continue;
      }
    }
    std::string_view text(buf);
    std::vector<size_t> starts;
    for (std::string_view needle : needles) {
      for (size_t at = text.find(needle, first); at != std::string_view::npos; at = text.find(needle, at + needle.size())) {
        size_t ls = at;
        while (ls > first && !is_end(text[ls - 1])) --ls;
        starts.push_back(ls);
      }
    }
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
      size_t le = *it;
      while (le < text.size() && !is_end(text[le])) ++le;
      if (!fn(text.substr(*it, le - *it), from + *it)) return;
    }
    end = from + first;
    if (from == 0) break;
  }
}

}  // namespace hoardex::listener
