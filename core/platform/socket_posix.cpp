/*
 * Wraps POSIX descriptors for a loopback TCP server: create the listener, wait with poll, move
 * bytes, inspect either end and shut down. Waits work against a steady-clock deadline, so an
 * interruption does not restart the timeout. Calls that fail answer -1 or an empty value instead
 * of throwing. A Wakeup is a non-blocking pipe polled beside a socket, so another thread can end
 * that wait by writing a byte. System calls carry a leading :: because this namespace has its own
 * send and close.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/platform/socket.h"

namespace hoardex::platform::net {
namespace {

// Returns 1 on any poll event, including a hang-up or error that was not asked for; the next
// receive or send then reports which it was.
int wait_for(Socket s, short events, std::chrono::milliseconds timeout) {
  pollfd p{static_cast<int>(s), events, 0};
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The time left is worked out again on each pass: a 500 ms wait interrupted after 200 ms polls
    // for about 300 more. The clamp to 0 matters because poll takes a negative timeout as no
    // timeout.
    int r = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
    if (r >= 0) return r > 0 ? 1 : 0;
    if (errno != EINTR) return -1;
  }
}

void address_of(const sockaddr_storage& a, std::string& ip, int& port) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET) {
    auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
    ::inet_ntop(AF_INET, &v4.sin_addr, buf, sizeof buf);
    ip = buf;
    port = ntohs(v4.sin_port);
  } else if (a.ss_family == AF_INET6) {
    auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, buf, sizeof buf);
    ip = buf;
    port = ntohs(v6.sin6_port);
  } else {
    ip.clear();
    port = -1;
  }
}
}  // namespace

Listener listen_loopback(int backlog, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {kNoSocket, 0, std::strerror(errno)};
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // getsockname overwrites addr with the bound address, so a requested port 0 comes back as the
  // port the system picked.
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    // Copied before the close, which may change errno.
    std::string error = std::strerror(errno);
    ::close(fd);
    return {kNoSocket, 0, error};
  }
  return {fd, ntohs(addr.sin_port), {}};
}

int wait_readable(Socket s, std::chrono::milliseconds timeout) { return wait_for(s, POLLIN, timeout); }
int wait_writable(Socket s, std::chrono::milliseconds timeout) { return wait_for(s, POLLOUT, timeout); }

long receive(Socket s, char* out, size_t n) {
  while (true) {
    ssize_t r = ::recv(static_cast<int>(s), out, n, 0);
    if (r >= 0) return static_cast<long>(r);
    if (errno != EINTR) return -1;
  }
}

long send(Socket s, const char* data, size_t n) {
  while (true) {
    // No SIGPIPE for a page that went away: the failure is the answer.
    ssize_t r = ::send(static_cast<int>(s), data, n, MSG_NOSIGNAL);
    if (r >= 0) return static_cast<long>(r);
    if (errno != EINTR) return -1;
  }
}

bool peer_open(Socket s) {
  pollfd p{static_cast<int>(s), POLLIN, 0};
  int r = ::poll(&p, 1, 0);
  if (r == 0) return true;
  // An interrupted poll says nothing about the peer, so it counts as still open.
  if (r < 0) return errno == EINTR;
  char c;
  // MSG_PEEK leaves the byte queued for the next receive. A result of 0 is the peer's end of
  // stream.
  return ::recv(static_cast<int>(s), &c, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

void peer_address(Socket s, std::string& ip, int& port) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  // AF_UNSPEC sends address_of to its last branch, which gives "" and -1.
  if (::getpeername(static_cast<int>(s), reinterpret_cast<sockaddr*>(&a), &len) != 0) a.ss_family = AF_UNSPEC;
  address_of(a, ip, port);
}

void local_address(Socket s, std::string& ip, int& port) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (::getsockname(static_cast<int>(s), reinterpret_cast<sockaddr*>(&a), &len) != 0) a.ss_family = AF_UNSPEC;
  address_of(a, ip, port);
}

void close(Socket s) {
  if (s == kNoSocket) return;
  ::shutdown(static_cast<int>(s), SHUT_RDWR);
  ::close(static_cast<int>(s));
}

std::optional<Wakeup> Wakeup::make() {
  int fds[2];
  // Non-blocking on both ends: signal() must not stall on a full pipe, and clear() needs a read
  // that fails once the pipe is empty.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return std::nullopt;
  return Wakeup(fds[0], fds[1]);
}

Wakeup::~Wakeup() {
  // A moved-from Wakeup holds kNoSocket in both fields, so each descriptor is closed once, by its
  // last holder.
  if (read_ != kNoSocket) ::close(static_cast<int>(read_));
  if (write_ != kNoSocket) ::close(static_cast<int>(write_));
}

void Wakeup::signal() {
  char one = 1;
  // A full pipe already wakes the waiter.
  [[maybe_unused]] ssize_t n = ::write(static_cast<int>(write_), &one, 1);
}

void Wakeup::clear() {
  char buf[64];
  // With 100 signals pending this reads 64 bytes, then 36, then stops on the failed read.
  while (::read(static_cast<int>(read_), buf, sizeof buf) > 0) {
  }
}

int wait_readable_or_woken(Socket s, Wakeup& w, std::optional<std::chrono::milliseconds> timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout.value_or(std::chrono::milliseconds(0));
  while (true) {
    int ms = -1;
    if (timeout) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      ms = static_cast<int>(std::max<long long>(0, left.count()));
    }
    pollfd p[2] = {{static_cast<int>(s), POLLIN, 0}, {static_cast<int>(w.read_), POLLIN, 0}};
    int r = ::poll(p, 2, ms);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) return 0;
    // The wakeup wins when both are ready. Unread socket data is not lost, since the next poll
    // reports it again.
    if (p[1].revents) {
      w.clear();
      return 2;
    }
    return 1;
  }
}

Socket duplicate(Socket s) {
  if (s == kNoSocket) return kNoSocket;
  int fd = ::fcntl(static_cast<int>(s), F_DUPFD_CLOEXEC, 0);
  return fd < 0 ? kNoSocket : fd;
}

void shutdown_both(Socket s) {
  if (s != kNoSocket) ::shutdown(static_cast<int>(s), SHUT_RDWR);
}

}  // namespace hoardex::platform::net
