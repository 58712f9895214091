/*
 * Collects the listening descriptors of a server and writes socket addresses as text. Descriptors
 * are either adopted from the environment by inherited_sockets or opened by listen_on; both set
 * them non-blocking and close-on-exec, and pair each with the local name the system reports. The
 * caller has to close them. inherited_sockets clears its variables, so a second call finds
 * nothing.
 */
#include "programs/listen_sockets.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace roq::cli {
namespace {

constexpr int FIRST_INHERITED_FD = 3;  // what the service manager passes starts after stderr

bool make_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 &&
         ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

// Digits only, below 2^31.
bool parse_count(const char* text, long* n) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  // strtol tells of overflow through errno and leaves it alone on success, so an old value must be
  // cleared first.
  errno = 0;
  *n = std::strtol(text, &end, 10);
  return errno == 0 && *end == '\0' && *n >= 0 && *n < (1L << 31);
}

// sockaddr_storage has room for an address of either IP family. The numeric form avoids a name
// lookup.
std::string socket_side(int fd, bool peer, bool host_only) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  auto* a = reinterpret_cast<sockaddr*>(&address);
  if ((peer ? ::getpeername(fd, a, &length) : ::getsockname(fd, a, &length)) != 0) return "?";
  if (!host_only) return address_name(a, length);
  char host[NI_MAXHOST];
  if (::getnameinfo(a, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) return "?";
  return host;
}

}  // namespace

std::vector<ListenSocket> inherited_sockets() {
  std::vector<ListenSocket> sockets;
  long pid = 0, count = 0;
  // The count is read only when LISTEN_PID matches; variables meant for another process are
  // removed as well, but their descriptors stay untouched.
  const bool ours = parse_count(std::getenv("LISTEN_PID"), &pid) && pid == long(::getpid()) &&
                    parse_count(std::getenv("LISTEN_FDS"), &count);
  ::unsetenv("LISTEN_PID");
  ::unsetenv("LISTEN_FDS");
  ::unsetenv("LISTEN_FDNAMES");
  if (!ours) return sockets;
  // A count of 2 covers descriptors 3 and 4.
  for (int fd = FIRST_INHERITED_FD; fd < FIRST_INHERITED_FD + count; ++fd) {
    int listening = 0;
    socklen_t length = sizeof listening;
    // Only listening stream sockets are of use; anything else is left alone.
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || !listening ||
        !make_nonblocking(fd))
      continue;
    sockets.push_back({fd, local_name(fd)});
  }
  return sockets;
}

// Appends to `out` and succeeds when at least one address could be used. `why` may then still hold
// the error of another address.
bool listen_on(const std::string& address, std::vector<ListenSocket>& out, std::string* why) {
  std::string host, port;
  // The last colon divides host and port, as an IPv6 host has colons of its own: "[::1]:1178"
  // gives "[::1]" and "1178", and the brackets come off below.
  const std::size_t colon = address.rfind(':');
  if (colon == std::string::npos || colon + 1 == address.size()) {
    *why = "no port (give ADDRESS:PORT)";
    return false;
  }
  host = address.substr(0, colon);
  port = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  // With AI_PASSIVE, an empty host (":1178") gives the wildcard addresses.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int error = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints,
                                  &found);
  if (error != 0) {
    *why = ::gai_strerror(error);
    return false;
  }
  bool any = false;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                            a->ai_protocol);
    if (fd < 0) {
      *why = std::strerror(errno);
      continue;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Without this, an IPv6 wildcard socket may also claim the IPv4 port, and the IPv4 bind in the
    // same loop would fail.
    if (a->ai_family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
      *why = std::strerror(errno);
      ::close(fd);
      continue;
    }
    // The name is asked of the bound socket, so port 0 shows as the port actually given.
    out.push_back({fd, local_name(fd)});
    any = true;
  }
  ::freeaddrinfo(found);
  return any;
}

std::string address_name(const sockaddr* address, socklen_t length) {
  char host[NI_MAXHOST], service[NI_MAXSERV];
  if (::getnameinfo(address, length, host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "?";
  // Brackets keep the colons of the address apart from the one before the port.
  if (address->sa_family == AF_INET6) return "[" + std::string(host) + "]:" + service;
  return std::string(host) + ":" + service;
}

std::string local_name(int fd) { return socket_side(fd, false, false); }
std::string peer_name(int fd) { return socket_side(fd, true, false); }
std::string local_host(int fd) { return socket_side(fd, false, true); }

}  // namespace roq::cli
