// Random grouped source texts of both kinds: what they build to, what that dumps to, and that
// the dump builds again to the same file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/kinds/kinds.h"
#include "tests/support.h"

namespace roq::test {
namespace {

constexpr std::uint32_t TEXTS_PER_KIND = 300;

using testkit::GeneratedText;
using testkit::SMALL_FILE_STREAMS;
using testkit::SourceGenerator;

// Test that each text builds without error to a dictionary of the expected size, notices and
// summary, and dumps to its entries with the groups in slot order; that the dump builds again
// to the same bytes when the text had its groups in slot order, and else to a file of the same
// size and entries. The first build and dump run on files with small buffers, as a real run on
// a large file does; the second ones in memory.
TEST(RandomTexts, BuildDumpAndBuildAgainToTheSameFile) {
  for (const Kind& kind : KINDS) {
    for (std::uint32_t seed = 1; seed <= TEXTS_PER_KIND; ++seed) {
      SourceGenerator generator(seed);
      const bool slot_order = seed % 2 == 0;
      const GeneratedText t = generator.rough(kind.text, 1 + generator.below(16), slot_order);
      const std::string row = std::string(kind.name) + ", seed " + std::to_string(seed) +
                              (slot_order ? ", groups in slot order" : ", groups in any order");

      const InMemoryRun built = testkit::build(kind.build, t.text, SMALL_FILE_STREAMS);
      EXPECT_FALSE(built.error) << row;
      EXPECT_EQ(difference(built.console, t.console), "") << row << ": notices";
      EXPECT_EQ(built.summary.entries, t.entries) << row;
      EXPECT_EQ(built.summary.max_block_length, t.max_block_length) << row;
      EXPECT_EQ(built.output.size(), t.dictionary_size) << row;

      const InMemoryRun dumped = testkit::dump(kind.dump, built.output, SMALL_FILE_STREAMS);
      EXPECT_FALSE(dumped.error) << row;
      EXPECT_EQ(difference(dumped.output, t.dump()), "") << row << ": dumped text";

      const InMemoryRun rebuilt = build_in_memory(kind.build, dumped.output);
      EXPECT_FALSE(rebuilt.error) << row << ", built again";
      EXPECT_EQ(hex(rebuilt.console), "") << row << ", built again";
      if (slot_order) {
        EXPECT_EQ(difference(rebuilt.output, built.output), "") << row << ", built again";
      } else {
        EXPECT_EQ(rebuilt.output.size(), built.output.size()) << row << ", built again";
        EXPECT_EQ(difference(dump_in_memory(kind.dump, rebuilt.output).output, t.dump()), "")
            << row << ", built again and dumped";
      }
    }
  }
}

// Test that the programs, reading and writing real files, give for a text far larger than every
// stream buffer the same bytes as the procedures in memory: dictionary, text and messages.
TEST(RandomTexts, LargeTextThroughTheProgramsMatchesTheRunInMemory) {
  for (const Kind& kind : KINDS) {
    SourceGenerator generator(2024);
    // Groups in slot order, so that the dump builds again to the same file.
    const GeneratedText t = generator.rough(kind.text, END_SLOT, true,
                                            kind.text == testkit::TextKind::main ? 400 : 1200);
    ASSERT_GT(t.dictionary_size, 1u << 20) << kind.name;  // past the writer's buffer, many times
    const InMemoryRun built = build_in_memory(kind.build, t.text);
    ASSERT_FALSE(built.error) << kind.name;

    TempDir dir;
    dir.write("in.txt", t.text);
    const ToolRun build = run_tool(kind.builder, {"in.txt", "out.dic"}, "", dir.path(""));
    EXPECT_EQ(build.status, 0) << kind.name;
    const std::string summary = printed(Message::summary, {t.entries, t.max_block_length});
    EXPECT_EQ(difference(build.out, t.console + summary), "") << kind.name << ": messages";
    EXPECT_EQ(difference(dir.read("out.dic").value_or(""), built.output), "") << kind.name;

    const ToolRun dump = run_tool(kind.dumper, {"out.dic", "out.txt"}, "", dir.path(""));
    EXPECT_EQ(dump.status, 0) << kind.name;
    EXPECT_EQ(hex(dump.out), "") << kind.name;
    EXPECT_EQ(difference(dir.read("out.txt").value_or(""), t.dump()), "") << kind.name;

    const ToolRun to_console = run_tool(kind.dumper, {"out.dic", "-"}, "", dir.path(""));
    EXPECT_EQ(to_console.status, 0) << kind.name << " to standard output";
    EXPECT_EQ(difference(to_console.out, t.dump()), "") << kind.name << " to standard output";

    const ToolRun rebuild = run_tool(kind.builder, {"-", "again.dic"}, t.dump(), dir.path(""));
    EXPECT_EQ(rebuild.status, 0) << kind.name << " built again";
    EXPECT_EQ(difference(dir.read("again.dic").value_or(""), built.output), "")
        << kind.name << " built again";
  }
}

}  // namespace
}  // namespace roq::test
