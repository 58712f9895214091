// read_usual_entry against the readers it stands in for: on any text, trying it first and falling
// back to read_reading and read_word reads the same entries, with the same notices and faults,
// as those two alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/streams/fault.h"
#include "common/text/source_reader.h"
#include "common/streams/text_stream.h"
#include "testkit/source_text.h"
#include "tests/support.h"

namespace roq::test {
namespace {

class Notices : public NoticeSink {
 public:
  explicit Notices(std::string& log) : log_(log) {}
  void notice(const Notice& n) override {
    log_ += "notice " + std::to_string(int(n.code)) + " line " + std::to_string(n.line) + "\n";
  }

 private:
  std::string& log_;
};

// Every entry read from `text` as the builders read it, one line each: its line, the reading's
// kana pairs and its 0x00, the word's length and its stored bytes with their 0x00; then the notices
// and the fault in their places, and where the text stood at the end.
std::string read_entries(const std::string& text, std::size_t chunk, bool usual_first) {
  TextSource source(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), chunk);
  std::string log;
  Notices notices(log);
  std::uint64_t line = 0;
  Reading reading;
  Word word;
  try {
    for (;;) {
      if (!usual_first || !read_usual_entry(source, reading, word, line)) {
        if (read_reading(source, reading, line, notices) < 0) break;
        if (read_word(source, word) < 0) break;
      }
      const std::size_t stored = std::min<std::size_t>(word.length, MAX_STORED_WORD);
      log += std::to_string(line) + ": " +
             hex(std::string(reading.bytes, reading.bytes + reading.length + 1)) + " / " +
             std::to_string(word.length) + " " +
             hex(std::string(word.bytes, word.bytes + stored + 1)) + "\n";
    }
  } catch (const Fault& fault) {
    log += "fault " + std::to_string(int(fault.status.code())) + " line " +
           std::to_string(fault.status.line()) + "\n";
  }
  std::string rest;
  for (int c = source.next(); c != TextSource::END && rest.size() < 8; c = source.next()) rest += char(c);
  return log + "then " + hex(rest);
}

// Test that the usual entry read in one step changes nothing the readers give, on rough texts
// (every rule of the readers tried) and on texts as people keep them, with chunks small enough
// that entries cross them and large enough for the short form's two loads.
TEST(UsualEntry, ReadsAsReadReadingAndReadWord) {
  testkit::SourceGenerator generator(11);
  for (std::uint32_t sample = 0; sample < 300; ++sample) {
    const auto kind = sample % 2 ? testkit::TextKind::main : testkit::TextKind::single_kanji;
    std::string text = sample % 10 == 0
                           ? generator.plain(kind, 0x2000).text
                           : generator.rough(kind, 1 + generator.below(5), false).text;
    // Now and then a few bytes anywhere changed, mostly to ones the readers treat specially.
    static const char SPECIAL[] = {'\0', '\r', '\n', ' ', '\t', '\x1A', '\x82', '\xC1'};
    for (std::size_t changes = generator.below(2) * generator.below(6); changes > 0 && !text.empty();
         --changes)
      text[generator.below(text.size())] =
          generator.below(4) ? SPECIAL[generator.below(sizeof SPECIAL)] : char(generator.below(256));
    for (std::size_t chunk : {std::size_t(7), std::size_t(40), std::size_t(1000)}) {
      const std::string want = read_entries(text, chunk, false);
      const std::string got = read_entries(text, chunk, true);
      ASSERT_EQ(difference(got, want), "") << "sample " << sample << ", chunk " << chunk << "\n" << hex(text);
    }
  }
}

}  // namespace
}  // namespace roq::test
