// roqdic serve run as a process on a loopback port of its own choosing, and clients of it.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/codec/codec.h"
#include "testkit/loopback.h"
#include "testkit/runner.h"
#include "tests/support.h"

namespace roq::test {

// A server started with `args` (dictionaries and options) and --listen 127.0.0.1:0; its log
// goes to a file. Stopped with SIGTERM when the object goes.
class ServeProcess {
 public:
  // `env`: "NAME=VALUE" entries for the server, over this process's environment.
  ServeProcess(const TempDir& dir, const std::vector<std::string>& args,
               const std::vector<std::string>& env = {})
      : log_path_(dir.path("serve-" + std::to_string(++count_) + ".log")) {
    testkit::Command command = tool_command("roqdic", {});
    command.env = env;
    command.argv.push_back("serve");
    command.argv.push_back("--listen");
    command.argv.push_back("127.0.0.1:0");
    command.argv.insert(command.argv.end(), args.begin(), args.end());
    command.stderr_path = log_path_;
    pid_ = testkit::start(command);
    // The log names the port once the server listens, or the server ends.
    for (int i = 0; i < 1000 && port_ == 0; ++i) {
      const std::string text = log();
      const std::size_t at = text.find("listening on 127.0.0.1:");
      if (at != std::string::npos) port_ = std::atoi(text.c_str() + at + 23);
      if (port_ == 0) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
          status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
          pid_ = -1;
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
  }
  ~ServeProcess() {
    if (pid_ > 0) stop();
  }
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] std::string log() const { return read_file(log_path_).value_or(""); }
  // Waits up to 10 s for `text` in the log.
  [[nodiscard]] bool wait_for_log(const std::string& text, std::size_t times = 1) const {
    for (int i = 0; i < 1000; ++i) {
      const std::string l = log();
      std::size_t n = 0;
      for (std::size_t at = l.find(text); at != std::string::npos; at = l.find(text, at + 1)) ++n;
      if (n >= times) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void signal(int sig) const { ::kill(pid_, sig); }
  // SIGTERM, then the exit status (-1 after a signal); the status of a server that never
  // listened.
  int stop() {
    if (pid_ <= 0) return status_;
    ::kill(pid_, SIGTERM);
    status_ = testkit::wait_for(pid_).status;
    pid_ = -1;
    return status_;
  }
  // The resident memory, KiB.
  [[nodiscard]] long rss_kib() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
  }

 private:
  static inline int count_ = 0;
  std::string log_path_;
  pid_t pid_ = -1;
  int port_ = 0;
  int status_ = -1;
};

// UTF-8 text in EUC-JP, the protocol's encoding.
inline std::string euc(const std::string& utf8) {
  std::string stored, out;
  CodecFault fault;
  EXPECT_TRUE(word_from_utf8(utf8, stored, fault) && word_to_euc_jp(stored, out, fault)) << utf8;
  return out;
}

// Builds a dictionary from UTF-8 "READING WORD" lines with the builder of its kind.
inline std::string build(const TempDir& dir, const std::string& name,
                         const std::string& utf8_lines, const char* builder = "dicmake") {
  const std::string text = dir.write(name + ".txt", sjis(utf8_lines));
  const std::string dict = dir.path(name + ".dic");
  EXPECT_EQ(run_tool(builder, {text, dict}).status, 0) << name;
  return dict;
}

// A connection to 127.0.0.1:port; -1 when it cannot be made.
inline int connect_to(int port) { return testkit::connect_loopback(port); }

inline bool send_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += std::size_t(n);
  }
  return true;
}

// Reads until `answers` answers have come, each ending with `last` (LF for 1 and 4, a space
// for 2 and 3), the connection closes, or `timeout_ms` passes. "<EOF>" marks a close.
inline std::string read_answers(int fd, std::size_t answers = 1, char last = '\n',
                                int timeout_ms = 5000) {
  std::string got;
  std::size_t ends = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (ends < answers) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, int(left)) <= 0) break;
    char buffer[65536];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      got += "<EOF>";
      break;
    }
    for (ssize_t i = 0; i < n; ++i) ends += buffer[i] == last;
    got.append(buffer, std::size_t(n));
  }
  return got;
}

// One request on a new connection, and its answer.
inline std::string ask(int port, const std::string& request, char last = '\n') {
  const int fd = connect_to(port);
  if (fd < 0) return "<no connection>";
  std::string answer = send_all(fd, request) ? read_answers(fd, 1, last) : "<send failed>";
  ::close(fd);
  return answer;
}

// Raises this process's open-file limit to its hard limit, for tests that hold many
// connections.
inline void raise_open_file_limit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace roq::test
