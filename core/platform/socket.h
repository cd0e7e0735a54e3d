#pragma once
// TCP sockets for the local web server: the listening socket (with a backlog
// the web library would not let us choose) and the calls a connection's
// stream needs. POSIX half in socket_posix.cpp, Win32 half in socket_win32.cpp.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace hoardex::platform::net {

// A socket handle as the system gives it (a file descriptor, or a SOCKET).
using Socket = std::intptr_t;
constexpr Socket kNoSocket = -1;

struct Listener {
  Socket socket = kNoSocket;
  int port = 0;
  std::string error;  // set when socket is kNoSocket
};
// A close-on-exec (not inherited) socket bound to 127.0.0.1 at `port`, or at
// a port the system picks when it is 0, listening with `backlog` pending
// connections (the system may cap it). The address is reusable once its old
// owner has ended (POSIX SO_REUSEADDR; never SO_REUSEPORT, which lets two live
// servers share one port; Win32 SO_EXCLUSIVEADDRUSE, so nobody binds beside it).
Listener listen_loopback(int backlog, int port = 0);

// 1 when the socket can be read (data, end of stream or an error to
// report), 0 on timeout, -1 on failure. Interrupted waits are resumed.
int wait_readable(Socket s, std::chrono::milliseconds timeout);
// 1 when a send would not block, 0 on timeout, -1 on failure.
int wait_writable(Socket s, std::chrono::milliseconds timeout);

// One recv/send; the count of bytes moved, 0 at the peer's end (recv), -1 on failure.
long receive(Socket s, char* out, size_t n);
long send(Socket s, const char* data, size_t n);

// True while the peer has not closed its side: nothing to read yet, or data waiting.
bool peer_open(Socket s);

// Numeric address and port of either end; "" and -1 when unknown.
void peer_address(Socket s, std::string& ip, int& port);
void local_address(Socket s, std::string& ip, int& port);

// Shuts both directions and closes the handle.
void close(Socket s);

// Ends a wait_readable_or_woken() from another thread: a push for an event
// stream that otherwise waits only on its socket. A signal before the wait is
// kept for it. POSIX: a pipe; Win32: a loopback datagram to itself.
class Wakeup {
 public:
  static std::optional<Wakeup> make();  // nothing when the system refuses
  ~Wakeup();
  Wakeup(Wakeup&& o) noexcept : read_(o.read_), write_(o.write_) { o.read_ = o.write_ = kNoSocket; }
  Wakeup& operator=(Wakeup&&) = delete;
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;
  void signal();  // thread-safe
  void clear();   // takes every signal given so far

 private:
  Wakeup(Socket r, Socket w) : read_(r), write_(w) {}
  friend int wait_readable_or_woken(Socket, Wakeup&, std::optional<std::chrono::milliseconds>);
  Socket read_ = kNoSocket;
  Socket write_ = kNoSocket;  // POSIX: the pipe's other end; Win32: unused
};
// 1 when `s` can be read (data, the peer's end or an error), 2 when `w` was
// signalled (the signal is taken), 0 after `timeout` (none: no timeout), -1
// on failure. Interrupted waits are resumed.
int wait_readable_or_woken(Socket s, Wakeup& w, std::optional<std::chrono::milliseconds> timeout);
// A second close-on-exec handle on the same socket, or kNoSocket (POSIX;
// the Win32 half has no use for one and answers kNoSocket). Shutting the
// copy down ends every wait on the socket, also one in another thread.
Socket duplicate(Socket s);
// Shuts both directions, leaving the handle open for its owner to close.
void shutdown_both(Socket s);

}  // namespace hoardex::platform::net
