// The check agrees with the builders: on random texts of both kinds with faults mixed in, it
// reports an error exactly when the builder stops, its first error names the builder's entry,
// the warnings before it are the builder's notices one for one, and without an error its
// figures are the builder's summary and the size of the file it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/streams/byte_writer.h"
#include "common/check/check.h"
#include "common/format/format.h"
#include "tests/check_support.h"
#include "testkit/source_text.h"
#include "tests/support.h"

namespace roq::test {
namespace {

constexpr std::uint32_t TEXTS_PER_KIND = 400;

// Where the word of a generated line starts, behind the space and any blanks after it.
std::size_t word_start(const std::string& line) {
  return line.find_first_not_of(" \t", line.find(' '));
}

// Faults and disorder mixed into a well-formed text, a line at a time. With `whole_lines`, every
// entry still stands alone on its line and starts it.
std::string mix_in_faults(const std::string& text, std::mt19937& rng, bool whole_lines = false) {
  std::vector<std::string> lines;
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t end = text.find('\n', from);
    const std::size_t to = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(from, to - from));
    if (whole_lines && lines.back().back() != '\n') lines.back() += '\n';  // may move up
    from = to;
  }
  const auto below = [&rng](std::size_t n) { return std::size_t(rng() % n); };
  std::vector<std::string> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    switch (below(40)) {
      case 0:
        if (whole_lines)  // a byte of the reading, or the space after it
          line[below(line.find(' ') + 1)] = char("\x41\x09\x83\x0A\x82"[below(5)]);
        else
          line[below(line.size())] = char("\x41\x09\x83\x0A\x20\x82"[below(6)]);
        break;
      case 1: out.push_back("\n"); break;                            // blank line
      case 2: out.push_back(lines[below(lines.size())]); break;      // split group or repeat
      case 3: line.insert(word_start(line), std::string(120 + below(140), 'w')); break;
      case 4: out.push_back("\x82\xF2 x\n"); break;                  // unassigned first kana
      case 5: out.push_back(" x\n"); break;                          // empty reading
      case 6: line.insert(word_start(line), std::string(1, '\0')); break;  // zero-length word
      case 7: line.insert(line.find(' '), "\x82\xC1"); break;        // final small tsu
      case 8: if (i > 0) std::swap(line, out.back()); break;
      case 9: {  // a reading near and past its limits
        std::string kana;
        for (std::size_t k = 200 + below(100); k > 0; --k) kana += "\x82\xA0";
        line.insert(line.find(' '), kana);
        break;
      }
      default: break;
    }
    out.push_back(line);
  }
  std::string mixed;
  for (const std::string& l : out) mixed += l;
  if (below(4) == 0 && !mixed.empty()) mixed.resize(below(mixed.size()));  // cut anywhere
  return mixed;
}

// The builder's console up to its fault, as the check's findings predict it.
std::string predicted_console(const CheckRun& run) {
  std::string console;
  for (const Found& f : run.findings) {
    if (is_error(f.code)) break;
    Notice::Code notice;
    if (builder_notice(f.code, notice)) console += printed(notice_message(notice), {f.entry});
  }
  return console;
}

void expect_agreement(const BuildKind& kind, const std::string& text, const std::string& row) {
  const InMemoryRun built = build_in_memory(kind, text);
  const CheckRun checked = check_in_memory(kind, text);
  ASSERT_TRUE(checked.status.ok()) << row;
  EXPECT_EQ(difference(predicted_console(checked), built.console), "") << row << ": notices";
  const Found* first_error = nullptr;
  for (const Found& f : checked.findings)
    if (is_error(f.code)) {
      first_error = &f;
      break;
    }
  if (built.status.ok()) {
    EXPECT_EQ(first_error, nullptr) << row << ": an error the builder does not stop at";
    EXPECT_EQ(checked.summary.entries, built.summary.entries) << row;
    EXPECT_EQ(checked.summary.max_block_length, built.summary.max_block_length) << row;
    EXPECT_EQ(checked.summary.dictionary_size, built.output.size()) << row;
    return;
  }
  ASSERT_NE(first_error, nullptr) << row << ": no error, and the builder stops at entry "
                                  << built.status.line();
  Status::Code fault;
  ASSERT_TRUE(builder_fault(first_error->code, fault)) << row;
  EXPECT_EQ(int(fault), int(built.status.code())) << row;
  EXPECT_EQ(first_error->entry, built.status.line()) << row;
}

// A generated text of `seed`, grouped or not, with faults mixed in (every fifth text without).
std::string faulty_text(const Kind& kind, std::uint32_t seed, bool whole_lines) {
  testkit::SourceGenerator generator(seed);
  const testkit::GeneratedText t = generator.rough(kind.text, 1 + generator.below(12), seed % 2 == 0);
  std::mt19937 rng(seed);
  if (seed % 5 == 0) return t.text;
  // Whole lines stand alone only up to the end mark.
  return mix_in_faults(whole_lines ? t.text.substr(0, t.text.find('\x1A')) : t.text, rng,
                       whole_lines);
}

// Test the agreement on random texts, grouped or not, with faults of every kind mixed in.
TEST(CheckAgreement, RandomTextsWithFaults) {
  for (const Kind& kind : KINDS)
    for (std::uint32_t seed = 1; seed <= TEXTS_PER_KIND; ++seed)
      expect_agreement(kind.build, faulty_text(kind, seed, false),
                       std::string(kind.name) + ", seed " + std::to_string(seed));
}

