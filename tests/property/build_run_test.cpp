// The builders' runs of usual entries against the entry-by-entry path: a text source of chunks
// too small for a run's loads takes every entry one at a time, and any text gives the same
// dictionary, notices, fault and counts either way.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/kinds/kinds.h"
#include "common/format/scan.h"
#include "tests/check_support.h"
#include "tests/support.h"

namespace roq::test {
namespace {

using testkit::Streams;

std::string outcome(const testkit::ProcedureRun& run) {
  return "status " + std::to_string(int(run.status.code())) + " line " +
         std::to_string(run.status.line()) + ", entries " + std::to_string(run.summary.entries) +
         ", largest block " + std::to_string(run.summary.max_block_length);
}

// A text of the entries that runs take and of those next to them: few first kana, so groups
// change and split; readings of 1 to 9 kana that repeat often, now and then ending in っ; words
// of 1 to 18 bytes, long runs of one reading filling its block to the limit and past it; line
// ends of every kind.
std::string run_text(testkit::SourceGenerator& g) {
  std::string text;
  std::string reading;
  std::size_t words = 0;
  for (std::size_t entries = g.below(300); entries > 0; --entries) {
    if (reading.empty() || words == 0) {
      reading.clear();
      const std::size_t kana = 1 + g.below(9);
      for (std::size_t i = 0; i < kana; ++i) {
        reading += char(KANA_LEAD_BYTE);
        reading += char(i == 0 ? KANA_FIRST + g.below(3)
                               : (i + 1 == kana && g.below(20) == 0 ? 0xC1 : KANA_FIRST + g.below(4)));
      }
      words = g.below(4) == 0 ? 20 + g.below(30) : 1 + g.below(3);
    }
    --words;
    text += reading + ' ';
    const std::size_t length = g.below(8) == 0 ? 15 + g.below(4) : 1 + g.below(14);
    for (std::size_t i = 0; i < length; ++i) text += char(0x21 + g.below(0xDE));
    static const char* const ENDS[] = {"\r\n", "\r\n", "\r\n", "\n", "\t", " \r\n", "\r\r\n", "\r"};
    text += ENDS[g.below(std::size(ENDS))];
  }
  return text;
}

// Texts whose one block grows by short words to 240 bytes and then by a word of 1 to 16 bytes
// to either side of the largest block, and by one more; entries of another group behind them.
std::vector<std::string> block_limit_texts() {
  std::vector<std::string> texts;
  const std::string reading = "\x82\xA0\x82\xA2 ";  // あい: a block head of 2 bytes
  for (std::size_t last = 1; last <= SHORT_COPY; ++last) {
    std::string text;
    for (int i = 0; i < 16; ++i) text += reading + std::string(14, 'w') + "\r\n";
    text += reading + std::string(last, 'v') + "\r\n" + reading + "x\r\n";
    // More behind them, so that the runs reach them.
    for (int i = 0; i < 4; ++i) text += "\x82\xA4 \x89\x46\r\n";
    texts.push_back(text);
  }
  return texts;
}

struct Sample {
  const Kind* kind;
  std::string text;
  std::string row;
};

// Texts for the runs, rough texts (every rule of the readers tried) and texts as people keep
// them, each with bytes changed now and then; and the block limit texts.
std::vector<Sample> samples() {
  std::vector<Sample> out;
  testkit::SourceGenerator generator(23);
  constexpr std::uint32_t RANDOM = 400;
  const std::vector<std::string> limits = block_limit_texts();
  for (std::uint32_t sample = 0; sample < RANDOM + limits.size(); ++sample) {
    const bool limit = sample >= RANDOM;
    const Kind& kind = KINDS[limit ? 0 : sample % 2];
    std::string text = limit               ? limits[sample - RANDOM]
                       : sample % 10 == 0  ? generator.plain(kind.text, 0x3000).text
                       : sample % 3 == 0 ? generator.rough(kind.text, 1 + generator.below(12),
                                                           sample % 4 < 2, 1 + generator.below(40)).text
                                         : run_text(generator);
    static const char SPECIAL[] = {'\0', '\r', '\n', ' ', '\t', '\x1A', '\x82', '\xC1', '\xF2'};
    for (std::size_t changes = limit ? 0 : generator.below(2) * generator.below(6); changes > 0;
         --changes)
      text[generator.below(text.size())] =
          generator.below(4) ? SPECIAL[generator.below(sizeof SPECIAL)] : char(generator.below(256));
    out.push_back({&kind, text, std::string(kind.name) + ", sample " + std::to_string(sample)});
  }
  return out;
}

// Test that runs over chunks of every size, with a writer whose room ends often or seldom, in
// memory or on files, build what single entries build.
TEST(BuildRuns, BuildWhatSingleEntriesBuild) {
  static_assert(testkit::SMALL_FILE_STREAMS.text_source_chunk < USUAL_ENTRY_SPAN,
                "the reference takes no runs");
  const Streams runs[] = {
      {false, TextSource::CHUNK_SIZE, TextSink::CAPACITY, ByteReader::CHUNK_SIZE, ByteWriter::CAPACITY},
      {true, 1000, 11, 37, ByteWriter::MIN_CAPACITY},
      {false, USUAL_ENTRY_SPAN + 7, TextSink::CAPACITY, ByteReader::CHUNK_SIZE, 300},
  };
  for (const Sample& sample : samples()) {
    const BuildKind& kind = sample.kind->build;
    const testkit::ProcedureRun want = testkit::build(kind, sample.text, testkit::SMALL_FILE_STREAMS);
    for (std::size_t r = 0; r < std::size(runs); ++r) {
      const testkit::ProcedureRun got = testkit::build(kind, sample.text, runs[r]);
      const std::string row = sample.row + ", streams " + std::to_string(r);
      ASSERT_EQ(outcome(got), outcome(want)) << row << "\n" << hex(sample.text);
      ASSERT_EQ(difference(got.console, want.console), "") << row << ": notices";
      ASSERT_EQ(difference(got.output, want.output), "") << row << ": dictionary";
    }
  }
}

std::string findings_of(const CheckRun& run) {
  std::string out = "status " + std::to_string(int(run.status.code())) + ", entries " +
                    std::to_string(run.summary.entries) + ", largest block " +
                    std::to_string(run.summary.max_block_length) + ", size " +
                    std::to_string(run.summary.dictionary_size) + ", errors " +
                    std::to_string(run.summary.errors) + ", warnings " +
                    std::to_string(run.summary.warnings) + "\n";
  for (const Found& f : run.findings)
    out += std::to_string(int(f.code)) + " entry " + std::to_string(f.entry) + " at " +
           std::to_string(f.line) + ":" + std::to_string(f.column) + " value " +
           std::to_string(f.value) + " other " + std::to_string(f.other_line) + " " +
           hex(f.reading) + " / " + hex(f.bytes) + "\n";
  return out;
}

// Test that the check, which takes runs as the builders do, finds on every text
// what it finds taking every entry on its own: the same findings in the same places, and the
// same summary.
TEST(BuildRuns, CheckFindsWhatSingleEntriesFind) {
  for (const Sample& sample : samples()) {
    const BuildKind& kind = sample.kind->build;
    const std::string want = findings_of(check_in_memory(kind, sample.text, USUAL_ENTRY_SPAN - 1));
    for (std::size_t chunk : {TextSource::CHUNK_SIZE, USUAL_ENTRY_SPAN + 3})
      ASSERT_EQ(difference(findings_of(check_in_memory(kind, sample.text, chunk)), want), "")
          << sample.row << ", chunk " << chunk << "\n" << hex(sample.text);
    // From a file in chunks of 1000 bytes.
    ASSERT_EQ(difference(findings_of(check_in_file(kind, sample.text, 1000)), want), "")
        << sample.row << ", file\n" << hex(sample.text);
  }
}

}  // namespace
}  // namespace roq::test
