#include "host/server.h"

#include <httplib.h>

#include <stdexcept>

#include "core/log/log.h"
#include "core/platform/platform.h"
#include "core/util/files.h"
#include "host/guard.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace hoardex::host {
namespace {

// No inline script and no eval anywhere: the page parses pushes itself.
constexpr const char* kCsp =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; font-src 'self' data:; "
    "connect-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'; form-action 'none'";

// Idle connections and slow requests hold a worker; keep both short so
// stop() never waits long for one (loopback clients send at once).
constexpr time_t kIdleSeconds = 1;
constexpr time_t kIoTimeoutMicros = 400000;
constexpr size_t kWorkers = 32;
constexpr size_t kMaxBody = 32u << 20;
constexpr auto kStreamPoll = std::chrono::milliseconds(200);
// A comment line this often: it lets the stream notice a page that went away.
constexpr auto kHeartbeat = std::chrono::milliseconds(500);

std::optional<std::string> header(const httplib::Request& req, const char* name) {
  if (!req.has_header(name)) return std::nullopt;
  return req.get_header_value(name);
}

void send_json(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json; charset=utf-8");
}

void answer_call(const Dispatch& dispatch, const std::string& op, const std::string& body, httplib::Response& res) {
  json args = json::array();
  if (!util::trim(body).empty()) {
    args = json::parse(body, nullptr, false);
    if (args.is_discarded() || !args.is_array()) {
      send_json(res, 400, {{"error", "arguments must be a JSON array"}});
      return;
    }
  }
  app::CallResult r;
  try {
    r = dispatch(op, args);
  } catch (const std::exception& e) {
    log::line("[HOST] ERROR: " + op + " failed: " + e.what());
    r = {500, {{"error", e.what()}}};
  } catch (...) {
    log::line("[HOST] ERROR: " + op + " failed");
    r = {500, {{"error", "operation failed"}}};
  }
  if (!r.body_text.empty()) {
    res.status = r.status;
    res.set_content(r.body_text, "application/json; charset=utf-8");
    return;
  }
  send_json(res, r.status, r.body);
}

// SSE frames one push text per event; a text holding line breaks is split
// over several data lines, which the page's EventSource joins back with "\n".
std::string sse_event(const std::string& text) {
  std::string out;
  size_t start = 0;
  while (true) {
    size_t end = text.find_first_of("\r\n", start);
    out += "data: ";
    out.append(text, start, end == std::string::npos ? std::string::npos : end - start);
    out += '\n';
    if (end == std::string::npos) break;
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  out += '\n';
  return out;
}

// Accepted sockets come without close-on-exec: seal them as each arrives,
// on the accepting thread, before any worker sees the connection.
class SealingQueue : public httplib::TaskQueue {
 public:
  explicit SealingQueue(httplib::TaskQueue* inner) : inner_(inner) {}
  void enqueue(std::function<void()> fn) override {
    platform::seal_descriptors();
    inner_->enqueue(std::move(fn));
  }
  void shutdown() override { inner_->shutdown(); }
  void on_idle() override { inner_->on_idle(); }

 private:
  std::unique_ptr<httplib::TaskQueue> inner_;
};

// Binds 127.0.0.1 with close-on-exec sockets: the wanted port when there is
// one (its old owner may still be letting go of it), else any free port.
int bind_loopback(httplib::Server& http, int wanted, std::chrono::milliseconds wait) {
  http.set_socket_options([](socket_t sock) { platform::prepare_listen_socket(static_cast<intptr_t>(sock)); });
  if (wanted > 0) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      if (http.bind_to_port("127.0.0.1", wanted)) return wanted;
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    log::line("[HOST] Port " + std::to_string(wanted) + " is still taken; serving on another port.");
  }
  return http.bind_to_any_port("127.0.0.1");
}

bool valid_op_name(const std::string& op) {
  if (op.empty() || op.size() > 100) return false;
  for (char c : op)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}
}  // namespace

Server::Server(fs::path web_dir, Dispatch dispatch)
    : web_dir_(std::move(web_dir)),
      dispatch_(std::move(dispatch)),
      token_(new_token()),
      main_(std::make_shared<PushChannel>("main")),
      overlay_(std::make_shared<PushChannel>("overlay")) {}

Server::~Server() { stop(); }

std::string Server::main_url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/index.html?token=" + token_;
}
std::string Server::overlay_url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/overlay.html?token=" + token_;
}

