#pragma once
// TCP sockets for the local web server: the listening socket (with a backlog
// the web library would not let us choose) and the calls a connection's
// stream needs. POSIX half in socket_posix.cpp, Win32 half in socket_win32.cpp.
#include <chrono>
#include <cstddef>
#include <cstdint>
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

// A second close-on-exec handle on the same socket, or kNoSocket (POSIX;
// the Win32 half has no use for one and answers kNoSocket). Shutting the
// copy down ends every wait on the socket, also one in another thread.
Socket duplicate(Socket s);
// Shuts both directions, leaving the handle open for its owner to close.
void shutdown_both(Socket s);

}  // namespace hoardex::platform::net
