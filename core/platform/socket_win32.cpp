// Win32 half of the sockets: Winsock 2, started once per process.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <mutex>

#include "core/platform/socket.h"

namespace hoardex::platform::net {
namespace {

// Winsock calls fail until startup, so the functions that create sockets, listen_loopback and
// Wakeup::make, call this first. The others work on a handle that already exists. call_once makes
// simultaneous first calls from several threads wait for the one startup.
void start_winsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

// SOCKET is unsigned and Socket is signed; the cast keeps the bits, so kNoSocket (-1) becomes
// INVALID_SOCKET.
SOCKET raw(Socket s) { return static_cast<SOCKET>(s); }

int wait_for(Socket s, short events, std::chrono::milliseconds timeout) {
  WSAPOLLFD p{raw(s), events, 0};
  // WSAPoll waits without limit on a negative timeout, so a negative value is raised to 0 and
  // becomes an immediate check.
  int ms = static_cast<int>(std::max<long long>(0, timeout.count()));
  int r = WSAPoll(&p, 1, ms);
  if (r == SOCKET_ERROR) return -1;
  return r > 0 ? 1 : 0;
}

std::string error_text(int code) { return "Winsock error " + std::to_string(code); }

void address_of(const sockaddr_storage& a, std::string& ip, int& port) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET) {
    auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
    inet_ntop(AF_INET, &v4.sin_addr, buf, sizeof buf);
    ip = buf;
    port = ntohs(v4.sin_port);
  } else if (a.ss_family == AF_INET6) {
    auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
    inet_ntop(AF_INET6, &v6.sin6_addr, buf, sizeof buf);
    ip = buf;
    port = ntohs(v6.sin6_port);
  } else {
    ip.clear();
    port = -1;
  }
}
}  // namespace

Listener listen_loopback(int backlog, int port) {
  start_winsock();
  SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | 0x80 /* no inherit */);
  if (s == INVALID_SOCKET) return {kNoSocket, 0, error_text(WSAGetLastError())};
  // Another program must not bind over our port.
  BOOL yes = TRUE;
  // Has to be set before bind, which is where the exclusive claim on the port takes effect.
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof addr;
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, backlog) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    // The error code is read before closesocket, which can replace the thread's last error.
    std::string error = error_text(WSAGetLastError());
    closesocket(s);
    return {kNoSocket, 0, error};
  }
  return {static_cast<Socket>(s), ntohs(addr.sin_port), {}};
}

int wait_readable(Socket s, std::chrono::milliseconds timeout) { return wait_for(s, POLLRDNORM, timeout); }
int wait_writable(Socket s, std::chrono::milliseconds timeout) { return wait_for(s, POLLWRNORM, timeout); }

long receive(Socket s, char* out, size_t n) {
  // Winsock takes an int length, so a larger size_t is capped at 1 << 30 instead of wrapping. A 3
  // GiB buffer gets at most 1 GiB per call, and the count returned tells the caller how far it
  // got.
  int r = recv(raw(s), out, static_cast<int>(std::min<size_t>(n, 1 << 30)), 0);
  return r == SOCKET_ERROR ? -1 : r;
}

long send(Socket s, const char* data, size_t n) {
  // The same cap as in receive: a caller with more to send continues from the returned count. The
  // :: picks the Winsock function over this namespace's three-argument send.
  int r = ::send(raw(s), data, static_cast<int>(std::min<size_t>(n, 1 << 30)), 0);
  return r == SOCKET_ERROR ? -1 : r;
}

bool peer_open(Socket s) {
  WSAPOLLFD p{raw(s), POLLRDNORM, 0};
  int r = WSAPoll(&p, 1, 0);
  if (r == 0) return true;
  if (r == SOCKET_ERROR) return false;
  char c;
  // Peeking leaves the byte for the next receive; 0 means the peer has closed its side, and an
  // error also counts as not open.
  return recv(raw(s), &c, 1, MSG_PEEK) > 0;
}

void peer_address(Socket s, std::string& ip, int& port) {
  sockaddr_storage a{};
  int len = sizeof a;
  // A failed lookup is marked AF_UNSPEC so that address_of answers "" and -1.
  if (getpeername(raw(s), reinterpret_cast<sockaddr*>(&a), &len) != 0) a.ss_family = AF_UNSPEC;
  address_of(a, ip, port);
}

void local_address(Socket s, std::string& ip, int& port) {
  sockaddr_storage a{};
  int len = sizeof a;
  if (getsockname(raw(s), reinterpret_cast<sockaddr*>(&a), &len) != 0) a.ss_family = AF_UNSPEC;
  address_of(a, ip, port);
}

void close(Socket s) {
  if (s == kNoSocket) return;
  shutdown(raw(s), SD_BOTH);
  closesocket(raw(s));
}

std::optional<Wakeup> Wakeup::make() {
  start_winsock();
  SOCKET u = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, 0x80 /* no inherit */);
  if (u == INVALID_SOCKET) return std::nullopt;
  // The port stays 0, so bind lets the system choose one. getsockname then reads that port into
  // addr, and connect uses it as the destination, which is why the three calls run in this order.
  // Being connected also makes the socket drop datagrams from other senders, so they cannot cause
  // a wakeup. Non-blocking mode lets clear() stop when the queue is empty.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof addr;
  u_long nonblocking = 1;
  // Connected to itself: a send is a datagram it receives.
  if (bind(u, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(u, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      connect(u, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ioctlsocket(u, FIONBIO, &nonblocking) != 0) {
    closesocket(u);
    return std::nullopt;
  }
  // One socket both sends and receives, so write_ stays empty and the destructor has a single
  // handle to close.
  return Wakeup(static_cast<Socket>(u), kNoSocket);
}

Wakeup::~Wakeup() {
  if (read_ != kNoSocket) closesocket(raw(read_));
}

void Wakeup::signal() {
  char one = 1;
  ::send(raw(read_), &one, 1, 0);
}

void Wakeup::clear() {
  char buf[64];
  // Each recv takes one datagram, so three pending signals need three reads, and a fourth that
  // fails ends the loop.
  while (recv(raw(read_), buf, sizeof buf, 0) > 0) {
  }
}

int wait_readable_or_woken(Socket s, Wakeup& w, std::optional<std::chrono::milliseconds> timeout) {
  WSAPOLLFD p[2] = {{raw(s), POLLRDNORM, 0}, {raw(w.read_), POLLRDNORM, 0}};
  // Only a missing timeout becomes -1, an endless wait; a negative one is clamped to 0.
  int ms = timeout ? static_cast<int>(std::max<long long>(0, timeout->count())) : -1;
  int r = WSAPoll(p, 2, ms);
  if (r == SOCKET_ERROR) return -1;
  if (r == 0) return 0;
  // Checked before the socket, so a signal is reported first when both are ready. It is drained
  // here, or the next wait would return at once for the same signal.
  if (p[1].revents) {
    w.clear();
    return 2;
  }
  return 1;
}

Socket duplicate(Socket) { return kNoSocket; }

void shutdown_both(Socket s) {
  if (s != kNoSocket) shutdown(raw(s), SD_BOTH);
}

}  // namespace hoardex::platform::net
