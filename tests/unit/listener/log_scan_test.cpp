#include <gtest/gtest.h>

#include <random>

#include "core/listener/log_scan.h"
#include "unit/support/sandbox.h"
#include "unit/support/test_knobs.h"

using namespace hoardex;
using hoardex::testing::TempDir;
using hoardex::testing::write_text;

namespace {
std::vector<std::string> lines_of(const std::filesystem::path& f, uint64_t from, uint64_t to) {
  std::vector<std::string> out;
  listener::for_each_line(f, from, to, [&](std::string_view l, uint64_t start) {
    out.push_back(std::to_string(start) + ":" + std::string(l));
    return true;
  });
  return out;
}
}  // namespace

TEST(LogScan, LinesByStartOffset) {
  TempDir d;
  auto f = d.path() / "Game.log";
  write_text(f, "ab\r\ncd\nef\rgh\r\n\r\nij");  // "ij" is still being written
  using V = std::vector<std::string>;
  struct Case {
    uint64_t from, to;
    V want;
  } cases[] = {
      {0, listener::kToEnd, V{"0:ab", "4:cd", "7:ef", "10:gh"}},
      {0, 4, V{"0:ab"}},                    // a bound at a line start
      {0, 5, V{"0:ab", "4:cd"}},            // a bound inside a line: that line is read to its end
      {0, 3, V{"0:ab"}},                    // between CR and LF
      {4, 10, V{"4:cd", "7:ef"}},
      {14, listener::kToEnd, V{}},          // only the unterminated tail
  };
  for (const auto& k : cases) EXPECT_EQ(lines_of(f, k.from, k.to), k.want) << k.from << ".." << k.to;
}

TEST(LogScan, MarkerLinesInFileOrder) {
  TempDir d;
  auto f = d.path() / "Game.log";
  write_text(f,
             "<t1> noise\n"
             "<t2> [Notice] <Join PU> address[x]\n"
             "<t3> Remote Disconnect - player inactive but no channel tag\n"
             "<t4> <Channel Disconnected> Remote Disconnect - player inactive\n"
             "<t5> <CEntityComponentShipListProvider::FetchShipData> fetch\n"
             "<t6> System Fast Shutdown (ExitOnQuit enabled)\n");
  auto m = listener::find_marker_lines(f);
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[0].kind, listener::Marker::NoticeJoin);
  EXPECT_EQ(m[0].start, 11u);
  EXPECT_EQ(m[1].kind, listener::Marker::Killswitch);
  EXPECT_EQ(m[1].text, "<t4> <Channel Disconnected> Remote Disconnect - player inactive");
  EXPECT_EQ(m[2].kind, listener::Marker::ShipListJoin);
  EXPECT_EQ(m[3].kind, listener::Marker::Killswitch);
  EXPECT_THROW(listener::find_marker_lines(d.path() / "missing.log"), std::runtime_error);
}

// The block search finds markers wherever they sit on their line, each line
// once, under every line end, across the block edge of 2 MiB.
TEST(LogScan, MarkerLinesAtEveryPlace) {
  TempDir d;
  auto f = d.path() / "Game.log";
  const std::string filler(700, 'n');
  std::string text = "[Notice] <Join PU> at the first byte\r\n";                       // 0
  text += "<t> two on a line: [Notice] <Join PU> [Notice] <Join PU>\r";                  // bare CR
  text += "<t> System Fast Shutdown (ExitOnQuit enabled)\n";
  while (text.size() < (size_t{2} << 20) - 1000) text += "<t> " + filler + "\n";
  text += std::string((size_t{2} << 20) - 10 - text.size() - 1, 'n') + "\n";
  const uint64_t edge = text.size();  // its marker starts before the block's end and ends after it
  ASSERT_EQ(edge, (size_t{2} << 20) - 10);
  text += "<t> [Notice] <Join PU> across the block edge\n";
  text += "<t> unfinished [Notice] <Join PU>";  // still being written: not a line yet
  write_text(f, text);
  auto m = listener::find_marker_lines(f);
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[0].start, 0u);
  EXPECT_EQ(m[1].text, "<t> two on a line: [Notice] <Join PU> [Notice] <Join PU>");
  EXPECT_EQ(m[2].kind, listener::Marker::Killswitch);
  EXPECT_EQ(m[3].start, edge);
  EXPECT_EQ(m[3].kind, listener::Marker::NoticeJoin);
  // A bound stops the search at the lines before it.
  EXPECT_EQ(listener::find_marker_lines(f, edge).size(), 3u);
}

