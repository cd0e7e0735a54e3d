#pragma once
// A connection in memory for the host's request path: the client's bytes are
// handed over in pieces (each after an optional pause, as a slow client
// would send them) and everything the server writes is kept.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/connection.h"

namespace hoardex::testing {

class MemoryStream final : public host::RequestStream {
 public:
  struct Piece {
    std::string bytes;
    std::chrono::milliseconds pause{0};  // before these bytes arrive
  };
  MemoryStream(std::vector<Piece> pieces, host::RequestLimits limits = {},
               std::chrono::milliseconds io_timeout = std::chrono::milliseconds(400))
      : RequestStream(limits, io_timeout), pieces_(std::move(pieces)) {}
  explicit MemoryStream(std::string bytes, host::RequestLimits limits = {})
      : MemoryStream(std::vector<Piece>{{std::move(bytes)}}, limits) {}

  const std::string& output() const { return out_; }
  // The client goes away once the first answer began (ends event streams at
  // once, whatever input is left).
  bool hang_up_after_answer = false;
  // The status of the first answer written, or 0.
  int first_status() const {
    if (out_.rfind("HTTP/1.1 ", 0) != 0 || out_.size() < 12) return 0;
    return std::stoi(out_.substr(9, 3));
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 50000;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 1;
  }
  socket_t socket() const override { return static_cast<socket_t>(0); }

 protected:
  long fill(char* out, size_t n, std::chrono::milliseconds wait, bool& timed_out) override {
    if (piece_ >= pieces_.size()) return 0;
    auto& p = pieces_[piece_];
    if (at_ == 0 && p.pause.count() > 0) {
      if (p.pause > wait) {
        std::this_thread::sleep_for(wait);
        p.pause -= wait;
        timed_out = true;
        return -1;
      }
      std::this_thread::sleep_for(p.pause);
      p.pause = {};
    }
    size_t k = std::min(n, p.bytes.size() - at_);
    p.bytes.copy(out, k, at_);
    at_ += k;
    if (at_ == p.bytes.size()) {
      ++piece_;
      at_ = 0;
    }
    return static_cast<long>(k);
  }
  long drain(const char* data, size_t n, std::chrono::milliseconds) override {
    out_.append(data, n);
    return static_cast<long>(n);
  }
  // The client has said all it will: an event stream ends at its first poll.
  bool peer_open() const override { return piece_ < pieces_.size() && !(hang_up_after_answer && !out_.empty()); }
  // Never a wait: bytes are there, or the end is.
  bool readable(std::chrono::milliseconds) const override { return true; }

 private:
  std::vector<Piece> pieces_;
  size_t piece_ = 0;
  size_t at_ = 0;
  std::string out_;
};

}  // namespace hoardex::testing
