#pragma once
// The local web server: the page's files, its operation calls and its two
// event streams, on 127.0.0.1 at a port the system picks. Every /api and
// /events request carries the launch token; Host and Origin must be ours.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/registry.h"
#include "host/push_channel.h"

namespace hoardex::host {

class Http;
class RequestStream;

using Dispatch = std::function<app::CallResult(std::string_view op, const nlohmann::json& args)>;

class Server {
 public:
  // `dispatch` runs one operation (the registry's call_operation by default).
  explicit Server(std::filesystem::path web_dir, Dispatch dispatch = app::call_operation);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // A restarted instance keeps its predecessor's address, so the open page
  // reconnects by itself: the same port and the same token.
  struct Address {
    int port = 0;
    std::string token;
    std::chrono::milliseconds wait{5000};  // for the old owner to let go of the port
  };
  // Binds and starts serving on its own thread; returns the port. With
  // `keep`: its token, and its port once that is free (after `wait`, any
  // port, logged). Throws std::runtime_error when it cannot bind.
  int start(const std::optional<Address>& keep = std::nullopt);
  // Ends every stream and the server; returns within about a second.
  void stop();

  int port() const { return port_; }
  const std::string& token() const { return token_; }
  std::string main_url() const;
  std::string overlay_url() const;

  // Runs one connection's requests on a stream the caller made (the fuzz
  // target's memory stream), as a worker would. Only after start().
  bool serve_connection(RequestStream& stream);

  const std::shared_ptr<PushChannel>& main_channel() const { return main_; }
  const std::shared_ptr<PushChannel>& overlay_channel() const { return overlay_; }

 private:
  void install_routes();

  std::filesystem::path web_dir_;
  Dispatch dispatch_;
  std::string token_;
  int port_ = 0;
  std::unique_ptr<Http> http_;
  std::thread thread_;
  std::shared_ptr<PushChannel> main_;
  std::shared_ptr<PushChannel> overlay_;
};

}  // namespace hoardex::host
