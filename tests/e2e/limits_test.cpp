// The tools where their output is where their messages go, past the file-size limit, and on
// endless or absurd input. Each row is a shell command run in a directory of fixtures with the
// built tools first in PATH: its exit status, and what the files hold after it.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/format/format.h"
#include "testkit/runner.h"
#include "tests/support.h"

namespace roq::test {
namespace {

// What a file holds after a row.
struct Held {
  enum class How {
    exactly,         // these bytes
    first_bytes_of,  // some of the first bytes of these, not all (a write stopped)
    starts_with,     // these bytes, then anything
  };
  std::string file;
  How how;
  std::string bytes;
};

struct Row {
  const char* what;
  std::string command;
  int status;
  std::vector<Held> after;
};

// The fixtures: t.txt (one entry) and, for each kind, a text whose dictionary and dump are many
// times the file-size limits of the rows, with that dictionary and dump; readings.txt, every
// reading of the main text once, one a line.
struct Fixtures {
  std::string one_entry = sjis("あ 亜\n");
  std::string main_text, main_dict, kanji_text, kanji_dict;
  std::string readings;
  std::string main_lines;  // the main text as look prints it: LF line ends

  Fixtures() {
    testkit::SourceGenerator generator(24);
    main_text = generator.plain(testkit::TextKind::main, DATA_OFFSET + 64 * 1024).text;
    kanji_text = generator.plain(testkit::TextKind::single_kanji, DATA_OFFSET + 64 * 1024).text;
    main_dict = build_in_memory(MAIN_BUILD, main_text).output;
    kanji_dict = build_in_memory(SINGLE_KANJI_BUILD, kanji_text).output;
    std::string last;
    for (std::size_t at = 0; at < main_text.size();) {
      const std::size_t space = main_text.find(' ', at);
      const std::string reading = main_text.substr(at, space - at);
      if (reading != last) readings += reading + "\n";
      last = reading;
      at = main_text.find('\n', space) + 1;
    }
    for (char c : main_text)
      if (c != '\r') main_lines += c;
  }

