#pragma once
// One connection as the web library reads it, with the bounds the library
// itself does not keep: a request's header time, header size and line count,
// and its whole read time and body bytes. Also the worker pool, which keeps
// workers free for calls while event streams hold theirs.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "core/platform/socket.h"

#include "core/util/mutex.h"

namespace hoardex::host {

struct RequestLimits {
  size_t header_bytes = 32 * 1024;  // request line and headers together
  size_t header_lines = 100;        // header lines after the request line
  std::chrono::milliseconds header_time{2000};
  std::chrono::milliseconds request_time{10000};  // headers and body
  size_t body_wire_bytes = (32u << 20) + (1u << 20);  // body with its chunk framing
};

// Watches the bytes of a request's head as the library takes them (one at a
// time) and notes what the library's own header map would hide: how many
// Host lines there were, and an Origin line with an empty value (the library
// drops empty values).
class HeadScan {
 public:
  explicit HeadScan(const RequestLimits& limits) : limits_(limits) {}
  void reset();
  // False once the head is larger or longer than the limits allow.
  bool feed(char c);
  bool done() const { return done_; }  // the blank line after the headers was seen
  size_t host_lines() const { return host_lines_; }
  bool empty_origin() const { return empty_origin_; }

 private:
  void end_line();

  const RequestLimits& limits_;
  size_t bytes_ = 0;
  size_t lines_ = 0;  // complete lines, the request line included
  bool done_ = false;
  size_t host_lines_ = 0;
  bool empty_origin_ = false;
  // The line being read.
  size_t line_len_ = 0;
  bool first_cr_ = false;
  std::string name_;  // lower case, up to the colon; cut at 16 characters
  bool colon_ = false;
  bool value_ = false;  // a character other than blanks after the colon
};

// What ended a request's read early.
enum class ReadStop { None, HeadTooLarge, HeadTooSlow, RequestTooSlow, BodyTooLarge, Stopping };

// A connection's byte stream for the library, with the limits above. The
// transport (a socket, or memory in the fuzz target) fills and drains it.
class RequestStream : public httplib::Stream {
 public:
  RequestStream(RequestLimits limits, std::chrono::milliseconds io_timeout);

  // Starts the next request on this connection: its clocks and counters.
  void begin_request();
  // Waits up to `idle` for the first byte of a next request; false when none
  // came, the peer left or `stopping()` turned true.
  bool wait_for_request(std::chrono::milliseconds idle);
  const HeadScan& head() const { return head_; }
  ReadStop stopped_by() const { return stop_; }

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;

 protected:
  // Up to n bytes, waiting at most `wait`; 0 at the end, -1 on failure or
  // timeout (then timed_out is set).
  virtual long fill(char* out, size_t n, std::chrono::milliseconds wait, bool& timed_out) = 0;
  virtual long drain(const char* data, size_t n, std::chrono::milliseconds wait) = 0;
  virtual bool peer_open() const = 0;
  virtual bool readable(std::chrono::milliseconds wait) const = 0;
  virtual bool stopping() const { return false; }

 private:
  ssize_t refuse(ReadStop why);

  RequestLimits limits_;
  std::chrono::milliseconds io_timeout_;
  HeadScan head_;
  std::vector<char> buf_;
  size_t off_ = 0;
  size_t len_ = 0;
  std::chrono::steady_clock::time_point started_{};
  size_t body_bytes_ = 0;
  ReadStop stop_ = ReadStop::None;
};

class SocketRequestStream final : public RequestStream {
 public:
  SocketRequestStream(platform::net::Socket sock, RequestLimits limits, std::chrono::milliseconds io_timeout,
                      std::function<bool()> stopping);

  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return static_cast<socket_t>(sock_); }

 protected:
  long fill(char* out, size_t n, std::chrono::milliseconds wait, bool& timed_out) override;
  long drain(const char* data, size_t n, std::chrono::milliseconds wait) override;
  bool peer_open() const override;
  bool readable(std::chrono::milliseconds wait) const override;
  bool stopping() const override { return stopping_ && stopping_(); }

 private:
  platform::net::Socket sock_;
  std::function<bool()> stopping_;
};

// The server's workers. A connection gets a thread at once (up to
// `threads`), but only `general` of them work on a request at a time: a
// connection takes a work place when its head has arrived (begin_work), so
// clients that send their heads slowly wait on threads of their own, never
// in a call's way. A job that turns into an event stream calls
// hold_current() and gives its place back; up to `held` streams do so.
class WorkerPool final : public httplib::TaskQueue {
 public:
  WorkerPool(size_t general, size_t held, size_t threads);
  ~WorkerPool() override;
  void enqueue(std::function<void()> fn) override;
  void shutdown() override;

  // On a pool's worker: waits for a work place (nothing elsewhere, or when
  // this job has one). The place is given back when the job ends or by end_work().
  static void begin_work();
  static void end_work();
  // On a pool's worker: the job will last (a stream) and needs no work place.
  // False when not on a pool's worker, or every held place is taken.
  static bool hold_current();

  size_t working() const;
  size_t running_held() const;
  size_t threads() const;

 private:
  void run();
  void spawn_locked() REQUIRES(mu_);
  void begin();
  void end();
  bool hold();

  const size_t general_;
  const size_t held_max_;
  const size_t threads_max_;
  mutable util::Mutex mu_;
  std::condition_variable jobs_cv_;
  std::condition_variable places_cv_;
  std::deque<std::function<void()>> jobs_ GUARDED_BY(mu_);
  std::vector<std::thread> threads_ GUARDED_BY(mu_);
  size_t idle_ GUARDED_BY(mu_) = 0;
  size_t working_ GUARDED_BY(mu_) = 0;  // jobs holding a work place
  size_t held_ GUARDED_BY(mu_) = 0;
  bool shutdown_ GUARDED_BY(mu_) = false;
};

}  // namespace hoardex::host
