// roqdic check and sort on texts whose habits lose data quietly in a build: what each reports,
// its status, and what the files hold after; and how sort -o puts its output in place.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/roqdic_run.h"
#include "tests/support.h"

namespace roq::test {
namespace {

// Test each fault as a row: the text, the command run on it in its directory, the status, a
// line the command prints (standard output for check, standard error for sort), and what the
// text holds after (the text as it was, unless `after` says otherwise).
TEST(RoqdicSafety, FaultsThatABuildDropsQuietly) {
  const std::string end_mark = sjis("あい 愛\r\nあお 青\r\n") + "\x1A" + sjis("あか 赤\r\nあき 秋\r\n");
  const std::string zero = "\x82\xA0\x82\xA2 \x88\xA4" + std::string(1, '\0') + "\x8F\xEE\r\n";
  const std::string long_word = sjis("あ ") + std::string(100, 'w') + sjis("漢") +
                                std::string(198, 'w') + "\r\n";
  const std::string no_word = sjis("あい 愛\nあお \nあか 赤\n");
  const std::string cut = sjis("あい 愛\r\nかんじ 漢字\r\nき ") + "\x89";
  struct Row {
    const char* what;
    std::string text;
    std::vector<std::string> args;  // after "roqdic" under a UTF-8 locale; the text is z.txt
    int status;
    std::string line;  // a whole line of what it prints
    std::string after = "";  // empty: the text as it was
  };
  const std::vector<Row> rows = {
      {"0x1A on line 3: check warns", end_mark, {"check", "z.txt"}, 0,
       "z.txt:3:1: warning: a 0x1A (end-of-text mark) ends the text here: the 18 bytes on 2 lines "
       "after it are read by no build; remove the 0x1A"},
      {"0x1A on line 3: sort onto the text refuses", end_mark, {"sort", "-o", "z.txt", "z.txt"}, 1,
       "z.txt:3:1: error: a 0x1A (end-of-text mark) ends the text here: the 18 bytes on 2 lines "
       "after it are read by no build; remove the 0x1A"},
      {"0x00 inside a word", zero, {"check", "z.txt"}, 0,
       "z.txt:1:8: warning: a 0x00 inside the word: the builders end the word here and keep '愛' "
       "and lose the 2 bytes after it; remove the 0x00"},
      {"a word of 300 bytes: sort refuses", long_word, {"sort", "-o", "z.txt", "z.txt"}, 1,
       "z.txt:1:4: error: the word is 300 bytes long; the builders take words of at most 255 "
       "bytes: shorten it"},
      {"a word of 300 bytes: check", long_word, {"check", "z.txt"}, 1,
       "z.txt:1:4: error: the word is 300 bytes long; dicmake takes words of at most 255 bytes: "
       "shorten it"},
      {"a reading with a space and no word", no_word, {"check", "z.txt"}, 1,
       "z.txt:2:5: warning: the reading 'あお' has no word on its line: the builders take the "
       "word from line 3 ('あか'), and the entries after it shift; add its word or remove the "
       "line"},
      {"a text cut inside a two-byte character", cut, {"check", "z.txt"}, 0,
       "z.txt:3:4: warning: the text ends inside a two-byte character: its lead byte 0x89 has no "
       "second byte, as in a text cut short; complete or remove the last entry"},
      {"the same text sorted: written, with the warning", cut, {"sort", "-o", "z.txt", "z.txt"}, 0,
       "z.txt:3:4: warning: the text ends inside a two-byte character: its lead byte 0x89 has no "
       "second byte, as in a text cut short; complete or remove the last entry",
       sjis("あい 愛\r\nかんじ 漢字\r\nき ") + "\x89\r\n"},
  };
  for (const Row& row : rows) {
    TempDir dir;
    dir.write("z.txt", row.text);
    std::vector<std::string> args = row.args;
    const std::string path = dir.path("z.txt");
    for (std::string& a : args)
      if (a == "z.txt") a = path;
    const RoqdicRun run = run_roqdic(args);
    const std::string printed = row.args[0] == "check" ? run.out : run.err;
    std::string line = row.line;
    line.replace(0, 5, path);
    EXPECT_NE(("\n" + printed).find("\n" + line + "\n"), std::string::npos)
        << row.what << ":\n" << printed;
    EXPECT_EQ(run.status, row.status) << row.what << ":\n" << run.err;
    EXPECT_EQ(hex(dir.read("z.txt").value_or("")), hex(row.after.empty() ? row.text : row.after))
        << row.what;
  }
}

// Test that the builder's error follows the warning about a word taken from a later line.
TEST(RoqdicSafety, WordFromALaterLineThenTheBuildersError) {
  TempDir dir;
  dir.write("z.txt", sjis("あい 愛\nあお \nあか 赤\n"));
  const RoqdicRun run = run_roqdic({"check", dir.path("z.txt")});
  const std::string z = dir.path("z.txt");
  EXPECT_EQ(run.out.substr(0, run.out.find('\n', run.out.find('\n') + 1)),
            z + ":2:5: warning: the reading 'あお' has no word on its line: the builders take the "
                "word from line 3 ('あか'), and the entries after it shift; add its word or "
                "remove the line\n" +
                z + ":3:6: error: '赤' (0x90 0xD4) cannot stand in a reading: a reading is "
                    "hiragana only, 'ぁ' to 'ん'; this entry starts at column 6, after the word "
                    "before it: whatever follows a word on its line is read as the next entry");
  EXPECT_EQ(run.status, 1);
}

// Test that a file name holding a line end or a control byte is quoted as GNU tools quote it,
// so that it forges no line of the check's output.
TEST(RoqdicSafety, FileNamesWithControlBytesAreQuoted) {
  TempDir dir;
  const std::string name = "a\nz.txt:1:1: error: forged\t'x'";
  dir.write(name, sjis("あ 亜\n") + "\x1A" + sjis("い 井\n"));
  TempDir io;
  testkit::Command c;
  c.argv = {tool_path("roqdic"), "check", name};
  c.cwd = dir.path("");
  c.stdout_path = io.path("out");
  c.locale = "C.UTF-8";
  const int status = testkit::run(c).status;
  const std::string out = read_file(c.stdout_path).value_or("");
  const std::string quoted = "'a'$'\\n''z.txt:1:1: error: forged'$'\\t'''\\''x'\\'''";
  EXPECT_EQ(out, quoted +
                          ":2:1: warning: a 0x1A (end-of-text mark) ends the text here: the 6 "
                          "bytes on 1 line after it are read by no build; remove the 0x1A\n" +
                          quoted +
                          ": 1 entry, 0 errors, 1 warning; dictionary of 274 bytes, longest "
                          "block 5 bytes\n");
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace roq::test

namespace roq::test {
namespace {

struct stat stat_of(const std::string& path, bool follow = true) {
  struct stat st {};
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) st.st_ino = 0;
  return st;
}

// Test where sort -o puts its output, for each kind of name: a regular file is replaced whole
// by a new file, with its mode and owner; a symbolic link is written through and stays a link;
// a file with a second link, a FIFO and a device keep their inode and are written in place.
TEST(RoqdicSafety, SortOutputByKindOfName) {
  const std::string text = sjis("か 下\nあ 亜\n");
  const std::string sorted = sjis("あ 亜\r\nか 下\r\n");
  const bool root = ::geteuid() == 0;

  {  // a regular file: a new inode, the old mode and owner
    TempDir dir;
    const std::string out = dir.write("out.txt", "old");
    ASSERT_EQ(::chmod(out.c_str(), 0640), 0);
    if (root) {
      ASSERT_EQ(::chown(out.c_str(), 1234, 5678), 0);
    }
    const ino_t before = stat_of(out).st_ino;
    const RoqdicRun run = run_roqdic({"sort", "-o", out, "-"}, "C.UTF-8", text);
    EXPECT_EQ(run.status, 0) << run.err;
    const struct stat st = stat_of(out);
    EXPECT_NE(st.st_ino, before);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
      EXPECT_EQ(st.st_uid, 1234u);
      EXPECT_EQ(st.st_gid, 5678u);
    }
    EXPECT_EQ(hex(dir.read("out.txt").value_or("")), hex(sorted));
  }
  {  // a symbolic link: written through, and still a link
    TempDir dir;
    const std::string target = dir.write("target.txt", "old");
    const std::string link = dir.path("link.txt");
    ASSERT_EQ(::symlink("target.txt", link.c_str()), 0);
    const RoqdicRun run = run_roqdic({"sort", "-o", link, "-"}, "C.UTF-8", text);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(S_ISLNK(stat_of(link, false).st_mode));
    EXPECT_EQ(hex(dir.read("target.txt").value_or("")), hex(sorted));
  }
  {  // a file with two links: both names still one file, which holds the output
    TempDir dir;
    const std::string a = dir.write("a.txt", "old");
    const std::string b = dir.path("b.txt");
    ASSERT_EQ(::link(a.c_str(), b.c_str()), 0);
    const ino_t before = stat_of(a).st_ino;
    const RoqdicRun run = run_roqdic({"sort", "-o", a, "-"}, "C.UTF-8", text);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(stat_of(a).st_ino, before);
    EXPECT_EQ(stat_of(b).st_ino, before);
    EXPECT_EQ(hex(dir.read("b.txt").value_or("")), hex(sorted));
  }
  {  // a FIFO: written into, and still a FIFO
    TempDir dir;
    const std::string fifo = dir.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const RoqdicRun run = run_roqdic({"sort", "-o", fifo, "-"}, "C.UTF-8", text);
    EXPECT_EQ(run.status, 0) << run.err;
    char buffer[256];
    const ssize_t n = ::read(reader, buffer, sizeof buffer);
    ::close(reader);
    EXPECT_EQ(hex(std::string(buffer, n > 0 ? std::size_t(n) : 0)), hex(sorted));
    EXPECT_TRUE(S_ISFIFO(stat_of(fifo).st_mode));
  }
  {  // a device (a null device of the test's own, where it may make one): still the device
    TempDir dir;
    const std::string device = dir.path("null");
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
      const struct stat before = stat_of(device);
      const RoqdicRun run = run_roqdic({"sort", "-o", device, "-"}, "C.UTF-8", text);
      EXPECT_EQ(run.status, 0) << run.err;
      const struct stat after = stat_of(device);
      EXPECT_TRUE(S_ISCHR(after.st_mode));
      EXPECT_EQ(after.st_ino, before.st_ino);
    } else {
      std::printf("no device node can be made here: the device case is left out\n");
    }
  }
  {  // a file of the user's own in a directory the user cannot write: in place, and still theirs
    TempDir dir;
    const std::string out = dir.write("out.txt", "old");
    const std::string in = dir.write("in.txt", text);
    const std::string root_dir = dir.path("");
    const std::vector<std::string> as_nobody = {"/usr/bin/setpriv", "--reuid=65534",
                                                "--regid=65534", "--clear-groups",
                                                tool_path("roqdic")};
    testkit::Command version;  // nobody may run the built roqdic where it stands
    version.argv = as_nobody;
    version.argv.push_back("--version");
    if (root && ::access("/usr/bin/setpriv", X_OK) == 0 && testkit::run(version).status == 0 &&
        ::chmod(root_dir.c_str(), 0755) == 0 && ::chmod(in.c_str(), 0644) == 0 &&
        ::chown(out.c_str(), 65534, 65534) == 0) {
      testkit::Command c;
      c.argv = as_nobody;
      c.argv.insert(c.argv.end(), {"sort", "-o", out, in});
      const ino_t before = stat_of(out).st_ino;
      EXPECT_EQ(testkit::run(c).status, 0);
      EXPECT_EQ(stat_of(out).st_ino, before);
      EXPECT_EQ(stat_of(out).st_uid, 65534u);
      EXPECT_EQ(hex(dir.read("out.txt").value_or("")), hex(sorted));
      EXPECT_EQ(names_in(root_dir), "in.txt out.txt ");
    } else {
      std::printf("no user to run roqdic as: the unwritable directory is left out\n");
    }
  }
  {  // standard output under the name /dev/stdout: the file it is, in place
    TempDir dir;
    TempDir io;
    testkit::Command c;
    c.argv = {tool_path("roqdic"), "sort", "-o", "/dev/stdout", "-"};
    c.stdin_path = io.write("in", text);
    c.stdout_path = dir.path("out.txt");
    const int status = testkit::run(c).status;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(hex(dir.read("out.txt").value_or("")), hex(sorted));
  }
}

// Test that a failure leaves nothing behind: an output in a directory that does not exist, and
// a text that cannot be sorted, leave the directory as it was.
TEST(RoqdicSafety, NoNewFileLeftBehind) {
  TempDir dir;
  dir.write("out.txt", "old");
  const RoqdicRun bad = run_roqdic({"sort", "-o", dir.path("out.txt"), "-"}, "C.UTF-8", "x\n");
  EXPECT_EQ(bad.status, 1);
  const RoqdicRun missing =
      run_roqdic({"sort", "-o", dir.path("none/out.txt"), "-"}, "C.UTF-8", sjis("あ 亜\n"));
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(names_in(dir.path("")), "out.txt ");
  EXPECT_EQ(dir.read("out.txt").value_or(""), "old");
}

}  // namespace
}  // namespace roq::test

