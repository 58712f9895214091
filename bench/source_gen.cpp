#include "bench/source_gen.h"

#include <cassert>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "common/format.h"
#include "common/source_reader.h"

namespace roq::bench {
namespace {

constexpr std::uint8_t FIRST_HIRAGANA = KANA_FIRST;    // ぁ
constexpr std::uint8_t LAST_HIRAGANA = KANA_LAST - 1;  // ん: 0xF2 is no hiragana
constexpr std::uint32_t GROUPS = LAST_HIRAGANA - FIRST_HIRAGANA + 1;  // 83
constexpr char LINE_END[] = "\r\n";
constexpr std::size_t KANJI_SIZE = 2;

// Weights in percent: entry i is the chance of the value (first value) + i.
constexpr unsigned MAIN_READING_KANA[] = {12, 26, 28, 16, 9, 6, 3};  // 2..8 kana
constexpr std::size_t MAIN_READING_MIN = 2;
constexpr unsigned WORDS_PER_READING[] = {30, 25, 18, 12, 9, 6};     // 1..6 words
constexpr unsigned WORD_CHARACTERS[] = {12, 42, 22, 12, 7, 5};       // 1..6 double-byte
constexpr unsigned KANJI_READING_KANA[] = {2, 38, 35, 18, 7};        // 1..5 kana
constexpr unsigned ASCII_WORD_PERCENT = 3;  // words of 2..12 letters and digits, for odd lengths

// splitmix64: the same numbers on every platform, unlike the standard distributions.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  unsigned below(unsigned n) { return unsigned((next() >> 11) % n); }
  template <std::size_t N>
  std::size_t pick(const unsigned (&weights)[N]) {
    unsigned roll = below(100);
    for (std::size_t i = 0; i + 1 < N; ++i) {
      if (roll < weights[i]) return i;
      roll -= weights[i];
    }
    return N - 1;
  }

