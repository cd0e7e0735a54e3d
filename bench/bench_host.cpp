// Host round trips over loopback: operation calls per second (one
// connection per call, as a page without keep-alive would make them) and
// pushes per second from evaluate_js to a reader of the event stream.
//   build/dev/bench/bench_host [calls] [pushes]
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "host/server.h"

using namespace hoardex;
using clock_type = std::chrono::steady_clock;

// Measures three things on one server: operation calls, pushes down the event stream, and the time
// stop() takes. The dispatch just echoes its arguments, so the first figure is the cost of the
// host and not of an operation. For the pushes a second thread reads the stream and counts events
// in `received`, which the pushing loop watches to hold itself back. The reader has to be
// connected before the first push and is joined before the server is stopped.
int main(int argc, char** argv) {
  int calls = argc > 1 ? std::atoi(argv[1]) : 2000;
  int pushes = argc > 2 ? std::atoi(argv[2]) : 20000;
  auto web = std::filesystem::temp_directory_path() / "hoardex-bench-web";
  std::filesystem::create_directories(web);
  host::Server server(web, [](std::string_view, const nlohmann::json& a) {
    return app::CallResult{200, {{"result", a}}};
  });
  int port = server.start();
  httplib::Headers tok{{"X-Hoardex-Token", server.token()}};

  auto t0 = clock_type::now();
  for (int i = 0; i < calls; ++i) {
    httplib::Client cli("127.0.0.1", port);
    auto r = cli.Post("/api/echo", tok, "[1, \"two\", {\"three\": 3}]", "application/json");
    // `r` is empty when no response came, so it is tested before its status is read.
    if (!r || r->status != 200) {
      std::fprintf(stderr, "call %d failed\n", i);
      return 1;
    }
  }
  double call_s = std::chrono::duration<double>(clock_type::now() - t0).count();
  std::printf("calls:  %d in %.3f s = %.0f/s (%.3f ms each)\n", calls, call_s, calls / call_s, 1000 * call_s / calls);

  std::atomic<int> received{0};
  std::atomic<bool> opened{false};
  std::thread reader([&] {
    httplib::Client cli("127.0.0.1", port);
    cli.set_read_timeout(10, 0);
    std::string tail;
    cli.Get(("/events?window=main&token=" + server.token()).c_str(), [&](const char* d, size_t n) {
      opened = true;
      tail.append(d, n);
      size_t pos;
      // A chunk may end inside an event or hold several, so `tail` keeps the rest for the next
      // one. From "data: a\n\ndata: b" one event is counted and "data: b" stays.
      while ((pos = tail.find("\n\n")) != std::string::npos) {
        if (tail.compare(0, 6, "data: ") == 0) ++received;
        tail.erase(0, pos + 2);
      }
      // Returning false ends the request, which lets the reader thread finish after the last push.
      return received < pushes;
    });
  });
  while (server.main_channel()->open_streams() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::string text = "receiveInventoryData([{\"ClassName\": \"made_up_item\", \"Count\": 3}]);";
  auto t1 = clock_type::now();
  for (int i = 0; i < pushes; ++i) {
    server.main_channel()->evaluate_js(text);
    // Keep within the per-stream queue limit; a real burst is debounced.
    while (i - received > 5000) std::this_thread::yield();
  }
  while (received < pushes) std::this_thread::sleep_for(std::chrono::microseconds(200));
  // Taken once the reader has counted the last push, so delivery is included and not just
  // queueing.
  double push_s = std::chrono::duration<double>(clock_type::now() - t1).count();
  std::printf("pushes: %d in %.3f s = %.0f/s\n", pushes, push_s, pushes / push_s);
  reader.join();

  auto t2 = clock_type::now();
  server.stop();
  std::printf("stop:   %.1f ms\n", 1000 * std::chrono::duration<double>(clock_type::now() - t2).count());
  return 0;
}
