#include "host/server.h"

#include <httplib.h>

#include <atomic>
#include <cctype>
#include <stdexcept>

#include "core/log/log.h"
#include "core/platform/platform.h"
#include "core/platform/socket.h"
#include "core/util/files.h"
#include "host/connection.h"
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
constexpr std::chrono::milliseconds kIoTimeout{kIoTimeoutMicros / 1000};
constexpr size_t kWorkers = 32;
// Threads for connections whose heads are still arriving; they wait on these,
// not on the workers of calls.
constexpr size_t kConnectionThreads = 256;
// Event streams hold a worker for their whole life; these places are theirs,
// so open streams never leave calls without a worker.
constexpr size_t kStreamWorkers = 2 * PushChannel::kMaxStreams;
// Bursts of connections wait here instead of being dropped by the system.
constexpr int kBacklog = 4096;
constexpr size_t kMaxBody = 32u << 20;
// Arrays and objects deeper than this are refused before a tree is built.
constexpr size_t kMaxNesting = 400;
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

// Header values are ASCII: the reason's UTF-8 bytes as the page's
// decodeURIComponent reads them back.
std::string percent_encoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Set when an answer refuses a request whose body may still be unread, or
// ends its body by closing: the connection ends with it, so unread bytes are
// never taken for a next request.
thread_local bool tls_close_after = false;

void close_after(httplib::Response& res) {
  res.set_header("Connection", "close");
  tls_close_after = true;
}

