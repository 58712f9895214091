// roqdic sort as a program: merged texts to standard output or a file, which may be one of the
// texts; nothing written after an entry the builders refuse; exit statuses.
#include <gtest/gtest.h>

#include <string>

#include "tests/support.h"

namespace roq::test {
namespace {

// Test that two texts merge in the order given, to standard output and, with -o, onto one of
// the texts themselves, and that dicmake builds the result with nothing but its summary.
TEST(RoqdicSort, MergesToStandardOutputOrOntoAText) {
  TempDir dir;
  dir.write("system.txt", sjis("やま 山\nかんじ 漢字\nっ っ\n"));
  dir.write("user.txt", sjis("かんじ 幹事\nつ 津\nやま 山\n"));
  const std::string sorted = sjis("かんじ 漢字\r\nかんじ 幹事\r\nつ っ\r\nつ 津\r\nやま 山\r\nやま 山\r\n");
  const ToolRun out = run_tool("roqdic", {"sort", "system.txt", "-"}, sjis("かんじ 幹事\nつ 津\nやま 山\n"),
                               dir.path(""));
  EXPECT_EQ(hex(out.out), hex(sorted));
  EXPECT_EQ(out.status, 0);

  const ToolRun onto = run_tool("roqdic", {"sort", "-u", "-o", "user.txt", "system.txt", "user.txt"},
                                "", dir.path(""));
  EXPECT_EQ(onto.out, "");
  EXPECT_EQ(onto.status, 0);
  const std::string unique = sjis("かんじ 漢字\r\nかんじ 幹事\r\nつ っ\r\nつ 津\r\nやま 山\r\n");
  EXPECT_EQ(hex(dir.read("user.txt").value_or("")), hex(unique));

  const ToolRun built = run_tool("dicmake", {"user.txt", "user.dic"}, "", dir.path(""));
  EXPECT_EQ(built.out, printed(Message::summary, {5, 13}));
  const ToolRun dumped = run_tool("dicdump", {"user.dic", "-"}, "", dir.path(""));
  EXPECT_EQ(hex(dumped.out), hex(unique));
}

// Test that an entry the builders refuse writes nothing, not even onto -o, with status 1; and
// that a text that cannot be read, or a usage error, is status 2.
TEST(RoqdicSort, RefusalsWriteNothing) {
  TempDir dir;
  dir.write("bad.txt", sjis("あ 亜\nカ 下\n"));
  dir.write("out.txt", "before");
  const ToolRun bad = run_tool("roqdic", {"sort", "-o", "out.txt", "bad.txt"}, "", dir.path(""));
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(dir.read("out.txt").value_or(""), "before");
  const ToolRun to_stdout = run_tool("roqdic", {"sort", "bad.txt"}, "", dir.path(""));
  EXPECT_EQ(to_stdout.out, "");
  EXPECT_EQ(to_stdout.status, 1);

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"sort", "missing.txt"}, {"sort"}, {"sort", "-o"}, {"sort", "-x", "bad.txt"}}) {
    const ToolRun trouble = run_tool("roqdic", args, "", dir.path(""));
    EXPECT_EQ(trouble.out, "") << args.back();
    EXPECT_EQ(trouble.status, 2) << args.back();
  }
}

}  // namespace
}  // namespace roq::test