 private:
  std::uint64_t state_;
};

void append_pair(std::string& s, unsigned lead, unsigned trail) {
  s += char(lead);
  s += char(trail);
}

// A Shift_JIS trail byte from 0x40 up to `last`, without 0x7F.
unsigned trail_byte(Random& random, unsigned last = 0xFC) {
  const unsigned t = 0x40 + random.below(last - 0x40);
  return t >= 0x7F ? t + 1 : t;
}

void append_kanji(std::string& s, Random& random) {
  append_pair(s, 0x89 + random.below(0x97 - 0x89 + 1), trail_byte(random));  // level-1 rows
}

// Reading text: kana pairs behind the group's first kana. The last is never っ, which the builders
// would replace, with a notice.
std::string make_reading(std::uint8_t first, std::size_t kana, Random& random) {
  std::string reading;
  append_pair(reading, KANA_LEAD_BYTE, first);
  for (std::size_t i = 1; i < kana; ++i) {
    unsigned second;
    do second = FIRST_HIRAGANA + random.below(GROUPS);
    while (i + 1 == kana && second == SMALL_TSU);
    append_pair(reading, KANA_LEAD_BYTE, second);
  }
  return reading;
}

std::string make_word(Random& random) {
  std::string word;
  if (random.below(100) < ASCII_WORD_PERCENT) {
    static constexpr char LETTERS[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (unsigned n = 2 + random.below(11); n > 0; --n)
      word += LETTERS[random.below(sizeof LETTERS - 1)];
    return word;
  }
  const std::size_t characters = 1 + random.pick(WORD_CHARACTERS);
  append_kanji(word, random);
  for (std::size_t i = 1; i < characters; ++i) {
    const unsigned roll = random.below(100);
    if (roll < 70)
      append_kanji(word, random);
    else if (roll < 92)
      append_pair(word, KANA_LEAD_BYTE, 0xA0 + random.below(0xF1 - 0xA0 + 1));  // あ..ん
    else
      append_pair(word, 0x83, trail_byte(random, 0x96));  // ァ..ヶ
  }
  return word;
}

struct Block {
  std::string lines;  // the block's entry lines as the text holds them
  std::uint32_t length = 0;
  std::uint32_t entries = 0;
};

void add_line(Block& block, const std::string& reading, const std::string& word) {
  block.lines += reading;
  block.lines += ' ';
  block.lines += word;
  block.lines += LINE_END;
  ++block.entries;
}

//   block: length u8 | reading tail | payload (main: word length u8, word; single-kanji: kanji)
Block make_block(SourceKind kind, const std::string& reading, Random& random) {
  const std::size_t kana = reading.size() / 2;
  Block block;
  block.length = 1 + std::uint32_t(kana < 2 ? 1 : kana - 1);
  if (kind == SourceKind::single_kanji) {
    std::string kanji;
    append_kanji(kanji, random);
    add_line(block, reading, kanji);
    block.length += KANJI_SIZE;
  } else {
    for (std::size_t n = 1 + random.pick(WORDS_PER_READING); n > 0; --n) {
      const std::string word = make_word(random);
      add_line(block, reading, word);
      block.length += 1 + std::uint32_t(word.size());
    }
  }
  assert(block.length <= MAX_BLOCK_LENGTH);
  return block;
}

class Output {
 public:
  explicit Output(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "wb")) {
    if (file_ == nullptr) throw std::runtime_error("cannot create " + path);
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() {
    if (file_ != nullptr) std::fclose(file_);
  }
  void write(const std::string& bytes) { std::fwrite(bytes.data(), 1, bytes.size(), file_); }
  void close() {
    const bool failed = std::ferror(file_) != 0;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (failed || !closed) throw std::runtime_error("cannot write " + path_);
  }

 private:
  std::string path_;
  std::FILE* file_;
};

}  // namespace

SourceFacts write_source(const std::string& path, SourceKind kind,
                         std::uint32_t last_group_start_limit, std::uint64_t seed) {
  assert(last_group_start_limit > DATA_OFFSET && last_group_start_limit < INDEX_END);
  Output out(path);
  Random random(seed);
  SourceFacts facts;
  // Group g must end by DATA_OFFSET + (g + 1) * share, so the group before the last one ends,
  // and the last one starts, at or below the limit.
  const std::uint64_t share = (last_group_start_limit - DATA_OFFSET) / (GROUPS - 1);
  std::uint64_t position = DATA_OFFSET;
  std::map<std::string, Block> blocks;  // by reading text, so the group is in byte order
  for (std::uint32_t g = 0; g < GROUPS; ++g) {
    const std::uint64_t group_limit = DATA_OFFSET + (g + 1) * share;
    std::uint64_t group_end = position + 1;  // its GROUP_END
    blocks.clear();
    for (;;) {
      const std::size_t kana = kind == SourceKind::main
                                   ? MAIN_READING_MIN + random.pick(MAIN_READING_KANA)
                                   : 1 + random.pick(KANJI_READING_KANA);
      const auto first = std::uint8_t(FIRST_HIRAGANA + g);
      if (kana == 1 && first == SMALL_TSU) continue;  // っ alone ends in っ
      std::string reading = make_reading(first, kana, random);
      if (blocks.count(reading) != 0) continue;
      Block block = make_block(kind, reading, random);
      // Every group gets a block, even one past its share; later groups make up for it.
      if (!blocks.empty() && group_end + block.length > group_limit) break;
      group_end += block.length;
      facts.entries += block.entries;
      if (block.length > facts.max_block_length) facts.max_block_length = block.length;
      blocks.emplace(std::move(reading), std::move(block));
    }
    for (const auto& entry : blocks) {
      out.write(entry.second.lines);
      facts.text_bytes += entry.second.lines.size();
    }
    facts.blocks += blocks.size();
    if (g + 1 == GROUPS) facts.last_group_start = std::uint32_t(position);
    position = group_end;
  }
  out.close();
  facts.dictionary_bytes = position;
  return facts;
}

}  // namespace roq::bench
