// roqdic serve as a process on loopback: answers over TCP, limits, reloads, the stop, and
// faults of clients and files under load.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/codec/codec.h"
#include "tests/e2e/serve_support.h"
#include "tests/support.h"

namespace roq::test {
namespace {

const char* const MAIN_TEXT = "あい 愛\r\nあい 哀\r\nかんじ 漢字\r\nかんじ 感じ\r\nすら a/b\r\n";
const char* const MAIN2_TEXT = "あい 藍\r\nかんじ 幹事\r\nやま 山\r\n";
const char* const KANJI_TEXT = "あい 娃\r\nかわ 川\r\n";

// Replaces `path` with `bytes` by a rename, as a rebuild does.
void replace(const TempDir& dir, const std::string& path, const std::string& bytes) {
  const std::string next = dir.write("next.tmp", bytes);
  ASSERT_EQ(std::rename(next.c_str(), path.c_str()), 0);
}

// Show that the server answers each kind of request from two main dictionaries and a
// single-kanji one, in order, over one connection and pipelined, in EUC-JP and UTF-8.
TEST(Serve, AnswersOverTcp) {
  TempDir dir;
  const std::string main1 = build(dir, "main1", MAIN_TEXT);
  const std::string main2 = build(dir, "main2", MAIN2_TEXT);
  const std::string kanji = build(dir, "kanji", KANJI_TEXT, "skjmake");
  ServeProcess server(dir, {kanji, main1, main2});
  ASSERT_GT(server.port(), 0) << server.log();

  struct Case {
    std::string request, want;
  };
  const Case cases[] = {
      {"1" + euc("あい") + " \n", "1/" + euc("愛/哀/藍/娃") + "/\n"},
      {"1" + euc("かんじ") + " ", "1/" + euc("漢字/感じ/幹事") + "/\n"},
      {"1" + euc("かわ") + " \n", "1/" + euc("川") + "/\n"},
      {"1" + euc("すら") + " \n", "1/(concat \"a\\057b\")/\n"},
      {"1" + euc("なし") + " \n", "4" + euc("なし") + " \n"},
      {"1" + euc("あいs") + " \n", "4" + euc("あいs") + " \n"},
      {"4" + euc("か") + " \n", "1/" + euc("かわ/かんじ") + "/\n"},
  };
  const int fd = connect_to(server.port());
  std::string all_requests, all_answers;
  for (const Case& c : cases) {
    ASSERT_TRUE(send_all(fd, c.request));
    EXPECT_EQ(hex(read_answers(fd)), hex(c.want)) << hex(c.request);
    all_requests += c.request;
    all_answers += c.want;
  }
  // All at once, and a byte at a time.
  ASSERT_TRUE(send_all(fd, all_requests));
  EXPECT_EQ(hex(read_answers(fd, std::size(cases))), hex(all_answers));
  for (char byte : all_requests) ASSERT_TRUE(send_all(fd, std::string(1, byte)));
  EXPECT_EQ(hex(read_answers(fd, std::size(cases))), hex(all_answers));
  ASSERT_TRUE(send_all(fd, "2"));
  EXPECT_EQ(read_answers(fd, 1, ' ').rfind("roqdic-", 0), 0u);
  ASSERT_TRUE(send_all(fd, "3"));
  EXPECT_NE(read_answers(fd, 1, ' ').find(":127.0.0.1: "), std::string::npos);
  ASSERT_TRUE(send_all(fd, "0"));
  EXPECT_EQ(read_answers(fd), "<EOF>");
  ::close(fd);
  EXPECT_EQ(server.stop(), 0) << server.log();

  ServeProcess utf8(dir, {"--encoding", "utf-8", main1, kanji});
  ASSERT_GT(utf8.port(), 0) << utf8.log();
  EXPECT_EQ(ask(utf8.port(), "1あい \n"), "1/愛/哀/娃/\n");
  EXPECT_EQ(ask(utf8.port(), "1" + euc("あい") + " \n"), "4" + euc("あい") + " \n");
}

// Show that a client that sends many requests before it reads any answer gets them all, in
// order, while the server holds no more than a bounded part of them at a time.
TEST(Serve, AnswersAClientThatReadsLate) {
  TempDir dir;
  // 100 readings that begin with か: a completion answer of 64 of them, some 450 bytes.
  const std::string kana[] = {"あ", "い", "う", "え", "お", "か", "き", "く", "け", "こ"};
  std::string text, completion = "1/";
  for (const std::string& a : kana)
    for (const std::string& b : kana) text += "か" + a + b + " 語\r\n";
  for (int i = 0; i < 64; ++i) completion += euc("か" + kana[i / 10] + kana[i % 10]) + "/";
  const std::string dict = build(dir, "many", text);
  ServeProcess server(dir, {dict});
  ASSERT_GT(server.port(), 0) << server.log();
  const std::string requests[] = {"1" + euc("かかか") + " \n", "4" + euc("か") + " "};
  const std::string answers[] = {"1/" + euc("語") + "/\n", completion + "\n"};
  constexpr int COUNT = 20000;
  std::string all_requests, want;
  for (int i = 0; i < COUNT; ++i) {
    all_requests += requests[i % 2];
    want += answers[i % 2];
  }
  // A small window: the server's answers back up at once, and it stops reading.
  const int fd = testkit::connect_loopback(server.port(), 4096);
  std::thread sender([&] { EXPECT_TRUE(send_all(fd, all_requests)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string got = read_answers(fd, COUNT);
  sender.join();
  ::close(fd);
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want) << difference(got, want);
}

// Show that the server serves on the socket the service manager hands over as descriptor 3
// (LISTEN_FDS, LISTEN_PID), and listens nowhere else.
TEST(Serve, TakesItsSocketFromTheServiceManager) {
  TempDir dir;
  const std::string dict = build(dir, "words", MAIN_TEXT);
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 16), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int port = ntohs(address.sin_port);
  const std::string roqdic = tool_path("roqdic"), log = dir.path("serve.log");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(listener, 3);
    const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, 2);
    ::setenv("LISTEN_PID", std::to_string(::getpid()).c_str(), 1);
    ::setenv("LISTEN_FDS", "1", 1);
    ::execl(roqdic.c_str(), roqdic.c_str(), "serve", dict.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(listener);
  EXPECT_EQ(ask(port, "1" + euc("あい") + " \n"), "1/" + euc("愛/哀") + "/\n");
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string text = read_file(log).value_or("");
  EXPECT_NE(text.find("took 1 socket from the service manager"), std::string::npos) << text;
  EXPECT_EQ(text.find(":1178"), std::string::npos) << text;
}

// Show that the server refuses to start, with status 2 and a message, on a usage error or on a
// dictionary that cannot be read or is not healthy.
TEST(Serve, RefusesToStart) {
  TempDir dir;
  const std::string good = build(dir, "good", MAIN_TEXT);
  const std::string damaged = dir.write("damaged.dic", read_file(good).value() + "xx");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{}, "a dictionary is needed"},
      {{"--encoding", "shift_jis", good}, "not euc-jp or utf-8"},
      {{"--max-connections", "0", good}, "not a count"},
      {{"--frobnicate", good}, "unknown option"},
      {{dir.path("missing.dic")}, "missing.dic"},
      {{good, damaged}, "damaged.dic: damaged"},
  };
  for (const Case& c : cases) {
    ServeProcess server(dir, c.args);
    EXPECT_EQ(server.port(), 0) << c.message;
    EXPECT_EQ(server.stop(), 2) << c.message;
    EXPECT_NE(server.log().find(c.message), std::string::npos) << c.message << "\n" << server.log();
  }
}

// Show that a reload switches only to healthy files: on SIGHUP and, with --watch, on a file
// renamed over the old one; a damaged file leaves the old answers and a log line.
TEST(Serve, ReloadsHealthyFilesOnly) {
  TempDir dir;
  const std::string dict = build(dir, "words", MAIN_TEXT);
  const std::string other = read_file(build(dir, "other", MAIN2_TEXT)).value();
  const std::string first = read_file(dict).value();
  ServeProcess server(dir, {"--watch", dict});
  ASSERT_GT(server.port(), 0) << server.log();
  const std::string yama = "1" + euc("やま") + " \n";
  EXPECT_EQ(ask(server.port(), yama), "4" + euc("やま") + " \n");

  replace(dir, dict, other);  // the watch reloads
  ASSERT_TRUE(server.wait_for_log("reload: reopened")) << server.log();
  EXPECT_EQ(ask(server.port(), yama), "1/" + euc("山") + "/\n");

  replace(dir, dict, first.substr(0, first.size() - 1));  // cut short
  ASSERT_TRUE(server.wait_for_log("serving the dictionaries as they were")) << server.log();
  EXPECT_EQ(ask(server.port(), yama), "1/" + euc("山") + "/\n");

  ASSERT_EQ(std::rename(dict.c_str(), dir.path("gone").c_str()), 0);
  server.signal(SIGHUP);
  ASSERT_TRUE(server.wait_for_log("serving the dictionaries as they were", 2)) << server.log();
  EXPECT_EQ(ask(server.port(), yama), "1/" + euc("山") + "/\n");

  dir.write("words.dic", first);  // written in place and closed: the watch reloads
  ASSERT_TRUE(server.wait_for_log("reload: reopened", 2)) << server.log();
  EXPECT_EQ(ask(server.port(), yama), "4" + euc("やま") + " \n");
  EXPECT_EQ(server.stop(), 0);
}

// Show each limit: connections past the limit are closed at once, a request past the length
// limit closes its connection, an idle connection is closed; the others go on.
TEST(Serve, Limits) {
  TempDir dir;
  const std::string dict = build(dir, "words", MAIN_TEXT);
  ServeProcess server(dir, {"--max-connections", "2", "--max-request", "64", "--idle-timeout",
                            "1", dict});
  ASSERT_GT(server.port(), 0) << server.log();
  const std::string ai = "1" + euc("あい") + " \n", want = "1/" + euc("愛/哀") + "/\n";
  const int a = connect_to(server.port()), b = connect_to(server.port());
  ASSERT_TRUE(send_all(a, ai) && send_all(b, ai));
  EXPECT_EQ(read_answers(a), want);
  EXPECT_EQ(read_answers(b), want);
  const int c = connect_to(server.port());
  EXPECT_EQ(read_answers(c), "<EOF>");
  ::close(c);
  EXPECT_TRUE(server.wait_for_log("refused 1 connection")) << server.log();

  ASSERT_TRUE(send_all(a, "1" + std::string(64, 'a')));
  EXPECT_EQ(read_answers(a), "<EOF>");
  ::close(a);
  // b has been idle: it goes within two sweeps of the timeout.
  EXPECT_EQ(read_answers(b, 1, '\n', 4000), "<EOF>");
  ::close(b);
  EXPECT_EQ(ask(server.port(), ai), want);
  EXPECT_TRUE(server.wait_for_log("idle too long")) << server.log();
}

// Show that a server whose third event loop cannot get a thread says so and serves with the
// two it has.
TEST(Serve, GoesOnWithTheLoopsItCanStart) {
  TempDir dir;
  const std::string dict = build(dir, "words", MAIN_TEXT);
  ServeProcess server(dir, {"--threads", "4", dict},
                      {"LD_PRELOAD=" ROQ_FAULT_SHIM, "ROQ_FAULT=thread 2",
                       // A sanitizer's runtime would have to be loaded first.
                       "ASAN_OPTIONS=verify_asan_link_order=0"});
  ASSERT_GT(server.port(), 0) << server.log();
  EXPECT_TRUE(server.wait_for_log("; 2 event loops\n")) << server.log();
  EXPECT_NE(server.log().find("cannot start a thread for event loop 3: "), std::string::npos)
      << server.log();
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(ask(server.port(), "1" + euc("あい") + " \n"), "1/" + euc("愛/哀") + "/\n");
  EXPECT_EQ(server.stop(), 0) << server.log();
}

// Show that SIGTERM answers the requests at hand before it closes, and ends with status 0.
TEST(Serve, StopsCleanly) {
  TempDir dir;
  const std::string dict = build(dir, "words", MAIN_TEXT);
  ServeProcess server(dir, {dict});
  ASSERT_GT(server.port(), 0) << server.log();
  const int fd = connect_to(server.port());
  std::string requests;
  for (int i = 0; i < 200; ++i) requests += "1" + euc("あい") + " \n";
  ASSERT_TRUE(send_all(fd, "1" + euc("かんじ") + " \n"));
  ASSERT_EQ(read_answers(fd), "1/" + euc("漢字/感じ") + "/\n");
  ASSERT_TRUE(send_all(fd, requests));
  server.signal(SIGTERM);
  const std::string got = read_answers(fd, 200);
  ::close(fd);
  std::string want;
  for (int i = 0; i < 200; ++i) want += "1/" + euc("愛/哀") + "/\n";
  EXPECT_EQ(got.substr(0, want.size()), want);
  EXPECT_EQ(server.stop(), 0) << server.log();
  EXPECT_NE(server.log().find("stopped"), std::string::npos) << server.log();
}

// Show that under load, with 1000 idle connections held, clients that vanish mid-request, a
// 1 MB request without a LF, and a dictionary replaced every 100 ms (a healthy one, a damaged
// one, the first again) with a SIGHUP each time, every well-formed request of 16 clients gets
// a right answer, and the server's memory stays flat.
TEST(Serve, HoldsUnderFaults) {
  raise_open_file_limit();
  TempDir dir;
  const std::string dict = build(dir, "words", MAIN_TEXT);
  const std::string good = read_file(dict).value();
  const std::string also_good = read_file(build(dir, "also", MAIN_TEXT)).value();
  const std::string damaged = good.substr(0, good.size() - 3);
  // AddressSanitizer keeps freed memory in quarantine, up to 256 MiB: the more answers the
  // server's loops give, the more; and its stacks for use after return, some MiB for each
  // loop's thread, fill as the loops go deeper. Held small, and those stacks left out, the
  // server's own growth shows through.
  std::vector<std::string> env;
#ifdef __SANITIZE_ADDRESS__
  const char* asan = std::getenv("ASAN_OPTIONS");
  env.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                ":quarantine_size_mb=4:thread_local_quarantine_size_kb=64" +
                ":detect_stack_use_after_return=0");
#endif
  ServeProcess server(dir, {dict}, env);
  ASSERT_GT(server.port(), 0) << server.log();