// Backwards in blocks of 2 MiB: lines near and across the block edges, CR LF
// and bare LF ends, a line longer than a block, an early stop.
TEST(LogScan, LinesWithANeedleFromTheLastBack) {
  TempDir d;
  auto f = d.path() / "Game.log";
  std::string text;
  std::vector<std::string> want;  // "start:line", last first
  auto filler = [&](size_t upto) {
    while (text.size() < upto) text += "<t> nothing to see here, just noise of a real log line\r\n";
  };
  auto hit = [&](const std::string& line, const char* end = "\r\n") {
    want.insert(want.begin(), std::to_string(text.size()) + ":" + line);
    text += line + end;
  };
  hit("<t> first nickname=\"A\" playerGEID=1");
  const size_t block = size_t{2} << 20;
  filler(3 * block - 30);
  hit("<t> across an edge Type[QueryInventory] for 'B' [2]", "\n");
  filler(4 * block);
  hit("<t> " + std::string(block + 100, 'x') + " playerGEID=3");  // longer than a block
  filler(4 * block + block + 5000);
  hit("<t> last playerGEID=4 and again playerGEID=4", "\n");  // twice on one line: once
  text += "<t> an unterminated tail";
  write_text(f, text);

  const std::vector<std::string_view> needles = {"playerGEID=", "Type[QueryInventory] for '"};
  std::vector<std::string> seen;
  listener::for_each_line_back_with(f, text.size(), needles, [&](std::string_view l, uint64_t start) {
    seen.push_back(std::to_string(start) + ":" + std::string(l));
    return true;
  });
  EXPECT_EQ(seen, want);

  // Stop at the first; a bound that leaves out the last line.
  seen.clear();
  listener::for_each_line_back_with(f, text.size(), needles, [&](std::string_view l, uint64_t start) {
    seen.push_back(std::to_string(start) + ":" + std::string(l));
    return false;
  });
  EXPECT_EQ(seen, std::vector<std::string>{want.front()});
  seen.clear();
  uint64_t before_last = std::stoull(want.front().substr(0, want.front().find(':')));
  listener::for_each_line_back_with(f, before_last, needles, [&](std::string_view l, uint64_t start) {
    seen.push_back(std::to_string(start) + ":" + std::string(l));
    return true;
  });
  EXPECT_EQ(seen, std::vector<std::string>(want.begin() + 1, want.end()));
}

// A long log is searched in parts at once: the parts are cut at line starts
// (after LF, CR LF or a bare CR), so every marker line is found once, in file
// order, as the search of the whole file in one part finds it, also with a
// bound that cuts the last line.
TEST(LogScan, MarkerLinesInPartsAreThoseOfOnePart) {
  TempDir d;
  auto f = d.path() / "Game.log";
  const char* ends[] = {"\n", "\r\n", "\r"};
  const char* kinds[] = {"[Notice] <Join PU> shard[x]", "<CEntityComponentShipListProvider::FetchShipData> fetch",
                         "<Channel Disconnected> Remote Disconnect - player inactive", "noise"};
  std::string text;
  std::mt19937 rng(7);
  for (int i = 0; i < 400; ++i) {
    text += "<2026-01-01T10:00:00.000Z> " + std::string(rng() % 40, 'x') + " " + kinds[rng() % 4];
    text += ends[rng() % 3];
  }
  text += "<t> unfinished [Notice] <Join PU>";
  write_text(f, text);
  auto same = [](const std::vector<listener::MarkerLine>& a, const std::vector<listener::MarkerLine>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i].start != b[i].start || a[i].kind != b[i].kind || a[i].text != b[i].text) return false;
    return true;
  };
  const uint64_t bounds[] = {listener::kToEnd, text.size() / 2, text.size() / 3 + 5, 1};
  for (uint64_t to : bounds) {
    listener::set_marker_part_bytes_for_tests(0);
    auto whole = listener::find_marker_lines(f, to);
    if (to == listener::kToEnd) ASSERT_GT(whole.size(), 200u);
    for (uint64_t part : {uint64_t{1}, uint64_t{7}, uint64_t{300}, uint64_t{5000}}) {
      listener::set_marker_part_bytes_for_tests(part);
      EXPECT_TRUE(same(listener::find_marker_lines(f, to), whole)) << "part " << part << ", to " << to;
    }
  }
  listener::set_marker_part_bytes_for_tests(0);
}
