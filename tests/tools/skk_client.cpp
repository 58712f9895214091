// skk_client PORT [COMMAND]: asks an SKK server on 127.0.0.1:PORT, over one connection, for each
// line of standard input in turn: COMMAND (1 unless given), the line, a space and a LF. Prints
// each answer as it comes, up to and with its LF; "<EOF>" and a LF when the server closed the
// connection instead (the next line goes on a new one), "<TIMEOUT>" when no answer came in 5 s.
// For the tests that hold the answers of two servers against each other.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "testkit/loopback.h"

namespace {

int connect_to(int port) {
  const int fd = roq::testkit::connect_loopback(port);
  if (fd < 0) {
    std::perror("skk_client: connect");
    std::exit(2);
  }
  return fd;
}

// The answer, or "<EOF>\n", "<TIMEOUT>\n".
std::string answer(int fd) {
  std::string got;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return got + "<TIMEOUT>\n";
    char c;
    const ssize_t n = ::recv(fd, &c, 1, 0);
    if (n <= 0) return got + "<EOF>\n";
    got += c;
    if (c == '\n') return got;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fputs("usage: skk_client PORT [COMMAND] < KEYS\n", stderr);
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const std::string command = argc == 3 ? argv[2] : "1";
  int fd = connect_to(port);
  std::string line;
  while (std::getline(std::cin, line)) {
    const std::string request = command + line + " \n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
      std::fputs("<EOF>\n", stdout);
    } else {
      const std::string got = answer(fd);
      std::fwrite(got.data(), 1, got.size(), stdout);
      if (got.find("<EOF>") == std::string::npos) continue;
    }
    ::close(fd);
    fd = connect_to(port);
  }
  ::close(fd);
  return std::fflush(stdout) == 0 ? 0 : 2;
}