  std::vector<int> idle;
  for (int i = 0; i < 1000; ++i) {
    const int fd = connect_to(server.port());
    ASSERT_GE(fd, 0) << "connection " << i;
    idle.push_back(fd);
  }
  const long rss_before = server.rss_kib();

  std::atomic<bool> done{false};
  std::atomic<long> answered{0}, failed{0};
  const std::string request = "1" + euc("かんじ") + " \n", want = "1/" + euc("漢字/感じ") + "/\n";
  std::vector<std::thread> clients;
  for (int t = 0; t < 16; ++t) {
    clients.emplace_back([&] {
      const int fd = connect_to(server.port());
      while (!done) {
        if (!send_all(fd, request) || read_answers(fd) != want) {
          ++failed;
          break;
        }
        ++answered;
      }
      ::close(fd);
    });
  }
  std::thread vanishing([&] {
    const std::string megabyte(1 << 20, 'a');
    for (int i = 0; !done; ++i) {
      const int fd = connect_to(server.port());
      if (i % 3 == 0) send_all(fd, "1" + euc("かん"));  // half a request, then gone
      if (i % 3 == 1) send_all(fd, "1" + megabyte);     // no LF, no space
      if (i % 3 == 2) {                                 // gone with a reset
        send_all(fd, request);
        linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      }
      ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  for (int round = 0; round < 30; ++round) {
    const std::string& bytes = round % 3 == 1 ? damaged : round % 3 == 0 ? also_good : good;
    replace(dir, dict, bytes);
    server.signal(SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  done = true;
  for (std::thread& t : clients) t.join();
  vanishing.join();
  const long rss_after = server.rss_kib();
  for (int fd : idle) ::close(fd);

  EXPECT_EQ(failed.load(), 0);
  EXPECT_GT(answered.load(), 1000);
  EXPECT_EQ(ask(server.port(), request), want) << server.log();
  // The connections' buffers are given back once a burst is answered. (Under AddressSanitizer,
  // with its allocator's caches for each thread and its quarantine, the server's memory may grow
  // some more.)
#ifdef __SANITIZE_ADDRESS__
  constexpr long GROWTH_KIB = 16 * 1024;
#else
  constexpr long GROWTH_KIB = 4 * 1024;
#endif
  EXPECT_LT(rss_after - rss_before, GROWTH_KIB) << rss_before << " KiB before, " << rss_after;
  std::printf("%ld answers; resident %ld KiB with 1000 idle connections, %ld KiB after\n",
              answered.load(), rss_before, rss_after);
  EXPECT_EQ(server.stop(), 0) << server.log();
}

}  // namespace
}  // namespace roq::test
