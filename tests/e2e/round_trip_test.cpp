// Build, dump and build again with the programs: the two dictionaries are the same file, and the
// dump of a text whose groups stand in slot order is that text.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/streams/byte_reader.h"
#include "common/format/format.h"
#include "tests/support.h"

namespace roq::test {
namespace {

const std::filesystem::path EXAMPLES =
    std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "examples";

// A grouped text of both kinds, every first kana ぁ to ん in slot order, with CR LF line ends, whose
// dictionary spans several chunks of the reader.
std::string generated_source(testkit::TextKind kind, std::uint32_t seed) {
  return testkit::SourceGenerator(seed).plain(kind, DATA_OFFSET + 3 * ByteReader::CHUNK_SIZE).text;
}

struct Pair {
  const char* make;
  const char* dump;
};
const Pair MAIN = {"dicmake", "dicdump"};
const Pair SINGLE_KANJI = {"skjmake", "skjdump"};

// Builds `source`, whose groups stand in slot order, dumps the dictionary to a file and to
// standard output, builds the dump, and checks every step.
void expect_round_trip(const Pair& tools, const std::string& name, const std::string& source) {
  TempDir dir;
  const std::string text = dir.write("source.txt", source);
  ASSERT_EQ(run_tool(tools.make, {text, dir.path("first.dic")}).status, 0) << name;
  const ToolRun dumped = run_tool(tools.dump, {dir.path("first.dic"), dir.path("dump.txt")});
  ASSERT_EQ(dumped.status, 0) << name;
  EXPECT_EQ(hex(dumped.out), "") << name;
  const std::string dump = dir.read("dump.txt").value_or("(none)");
  EXPECT_EQ(dump.size(), source.size()) << name;
  EXPECT_TRUE(dump == source) << name << ": the dump differs from the source";
  const ToolRun to_stdout = run_tool(tools.dump, {dir.path("first.dic"), "-"});
  EXPECT_EQ(to_stdout.status, 0) << name;
  EXPECT_TRUE(to_stdout.out == dump) << name << ": the dump to standard output differs";

  // The dump goes back in through standard input this time.
  ASSERT_EQ(run_tool(tools.make, {"-", dir.path("second.dic")}, dump).status, 0) << name;
  const std::string first = dir.read("first.dic").value_or("(none)");
  const std::string second = dir.read("second.dic").value_or("(none)");
  EXPECT_EQ(first.size(), second.size()) << name;
  EXPECT_TRUE(first == second) << name << ": the rebuilt dictionary differs";
}

// Test that the bundled example texts, written in slot order with CR LF line ends, dump to
// themselves byte for byte and build again to the same dictionary.
TEST(RoundTrip, ExampleTexts) {
  for (const auto& [tools, file] : {std::pair{MAIN, "example.txt"}, {SINGLE_KANJI, "kanji.txt"}}) {
    const auto source = read_file((EXAMPLES / file).string());
    ASSERT_TRUE(source.has_value()) << (EXAMPLES / file);
    expect_round_trip(tools, file, *source);
  }
}

// Test that generated texts of many groups, every first kana among them, dump to themselves and
// build again to the same dictionary, for both kinds.
TEST(RoundTrip, GeneratedTexts) {
  for (std::uint32_t seed : {1u, 2u}) {
    expect_round_trip(MAIN, "main, seed " + std::to_string(seed),
                      generated_source(testkit::TextKind::main, seed));
    expect_round_trip(SINGLE_KANJI, "single-kanji, seed " + std::to_string(seed),
                      generated_source(testkit::TextKind::single_kanji, seed));
  }
}

// Test that a text whose groups stand out of slot order and whose readings recur in a group apart
// from each other still builds, dumps and builds again to the same dictionary once dumped.
TEST(RoundTrip, GroupsOutOfSlotOrder) {
  struct Row {
    Pair tools;
    std::string source;
    std::string dump;  // groups in slot order, blocks of a group in text order
  };
  const Row rows[] = {
      {MAIN, sjis("さ 差\nかい 会\nかんじ 漢字\nかい 回\nあ 亜\n"),
       sjis("あ 亜\r\nかい 会\r\nかんじ 漢字\r\nかい 回\r\nさ 差\r\n")},
      {SINGLE_KANJI, sjis("き 木\nか 火\nかさ 傘\nか 化\nあ 亜\n"),
       sjis("あ 亜\r\nか 火\r\nかさ 傘\r\nか 化\r\nき 木\r\n")},
  };
  for (const Row& r : rows) {
    TempDir dir;
    const std::string source = dir.write("source.txt", r.source);
    ASSERT_EQ(run_tool(r.tools.make, {source, dir.path("a.dic")}).status, 0) << r.tools.make;
    const ToolRun dumped = run_tool(r.tools.dump, {dir.path("a.dic"), "-"});
    EXPECT_EQ(dumped.status, 0) << r.tools.dump;
    EXPECT_EQ(hex(dumped.out), hex(r.dump)) << r.tools.dump;
    expect_round_trip(r.tools, std::string(r.tools.make) + ", dumped once", dumped.out);
  }
}

}  // namespace
}  // namespace roq::test
