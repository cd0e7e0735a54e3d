#include <gtest/gtest.h>

#include "core/listener/log_scan.h"
#include "unit/support/sandbox.h"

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
