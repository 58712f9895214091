// The programs with a pipe on the dictionary's side: a dumper reading one (from standard input or
// a named pipe) and a builder writing one, small and many times larger than every buffer, whole
// and faulty. Each run gives what the same run on files gives.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "common/streams/byte_reader.h"
#include "common/streams/byte_writer.h"
#include "common/format/format.h"
#include "testkit/runner.h"
#include "tests/support.h"

namespace roq::test {
namespace {

// Reads the named pipe `path` to its end, in another thread: the program opens it for writing.
class FifoReader {
 public:
  explicit FifoReader(const std::string& path, bool close_at_once = false)
      : thread_([this, path, close_at_once] {
          const int fd = ::open(path.c_str(), O_RDONLY);
          if (fd < 0) return;
          char buffer[64 * 1024];
          for (ssize_t n; !close_at_once && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            bytes_.append(buffer, std::size_t(n));
          ::close(fd);
        }) {}
  const std::string& bytes() {
    if (thread_.joinable()) thread_.join();
    return bytes_;
  }
  ~FifoReader() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::string bytes_;
  std::thread thread_;
};

// Writes `bytes` into the named pipe `path`, in another thread: the program opens it for reading.
class FifoWriter {
 public:
  FifoWriter(const std::string& path, const std::string& bytes)
      : path_(path), thread_([this, path, bytes] {
          sigset_t pipe_signal;  // a program that stops reading ends this with EPIPE
          sigemptyset(&pipe_signal);
          sigaddset(&pipe_signal, SIGPIPE);
          pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
          const int fd = ::open(path.c_str(), O_WRONLY);
          if (fd >= 0) {
            for (std::size_t done = 0; done < bytes.size();) {
              const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
              if (n <= 0) break;
              done += std::size_t(n);
            }
            ::close(fd);
          }
          done_ = true;
        }) {}
  // A tool that failed before it opened the pipe leaves the thread waiting in open(): a reader
  // that opens and closes the pipe ends that wait (and the writes then fail), so that a failed
  // row cannot hang the test.
  ~FifoWriter() {
    while (!done_) {
      const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    thread_.join();
  }

 private:
  std::string path_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

struct Dictionaries {
  std::string what;
  std::string bytes;
};

// Dictionaries of one kind: small, larger than the reader's chunks with the groups in any order
// (so the dump goes back and forth across the file), cut short, damaged, of the other kind.
std::vector<Dictionaries> dictionaries_of(const Kind& kind, const Kind& other) {
  testkit::SourceGenerator generator(11);
  const std::string small = build_in_memory(kind.build, generator.rough(kind.text, 5, true).text).output;
  const std::string large =
      build_in_memory(kind.build, generator.rough(kind.text, END_SLOT, false, 300).text).output;
  std::string damaged = large;
  set_slot(damaged, 40, INDEX_END);
  return {
      {"small", small},
      {"larger than the reader's chunks, groups in any order", large},
      {"cut short", large.substr(0, large.size() / 2)},
      {"damaged", damaged},
      {"of the other kind", build_in_memory(other.build, generator.rough(other.text, 5, true).text).output},
      {"empty", ""},
  };
}

// Test that a dumper given its dictionary through a pipe, as standard input or as a named pipe,
// writes the same text, prints the same and ends with the same status as with the file.
TEST(Pipes, DumperReadsADictionaryFromAPipe) {
  for (std::size_t k = 0; k < 2; ++k) {
    const Kind& kind = KINDS[k];
    for (const Dictionaries& d : dictionaries_of(kind, KINDS[1 - k])) {
      const std::string row = std::string(kind.dumper) + ", " + d.what;
      TempDir dir;
      dir.write("in.dic", d.bytes);
      const ToolRun from_file = run_tool(kind.dumper, {"in.dic", "-"}, "", dir.path(""));
      if (d.what.find("larger") != std::string::npos) {
        ASSERT_GT(d.bytes.size(), 4 * ByteReader::CHUNK_SIZE) << row;
      }

      std::string out;
      const testkit::Outcome piped = testkit::run_piped(
          tool_command(kind.dumper, {"/dev/stdin", "-"}, dir.path("")), d.bytes, out);
      EXPECT_EQ(piped.status, from_file.status) << row << ", standard input";
      EXPECT_EQ(difference(out, from_file.out), "") << row << ", standard input";

      ASSERT_EQ(::mkfifo(dir.path("fifo").c_str(), 0600), 0);
      {
        FifoWriter writer(dir.path("fifo"), d.bytes);
        const ToolRun run = run_tool(kind.dumper, {"fifo", "out.txt"}, "", dir.path(""));
        EXPECT_EQ(run.status, from_file.status) << row << ", named pipe";
        EXPECT_EQ(difference(dir.read("out.txt").value_or("") + run.out, from_file.out), "")
            << row << ", named pipe";
      }
    }
  }
}

// Test that a builder writing its dictionary into a pipe writes the same bytes as into a file,
// and prints the same: for a dictionary many times the writer's buffer and after a fatal error
// (every byte written before it); the pipe of its own messages, /dev/stdout, is refused, and a
// pipe whose reader has gone gives the write-failure message.
TEST(Pipes, BuilderWritesADictionaryIntoAPipe) {
  for (const Kind& kind : KINDS) {
    testkit::SourceGenerator generator(12);
    const std::string large =
        generator.plain(kind.text, DATA_OFFSET + 3 * ByteWriter::CAPACITY).text;
    const struct {
      const char* what;
      std::string text;
    } texts[] = {
        {"small", generator.rough(kind.text, 5, true).text},
        {"larger than the writer's buffer", large},
        {"a fatal error after the writer's buffer", large + sjis("ア 亜\n")},
        {"no entries", ""},
    };
    for (const auto& t : texts) {
      const std::string row = std::string(kind.builder) + ", " + t.what;
      TempDir dir;
      dir.write("in.txt", t.text);
      const ToolRun to_file = run_tool(kind.builder, {"in.txt", "out.dic"}, "", dir.path(""));
      const std::string dict = dir.read("out.dic").value_or("(none)");

      ASSERT_EQ(::mkfifo(dir.path("fifo").c_str(), 0600), 0);
      {
        FifoReader reader(dir.path("fifo"));
        const ToolRun run = run_tool(kind.builder, {"in.txt", "fifo"}, "", dir.path(""));
        EXPECT_EQ(run.status, to_file.status) << row << ", named pipe";
        EXPECT_EQ(hex(run.out), hex(to_file.out)) << row << ", named pipe";
        EXPECT_EQ(difference(reader.bytes(), dict), "") << row << ", named pipe";
      }
      std::string out;
      const testkit::Outcome piped =
          testkit::run_piped(tool_command(kind.builder, {"in.txt", "/dev/stdout"}, dir.path("")), "", out);
      EXPECT_EQ(piped.status, 1) << row << ", /dev/stdout";
      EXPECT_EQ(hex(out), hex(printed(Message::cannot_open_dictionary))) << row << ", /dev/stdout";
    }

    TempDir dir;
    dir.write("in.txt", large);
    ASSERT_EQ(::mkfifo(dir.path("fifo").c_str(), 0600), 0);
    FifoReader gone(dir.path("fifo"), true);
    const ToolRun run = run_tool(kind.builder, {"in.txt", "fifo"}, "", dir.path(""));
    EXPECT_EQ(hex(run.out), hex(printed(Message::write_failed))) << kind.builder << ", reader gone";
    EXPECT_EQ(run.status, 1) << kind.builder << ", reader gone";
  }
}

}  // namespace
}  // namespace roq::test