void Server::install_routes() {
  auto& svr = *http_;
  svr.new_task_queue = [] { return new SealingQueue(new httplib::ThreadPool(kWorkers)); };
  svr.set_keep_alive_timeout(kIdleSeconds);
  svr.set_read_timeout(0, kIoTimeoutMicros);
  svr.set_write_timeout(0, kIoTimeoutMicros);
  svr.set_payload_max_length(kMaxBody);
  svr.set_default_headers({
      {"Content-Security-Policy", kCsp},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      {"Cross-Origin-Resource-Policy", "same-origin"},
      {"Cross-Origin-Opener-Policy", "same-origin"},
      {"Cache-Control", "no-store"},
  });

  // Runs before any body is read, so a refused request touches nothing.
  svr.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    RequestFacts facts{req.path, header(req, "Host"), header(req, "Origin"), header(req, "X-Hoardex-Token"),
                       req.has_param("token") ? std::optional(req.get_param_value("token")) : std::nullopt};
    if (!request_allowed(facts, token_, port_)) {
      send_json(res, 403, {{"error", "forbidden"}});
      res.set_header("Connection", "close");
      return httplib::Server::HandlerResponse::Handled;
    }
    // A request without Content-Length or chunking has no body; the library
    // would otherwise wait for the client to close before routing it.
    if (req.method == "POST" && !req.has_header("Content-Length") && !req.has_header("Transfer-Encoding") &&
        req.path.rfind("/api/", 0) == 0) {
      std::string op = req.path.substr(5);
      if (!valid_op_name(op)) {
        send_json(res, 404, {{"error", "unknown operation: " + op}});
      } else {
        answer_call(dispatch_, op, "", res);
      }
      res.set_header("Connection", "close");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  svr.Post(R"(/api/([A-Za-z0-9_]{1,100}))", [this](const httplib::Request& req, httplib::Response& res) {
    answer_call(dispatch_, req.matches[1], req.body, res);
  });

  svr.Get("/events", [this](const httplib::Request& req, httplib::Response& res) {
    std::string which = req.get_param_value("window");
    std::shared_ptr<PushChannel> channel = which == "main" ? main_ : which == "overlay" ? overlay_ : nullptr;
    if (!channel) {
      send_json(res, 400, {{"error", "window must be main or overlay"}});
      return;
    }
    auto stream = channel->open();
    if (!stream) {
      send_json(res, 503, {{"error", "no more event streams for this window"}});
      return;
    }
    res.set_header("X-Accel-Buffering", "no");
    auto last_write = std::make_shared<std::chrono::steady_clock::time_point>();
    auto started = std::make_shared<bool>(false);
    res.set_chunked_content_provider(
        "text/event-stream",
        [channel, stream, last_write, started](size_t, httplib::DataSink& sink) {
          auto now = std::chrono::steady_clock::now();
          if (!*started) {
            *started = true;
            *last_write = now;
            // Reconnect quickly after a reload; the page's own stream only.
            return sink.write("retry: 500\n\n", 12);
          }
          auto text = channel->next(*stream, kStreamPoll);
          if (text) {
            std::string frame = sse_event(*text);
            *last_write = std::chrono::steady_clock::now();
            return sink.write(frame.data(), frame.size());
          }
          if (channel->finished(*stream)) {
            sink.done();
            return true;
          }
          if (std::chrono::steady_clock::now() - *last_write >= kHeartbeat) {
            *last_write = std::chrono::steady_clock::now();
            return sink.write(":\n\n", 3);
          }
          return true;
        },
        [channel, stream](bool) { channel->close(stream); });
  });

  svr.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    if (needs_token(req.path)) {
      send_json(res, 404, {{"error", "not found"}});
      return;
    }
    StaticFile f = resolve_static(web_dir_, req.path);
    if (f.status == FileStatus::Forbidden) {
      send_json(res, 403, {{"error", "forbidden"}});
      return;
    }
    std::optional<std::string> bytes;
    if (f.status == FileStatus::Ok) bytes = util::read_file(f.path);
    if (!bytes) {
      res.status = 404;
      res.set_content("not found", "text/plain; charset=utf-8");
      return;
    }
    res.set_content(std::move(*bytes), content_type_for(f.path));
  });
}

int Server::start(const std::optional<Address>& keep) {
  if (http_) return port_;
  if (keep && !keep->token.empty()) token_ = keep->token;
  http_ = std::make_unique<httplib::Server>();
  install_routes();
  port_ = bind_loopback(*http_, keep ? keep->port : 0, keep ? keep->wait : std::chrono::milliseconds(0));
  if (port_ <= 0) {
    http_.reset();
    throw std::runtime_error("cannot bind a port on 127.0.0.1");
  }
  std::error_code ec;
  if (!fs::exists(web_dir_ / "index.html", ec))
    log::line("[HOST] Front end not built: no index.html in " + util::path_text(web_dir_) +
              " (pages answer 404; build web/ first).");
  thread_ = std::thread([this] { http_->listen_after_bind(); });
  // stop() is a no-op until the loop runs; wait for it so a quick stop is never lost.
  for (int i = 0; i < 500 && !http_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return port_;
}

void Server::stop() {
  main_->shut();
  overlay_->shut();
  if (http_) http_->stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace hoardex::host