void answer_call(const Dispatch& dispatch, const std::string& op, const std::string& body, httplib::Response& res) {
  json args = json::array();
  if (!util::trim(body).empty()) {
    if (!nesting_within(body, kMaxNesting)) {
      send_json(res, 400, {{"error", "arguments nested deeper than " + std::to_string(kMaxNesting)}});
      return;
    }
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
  if (r.reason) {
    // A failure that keeps its answer (`false`) says why beside it.
    res.set_header("X-Hoardex-Error-Code", std::string(util::code_name(r.reason->code)));
    res.set_header("X-Hoardex-Error", percent_encoded(r.reason->message));
  }
  static constexpr std::string_view kOpen = "{\"result\":";
  static constexpr std::string_view kClose = "}";
  if (r.result_writer) {
    // A whole table written in pieces: each goes out while the next is
    // written, so the text is never held whole. Its length is not known
    // before, and chunked framing would copy every piece twice: the body
    // ends with the connection instead. Not compressed either (the library
    // compresses only a bare "application/json").
    auto writer = std::make_shared<util::TextWriter>(std::move(r.result_writer));
    res.status = r.status;
    close_after(res);
    res.set_content_provider(
        "application/json; charset=utf-8", [writer](size_t, httplib::DataSink& sink) {
          auto put = [&](std::string_view piece) { return sink.write(piece.data(), piece.size()); };
          try {
            if (!put(kOpen) || !(*writer)(put) || !put(kClose)) return false;
          } catch (const std::exception& e) {
            // The head is out: the page sees a cut body, which does not parse.
            log::line(std::string("[HOST] ERROR: writing an answer failed: ") + e.what());
            return false;
          }
          sink.done();
          return true;
        });
    return;
  }
  if (!r.result_text.empty()) {
    // A whole table: its text goes out as written, between the two pieces
    // of the wrapper, neither copied nor compressed (loopback).
    auto text = std::make_shared<std::string>(std::move(r.result_text));
    res.status = r.status;
    res.set_content_provider(
        kOpen.size() + text->size() + kClose.size(), "application/json; charset=utf-8",
        [text](size_t offset, size_t length, httplib::DataSink& sink) {
          const std::string_view pieces[] = {kOpen, *text, kClose};
          for (std::string_view piece : pieces) {
            if (offset >= piece.size()) {
              offset -= piece.size();
              continue;
            }
            size_t n = std::min(length, piece.size() - offset);
            return sink.write(piece.data() + offset, n);
          }
          return false;
        });
    return;
  }
  if (!r.body_text.empty()) {
    res.status = r.status;
    res.body = std::move(r.body_text);
    res.set_header("Content-Type", "application/json; charset=utf-8");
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

// Listens on 127.0.0.1: the wanted port when there is one (its old owner may
// still be letting go of it), else any free port.
platform::net::Listener listen_keeping(int wanted, std::chrono::milliseconds wait) {
  if (wanted > 0) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      auto l = platform::net::listen_loopback(kBacklog, wanted);
      if (l.socket != platform::net::kNoSocket) return l;
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    log::line("[HOST] Port " + std::to_string(wanted) + " is still taken; serving on another port.");
  }
  return platform::net::listen_loopback(kBacklog);
}

bool valid_op_name(const std::string& op) {
  if (op.empty() || op.size() > 100) return false;
  for (char c : op)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}
// The request whose handlers run on this thread: what the library's header
// map does not show (repeated Host lines, an empty Origin) is read from it.
thread_local const RequestStream* tls_request = nullptr;
}  // namespace

// The library's server with our own connection loop: each connection reads
// through a RequestStream, which bounds what the library leaves open.
class Http final : public httplib::Server {
 public:
  // Serves on a socket that is already listening (ours, with our backlog).
  bool listen_on(platform::net::Socket sock) {
    svr_sock_ = static_cast<socket_t>(sock);
    return listen_after_bind();
  }
  void begin_stop() { stopping_ = true; }

  // One connection's requests, in turn, until it closes, idles or a read
  // limit ends it.
  bool serve(RequestStream& strm) {
    bool ok = false;
    for (size_t count = keep_alive_max_count_; count > 0 && !stopping_; --count) {
      if (!strm.wait_for_request(std::chrono::seconds(keep_alive_timeout_sec_))) break;
      strm.begin_request();
      tls_request = &strm;
      tls_close_after = false;
      bool closed = false;
      // Static files answer whole: many ranges of one file each cost a copy.
      ok = process_request(strm, count == 1, closed, [](httplib::Request& req) { req.ranges.clear(); });
      tls_request = nullptr;
      WorkerPool::end_work();
      if (!ok || closed || tls_close_after || strm.stopped_by() != ReadStop::None) break;
    }
    return ok;
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    auto handle = static_cast<platform::net::Socket>(sock);
    bool ok = false;
    {
      SocketRequestStream strm(handle, RequestLimits{}, kIoTimeout,
                               [this] { return stopping_.load(); });
      ok = serve(strm);
    }
    platform::net::close(handle);
    return ok;
  }

  std::atomic<bool> stopping_{false};
};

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
  svr.new_task_queue = [] { return new SealingQueue(new WorkerPool(kWorkers, kStreamWorkers, kConnectionThreads)); };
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
    // The head is whole: from here the request works (until it is answered).
    WorkerPool::begin_work();
    RequestFacts facts{req.path, header(req, "Host"), header(req, "Origin"), header(req, "X-Hoardex-Token"),
                       req.has_param("token") ? std::optional(req.get_param_value("token")) : std::nullopt};
    facts.host_lines = req.get_header_value_count("Host");
    if (tls_request) {
      // The library drops empty values: count the lines as they came.
      facts.host_lines = std::max(facts.host_lines, tls_request->head().host_lines());
      if (!facts.origin && tls_request->head().empty_origin()) facts.origin = "";
    }
    if (!request_allowed(facts, token_, port_)) {
      send_json(res, 403, {{"error", "forbidden"}});
      close_after(res);
      return httplib::Server::HandlerResponse::Handled;
    }
    // The page never compresses what it sends; an inflated body could be
    // far larger than the bytes that came.
    if (req.has_header("Content-Encoding") && !util::iequals(req.get_header_value("Content-Encoding"), "identity")) {
      send_json(res, 415, {{"error", "compressed request bodies are not accepted"}});
      close_after(res);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.is_multipart_form_data()) {
      send_json(res, 415, {{"error", "form uploads are not accepted"}});
      close_after(res);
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
      close_after(res);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  // The body is gathered here, so its limit holds however it is framed
  // (a chunked body has no length the library could check first).
  svr.Post(R"(/api/([A-Za-z0-9_]{1,100}))",
           [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
             std::string body;
             bool too_large = false;
             bool read = reader([&](const char* data, size_t n) {
               if (n > kMaxBody - body.size()) {
                 too_large = true;
                 return false;
               }
               body.append(data, n);
               return true;
             });
             bool over_wire = tls_request && tls_request->stopped_by() == ReadStop::BodyTooLarge;
             if (too_large || over_wire || (!read && res.status == 413)) {
               send_json(res, 413, {{"error", "request body larger than " + std::to_string(kMaxBody >> 20) + " MiB"}});
               close_after(res);
               return;
             }
             if (!read) {
               send_json(res, 400, {{"error", "request body could not be read"}});
               close_after(res);
               return;
             }
             answer_call(dispatch_, req.matches[1], body, res);
           });

  svr.Get("/events", [this](const httplib::Request& req, httplib::Response& res) {
    std::string which = req.get_param_value("window");
    std::shared_ptr<PushChannel> channel = which == "main" ? main_ : which == "overlay" ? overlay_ : nullptr;
    if (!channel) {
      send_json(res, 400, {{"error", "window must be main or overlay"}});
      return;
    }
    auto stream = channel->open();
    // From here the stream keeps this worker; a spare one takes calls.
    if (stream) WorkerPool::hold_current();
    if (!stream) {
      send_json(res, 503, {{"error", channel->is_shut() ? "the server is stopping" : "no more event streams for this window"}});
      return;
    }
    res.set_header("X-Accel-Buffering", "no");
    // The stream waits on its socket (the page going away) and on its pushes,
    // with no timer; a stream without a socket to watch (in memory) polls.
    const platform::net::Socket sock =
        tls_request && tls_request->socket() != INVALID_SOCKET ? static_cast<platform::net::Socket>(tls_request->socket())
                                                               : platform::net::kNoSocket;
    auto last_write = std::make_shared<std::chrono::steady_clock::time_point>();
    auto started = std::make_shared<bool>(false);
    res.set_content_provider(
        "text/event-stream",
        [channel, stream, last_write, started, sock](size_t, httplib::DataSink& sink) {
          // A page that went away (or a stop) ends the stream.
          if (!sink.is_writable()) return false;
          auto now = std::chrono::steady_clock::now();
          if (!*started) {
            *started = true;
            *last_write = now;
            // Reconnect quickly after a reload; the page's own stream only.
            return sink.write("retry: 500\n\n", 12);
          }
          if (sock != platform::net::kNoSocket && stream->wakeup) {
            if (auto text = channel->take(*stream)) {
              std::string frame = sse_event(*text);
              return sink.write(frame.data(), frame.size());
            }
            if (channel->finished(*stream)) {
              sink.done();
              return true;
            }
            int r = platform::net::wait_readable_or_woken(sock, *stream->wakeup, std::nullopt);
            if (r < 0) return false;
            // Readable: the page closed its side, or sent bytes it never
            // should; those are left unread, so wait on the timer this once.
            if (r == 1 && !platform::net::peer_open(sock)) return false;
            if (r == 2) return true;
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
  auto listener = listen_keeping(keep ? keep->port : 0, keep ? keep->wait : std::chrono::milliseconds(0));
  if (listener.socket == platform::net::kNoSocket)
    throw std::runtime_error("cannot bind a port on 127.0.0.1: " + listener.error);
  http_ = std::make_unique<Http>();
  install_routes();
  port_ = listener.port;
  std::error_code ec;
  if (!fs::exists(web_dir_ / "index.html", ec))
    log::line("[HOST] Front end not built: no index.html in " + util::path_text(web_dir_) +
              " (pages answer 404; build web/ first).");
  thread_ = std::thread([this, sock = listener.socket] { http_->listen_on(sock); });
  // stop() is a no-op until the loop runs; wait for it so a quick stop is never lost.
  for (int i = 0; i < 500 && !http_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return port_;
}

void Server::stop() {
  main_->shut();
  overlay_->shut();
  if (http_) {
    http_->begin_stop();
    http_->stop();
  }
  if (thread_.joinable()) thread_.join();
}

}  // namespace hoardex::host

namespace hoardex::host {
bool Server::serve_connection(RequestStream& stream) {
  if (!http_) return false;
  return http_->serve(stream);
}
}  // namespace hoardex::host
