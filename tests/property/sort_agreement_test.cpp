// The sort gives the builders what they need: for generated texts of both kinds and for the
// example texts, shuffled, the sorted text builds without a notice and dumps back to itself,
// equal readings keep their order, and sorting it again changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/check_support.h"
#include "testkit/source_text.h"
#include "tests/support.h"

namespace roq::test {
namespace {

constexpr std::uint32_t TEXTS_PER_KIND = 200;

// The lines of a text up to its end mark, each ending in 0x0A.
std::vector<std::string> lines_of(std::string text) {
  text = text.substr(0, text.find('\x1A'));
  if (!text.empty() && text.back() != '\n') text += '\n';
  std::vector<std::string> lines;
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t to = text.find('\n', from) + 1;
    lines.push_back(text.substr(from, to - from));
    from = to;
  }
  return lines;
}

// What the sort must give for one-entry lines: a stable sort on the reading as stored, each
// entry written as READING WORD CR LF.
std::string expected_sort(const std::vector<std::string>& lines) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const std::string& line : lines) {
    const std::size_t space = line.find(' ');
    std::string reading = line.substr(0, space);
    if (reading.size() >= 2 && std::uint8_t(reading.back()) == SMALL_TSU) reading.back() = char(TSU);
    const std::size_t word = line.find_first_not_of(" \t", space);
    entries.push_back({reading, line.substr(word, line.find_first_of("\r\n", word) - word)});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& e : entries) out += e.first + " " + e.second + "\r\n";
  return out;
}

void expect_builds_back(const Kind& kind, const std::vector<std::string>& lines,
                        const std::string& row) {
  std::string text;
  for (const std::string& l : lines) text += l;
  const SortRun sorted = sort_in_memory({text});
  EXPECT_EQ(sorted.findings.size(), 0u) << row << ": findings";
  EXPECT_EQ(difference(sorted.out, expected_sort(lines)), "") << row << ": order";
  EXPECT_EQ(difference(sort_in_memory({sorted.out}).out, sorted.out), "") << row << ": again";
  const InMemoryRun built = build_in_memory(kind.build, sorted.out);
  EXPECT_FALSE(built.error) << row;
  EXPECT_EQ(hex(built.console), "") << row << ": notices";
  EXPECT_EQ(difference(dump_in_memory(kind.dump, built.output).output, sorted.out), "")
      << row << ": dumped";
}

// Test generated texts of both kinds, grouped or not, with their lines shuffled.
TEST(SortAgreement, ShuffledGeneratedTexts) {
  for (const Kind& kind : KINDS) {
    for (std::uint32_t seed = 1; seed <= TEXTS_PER_KIND; ++seed) {
      testkit::SourceGenerator generator(seed);
      const testkit::GeneratedText t = generator.rough(kind.text, 1 + generator.below(20), seed % 2 == 0);
      std::vector<std::string> lines = lines_of(t.text);
      std::mt19937 rng(seed);
      std::shuffle(lines.begin(), lines.end(), rng);
      expect_builds_back(kind, lines, std::string(kind.name) + ", seed " + std::to_string(seed));
    }
  }
}

// What skjmake keeps of a sorted text, as skjdump gives it back: the first entry of each
// reading, with the first two bytes of its word (a one-byte word and 0x00).
std::string single_kanji_dump(const std::string& sorted) {
  std::string out, previous;
  for (const std::string& line : lines_of(sorted)) {
    const std::size_t space = line.find(' ');
    const std::string reading = line.substr(0, space);
    if (reading == previous) continue;
    previous = reading;
    std::string word = line.substr(space + 1, line.find('\r') - space - 1);
    word.resize(2, '\0');
    out += reading + " " + word + "\r\n";
  }
  return out;
}

// Test single-kanji texts with repeated readings and words that are no single kanji mixed in:
// the sorted text builds with no split-group notice, and dumps to the first entry of each
// reading as skjmake stores it.
TEST(SortAgreement, SingleKanjiKeepsTheFirstOfEachReading) {
  const Kind& kind = KINDS[1];
  for (std::uint32_t seed = 1; seed <= TEXTS_PER_KIND; ++seed) {
    testkit::SourceGenerator generator(seed);
    const testkit::GeneratedText t = generator.rough(kind.text, 1 + generator.below(20), false);
    std::vector<std::string> lines = lines_of(t.text);
    std::mt19937 rng(seed);
    for (std::size_t i = 0, n = lines.size(); i < n; ++i) {
      if (rng() % 3 != 0) continue;
      const std::string& line = lines[i];
      lines.push_back(line.substr(0, line.find(' ')) + " " + std::string(1 + rng() % 4, 'k') + "\n");
    }
    std::shuffle(lines.begin(), lines.end(), rng);
    std::string text;
    for (const std::string& l : lines) text += l;
    const std::string row = "seed " + std::to_string(seed);
    const SortRun sorted = sort_in_memory({text});
    const InMemoryRun built = build_in_memory(kind.build, sorted.out);
    EXPECT_FALSE(built.error) << row;
    EXPECT_EQ(built.console.find(printed(Message::split_group, {}).substr(0, 20)), std::string::npos)
        << row << ": split group";
    EXPECT_EQ(difference(dump_in_memory(kind.dump, built.output).output, single_kanji_dump(sorted.out)),
              "")
        << row << ": dumped";
  }
}

// Test the example texts, shuffled.
TEST(SortAgreement, ShuffledExamples) {
  const auto examples =
      std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "examples";
  for (const Kind& kind : KINDS) {
    const char* name = kind.text == testkit::TextKind::main ? "example.txt" : "kanji.txt";
    std::vector<std::string> lines = lines_of(read_file((examples / name).string()).value_or(""));
    ASSERT_GT(lines.size(), 2u) << name;
    std::mt19937 rng(7);
    std::shuffle(lines.begin(), lines.end(), rng);
    expect_builds_back(kind, lines, name);
  }
}

}  // namespace
}  // namespace roq::test
