// The sixteen-byte scans against the portable ones, a byte at a time, on random bytes: both give
// the same answers, whichever of them a build uses.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/format/reading_tail.h"
#include "common/format/scan.h"
#include "common/format/short_copy.h"
#include "testkit/source_text.h"
#include "tests/support.h"

namespace roq::test {
namespace {

#if defined(ROQ_WIDE_SCANS) && defined(ROQ_WIDE_SHORT_RUNS) && defined(ROQ_WIDE_TAILS)

constexpr std::uint32_t SAMPLES = 20000;
constexpr std::size_t MAX_RUN = 3 * SHORT_COPY + 5;  // runs longer than one wide step, and shorter

// Random bytes, most of them ones the scans treat specially: kana lead bytes, second bytes at the
// edges of the kana range and beyond, whitespace, 0x00, bytes with bit 7 set.
class Bytes {
 public:
  explicit Bytes(std::uint64_t seed) : generator_(seed) {}
  std::uint8_t next() {
    static const std::uint8_t SPECIAL[] = {KANA_LEAD_BYTE, KANA_FIRST, KANA_FIRST - 1, KANA_LAST,
                                           KANA_LAST + 1, 0xA0, 0x00, 0x09, 0x0D, 0x0E, 0x20,
                                           0x21, 0x08, 0x53, 0x54, 0x80, 0xD3, 0xD4, 0xFF, 0x7F};
    if (generator_.below(4) == 0) return std::uint8_t(generator_.below(256));
    return SPECIAL[generator_.below(sizeof SPECIAL)];
  }
  // Mostly kana pairs, so that runs of them reach past a wide step.
  std::vector<std::uint8_t> run(std::size_t size, bool pairs) {
    std::vector<std::uint8_t> v(size + SHORT_COPY);
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (pairs && generator_.below(20) != 0)
        v[i] = i % 2 == 0 ? KANA_LEAD_BYTE : std::uint8_t(KANA_FIRST + generator_.below(KANA_CODE_LAST + 1));
      else
        v[i] = next();
    }
    return v;
  }
  std::size_t below(std::size_t n) { return generator_.below(n); }
  // Appends a block with a fixed payload of `payload` bytes behind a tail of `tail` kana codes,
  // now and then one beyond the last kana or flagged early, the last flagged; its length byte
  // now and then one short or any byte.
  void sized_block(std::size_t tail, std::size_t payload, std::vector<std::uint8_t>& to) {
    const std::size_t start = to.size();
    to.push_back(0);
    for (std::size_t i = 0; i < tail; ++i)
      to.push_back(below(10) == 0 ? next() : std::uint8_t(below(KANA_CODE_LAST + 1)));
    to.back() |= LAST_KANA_FLAG;
    for (std::size_t i = 0; i < payload; ++i) to.push_back(next());
    const std::size_t choice = below(9);
    to[start] = choice == 0   ? next()
                : choice == 1 ? std::uint8_t(tail + payload)
                              : std::uint8_t(1 + tail + payload);
  }
  // 2 * SHORT_COPY bytes that begin with an entry of about the usual short form (a few kana
  // pairs, a space, a word, a line end), a byte of it changed now and then.
  std::vector<std::uint8_t> entry() {
    std::vector<std::uint8_t> v;
    const std::size_t kana = below(SHORT_COPY / 2 + 2);
    for (std::size_t i = 0; i < kana; ++i) {
      v.push_back(KANA_LEAD_BYTE);
      v.push_back(below(8) == 0 ? 0xC1 : std::uint8_t(KANA_FIRST + below(KANA_CODE_LAST + 1)));
    }
    v.push_back(0x20);
    const std::size_t length = below(SHORT_COPY + 2);
    for (std::size_t i = 0; i < length; ++i) v.push_back(std::uint8_t(0x21 + below(0xDF)));
    static const std::string ENDS[] = {"\r\n", "\n", "\r", "\r ", " ", "\t", std::string(1, '\0'), "\x1A"};
    const std::string& end = ENDS[below(std::size(ENDS))];
    v.insert(v.end(), end.begin(), end.end());
    while (v.size() < 2 * SHORT_COPY) v.push_back(next());
    v.resize(2 * SHORT_COPY);
    if (below(4) == 0) v[below(v.size())] = next();
    return v;
  }

