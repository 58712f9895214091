#include "testkit/source_text.h"

#include <algorithm>
#include <cassert>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "common/format/format.h"
#include "common/text/source_reader.h"
#include "testkit/procedures.h"

namespace roq::testkit {
namespace {

constexpr std::uint8_t FIRST_HIRAGANA = KANA_FIRST;    // ぁ
constexpr std::uint8_t LAST_HIRAGANA = KANA_LAST - 1;  // ん: 0xF2 is no hiragana
constexpr std::uint32_t HIRAGANA = LAST_HIRAGANA - FIRST_HIRAGANA + 1;  // 83
constexpr char CR_LF[] = "\r\n";
constexpr std::size_t KANJI_SIZE = 2;

// Weights in percent: entry i is the chance of the value (first value) + i.
constexpr unsigned MAIN_READING_KANA[] = {12, 26, 28, 16, 9, 6, 3};  // 2..8 kana
constexpr std::size_t MAIN_READING_MIN = 2;
constexpr unsigned WORDS_PER_READING[] = {30, 25, 18, 12, 9, 6};     // 1..6 words
constexpr unsigned WORD_CHARACTERS[] = {12, 42, 22, 12, 7, 5};       // 1..6 double-byte
constexpr unsigned KANJI_READING_KANA[] = {2, 38, 35, 18, 7};        // 1..5 kana
constexpr unsigned ASCII_WORD_PERCENT = 3;  // words of 2..12 letters and digits, for odd lengths

void append_pair(std::string& s, unsigned lead, unsigned trail) {
  s += char(lead);
  s += char(trail);
}

std::string pair(std::uint8_t second) { return std::string{char(KANA_LEAD_BYTE), char(second)}; }

// The block length of a block of `kana` kana pairs, before its payload.
std::size_t block_head_length(std::size_t kana) { return 1 + (kana < 2 ? 1 : kana - 1); }

}  // namespace

SizedGroup sized_group(TextKind kind, std::uint8_t first, std::size_t size) {
  constexpr std::uint8_t KANA_A = 0xA0;  // あ
  constexpr std::uint8_t KANA_I = 0xA2;  // い
  const std::string kanji = "\x96\xD8";   // 木
  // Blocks of at most MAX_BLOCK_LENGTH and at least 4 bytes, as equal as they come.
  const std::size_t count = (size + MAX_BLOCK_LENGTH - 1) / MAX_BLOCK_LENGTH;
  SizedGroup group;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t block = size / count + (i < size % count ? 1 : 0);
    const bool odd = i % 2 == 1;
    group.blocks += char(block);
    if (kind == TextKind::main) {
      const std::size_t word = block - 3;  // length byte, one tail byte, word length byte
      group.text += pair(first) + (odd ? pair(KANA_A) : "") + " " + std::string(word, 'x') + "\n";
      group.blocks += odd ? char(kana_code(KANA_A) | LAST_KANA_FLAG) : char(SINGLE_KANA_TAIL);
      group.blocks += char(word) + std::string(word, 'x');
    } else {
      const std::uint8_t second = odd ? KANA_I : KANA_A;
      const std::size_t more = block - 4;  // kana after the second: length byte, two payload bytes
      group.text += pair(first) + pair(second);
      for (std::size_t k = 0; k < more; ++k) group.text += pair(KANA_A);
      group.text += " " + kanji + "\n";
      std::string tail = char(kana_code(second)) + std::string(more, char(kana_code(KANA_A)));
      tail.back() = char(tail.back() | LAST_KANA_FLAG);
      group.blocks += tail + kanji;
    }
    ++group.entries;
  }
  return group;
}

std::uint64_t SourceGenerator::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

template <std::size_t N>
std::size_t SourceGenerator::pick(const unsigned (&weights)[N]) {
  unsigned roll = unsigned(below(100));
  for (std::size_t i = 0; i + 1 < N; ++i) {
    if (roll < weights[i]) return i;
    roll -= weights[i];
  }
  return N - 1;
}

// A kanji of the level-1 rows; its trail byte 0x40..0xFC without 0x7F, drawn first.
std::string SourceGenerator::kanji() {
  std::string s;
  const unsigned t = 0x40 + unsigned(below(0xFC - 0x40));
  const unsigned lead = 0x89 + unsigned(below(0x97 - 0x89 + 1));
  append_pair(s, lead, t >= 0x7F ? t + 1 : t);
  return s;
}

