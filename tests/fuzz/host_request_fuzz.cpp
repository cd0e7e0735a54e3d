// Fuzzes the host's request path: raw bytes -> the library's request parser
// -> our head bounds, gate, body gathering and nesting check -> the call.
// "$T" and "$P" in the input become the launch token and the port, so the
// fuzzer can reach the routes behind the gate. Oracles:
//  - every answer is an HTTP/1.1 status line;
//  - a call reaches the operations only with the token, and only as an
//    array nested at most 400 deep;
//  - nothing escapes the connection loop.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/platform/platform.h"
#include "host/server.h"
#include "unit/support/memory_stream.h"

using namespace hoardex;

namespace {

size_t depth(const nlohmann::json& j) {
  size_t d = 0;
  if (j.is_array() || j.is_object())
    for (const auto& v : j) d = std::max(d, depth(v));
  return (j.is_array() || j.is_object()) ? d + 1 : 0;
}

size_t g_calls = 0;

host::Server& server() {
  static host::Server* s = [] {
    uint64_t id = 0;
    platform::random_bytes(&id, sizeof id);
    auto web = std::filesystem::temp_directory_path() / ("hoardex-fuzz-web-" + std::to_string(id));
    std::filesystem::create_directories(web / "assets");
    std::ofstream(web / "index.html") << "<p>page</p>";
    std::ofstream(web / "assets" / "app.js") << std::string(5000, 'j');
    auto* srv = new host::Server(web, [](std::string_view op, const nlohmann::json& args) {
      ++g_calls;
      if (!args.is_array() || depth(args) > 400) std::abort();  // the array itself is one level
      return app::CallResult{op == "fail" ? 500 : 200, {{"result", args.size()}}};
    });
    srv->start();
    return srv;
  }();
  return *s;
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  host::Server& srv = server();
  std::string input(reinterpret_cast<const char*>(data), size);
  bool has_token = input.find("$T") != std::string::npos;
  replace_all(input, "$T", srv.token());
  replace_all(input, "$P", std::to_string(srv.port()));
  if (input.empty()) return 0;

  size_t calls_before = g_calls;
  hoardex::testing::MemoryStream strm(input);
  strm.hang_up_after_answer = true;
  srv.serve_connection(strm);

  const std::string& out = strm.output();
  if (!out.empty() && (out.rfind("HTTP/1.1 ", 0) != 0 || strm.first_status() < 100)) std::abort();
  if (!has_token && g_calls != calls_before) std::abort();
  return 0;
}