// The text without the lines that hold the check's errors.
std::string without_error_lines(const std::string& text, const CheckRun& run) {
  std::vector<bool> in_error;
  for (const Found& f : run.findings) {
    if (!is_error(f.code)) continue;
    if (in_error.size() <= f.line) in_error.resize(f.line + 1);
    in_error[f.line] = true;
  }
  std::string kept;
  std::uint64_t line = 1;
  for (std::size_t from = 0; from < text.size(); ++line) {
    const std::size_t end = text.find('\n', from);
    const std::size_t to = end == std::string::npos ? text.size() : end + 1;
    if (line >= in_error.size() || !in_error[line]) kept += text.substr(from, to - from);
    from = to;
  }
  return kept;
}

// Test that the check goes on after an error as if the entry were not there: with the lines in
// error removed, the builder takes the text, gives the check's warnings that it gives too, in
// order, and the summary the check gave.
TEST(CheckAgreement, WithoutTheLinesInErrorTheBuilderGivesTheSummary) {
  for (const Kind& kind : KINDS) {
    for (std::uint32_t seed = 1; seed <= TEXTS_PER_KIND; ++seed) {
      const std::string text = faulty_text(kind, seed, true);
      const std::string row = std::string(kind.name) + ", seed " + std::to_string(seed);
      const CheckRun checked = check_in_memory(kind.build, text);
      std::string notices, want;
      std::set<std::uint64_t> error_lines;
      for (const Found& f : checked.findings)
        if (is_error(f.code)) error_lines.insert(f.line);
      for (const Found& f : checked.findings) {
        Notice::Code notice;
        if (builder_notice(f.code, notice) && error_lines.count(f.line) == 0)
          want += std::to_string(int(notice)) + " ";
      }
      struct Codes : NoticeSink {
        std::string* out;
        void notice(const Notice& n) override { *out += std::to_string(int(n.code)) + " "; }
      } codes;
      codes.out = &notices;
      const std::string cleaned = without_error_lines(text, checked);
      TextSource source(reinterpret_cast<const std::uint8_t*>(cleaned.data()), cleaned.size());
      std::vector<std::uint8_t> dict;
      ByteWriter writer(&dict);
      BuildSummary summary;
      const Status status = build_dictionary(kind.build, source, writer, codes, summary);
      writer.flush();
      ASSERT_TRUE(status.ok()) << row << ": stops at entry " << status.line();
      EXPECT_EQ(notices, want) << row << ": notices";
      EXPECT_EQ(checked.summary.entries, summary.entries) << row;
      EXPECT_EQ(checked.summary.max_block_length, summary.max_block_length) << row;
      EXPECT_EQ(checked.summary.dictionary_size, dict.size()) << row;
    }
  }
}

// Test the agreement at the index's reach: a text whose last group would start past it.
TEST(CheckAgreement, GroupPastTheIndexReach) {
  std::string text;
  // Blocks of 254 bytes: a reading of three kana and one word of 250 bytes.
  const std::string word(250, 'w');
  std::size_t size = DATA_OFFSET;
  std::uint8_t first = KANA_FIRST;
  for (; size < INDEX_END; ++first) {
    for (std::size_t b = 0; b < 1000 && size < INDEX_END; ++b) {
      text += "\x82" + std::string(1, char(first)) + "\x82" + std::string(1, char(KANA_FIRST + b % 80)) +
              "\x82" + std::string(1, char(KANA_FIRST + b / 80)) + " " + word + "\n";
      size += 254;
    }
    size += 1;
  }
  text += "\x82" + std::string(1, char(first)) + " x\n";  // its group would start past the reach
  expect_agreement(MAIN_BUILD, text, "main, past the reach");
  const CheckRun checked = check_in_memory(MAIN_BUILD, text);
  std::size_t too_large = 0;
  for (const Found& f : checked.findings) too_large += f.code == Finding::Code::dictionary_too_large;
  EXPECT_GT(too_large, 0u);

  // Every group after it is past the reach too: one error for the first, then one count.
  const std::uint64_t line = std::uint64_t(std::count(text.begin(), text.end(), '\n'));
  for (std::uint8_t k = 1; k <= 3; ++k)
    text += "\x82" + std::string(1, char(first + k)) + " x\n";
  expect_agreement(MAIN_BUILD, text, "main, past the reach, and more");
  const CheckRun more = check_in_memory(MAIN_BUILD, text);
  std::string past;
  for (const Found& f : more.findings)
    if (is_error(f.code))
      past += std::to_string(int(f.code)) + " " + std::to_string(f.line) + " v" +
              std::to_string(f.value == 0 || f.code == Finding::Code::more_past_reach ? f.value : 1) + "; ";
  EXPECT_EQ(past, std::to_string(int(Finding::Code::dictionary_too_large)) + " " +
                      std::to_string(line) + " v1; " +
                      std::to_string(int(Finding::Code::more_past_reach)) + " " +
                      std::to_string(line + 1) + " v3; ");
  EXPECT_EQ(more.summary.errors, 4u);
}

}  // namespace
}  // namespace roq::test