// Kana pairs behind the group's first kana. The last is never っ, which the builders would replace.
std::string SourceGenerator::plain_reading(std::uint8_t first, std::size_t kana) {
  std::string reading = pair(first);
  for (std::size_t i = 1; i < kana; ++i) {
    unsigned second;
    do second = FIRST_HIRAGANA + unsigned(below(HIRAGANA));
    while (i + 1 == kana && second == SMALL_TSU);
    append_pair(reading, KANA_LEAD_BYTE, second);
  }
  return reading;
}

std::string SourceGenerator::plain_word() {
  std::string word;
  if (below(100) < ASCII_WORD_PERCENT) {
    static constexpr char LETTERS[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (std::size_t n = 2 + below(11); n > 0; --n) word += LETTERS[below(sizeof LETTERS - 1)];
    return word;
  }
  const std::size_t characters = 1 + pick(WORD_CHARACTERS);
  word += kanji();
  for (std::size_t i = 1; i < characters; ++i) {
    const std::size_t roll = below(100);
    if (roll < 70) {
      word += kanji();
    } else if (roll < 92) {
      append_pair(word, KANA_LEAD_BYTE, 0xA0 + unsigned(below(0xF1 - 0xA0 + 1)));  // あ..ん
    } else {
      const unsigned t = 0x40 + unsigned(below(0x96 - 0x40));  // ァ..ヶ
      append_pair(word, 0x83, t >= 0x7F ? t + 1 : t);
    }
  }
  return word;
}

GeneratedText SourceGenerator::plain(TextKind kind, std::uint32_t last_group_start_limit) {
  assert(last_group_start_limit > DATA_OFFSET && last_group_start_limit < INDEX_END);
  struct Block {
    std::string lines;  // the block's entry lines
    std::uint32_t length = 0;
    std::uint32_t entries = 0;
  };
  GeneratedText out;
  out.dump_is_text = true;
  // Group g must end by DATA_OFFSET + (g + 1) * share, so the group before the last one ends,
  // and the last one starts, at or below the limit.
  const std::uint64_t share = (last_group_start_limit - DATA_OFFSET) / (HIRAGANA - 1);
  std::uint64_t position = DATA_OFFSET;
  std::map<std::string, Block> blocks;  // by reading, so the group is in byte order
  for (std::uint32_t g = 0; g < HIRAGANA; ++g) {
    const std::uint64_t group_limit = DATA_OFFSET + (g + 1) * share;
    std::uint64_t group_end = position + 1;  // its GROUP_END
    blocks.clear();
    for (;;) {
      const std::size_t kana = kind == TextKind::main ? MAIN_READING_MIN + pick(MAIN_READING_KANA)
                                                      : 1 + pick(KANJI_READING_KANA);
      const auto first = std::uint8_t(FIRST_HIRAGANA + g);
      if (kana == 1 && first == SMALL_TSU) continue;  // っ alone ends in っ
      std::string reading = plain_reading(first, kana);
      if (blocks.count(reading) != 0) continue;
      Block block;
      block.length = std::uint32_t(block_head_length(kana));
      auto add_line = [&](const std::string& word) {
        block.lines += reading + ' ' + word + CR_LF;
        ++block.entries;
      };
      if (kind == TextKind::single_kanji) {
        add_line(kanji());
        block.length += KANJI_SIZE;
      } else {
        for (std::size_t n = 1 + pick(WORDS_PER_READING); n > 0; --n) {
          const std::string word = plain_word();
          add_line(word);
          block.length += 1 + std::uint32_t(word.size());
        }
      }
      assert(block.length <= MAX_BLOCK_LENGTH);
      // Every group gets a block, even one past its share; later groups make up for it.
      if (!blocks.empty() && group_end + block.length > group_limit) break;
      group_end += block.length;
      out.entries += block.entries;
      out.max_block_length = std::max<std::uint64_t>(out.max_block_length, block.length);
      blocks.emplace(std::move(reading), std::move(block));
    }
    for (const auto& entry : blocks) out.text += entry.second.lines;
    out.blocks += blocks.size();
    out.last_group_start = std::uint32_t(position);
    position = group_end;
  }
  out.dictionary_size = position;
  return out;
}

// Mostly short readings, now and then one near the longest a block holds beside the smallest
// payload of either kind (a word of one byte with its length, or a kanji).
std::string SourceGenerator::rough_reading(std::uint8_t first) {
  // The first kana, then a tail beside the length byte and two payload bytes.
  constexpr std::size_t LONGEST = 1 + (MAX_BLOCK_LENGTH - 1 - 2);
  const std::size_t kana = below(10) == 0 ? LONGEST - below(8) : 1 + below(5);
  std::string reading = pair(std::uint8_t(KANA_FIRST + first));
  for (std::size_t i = 1; i < kana; ++i)
    reading += pair(std::uint8_t(KANA_FIRST + below(KANA_CODE_LAST + 1)));
  return reading;
}

// Any bytes but whitespace, 0x00 (which ends a word as used) and 0x1A (which ends the text).
std::string SourceGenerator::rough_word(std::size_t size) {
  std::string word;
  while (word.size() < size) {
    const std::uint8_t b = std::uint8_t(below(256));
    if (b == 0x00 || b == 0x1A || is_whitespace(b)) continue;
    word += char(b);
  }
  return word;
}

GeneratedText SourceGenerator::rough(TextKind kind, std::size_t groups, bool slot_order,
                                     std::size_t max_blocks) {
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
  out.dictionary_size = DATA_OFFSET;
  for (const std::uint8_t first : firsts) {
    std::set<std::string> readings;  // as stored, after the builder's small-tsu conversion
    const std::uint64_t group_start = out.dictionary_size;
    const std::size_t blocks = 1 + below(max_blocks);
    for (std::size_t b = 0; b < blocks; ++b) {
      const std::string reading = rough_reading(first);
      std::string stored = reading;
      if (std::uint8_t(stored.back()) == SMALL_TSU) stored.back() = char(TSU);
      // A lone っ is stored as つ, in another group.
      if (std::uint8_t(stored[1]) != KANA_FIRST + first) continue;
      if (!readings.insert(stored).second) continue;  // would not be consecutive
      std::size_t block_length = block_head_length(stored.size() / 2);
      // Words for the block, so that it stays within the limit.
      std::vector<std::string> words;
      if (kind == TextKind::single_kanji) {
        words.push_back(rough_word(KANJI_SIZE));
      } else {
        std::size_t length = block_length;
        for (std::size_t count = 1 + below(4); count > 0; --count) {
          const std::size_t room = MAX_BLOCK_LENGTH - length;  // for word length and bytes
          if (room < 2) break;
          // Now and then a word that fills the block to the last byte.
          const std::size_t size = below(8) == 0 ? room - 1 : 1 + below(std::min<std::size_t>(room - 1, 12));
          words.push_back(rough_word(size));
          length += 1 + size;
        }
      }
      for (const std::string& word : words) {
        // One 0x20, now and then followed by more spaces or a tab, which the word reader skips.
        std::string separator = " ";
        if (below(8) == 0) separator += below(2) ? "  " : "\t";
        out.text += reading + separator + word + (below(2) ? "\n" : "\r\n");
        dumped.push_back({first, stored + " " + word + CR_LF});
        ++out.entries;
        if (reading != stored) out.console += printed(Message::small_tsu_converted, {out.entries});
        block_length += kind == TextKind::main ? 1 + word.size() : word.size();
      }
      out.max_block_length = std::max<std::uint64_t>(out.max_block_length, block_length);
      out.dictionary_size += block_length;
      ++out.blocks;
    }
    if (!readings.empty()) {
      ++out.dictionary_size;  // its group end
      out.last_group_start = std::uint32_t(group_start);
    }
  }
  if (out.entries == 0) ++out.dictionary_size;  // the lone group end of an empty dictionary

  // The last line loses its line end now and then, or the text goes on past an end mark.
  switch (below(4)) {
    case 0:
      if (!out.text.empty() && out.text.back() == '\n') out.text.pop_back();
      if (!out.text.empty() && out.text.back() == '\r') out.text.pop_back();
      break;
    case 1:
      out.text += "\x1A" "anything after the end mark";
      break;
    default:
      break;
  }

  // The dump lists the groups by slot, each group's lines in text order.
  std::stable_sort(dumped.begin(), dumped.end(),
                   [](const Line& a, const Line& b) { return a.first < b.first; });
  for (const Line& l : dumped) out.dumped += l.line;
  return out;
}

}  // namespace roq::testkit
