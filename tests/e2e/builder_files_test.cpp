// Both builders as programs: their arguments, the opening of their two files, and the failures
// to read or write them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/builder_util.h"
#include "tests/support.h"

namespace roq::test {
namespace {

struct Tool {
  const char* name;
  Message usage;
  std::string_view magic;
};

const Tool TOOLS[] = {
    {"dicmake", Message::usage_dicmake, MAIN_MAGIC},
    {"skjmake", Message::usage_skjmake, SINGLE_KANJI_MAGIC},
};

const std::string TEXT = sjis("あ 亜\n");

// What each builder makes of TEXT, and the summary it prints.
std::string one_entry_dictionary(const Tool& tool) {
  return tool.magic == MAIN_MAGIC ? dictionary(tool.magic, {{1, 0x10C}}, "05 FF 02 88 9F FF")
                                  : dictionary(tool.magic, {{1, 0x10C}}, "04 FF 88 9F FF");
}
std::string one_entry_summary(const Tool& tool) {
  return printed(Message::summary, {1, tool.magic == MAIN_MAGIC ? 5u : 4u});
}

// Test that anything but two arguments prints the usage line, status 1, and creates no file.
TEST(Builders, UsageUnlessTwoArguments) {
  const std::vector<std::vector<std::string>> arg_lists = {
      {}, {"in.txt"}, {"in.txt", "out.dic", "extra.dic"}};
  for (const Tool& tool : TOOLS) {
    for (const auto& args : arg_lists) {
      TempDir dir;
      dir.write("in.txt", TEXT);
      const ToolRun run = run_tool(tool.name, args, "", dir.path(""));
      const std::string row = std::string(tool.name) + " with " + std::to_string(args.size());
      EXPECT_EQ(hex(run.out), hex(printed(tool.usage))) << row;
      EXPECT_EQ(run.status, 1) << row;
      EXPECT_FALSE(dir.read("out.dic")) << row;
      EXPECT_FALSE(dir.read("extra.dic")) << row;
      EXPECT_EQ(dir.read("in.txt"), TEXT) << row;
    }
  }
}

// Test that "-" is standard input, "--" an ordinary name, and an existing dictionary is emptied.
TEST(Builders, TextFileNames) {
  for (const Tool& tool : TOOLS) {
    TempDir dir;
    dir.write("out.dic", std::string(1000, 'z'));
    ToolRun run = run_tool(tool.name, {"-", "out.dic"}, TEXT, dir.path(""));
    EXPECT_EQ(hex(run.out), hex(one_entry_summary(tool))) << tool.name << " -";
    EXPECT_EQ(run.status, 0) << tool.name << " -";
    EXPECT_EQ(hex(dir.read("out.dic").value_or("")), hex(one_entry_dictionary(tool)))
        << tool.name << " -";

    run = run_tool(tool.name, {"--", "out.dic"}, TEXT, dir.path(""));
    EXPECT_EQ(hex(run.out), hex(printed(Message::cannot_open_text))) << tool.name << " --";
    EXPECT_EQ(run.status, 1) << tool.name << " --";
    EXPECT_EQ(hex(dir.read("out.dic").value_or("")), hex(one_entry_dictionary(tool)))
        << tool.name << " --: the dictionary untouched";

    dir.write("--", "");
    run = run_tool(tool.name, {"--", "out.dic"}, TEXT, dir.path(""));
    EXPECT_EQ(hex(run.out), hex(printed(Message::summary, {0, 0}))) << tool.name << " -- exists";
    EXPECT_EQ(hex(dir.read("out.dic").value_or("")), hex(dictionary(tool.magic, {}, "FF")))
        << tool.name << " -- exists";
  }
}

// Test that a refused file prints its message, status 1, and leaves every file as it was.
TEST(Builders, RefusedFiles) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> setup;  // beside in.txt holding TEXT
    std::vector<std::string> args;
    Message message;
  };
  const Case cases[] = {
      {"missing text file", [](const TempDir&) {}, {"missing.txt", "out.dic"},
       Message::cannot_open_text},
      {"missing text, dictionary exists", [](const TempDir& d) { d.write("out.dic", "old"); },
       {"missing.txt", "out.dic"}, Message::cannot_open_text},
      {"directory as text file", [](const TempDir& d) { ::mkdir(d.path("sub").c_str(), 0755); },
       {"sub", "out.dic"}, Message::cannot_open_text},
      {"dictionary in a missing directory", [](const TempDir&) {}, {"in.txt", "none/out.dic"},
       Message::cannot_open_dictionary},
      {"directory as dictionary", [](const TempDir& d) { ::mkdir(d.path("sub").c_str(), 0755); },
       {"in.txt", "sub"}, Message::cannot_open_dictionary},
      {"the same name twice", [](const TempDir&) {}, {"in.txt", "in.txt"},
       Message::cannot_open_dictionary},
      {"the same file by another path", [](const TempDir&) {}, {"in.txt", "./in.txt"},
       Message::cannot_open_dictionary},
      {"a hard link to the text",
       [](const TempDir& d) { ::link(d.path("in.txt").c_str(), d.path("out.dic").c_str()); },
       {"in.txt", "out.dic"}, Message::cannot_open_dictionary},
      {"a symbolic link to the text",
       [](const TempDir& d) { ::symlink("in.txt", d.path("out.dic").c_str()); },
       {"in.txt", "out.dic"}, Message::cannot_open_dictionary},
  };
  for (const Tool& tool : TOOLS) {
    for (const Case& c : cases) {
      TempDir dir;
      dir.write("in.txt", TEXT);
      c.setup(dir);
      const std::optional<std::string> before = dir.read("out.dic");
      const ToolRun run = run_tool(tool.name, c.args, "", dir.path(""));
      const std::string row = std::string(tool.name) + ": " + c.what;
      EXPECT_EQ(hex(run.out), hex(printed(c.message))) << row;
      EXPECT_EQ(run.status, 1) << row;
      EXPECT_EQ(dir.read("in.txt"), TEXT) << row;
      EXPECT_EQ(dir.read("out.dic"), before) << row;
      EXPECT_FALSE(dir.read("none")) << row;
    }
  }
}

