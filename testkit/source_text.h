// The one generator of source texts, for the tests and the benchmark, with
// everything a correct build and dump of a text must give: the dump, the notices, the counts and
// the dictionary's size.
//
// Every text is grouped as the builders need it: the entries of one first kana stand together,
// and those of one reading on consecutive lines. The same seed gives the same text on every
// platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace roq::testkit {

enum class TextKind {
  main,          // one or more words per reading
  single_kanji,  // one two-byte word per reading
};

struct GeneratedText {
  std::string text;     // the source text
  std::string console;  // the builder's notices before its summary, as printed
  std::uint64_t entries = 0;
  std::uint64_t blocks = 0;
  std::uint64_t max_block_length = 0;
  std::uint64_t dictionary_size = 0;
  std::uint32_t last_group_start = 0;  // the start of the group written last

  // What a dumper writes for the dictionary built from the text.
  [[nodiscard]] const std::string& dump() const { return dump_is_text ? text : dumped; }

  bool dump_is_text = false;
  std::string dumped;  // when the dump is not the text itself
};

// A group of one first kana whose blocks take exactly `size` bytes (at least 4): its text, the
// blocks a builder makes of it (without the GROUP_END) and its entry count. Main: readings of the
// first kana alone and with あ behind it in turn, so that each entry opens a block, with words of
// 'x' bytes; single-kanji: readings of block size - 2 kana, the second あ and い in turn, then
// あ, each with the word 木.
struct SizedGroup {
  std::string text;
  std::string blocks;
  std::size_t entries = 0;
};
[[nodiscard]] SizedGroup sized_group(TextKind kind, std::uint8_t first, std::size_t size);

class SourceGenerator {
 public:
  explicit SourceGenerator(std::uint64_t seed) : state_(seed) {}

  // A text as a person keeps one: a group for each of the 83 hiragana ぁ..ん as first kana, in
  // kana order; in each, distinct hiragana readings in byte order, none ending in っ; words of
  // Shift_JIS kanji and kana (main: readings of 2..8 kana, 1..6 words each; single-kanji: 1..5
  // kana, one kanji), one space, CR LF line ends. It gives no notice, and its dump is the text
  // itself. Every group gets an equal share of the bytes up to `last_group_start_limit`, so the
  // group of ん starts at or just below it.
  GeneratedText plain(TextKind kind, std::uint32_t last_group_start_limit);

  // A text that tries the readers' rules: `groups` groups (1 to 83) of random first kana, in slot
  // order or any order, each of 1 to `max_blocks` blocks; readings of any kana codes, mostly
  // short, now and then near the longest a block holds, a final っ among them; words of any
  // bytes but whitespace, 0x00 and 0x1A, now and then filling the block to its last byte; extra
  // blanks before a word, LF or CR LF line ends, and a last line without its line end or with an
  // end mark and more behind it.
  GeneratedText rough(TextKind kind, std::size_t groups, bool slot_order, std::size_t max_blocks = 6);

  // A number below `n`, from the generator's sequence.
  std::size_t below(std::size_t n) { return std::size_t((next() >> 11) % n); }

 private:
  std::uint64_t next();  // splitmix64
  template <std::size_t N>
  std::size_t pick(const unsigned (&weights)[N]);
  std::string plain_reading(std::uint8_t first, std::size_t kana);
  std::string plain_word();
  std::string kanji();
  std::string rough_reading(std::uint8_t first);
  std::string rough_word(std::size_t size);

  std::uint64_t state_;
};

}  // namespace roq::testkit
