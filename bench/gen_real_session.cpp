// Writes a Game.log that is one PU session from its top, made of the real
// logs' own lines (../shared/reallogs beside the source tree) with fresh
// stamps, at the density real play has: an item move (a queued request and
// its completion) about every 20 lines, an attachment line about every 14,
// several lines to a millisecond.
//
//   build/dev/bench/gen_real_session OUT/Game.log [MEGABYTES=500] [REALLOGS_DIR] [SEED=1]
//
// The moves' requests are the real queued-request lines turned into moves
// of real item classes (taken from the attachment lines) into one place;
// their completions are the real completion lines with the request's id.
// The last line on stdout says how many moves were written.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string stamp(long long ms) {
  long long s = ms / 1000, frac = ms % 1000;
  int d = 1 + static_cast<int>(s / 86400), h = static_cast<int>((s / 3600) % 24), m = static_cast<int>((s / 60) % 60),
      sec = static_cast<int>(s % 60);
  char buf[40];
  std::snprintf(buf, sizeof buf, "<2026-06-%02dT%02d:%02d:%02d.%03lldZ>", d, h, m, sec, frac);
  return buf;
}

bool has(const std::string& s, const char* what) { return s.find(what) != std::string::npos; }

// The line without its stamp ("<...> " at the start).
std::string body(const std::string& line) {
  if (line.size() > 2 && line[0] == '<') {
    size_t close = line.find("> ");
    if (close != std::string::npos && close < 40) return line.substr(close + 2);
  }
  return line;
}

std::string replace_first(std::string s, const std::string& from, const std::string& to) {
  size_t at = s.find(from);
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// Replaces the digits of the first "Request[N]".
std::string with_request(std::string s, long long id) {
  size_t at = s.find("Request[");
  if (at == std::string::npos) return s;
  size_t from = at + 8, to = s.find(']', from);
  if (to == std::string::npos) return s;
  return s.replace(from, to - from, std::to_string(id));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT/Game.log [MEGABYTES=500] [REALLOGS_DIR] [SEED=1]\n", argv[0]);
    return 2;
  }
  const double mb = argc > 2 ? std::atof(argv[2]) : 500.0;
#ifdef HOARDEX_SOURCE_DIR
  fs::path real = argc > 3 ? fs::path(argv[3]) : fs::path(HOARDEX_SOURCE_DIR) / ".." / "shared" / "reallogs";
#else
  if (argc < 4) return 2;
  fs::path real = argv[3];
#endif
  std::mt19937_64 rng(argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1);

  std::vector<std::string> noise, attach, queued, completion;
  for (const auto& e : fs::recursive_directory_iterator(real)) {
    if (!e.is_regular_file() || e.path().extension() != ".log") continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
      if (line.empty()) continue;
      std::string b = body(line);
      // Session starts and ends, and identities, are the generator's own.
      if (has(b, "<Join PU>") || has(b, "FetchShipData") || has(b, "Remote Disconnect") || has(b, "Fast Shutdown") ||
          has(b, "playerGEID=") || has(b, "QueryInventory] for"))
        continue;
      if (has(b, "<AttachmentReceived>")) attach.push_back(b);
      else if (has(b, "Queued Request[")) queued.push_back(b);
      else if (has(b, "<InventoryManagement> Request[") && has(b, "Result[Succeed]")) completion.push_back(b);
      else noise.push_back(b);
    }
  }
  if (noise.empty() || attach.empty() || queued.empty() || completion.empty()) {
    std::fprintf(stderr, "no real log lines of every kind under %s\n", real.string().c_str());
    return 1;
  }
  // Item classes the real attachment lines name.
  std::vector<std::string> classes;
  for (const auto& a : attach) {
    size_t at = a.find("Attachment[");
    if (at == std::string::npos) continue;
    size_t from = a.find(", ", at), to = from == std::string::npos ? from : a.find(',', from + 2);
    if (to != std::string::npos) classes.push_back(a.substr(from + 2, to - from - 2));
  }
  if (classes.empty()) classes.push_back("test_rifle_01");

  fs::path out = argv[1];
  if (out.has_parent_path()) fs::create_directories(out.parent_path());
  std::FILE* f = std::fopen(out.string().c_str(), "wb");
  if (!f) return 1;
  const unsigned long long limit = static_cast<unsigned long long>(mb * 1024 * 1024);
  unsigned long long written = 0, lines = 0, moves = 0, attachments = 0;
  long long ms = 0;
  auto put = [&](const std::string& text) {
    std::string l = stamp(ms) + " " + text + "\r\n";
    std::fwrite(l.data(), 1, l.size(), f);
    written += l.size();
    if (++lines % 3 == 0) ++ms;  // several lines to a millisecond
  };
  put("Log started on Mon Jun  1 00:00:00 2026");
  put("[Notice] <Legacy login response> [CIG-net] User Login Success - Handle[Bench_Tester] nickname=\"Bench_Tester\" "
      "playerGEID=1001 [Team_GameServices][Login]");
  put("[Notice] <Join PU> address[127.0.0.1] port[64090] shard[bench_shard] locationId[-1] [Team_GameServices][Session]");
  put("[Notice] <RequestLocationInventory> Player[Bench_Tester] requested inventory for Location[Stanton1_Lorville] "
      "[Team_ActorFeatures][Inventory]");
  put("[Notice] <RequestInventory> Request[1] Inventory[1001:Location:100] [Team_CoreGameplayFeatures][Inventory]");
  long long request = 100000;
  std::uniform_int_distribution<int> roll(0, 279);  // 1/20 moves, 1/14 attachments
  while (written < limit) {
    int r = roll(rng);
    if (r < 14) {
      // A move: the real request turned into a move to the place, then its completion.
      std::string q = queued[rng() % queued.size()];
      q = with_request(q, ++request);
      size_t t = q.find("Type[");
      if (t != std::string::npos) q.replace(t, q.find(']', t) - t + 1, "Type[Move]");
      q = replace_first(q, "Target Inventory[INVALID]", "Target Inventory[1001:Location:100]");
      q = replace_first(q, "Source[NULL]", "Source[" + classes[rng() % classes.size()] + "]");
      q = replace_first(q, "amount[0]", "amount[1]");
      put(q);
      put(with_request(completion[rng() % completion.size()], request));
      ++moves;
    } else if (r < 34) {
      put(attach[rng() % attach.size()]);
      ++attachments;
    } else {
      put(noise[rng() % noise.size()]);
    }
  }
  std::fclose(f);
  std::printf("%llu lines, %.1f MB: %llu moves, %llu attachment lines\n", lines,
              static_cast<double>(written) / (1024.0 * 1024.0), moves, attachments);
  return 0;
}
