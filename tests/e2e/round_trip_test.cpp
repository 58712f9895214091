// Build, dump and build again with the programs: the two dictionaries are the same file, and the
// dump of a text whose groups stand in slot order is that text.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/format.h"
#include "tests/support.h"

namespace roq::test {
namespace {

const std::filesystem::path EXAMPLES =
    std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "examples";

constexpr std::uint8_t SMALL_TSU_CODE = 0xC1 - KANA_FIRST;  // っ, which a builder turns into つ

std::string kana(unsigned code) {
  return {char(KANA_LEAD_BYTE), char(KANA_FIRST + code)};
}

// A reading beginning with the kana of `first`, of 1 to 10 kana pairs, any of the 84 after the
// first; one that would end in a small tsu gets a つ behind it, so the text reads back as written.
std::string random_reading(std::mt19937& random, unsigned first) {
  std::string reading = kana(first);
  const unsigned more = random() % 10;
  for (unsigned i = 0; i < more; ++i) reading += kana(random() % (KANA_CODE_LAST + 1u));
  if (std::uint8_t(reading.back()) == KANA_FIRST + SMALL_TSU_CODE)
    reading += kana(SMALL_TSU_CODE + 1);
  return reading;
}

// A main-dictionary source text: every first kana a reading may begin with (codes 0 to 82), in
// slot order, each with 1 to 40 readings of 1 to 4 words of 1 to 30 bytes that are no whitespace,
// no 0x00 and no 0x1A. Its dictionary spans more than one chunk of the reader.
std::string main_source(std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<char> word_bytes;
  for (int b = 0x01; b <= 0xFF; ++b)
    if (b != 0x1A && b != 0x20 && (b < 0x09 || b > 0x0D)) word_bytes.push_back(char(b));
  std::string text;
  std::string previous;  // a reading is not repeated at once, so no block outgrows its limit
  for (unsigned first = 0; first < END_SLOT; ++first) {
    const unsigned readings = 1 + random() % 40;
    for (unsigned r = 0; r < readings; ++r) {
      std::string reading;
      do reading = random_reading(random, first);
      while (reading == previous);
      previous = reading;
      const unsigned words = 1 + random() % 4;
      for (unsigned w = 0; w < words; ++w) {
        text += reading + ' ';
        const unsigned length = 1 + random() % 30;
        for (unsigned i = 0; i < length; ++i) text += word_bytes[random() % word_bytes.size()];
        text += "\r\n";
      }
    }
  }
  return text;
}

// A single-kanji source text: every first kana in slot order, each with 1 to 40 entries of a
// reading and a two-byte kanji code, no reading the same as the one just before it.
std::string single_kanji_source(std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string text;
  std::string previous;
  for (unsigned first = 0; first < END_SLOT; ++first) {
    const unsigned entries = 1 + random() % 40;
    for (unsigned e = 0; e < entries; ++e) {
      std::string reading;
      do reading = random_reading(random, first);
      while (reading == previous);
      previous = reading;
      const unsigned lead = 0x88 + random() % 0x18;
      unsigned trail = 0x40 + random() % 0xBD;
      if (trail == 0x7F) trail = 0x80;
      text += reading + ' ' + char(lead) + char(trail) + "\r\n";
    }
  }
  return text;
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
    expect_round_trip(MAIN, "main, seed " + std::to_string(seed), main_source(seed));
    expect_round_trip(SINGLE_KANJI, "single-kanji, seed " + std::to_string(seed),
                      single_kanji_source(seed));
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