  void write(const TempDir& dir) const {
    dir.write("t.txt", one_entry);
    dir.write("main.txt", main_text);
    dir.write("main.dic", main_dict);
    dir.write("kanji.txt", kanji_text);
    dir.write("kanji.dic", kanji_dict);
    dir.write("readings.txt", readings);
  }
};

// Runs `command` with sh in `dir`, the built tools first in PATH. Returns its exit status, or -1
// when a signal ended the shell.
int run_shell(const TempDir& dir, const std::string& command) {
  const std::string tools = tool_path("");
  testkit::Command run;
  run.argv = {"sh", "-c", "PATH='" + tools + "':\"$PATH\"; export PATH; " + command};
  run.cwd = dir.path("");
  run.stderr_path = dir.path("shell-stderr");
  return testkit::run(run).status;
}

void check_rows(const std::vector<Row>& rows, const Fixtures& fixtures) {
  for (const Row& row : rows) {
    TempDir dir;
    fixtures.write(dir);
    const int status = run_shell(dir, row.command);
    EXPECT_EQ(status, row.status) << row.what << ": " << row.command << "\n"
                                  << dir.read("shell-stderr").value_or("");
    for (const Held& held : row.after) {
      const std::string got = dir.read(held.file).value_or("(no file)");
      switch (held.how) {
        case Held::How::exactly:
          EXPECT_EQ(hex(got), hex(held.bytes)) << row.what << ": " << held.file;
          break;
        case Held::How::first_bytes_of:
          EXPECT_LT(got.size(), held.bytes.size()) << row.what << ": " << held.file;
          EXPECT_EQ(difference(got, held.bytes.substr(0, got.size())), "")
              << row.what << ": " << held.file;
          break;
        case Held::How::starts_with:
          EXPECT_EQ(got.substr(0, held.bytes.size()), held.bytes) << row.what << ": " << held.file;
          break;
      }
    }
  }
}

using How = Held::How;

// Test that a builder refuses a dictionary that is where its messages go, standard output, as a
// file, a pipe or a named pipe, and leaves that file as it was but for the message; a device
// that keeps nothing is no such place.
TEST(Limits, DictionaryWhereTheMessagesGo) {
  const std::string refused = printed(Message::cannot_open_dictionary);
  const std::vector<Row> rows = {
      {"dicmake, /dev/stdout a file", "dicmake t.txt /dev/stdout > F", 1,
       {{"F", How::exactly, refused}}},
      {"skjmake, /dev/stdout a file", "skjmake t.txt /dev/stdout > F", 1,
       {{"F", How::exactly, refused}}},
      {"dicmake, /dev/stdout a pipe",
       "{ dicmake t.txt /dev/stdout; echo $? > S; } | cat > F; exit $(cat S)", 1,
       {{"F", How::exactly, refused}}},
      {"skjmake, /dev/stdout a pipe",
       "{ skjmake t.txt /dev/stdout; echo $? > S; } | cat > F; exit $(cat S)", 1,
       {{"F", How::exactly, refused}}},
      {"the file standard output appends to, by its name", "echo log > F; dicmake t.txt F >> F",
       1, {{"F", How::exactly, "log\n" + refused}}},
      {"/dev/stderr, standard output's file", "dicmake t.txt /dev/stderr > F 2>&1", 1,
       {{"F", How::exactly, refused}}},
      {"a named pipe that standard output is",
       "mkfifo p; cat p > F & skjmake t.txt p > p; s=$?; wait; exit $s", 1,
       {{"F", How::exactly, refused}}},
      // A terminal: standard output of a program that script(1) runs on a terminal of its own.
      {"/dev/stdout a terminal",
       "script -qec 'dicmake t.txt /dev/stdout; echo $? > S' /dev/null > /dev/null; exit $(cat S)",
       1, {{"S", How::exactly, "1\n"}}},
      {"/dev/tty the terminal of standard output",
       "script -qec 'dicmake t.txt /dev/tty; echo $? > S' /dev/null > /dev/null; exit $(cat S)",
       1, {{"S", How::exactly, "1\n"}}},
      {"/dev/null", "dicmake t.txt /dev/null > F", 0,
       {{"F", How::exactly, printed(Message::summary, {1, 5})}}},
  };
  check_rows(rows, Fixtures());
}

// A dictionary as a builder leaves it when its run stops before the end: slot 83 without the end
// marker, which is written last.
std::string without_end_marker(std::string dict) {
  dict.replace(slot_offset(END_SLOT), SLOT_SIZE, SLOT_SIZE, '\0');
  return dict;
}

// Test that an output past the file-size limit (ulimit -f) is a failed write with its message
// and status, not the end of the process by SIGXFSZ, and that the file keeps what was written.
TEST(Limits, OutputPastTheFileSizeLimit) {
  const Fixtures fixtures;
  const std::string write_failed = printed(Message::write_failed);
  const std::string main_dump = dump_in_memory(MAIN_DUMP, fixtures.main_dict).output;
  ASSERT_EQ(main_dump, fixtures.main_text);
  const std::string cannot_write = "roqdic: look: standard output: cannot be written";
  const std::vector<Row> rows = {
      {"dicmake", "ulimit -f 4; dicmake main.txt out.dic > F", 1,
       {{"F", How::exactly, write_failed}, {"out.dic", How::first_bytes_of, without_end_marker(fixtures.main_dict)}}},
      {"skjmake", "ulimit -f 4; skjmake kanji.txt out.dic > F", 1,
       {{"F", How::exactly, write_failed},
        {"out.dic", How::first_bytes_of, without_end_marker(fixtures.kanji_dict)}}},
      // The dumpers' text is written unchecked until its close: status 255, no message.
      {"dicdump", "ulimit -f 4; dicdump main.dic out.txt > F", 255,
       {{"F", How::exactly, ""}, {"out.txt", How::first_bytes_of, main_dump}}},
      {"dicdump to standard output", "ulimit -f 4; dicdump main.dic - > out.txt", 255,
       {{"out.txt", How::first_bytes_of, main_dump}}},
      {"skjdump", "ulimit -f 4; skjdump kanji.dic out.txt > F", 255,
       {{"F", How::exactly, ""},
        {"out.txt", How::first_bytes_of, dump_in_memory(SINGLE_KANJI_DUMP, fixtures.kanji_dict).output}}},
      {"roqdic look", "ulimit -f 4; roqdic -e shift_jis look main.dic - < readings.txt > out 2> E",
       2, {{"E", How::starts_with, cannot_write}, {"out", How::first_bytes_of, fixtures.main_lines}}},
      {"roqdic list", "ulimit -f 4; roqdic list main.dic > out 2> E", 2,
       {{"E", How::starts_with, "roqdic: list: standard output: cannot be written"}}},
      {"roqdic sort -o, the old file kept",
       "echo old > out.txt; ulimit -f 4; roqdic sort -o out.txt main.txt 2> E", 2,
       {{"E", How::starts_with, "roqdic: sort: out.txt: cannot be written"},
        {"out.txt", How::exactly, "old\n"}}},
      {"roqdic sort to standard output", "ulimit -f 4; roqdic sort main.txt > out.txt 2> E", 2,
       {{"E", How::starts_with, "roqdic: sort: standard output: cannot be written"}}},
      {"roqdic build, the old dictionary kept",
       "echo old > out.dic; ulimit -f 4; roqdic build main.txt -o out.dic 2> E", 2,
       {{"E", How::starts_with, "roqdic: build: out.dic: cannot be written"},
        {"out.dic", How::exactly, "old\n"}}},
  };
  check_rows(rows, fixtures);
}

// Test that a dictionary read whole is refused after its first 16 bytes when they spell no
// magic, and past the read limit, and that a line of look - too long for any reading is an error
// for that line, after which the lines go on.
TEST(Limits, EndlessAndAbsurdInput) {
  const Fixtures fixtures;
  const std::string no_magic =
      ": not a ROQ dictionary (its magic area spells neither ROQDIC_S nor ROQDIC_T)\n";
  const std::vector<Row> rows = {
      {"stat of an endless pipe of zeros", "cat /dev/zero | roqdic stat /dev/stdin > out 2> E", 2,
       {{"out", How::exactly, ""}, {"E", How::exactly, "roqdic: stat: /dev/stdin" + no_magic}}},
      {"stat - of an endless pipe of zeros", "cat /dev/zero | roqdic stat - 2> E", 2,
       {{"E", How::exactly, "roqdic: stat: standard input" + no_magic}}},
      {"stat of /dev/zero", "roqdic stat /dev/zero 2> E", 2,
       {{"E", How::exactly, "roqdic: stat: /dev/zero" + no_magic}}},
      {"list of an endless pipe of zeros", "cat /dev/zero | roqdic list - 2> E", 2,
       {{"E", How::exactly, "roqdic: list: standard input" + no_magic}}},
      {"a pipe over the read limit", "cat main.dic | roqdic stat --max-bytes 1K - 2> E", 2,
       {{"E", How::exactly,
         "roqdic: stat: standard input: more bytes than the limit of 1024 (no dictionary holds "
         "more than 16 MiB); --max-bytes raises the limit\n"}}},
      {"a file over the read limit", "roqdic list --max-bytes 1K main.dic 2> E", 2,
       {{"E", How::exactly,
         "roqdic: list: main.dic: more bytes than the limit of 1024 (no dictionary holds more "
         "than 16 MiB); --max-bytes raises the limit\n"}}},
      {"a pipe within a raised limit", "cat main.dic | roqdic stat --max-bytes=1M - > out", 0,
       {{"out", How::starts_with, "kind:                main\n"}}},
      {"look: a line of 30 MB, then a reading",
       "{ head -c 30000000 /dev/zero; printf '\\n'; head -n 1 readings.txt; } | "
       "roqdic -e shift_jis look main.dic - > out 2> E",
       2,
       {{"out", How::exactly, fixtures.main_lines.substr(0, fixtures.main_lines.find('\n') + 1)},
        {"E", How::exactly,
         "roqdic: look: standard input: line 1: longer than any reading (253 kana) that a "
         "dictionary holds; passed over\n"}}},
  };
  check_rows(rows, fixtures);
}

// Test that look - holds no more of an endless line than of a short one: a line of 64 MiB, fed
// through a pipe, leaves the peak memory far below its size.
TEST(Limits, EndlessLineKeepsMemoryFlat) {
  TempDir dir;
  const Fixtures fixtures;
  fixtures.write(dir);
  int fds[2];  // the writing end stays out of the program, which would never see the end
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  constexpr std::size_t LINE = 64u << 20;
  std::thread writer([fd = fds[1]] {
    sigset_t pipe_signal;  // a reader that has gone ends the writes with EPIPE
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    const std::string piece(1 << 20, 'a');
    for (std::size_t done = 0; done < LINE; done += piece.size())
      if (::write(fd, piece.data(), piece.size()) != ssize_t(piece.size())) break;
    ::close(fd);
  });
  testkit::Command command = tool_command("roqdic", {"look", dir.path("main.dic"), "-"});
  command.stdin_fd = fds[0];
  command.stderr_path = dir.path("E");
  command.measured = true;
  testkit::release_free_memory();
  const testkit::Outcome outcome = testkit::run(command);
  ::close(fds[0]);
  writer.join();
  EXPECT_EQ(outcome.status, 2) << dir.read("E").value_or("");
  // The same run on a short line: what the program holds anyway (a sanitizer's runtime is tens
  // of MiB), which the endless line must not add much to.
  testkit::Command short_line = tool_command("roqdic", {"look", dir.path("main.dic"), "-"});
  short_line.stdin_path = dir.write("short", "aaaa\n");
  short_line.stderr_path = dir.path("E2");
  short_line.measured = true;
  const testkit::Outcome baseline = testkit::run(short_line);
  EXPECT_LT(outcome.peak_rss_kib, baseline.peak_rss_kib + long(LINE / 1024 / 4))
      << "KiB at the peak, against " << baseline.peak_rss_kib << " for a short line";
}

}  // namespace
}  // namespace roq::test
