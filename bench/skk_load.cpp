// skk_load PORT CONNECTIONS SECONDS KEYS [THREADS]: a load generator for SKK servers on
// 127.0.0.1:PORT. CONNECTIONS connections each send one lookup ("1KEY \n", the keys of the
// file KEYS in turn, one a line) and wait for its answer before the next, for SECONDS seconds,
// spread over THREADS threads (default: 4, at most one per connection), each with its own
// epoll. Prints one line: connections, answers a second, and the 50th, 99th and 99.9th
// percentiles of the time from a request's send to its answer's LF, in microseconds. Exits 1
// when a connection fails or an answer does not begin as the protocol's do.
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testkit/loopback.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Connection {
  int fd = -1;
  std::size_t next_key = 0;
  Clock::time_point sent;
  std::string answer;
  bool waiting = false;  // a request sent, its answer not yet whole
  std::uint64_t answers = 0;
};

struct Result {
  std::vector<std::uint32_t> latencies_us;  // one per answer, and one per request left waiting
  std::size_t starved = 0;                  // connections that got no answer at all
  std::uint64_t answers = 0;
  bool failed = false;
};

bool send_request(Connection& c, const std::vector<std::string>& keys) {
  const std::string& request = keys[c.next_key];
  c.next_key = (c.next_key + 1) % keys.size();
  c.sent = Clock::now();
  c.waiting = true;
  return ::send(c.fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size());
}

void drive(int port, std::size_t connections, std::size_t first_key, Clock::time_point end,
           const std::vector<std::string>& keys, Result& result) {
  const int epoll = ::epoll_create1(0);
  std::vector<Connection> conns(connections);
  for (std::size_t i = 0; i < connections; ++i) {
    conns[i].fd = roq::testkit::connect_loopback(port);
    conns[i].next_key = (first_key + i * 7919) % keys.size();
    if (conns[i].fd < 0) {
      result.failed = true;
      return;
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = i;
    ::epoll_ctl(epoll, EPOLL_CTL_ADD, conns[i].fd, &event);
  }
  for (Connection& c : conns)
    if (!send_request(c, keys)) result.failed = true;
  std::vector<epoll_event> events(connections);
  char buffer[65536];
  while (!result.failed && Clock::now() < end) {
    const int n = ::epoll_wait(epoll, events.data(), int(events.size()), 100);
    for (int i = 0; i < n; ++i) {
      Connection& c = conns[events[i].data.u64];
      const ssize_t got = ::recv(c.fd, buffer, sizeof buffer, 0);
      if (got <= 0) {
        result.failed = true;
        break;
      }
      c.answer.append(buffer, std::size_t(got));
      if (c.answer.back() != '\n') continue;
      const auto now = Clock::now();
      if (c.answer[0] != '1' && c.answer[0] != '4') result.failed = true;
      result.latencies_us.push_back(std::uint32_t(
          std::chrono::duration_cast<std::chrono::microseconds>(now - c.sent).count()));
      c.answer.clear();
      c.waiting = false;
      ++c.answers;
      if (now < end && !send_request(c, keys)) result.failed = true;
    }
  }
  // A request still unanswered at the end counts with the time it has waited: a server that
  // leaves some connections waiting shows it in the percentiles.
  const auto stopped = Clock::now();
  for (Connection& c : conns) {
    if (c.waiting)
      result.latencies_us.push_back(std::uint32_t(
          std::chrono::duration_cast<std::chrono::microseconds>(stopped - c.sent).count()));
    if (c.answers == 0) ++result.starved;
    result.answers += c.answers;
    ::close(c.fd);
  }
  ::close(epoll);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || argc > 6) {
    std::fputs("usage: skk_load PORT CONNECTIONS SECONDS KEYS [THREADS]\n", stderr);
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const auto connections = std::size_t(std::atol(argv[2]));
  const double seconds = std::atof(argv[3]);
  std::vector<std::string> keys;
  std::ifstream in(argv[4], std::ios::binary);
  for (std::string line; std::getline(in, line);) keys.push_back("1" + line + " \n");
  const std::size_t threads =
      std::max<std::size_t>(1, std::min<std::size_t>(argc == 6 ? std::atol(argv[5]) : 4, connections));
  if (keys.empty() || connections == 0 || seconds <= 0) {
    std::fputs("skk_load: no keys, connections or time\n", stderr);
    return 2;
  }
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(seconds));
  std::vector<Result> results(threads);
  std::vector<std::thread> workers;
  for (std::size_t t = 0; t < threads; ++t) {
    const std::size_t share = connections / threads + (t < connections % threads ? 1 : 0);
    workers.emplace_back(drive, port, share, t * 104729, end, std::cref(keys),
                         std::ref(results[t]));
  }
  for (std::thread& w : workers) w.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<std::uint32_t> all;
  bool failed = false;
  std::size_t starved = 0, answered = 0;
  for (const Result& r : results) {
    starved += r.starved;
    all.insert(all.end(), r.latencies_us.begin(), r.latencies_us.end());
    failed = failed || r.failed;
  }
  if (failed || all.empty()) {
    std::fputs("skk_load: a connection failed or an answer was malformed\n", stderr);
    return 1;
  }
  for (const Result& r : results) answered += r.answers;
  std::sort(all.begin(), all.end());
  auto at = [&](double q) { return all[std::min(all.size() - 1, std::size_t(q * double(all.size())))]; };
  std::printf("%zu connections: %.0f answers/s, p50 %u us, p99 %u us, p99.9 %u us, %zu never answered\n",
              connections, double(answered) / elapsed, at(0.50), at(0.99), at(0.999), starved);
  return 0;
}