namespace roq::test {
namespace {

// Test that a sort stopped by SIGINT, SIGTERM or SIGHUP while it writes its output takes its
// new file along and leaves the old one as it was (or whole, when the signal came just after
// the rename). The text is large enough for the output to
// take a while; a run that ends before the new file is seen is tried again.
TEST(RoqdicSafety, SignalsTakeTheNewFileAlong) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 400000; ++i)
    text += "\x82" + std::string(1, char(0xA0 + i % 80)) + "\x82" + std::string(1, char(0xA0 + i / 80 % 80)) +
            " w" + std::to_string(i) + "\r\n";
  const std::string in = dir.write("in.txt", text);
  const std::string out = dir.write("out.txt", "old");
  int caught = 0;
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      testkit::Command c;
      c.argv = {tool_path("roqdic"), "sort", "-o", out, in};
      const pid_t pid = testkit::start(c);
      ASSERT_GT(pid, 0);
      bool seen = false;
      for (int poll = 0; poll < 20000 && !seen; ++poll) {
        seen = names_in(dir.path("")).find(".roqdic-new.") != std::string::npos;
        if (!seen) ::usleep(100);
        int status;
        if (!seen && ::waitpid(pid, &status, WNOHANG) == pid) break;
      }
      if (seen) ::kill(pid, signal_number);
      const testkit::Outcome done = testkit::wait_for(pid);
      if (seen && done.status == -1) {
        ++caught;
        EXPECT_EQ(names_in(dir.path("")), "in.txt out.txt ") << "signal " << signal_number;
        // Old, or whole where the signal came just after the rename.
        const std::string after = dir.read("out.txt").value_or("");
        EXPECT_TRUE(after == "old" || after.size() == text.size()) << "signal " << signal_number;
        break;
      }
      dir.write("out.txt", "old");
    }
  }
  if (caught == 0) GTEST_SKIP() << "no run was caught while writing its output";
}

}  // namespace
}  // namespace roq::test
