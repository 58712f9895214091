// roqdic serve with several event loops, one a thread: connections spread over the loops while
// the dictionary is reloaded, one connection limit for all of them, and a stop that answers
// every loop's requests. Run under ThreadSanitizer by the tsan preset (the server is built with
// it too, and a race ends it with a status of its own).
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/streams/fd_io.h"
#include "tests/e2e/serve_support.h"
#include "tests/support.h"

namespace roq::test {
namespace {

// The threads of a process that run an event loop of the server's, by their names (each gives
// itself its name once it runs: up to 5 s for `want` of them).
std::size_t loop_threads_of(pid_t pid, std::size_t want) {
  std::size_t n = 0;
  for (int i = 0; i < 500; ++i) {
    n = 0;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
      const std::string name = read_file(task.path().string() + "/comm").value_or("");
      n += name.rfind("roqdic loop ", 0) == 0;
    }
    if (n >= want) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return n;
}

// Show that four loops answer 16 clients while the dictionary is replaced and reloaded every
// 50 ms, each answer the old dictionary's or the new one's; that the connection limit holds for
// all loops together; and that SIGTERM answers what every connection has sent, then status 0.
TEST(ServeLoops, ShareTheLoadTheLimitAndTheStop) {
  TempDir dir;
  const std::string dict = build(dir, "words", "かんじ 漢字\r\nかんじ 感じ\r\n");
  const std::string first = read_file(dict).value();
  const std::string second = read_file(build(dir, "other", "かんじ 幹事\r\n")).value();
  constexpr int LIMIT = 40, CLIENTS = 16;
  ServeProcess server(dir, {"--threads", "4", "--max-connections", std::to_string(LIMIT), dict});
  ASSERT_GT(server.port(), 0) << server.log();
  EXPECT_TRUE(server.wait_for_log("; 4 event loops\n")) << server.log();
  EXPECT_EQ(loop_threads_of(server.pid(), 3), 3u);  // and the main thread's

  const std::string request = "1" + euc("かんじ") + " \n";
  const std::string answers[] = {"1/" + euc("漢字/感じ") + "/\n", "1/" + euc("幹事") + "/\n"};
  std::atomic<bool> done{false};
  std::atomic<long> answered{0}, failed{0}, seen_second{0};
  std::vector<std::thread> clients;
  std::vector<int> fds;
  for (int t = 0; t < CLIENTS; ++t) fds.push_back(connect_to(server.port()));
  for (int t = 0; t < CLIENTS; ++t) {
    clients.emplace_back([&, fd = fds[t]] {
      while (!done) {
        const std::string got = send_all(fd, request) ? read_answers(fd) : "<send failed>";
        if (got != answers[0] && got != answers[1]) {
          ++failed;
          break;
        }
        ++answered;
        seen_second += got == answers[1];
      }
    });
  }
  for (int round = 0; round < 20; ++round) {
    const std::string next = dir.write("next.tmp", round % 2 == 0 ? second : first);
    ASSERT_EQ(std::rename(next.c_str(), dict.c_str()), 0);
    server.signal(SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(server.wait_for_log("reload: reopened", 20)) << server.log();

  // The clients hold 16 connections: of 30 more, those past the limit are closed at once.
  std::vector<int> more;
  for (int i = 0; i < 30; ++i) more.push_back(connect_to(server.port()));
  int served = 0, refused = 0;
  for (int fd : more) {
    const std::string got = send_all(fd, request) ? read_answers(fd) : "<EOF>";
    served += got == answers[0] || got == answers[1];
    refused += got == "<EOF>";
  }
  for (int fd : more) ::close(fd);
  EXPECT_EQ(served, LIMIT - CLIENTS);
  EXPECT_EQ(refused, 30 - (LIMIT - CLIENTS));

  done = true;
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_GT(answered.load(), 100);
  EXPECT_GT(seen_second.load(), 0);

  // Every connection sends 100 requests at once, then the server is stopped.
  std::string burst;
  for (int i = 0; i < 100; ++i) burst += request;
  for (int fd : fds) ASSERT_TRUE(send_all(fd, burst));
  server.signal(SIGTERM);
  for (int fd : fds) {
    const std::string got = read_answers(fd, 100);
    std::size_t lines = 0;
    for (char c : got) lines += c == '\n';
    EXPECT_EQ(lines, 100u) << got.substr(0, 80);
    ::close(fd);
  }
  EXPECT_EQ(server.stop(), 0) << server.log();
  EXPECT_NE(server.log().find("stopped"), std::string::npos) << server.log();
  EXPECT_EQ(server.log().find("ThreadSanitizer"), std::string::npos) << server.log();
}

// Show that a server that may run on one CPU serves from one loop on its main thread, and
// that it gives each CPU a loop when it may use more.
TEST(ServeLoops, OneForEachUsableCpu) {
  TempDir dir;
  const std::string dict = build(dir, "words", "かんじ 漢字\r\n");
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);  // the server takes this thread's
  ServeProcess single(dir, {dict});
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
  ASSERT_GT(single.port(), 0) << single.log();
  EXPECT_TRUE(single.wait_for_log("; 1 event loop\n")) << single.log();
  EXPECT_EQ(loop_threads_of(single.pid(), 0), 0u);
  EXPECT_EQ(ask(single.port(), "1" + euc("かんじ") + " \n"), "1/" + euc("漢字") + "/\n");
  EXPECT_EQ(single.stop(), 0) << single.log();

  const unsigned usable = usable_cpus();  // the affinity's, or fewer by the CPU quota
  if (usable < 2) GTEST_SKIP() << "one CPU only: the loops of several are not shown";
  ServeProcess several(dir, {dict});
  ASSERT_GT(several.port(), 0) << several.log();
  const unsigned loops = std::min(usable, 8u);
  EXPECT_TRUE(several.wait_for_log("; " + std::to_string(loops) + " event loops\n"))
      << several.log();
  EXPECT_EQ(ask(several.port(), "1" + euc("かんじ") + " \n"), "1/" + euc("漢字") + "/\n");
  EXPECT_EQ(several.stop(), 0) << several.log();
}

}  // namespace
}  // namespace roq::test