// Test that a full device prints the notices, then the write-failure message, and no summary.
TEST(Builders, WriteFailure) {
  for (const Tool& tool : TOOLS) {
    TempDir dir;
    dir.write("in.txt", sjis("あっ 亜\n"));
    const ToolRun run = run_tool(tool.name, {"in.txt", "/dev/full"}, "", dir.path(""));
    EXPECT_EQ(hex(run.out), hex(printed(Message::small_tsu_converted, {1}) +
                                printed(Message::write_failed)))
        << tool.name;
    EXPECT_EQ(run.status, 1) << tool.name;
  }
}

// Test that a failing read of the text is fatal and leaves the dictionary's reserved head.
TEST(Builders, TextReadFailure) {
  // Reading the process's own memory at offset 0 fails: nothing is mapped there.
  const int probe = ::open("/proc/self/mem", O_RDONLY);
  if (probe < 0) GTEST_SKIP() << "no /proc/self/mem";
  ::close(probe);
  for (const Tool& tool : TOOLS) {
    TempDir dir;
    const ToolRun run = run_tool(tool.name, {"/proc/self/mem", "out.dic"}, "", dir.path(""));
    EXPECT_EQ(hex(run.out), hex(printed(Message::text_read_failed))) << tool.name;
    EXPECT_EQ(run.status, 1) << tool.name;
    EXPECT_EQ(hex(dir.read("out.dic").value_or("")), hex(dictionary(tool.magic, {}, "", false)))
        << tool.name;
  }
}

}  // namespace
}  // namespace roq::test
