// The listening sockets of a server: its own, or those the service manager hands over (socket
// activation), and how the log names an address.
#pragma once

#include <sys/socket.h>

#include <string>
#include <vector>

namespace roq::cli {

struct ListenSocket {
  int fd = -1;
  std::string name;  // "127.0.0.1:1178", "[::1]:1178"
};

// The sockets passed by the service manager: LISTEN_FDS descriptors from 3 on, when LISTEN_PID
// names this process. Made non-blocking and close-on-exec; the variables are removed, so that
// no child takes them for its own.
[[nodiscard]] std::vector<ListenSocket> inherited_sockets();

// Listens on `address` ("HOST:PORT", "[HOST]:PORT"; port 0 takes a free one), non-blocking,
// on every address the host name gives. False, `why` saying why, when it cannot.
[[nodiscard]] bool listen_on(const std::string& address, std::vector<ListenSocket>& out,
                             std::string* why);

// An address as the log gives it: "127.0.0.1:1178", "[::1]:1178".
[[nodiscard]] std::string address_name(const sockaddr* address, socklen_t length);
// The local or remote address of a connected socket; "?" when unknown.
[[nodiscard]] std::string local_name(int fd);
[[nodiscard]] std::string peer_name(int fd);
// The host part alone of the local address, without brackets or port: "127.0.0.1", "::1".
[[nodiscard]] std::string local_host(int fd);

}  // namespace roq::cli