 private:
  testkit::SourceGenerator generator_;
};

std::string row(const char* scan, std::uint32_t sample, const std::vector<std::uint8_t>& bytes,
                std::size_t size) {
  return std::string(scan) + ", sample " + std::to_string(sample) + ", size " +
         std::to_string(size) + ": " + hex(std::string(bytes.begin(), bytes.end()));
}

// Whether `a` and `b` hold the same `size` bytes from `offset` on.
bool same_bytes_at(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                   std::size_t offset, std::size_t size) {
  return std::equal(a.begin() + std::ptrdiff_t(offset), a.begin() + std::ptrdiff_t(offset + size),
                    b.begin() + std::ptrdiff_t(offset));
}

// Test that every scan of the sixteen-byte kind answers as its portable version, and writes the
// same bytes where its answer says it wrote any.
TEST(Scans, SixteenByteScansAnswerAsThePortableOnes) {
  Bytes random(7);
  std::uint32_t short_entries = 0;  // samples that scan_short_entry takes
  std::uint32_t usual_entries = 0;  // samples that scan_usual_entry takes
  std::uint32_t sized_readings = 0;  // samples that decode_sized_reading takes
  std::uint32_t short_pairs = 0;     // samples that decode_short_reading_pair takes
  for (std::uint32_t sample = 0; sample < SAMPLES; ++sample) {
    const std::size_t size = random.below(MAX_RUN + 1);
    const std::vector<std::uint8_t> bytes = random.run(size, random.below(2) == 0);

    const std::size_t max_pairs = random.below(2) ? MAX_RUN : random.below(MAX_RUN);
    std::vector<std::uint8_t> wide_out(MAX_RUN + SHORT_COPY), portable_out(MAX_RUN + SHORT_COPY);
    const std::size_t taken = wide::take_kana_pairs(bytes.data(), size, max_pairs, wide_out.data());
    ASSERT_EQ(taken, portable::take_kana_pairs(bytes.data(), size, max_pairs, portable_out.data()))
        << row("take_kana_pairs", sample, bytes, size) << ", at most " << max_pairs;
    ASSERT_TRUE(std::equal(wide_out.begin(), wide_out.begin() + std::ptrdiff_t(taken), portable_out.begin()))
        << row("take_kana_pairs", sample, bytes, size);

    ASSERT_EQ(wide::find_word_stop(bytes.data(), size), portable::find_word_stop(bytes.data(), size))
        << row("find_word_stop", sample, bytes, size);

    // A copy that differs in one byte now and then.
    std::vector<std::uint8_t> other = bytes;
    if (random.below(2) == 0 && !other.empty()) other[random.below(other.size())] ^= 0x01;
    ASSERT_EQ(wide::same_bytes(bytes.data(), other.data(), size),
              portable::same_bytes(bytes.data(), other.data(), size))
        << row("same_bytes", sample, bytes, size);
    ASSERT_EQ(wide::equal_bytes_mask(bytes.data(), other.data()),
              portable::equal_bytes_mask(bytes.data(), other.data()))
        << row("equal_bytes_mask", sample, bytes, SHORT_COPY);

    const std::size_t short_size = size % (SHORT_COPY + 1);
    const std::uint8_t byte = random.next();
    ASSERT_EQ(wide::short_run_holds(bytes.data(), short_size, byte),
              portable::short_run_holds(bytes.data(), short_size, byte))
        << row("short_run_holds", sample, bytes, short_size) << ", byte " << int(byte);
    // Any size, past SHORT_COPY too: SHORT_COPY bytes are readable from any start.
    ASSERT_EQ(wide::is_short_run_without(bytes.data(), size, byte),
              portable::is_short_run_without(bytes.data(), size, byte))
        << row("is_short_run_without", sample, bytes, size) << ", byte " << int(byte);

    const std::uint8_t first_code = std::uint8_t(random.below(KANA_CODE_LAST));
    std::vector<std::uint8_t> wide_text(2 * SHORT_COPY), portable_text(2 * SHORT_COPY);
    const std::size_t tail = wide::decode_short_reading(bytes.data(), first_code, wide_text.data());
    ASSERT_EQ(tail, portable::decode_short_reading(bytes.data(), first_code, portable_text.data()))
        << row("decode_short_reading", sample, bytes, SHORT_COPY);
    ASSERT_TRUE(tail == 0 || std::equal(wide_text.begin(), wide_text.begin() + std::ptrdiff_t(2 + 2 * tail),
                                        portable_text.begin()))
        << row("decode_short_reading", sample, bytes, SHORT_COPY);

    // Two blocks with a fixed payload, one behind the other: the first's tail of 1 to
    // SHORT_COPY bytes or (as often) of 1 to SizedTails::HALF + 1, the second's of the latter.
    const std::size_t payload = 1 + random.below(SHORT_COPY);
    const SizedTails tails(payload);
    std::vector<std::uint8_t> blocks;
    random.sized_block(1 + random.below(random.below(2) ? SHORT_COPY : SizedTails::HALF + 1), payload, blocks);
    random.sized_block(1 + random.below(SizedTails::HALF + 1), payload, blocks);
    blocks.resize(blocks.size() + 256 + SHORT_COPY);  // room behind a length byte that is far off
    std::vector<std::uint8_t> wide_sized(3 * SHORT_COPY), portable_sized(3 * SHORT_COPY);
    const bool wide_one = wide::decode_sized_reading(blocks.data(), tails, first_code, wide_sized.data());
    ASSERT_EQ(wide_one, portable::decode_sized_reading(blocks.data(), tails, first_code, portable_sized.data()))
        << row("decode_sized_reading", sample, blocks, payload);
    // The texts of the tails that the lengths give, not always the ones made.
    const std::size_t first_text = 2 * (blocks[0] - payload);
    sized_readings += wide_one;
    EXPECT_TRUE(!wide_one || same_bytes_at(wide_sized, portable_sized, 0, first_text))
        << row("decode_sized_reading", sample, blocks, payload);

    // The same two tails, found by their end flags.
    std::vector<std::uint8_t> wide_texts(4 * SHORT_COPY), portable_texts(4 * SHORT_COPY);
    std::size_t wide_second = 0, portable_second = 0;
    const std::uint8_t* const second_tail = blocks.data() + blocks[0] + 1;
    const std::size_t wide_first = wide::decode_short_reading_pair(
        blocks.data() + 1, second_tail, first_code, wide_texts.data(), wide_texts.data() + 2 * SHORT_COPY, wide_second);
    ASSERT_EQ(wide_first, portable::decode_short_reading_pair(blocks.data() + 1, second_tail, first_code,
                                                              portable_texts.data(),
                                                              portable_texts.data() + 2 * SHORT_COPY, portable_second))
        << row("decode_short_reading_pair", sample, blocks, payload);
    short_pairs += wide_first != 0;
    EXPECT_TRUE(wide_first == 0 ||
                (wide_second == portable_second && same_bytes_at(wide_texts, portable_texts, 0, 2 + 2 * wide_first) &&
                 same_bytes_at(wide_texts, portable_texts, 2 * SHORT_COPY, 2 + 2 * wide_second)))
        << row("decode_short_reading_pair", sample, blocks, payload);

    // A reading of 2 to SHORT_COPY + 1 kana: its second bytes, as the reader stores them.
    const std::size_t length = 2 + random.below(SHORT_COPY);
    std::vector<std::uint8_t> reading(1 + 2 * SHORT_COPY);
    for (std::uint8_t& b : reading) b = std::uint8_t(KANA_FIRST + random.below(KANA_CODE_LAST + 1));
    std::vector<std::uint8_t> wide_tail(SHORT_COPY), portable_tail(SHORT_COPY);
    wide::encode_short_reading_tail(reading.data(), length, wide_tail.data());
    portable::encode_short_reading_tail(reading.data(), length, portable_tail.data());
    ASSERT_TRUE(std::equal(wide_tail.begin(), wide_tail.begin() + std::ptrdiff_t(length - 1),
                           portable_tail.begin()))
        << row("encode_short_reading_tail", sample, reading, length);

    const std::vector<std::uint8_t> entry_bytes = random.entry();
    const std::uint8_t refused = random.below(2) ? 0xC1 : entry_bytes[random.below(SHORT_COPY)];
    std::vector<std::uint8_t> wide_seconds(SHORT_COPY), portable_seconds(SHORT_COPY);
    std::vector<std::uint8_t> wide_word(SHORT_COPY), portable_word(SHORT_COPY);
    ShortEntry wide_entry, portable_entry;
    const bool wide_short = wide::scan_short_entry(entry_bytes.data(), refused, wide_seconds.data(),
                                                   wide_word.data(), wide_entry);
    ASSERT_EQ(wide_short, portable::scan_short_entry(entry_bytes.data(), refused, portable_seconds.data(),
                                                     portable_word.data(), portable_entry))
        << row("scan_short_entry", sample, entry_bytes, 2 * SHORT_COPY) << ", refused " << int(refused);
    if (wide_short) {
      ++short_entries;
      const auto fields = [](const ShortEntry& e) {
        return std::to_string(e.kana) + " " + std::to_string(e.word_start) + " " +
               std::to_string(e.word_length) + " " + std::to_string(e.end);
      };
      EXPECT_EQ(fields(wide_entry), fields(portable_entry))
          << row("scan_short_entry", sample, entry_bytes, 2 * SHORT_COPY);
      EXPECT_EQ(wide_seconds, portable_seconds) << row("scan_short_entry", sample, entry_bytes, 2 * SHORT_COPY);
      EXPECT_EQ(wide_word, portable_word) << row("scan_short_entry", sample, entry_bytes, 2 * SHORT_COPY);
    }

    UsualEntry wide_usual, portable_usual;
    const bool wide_takes = wide::scan_usual_entry(entry_bytes.data(), wide_usual);
    ASSERT_EQ(wide_takes, portable::scan_usual_entry(entry_bytes.data(), portable_usual))
        << row("scan_usual_entry", sample, entry_bytes, USUAL_ENTRY_SPAN);
    // The same scan told the line end: the first 0x0A of the span, or one somewhere beyond it.
    std::size_t line_end = 0;
    while (line_end < entry_bytes.size() && entry_bytes[line_end] != 0x0A) ++line_end;
    if (line_end == entry_bytes.size()) line_end += random.below(2 * SHORT_COPY);
    UsualEntry wide_line, portable_line;
    const bool wide_line_takes = wide::scan_usual_line(entry_bytes.data(), line_end, wide_line);
    ASSERT_EQ(wide_line_takes, portable::scan_usual_line(entry_bytes.data(), line_end, portable_line))
        << row("scan_usual_line", sample, entry_bytes, USUAL_ENTRY_SPAN) << ", line end " << line_end;
    ASSERT_EQ(wide_line_takes, wide_takes) << row("scan_usual_line", sample, entry_bytes, USUAL_ENTRY_SPAN);
    // A word length of a kind whose words all have one: the entry's own now and then, any other.
    const std::size_t fixed_length =
        wide_takes && random.below(2) == 0 ? wide_usual.word_length : random.below(USUAL_ENTRY_MAX_WORD + 2);
    const FixedLine fixed(fixed_length);
    UsualEntry wide_fixed, portable_fixed;
    const bool wide_fixed_takes = wide::scan_fixed_line(entry_bytes.data(), line_end, fixed, wide_fixed);
    ASSERT_EQ(wide_fixed_takes,
              portable::scan_fixed_line(entry_bytes.data(), line_end, fixed, portable_fixed))
        << row("scan_fixed_line", sample, entry_bytes, USUAL_ENTRY_SPAN) << ", line end " << line_end
        << ", word length " << fixed_length;
    ASSERT_EQ(wide_fixed_takes, wide_line_takes && wide_line.word_length == fixed_length)
        << row("scan_fixed_line", sample, entry_bytes, USUAL_ENTRY_SPAN) << ", word length " << fixed_length;
    if (wide_fixed_takes) {
      EXPECT_EQ(wide_fixed.kana, wide_line.kana) << row("scan_fixed_line", sample, entry_bytes, USUAL_ENTRY_SPAN);
      EXPECT_EQ(wide_fixed.end, wide_line.end) << row("scan_fixed_line", sample, entry_bytes, USUAL_ENTRY_SPAN);
      EXPECT_EQ(wide_fixed.reading, wide_line.reading)
          << row("scan_fixed_line", sample, entry_bytes, USUAL_ENTRY_SPAN);
    }
    if (wide_line_takes) {
      EXPECT_EQ(wide_line.kana, wide_usual.kana) << row("scan_usual_line", sample, entry_bytes, USUAL_ENTRY_SPAN);
      EXPECT_EQ(wide_line.word_length, wide_usual.word_length)
          << row("scan_usual_line", sample, entry_bytes, USUAL_ENTRY_SPAN);
      EXPECT_EQ(wide_line.end, wide_usual.end) << row("scan_usual_line", sample, entry_bytes, USUAL_ENTRY_SPAN);
      EXPECT_EQ(wide_line.reading, wide_usual.reading)
          << row("scan_usual_line", sample, entry_bytes, USUAL_ENTRY_SPAN);
      EXPECT_EQ(portable_line.reading, portable_usual.reading)
          << row("scan_usual_line", sample, entry_bytes, USUAL_ENTRY_SPAN);
    }

    // A window of line ends, 0x0A bytes among the others now and then.
    std::vector<std::uint8_t> window(LINE_WINDOW);
    for (std::uint8_t& byte : window) byte = random.below(6) == 0 ? 0x0A : random.next();
    ASSERT_EQ(wide::line_feed_mask(window.data()), portable::line_feed_mask(window.data()))
        << row("line_feed_mask", sample, window, LINE_WINDOW);
    if (wide_takes) {
      ASSERT_EQ(wide::usual_reading_holds(entry_bytes.data(), wide_usual, refused),
                portable::usual_reading_holds(entry_bytes.data(), wide_usual.kana, refused))
          << row("usual_reading_holds", sample, entry_bytes, 2 * wide_usual.kana) << ", refused "
          << int(refused);
      ++usual_entries;
      const auto fields = [](const UsualEntry& e) {
        return std::to_string(e.kana) + " " + std::to_string(e.word_length) + " " +
               std::to_string(e.end) + " " + std::to_string(e.reading);
      };
      EXPECT_EQ(fields(wide_usual), fields(portable_usual))
          << row("scan_usual_entry", sample, entry_bytes, USUAL_ENTRY_SPAN);
      const std::size_t head_size = wide::encode_usual_block_head(entry_bytes.data(), wide_usual.kana, wide_tail.data());
      ASSERT_EQ(head_size, portable::encode_usual_block_head(entry_bytes.data(), wide_usual.kana,
                                                             portable_tail.data()))
          << row("encode_usual_block_head", sample, entry_bytes, wide_usual.kana);
      EXPECT_TRUE(std::equal(wide_tail.begin(), wide_tail.begin() + std::ptrdiff_t(head_size), portable_tail.begin()))
          << row("encode_usual_block_head", sample, entry_bytes, wide_usual.kana);
    }
  }
  // Both answers occur often, or the comparison would show little.
  EXPECT_GT(short_entries, SAMPLES / 10);
  EXPECT_LT(short_entries, SAMPLES - SAMPLES / 10);
  EXPECT_GT(usual_entries, SAMPLES / 10);
  EXPECT_LT(usual_entries, SAMPLES - SAMPLES / 10);
  EXPECT_GT(sized_readings, SAMPLES / 10);
  EXPECT_LT(sized_readings, SAMPLES - SAMPLES / 10);
  EXPECT_GT(short_pairs, SAMPLES / 10);
  EXPECT_LT(short_pairs, SAMPLES - SAMPLES / 10);
}

#else

TEST(Scans, SixteenByteScansAnswerAsThePortableOnes) {
  GTEST_SKIP() << "this processor has no sixteen-byte scans";
}

#endif

}  // namespace
}  // namespace roq::test
