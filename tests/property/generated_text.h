// Random well-formed source texts for the property tests, with everything a correct build and
// dump of them must give: the dumped text, the notices, the summary and the dictionary's size.
//
// A text is grouped as the builders need it: the entries of one first kana stand together, and
// those of one reading on consecutive lines. The same seed gives the same text everywhere.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "common/format.h"
#include "common/kinds.h"
#include "programs/messages.h"
#include "common/source_reader.h"
#include "tests/support.h"

namespace roq::test {

enum class TextKind {
  main,          // one or more words per reading, each of any length that fits the block
  single_kanji,  // one two-byte word per reading
};

struct GeneratedText {
  std::string text;            // the source text
  std::string dumped;          // what the dumper writes for the dictionary built from it
  std::string console;         // the builder's notices before its summary, as printed
  std::uint64_t entries = 0;
  std::uint64_t max_block_length = 0;
  std::uint64_t dictionary_size = 0;
};

class TextGenerator {
 public:
  explicit TextGenerator(std::uint32_t seed) : rng_(seed) {}

  // A text of `groups` groups (1 to 83), each of 1 to `max_blocks` blocks. The groups stand in
  // slot order, or else in random order.
  GeneratedText generate(TextKind kind, std::size_t groups, bool slot_order,
                         std::size_t max_blocks = 6) {
    GeneratedText out;
    std::vector<std::uint8_t> firsts;  // kana codes 0..82: 83 is the end slot
    for (std::uint8_t code = 0; code < END_SLOT; ++code) firsts.push_back(code);
    for (std::size_t i = firsts.size() - 1; i > 0; --i) std::swap(firsts[i], firsts[below(i + 1)]);
    firsts.resize(std::min<std::size_t>(groups, firsts.size()));
    if (slot_order) std::sort(firsts.begin(), firsts.end());

    struct Line {
      std::uint8_t first;
      std::string line;  // as dumped
    };
    std::vector<Line> dumped;
    std::uint64_t line_number = 0;
    out.dictionary_size = DATA_OFFSET;
    for (const std::uint8_t first : firsts) {
      std::set<std::string> readings;  // as stored, after the builder's small-tsu conversion
      const std::size_t blocks = 1 + below(max_blocks);
      for (std::size_t b = 0; b < blocks; ++b) {
        const std::string reading = random_reading(first);
        const std::string stored = stored_reading(reading);
        // A lone っ is stored as つ, in another group.
        if (std::uint8_t(stored[1]) != KANA_FIRST + first) continue;
        if (!readings.insert(stored).second) continue;  // would not be consecutive
        const std::size_t kana = stored.size() / 2;
        std::size_t block_length = 1 + (kana < 2 ? 1 : kana - 1);
        const std::vector<std::string> words = random_words(kind, block_length);
        for (const std::string& word : words) {
          out.text += reading + separator() + word + line_end();
          dumped.push_back({first, stored + " " + word + "\r\n"});
          ++line_number;
          if (reading != stored)
            out.console += printed(Message::small_tsu_converted, {line_number});
          block_length += kind == TextKind::main ? 1 + word.size() : word.size();
        }
        out.max_block_length = std::max<std::uint64_t>(out.max_block_length, block_length);
        out.dictionary_size += block_length;
      }
      if (!readings.empty()) ++out.dictionary_size;  // its group end
    }
    if (line_number == 0) ++out.dictionary_size;  // the lone group end of an empty dictionary
    out.entries = line_number;
    finish(out.text);

    // The dump lists the groups by slot, each group's lines in text order.
    std::stable_sort(dumped.begin(), dumped.end(),
                     [](const Line& a, const Line& b) { return a.first < b.first; });
    for (const Line& l : dumped) out.dumped += l.line;
    return out;
  }

  std::size_t below(std::size_t n) { return rng_() % n; }

 private:
  static std::string pair(std::uint8_t second) {
    return std::string{char(KANA_LEAD_BYTE), char(second)};
  }

  // Mostly short readings, now and then one near the longest a block holds beside the smallest
  // payload of either kind (a word of one byte with its length, or a kanji).
  std::string random_reading(std::uint8_t first) {
    // The first kana, then a tail beside the length byte and two payload bytes.
    constexpr std::size_t LONGEST = 1 + (MAX_BLOCK_LENGTH - 1 - 2);
    const std::size_t kana = below(10) == 0 ? LONGEST - below(8) : 1 + below(5);
    std::string reading = pair(std::uint8_t(KANA_FIRST + first));
    for (std::size_t i = 1; i < kana; ++i)
      reading += pair(std::uint8_t(KANA_FIRST + below(KANA_CODE_LAST + 1)));
    return reading;
  }

  static std::string stored_reading(std::string reading) {
    if (std::uint8_t(reading.back()) == SMALL_TSU) reading.back() = char(TSU);
    return reading;
  }

  // Words for a block whose length so far is `block_length`, so that it stays within the limit.
  std::vector<std::string> random_words(TextKind kind, std::size_t block_length) {
    if (kind == TextKind::single_kanji) return {random_word(2)};
    std::vector<std::string> words;
    const std::size_t count = 1 + below(4);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t room = MAX_BLOCK_LENGTH - block_length;  // for word length and bytes
      if (room < 2) break;
      // Now and then a word that fills the block to the last byte.
      const std::size_t size =
          below(8) == 0 ? room - 1 : 1 + below(std::min<std::size_t>(room - 1, 12));
      words.push_back(random_word(size));
      block_length += 1 + size;
    }
    return words;
  }

  // Any bytes but whitespace, 0x00 (which ends a word as used) and 0x1A (which ends the text).
  std::string random_word(std::size_t size) {
    std::string word;
    while (word.size() < size) {
      const std::uint8_t b = std::uint8_t(below(256));
      if (b == 0x00 || b == 0x1A || is_whitespace(b)) continue;
      word += char(b);
    }
    return word;
  }

  // One 0x20, now and then followed by more spaces or tabs, which the word reader skips.
  std::string separator() {
    std::string s = " ";
    if (below(8) == 0) s += below(2) ? "  " : "\t";
    return s;
  }

  std::string line_end() { return below(2) ? "\n" : "\r\n"; }

  // The last line loses its line end now and then, or the text goes on past an end mark.
  void finish(std::string& text) {
    switch (below(4)) {
      case 0:
        if (!text.empty() && text.back() == '\n') text.pop_back();
        if (!text.empty() && text.back() == '\r') text.pop_back();
        break;
      case 1:
        text += "\x1A" "anything after the end mark";
        break;
      default:
        break;
    }
  }

  std::mt19937 rng_;
};

// The two dictionary kinds as the property tests run them: in process and through the programs.
struct Kind {
  const char* name;
  TextKind text;
  const BuildKind& build;
  const DumpKind& dump;
  Message wrong_magic;  // the dumper's message for a dictionary of the other kind
  const char* builder;
  const char* dumper;
};

inline const Kind KINDS[] = {
    {"main", TextKind::main, MAIN_BUILD, MAIN_DUMP, Message::not_main_dictionary, "dicmake",
     "dicdump"},
    {"single-kanji", TextKind::single_kanji, SINGLE_KANJI_BUILD, SINGLE_KANJI_DUMP,
     Message::not_single_kanji_dictionary, "skjmake", "skjdump"},
};

}  // namespace roq::test
